// Opening, closing and talking to one plug-in.
#include "effects/vst/vst_plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "effects/vst/fp_state.h"
#include "platform/log.h"
#include "platform/message_sink.h"

namespace {

constexpr char NotAPluginText[] = "DLL is not a valid VST Plugin!";
constexpr size_t TextBufferSize = 256;

}  // namespace

TVSTPlugin::~TVSTPlugin() {
  if (fVSTHost != nullptr) {
    auto& List = fVSTHost->PluginList;
    List.erase(std::remove(List.begin(), List.end(), static_cast<TVstHostedPlugin*>(this)), List.end());
  }
  try {
    if (PVSTEffect != nullptr || FDLLHandle != nullptr) Close();
  } catch (...) {
    // A plug-in that throws while closing must not take the program down with it.
  }
}

bool TVSTPlugin::Open(const std::string& FileName, TDLLType aDLLType) {
  TLogScope Scope("TVSTPlugin.Open");
  if (fVSTHost == nullptr) return false;
  if (PVSTEffect != nullptr || FDLLHandle != nullptr) {
    // Opening again: the plug-in that was open is closed first, or it would stay loaded
    // without an owner and be listed twice.
    auto& List = fVSTHost->PluginList;
    List.erase(std::remove(List.begin(), List.end(), static_cast<TVstHostedPlugin*>(this)), List.end());
    Close();
  }
  PVSTEffect = nullptr;
  if (aDLLType == TINVALID) aDLLType = fVSTHost->GetDLLType(FileName);
  if (aDLLType == TINVALID) return false;

  // The library's constructors are the plug-in's code too.
  TFpMaskGuard Guard;
  FVSTFileName = FileName;
  FDLLHandle = dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (FDLLHandle == nullptr) {
    // Also the answer for a plug-in of the other bitness ("wrong ELF class"). The
    // loader's text names the file and the reason.
    const char* Why = dlerror();
    LogInfo("dlopen: %s", Why);
    ShowError(std::string(NotAPluginText) + " (" + (Why != nullptr ? Why : FileName) + ")");
    return false;
  }
  // Plug-ins for Linux mostly export VSTPluginMain; older ones only main.
  void* Entry = dlsym(FDLLHandle, "main");
  if (Entry == nullptr) Entry = dlsym(FDLLHandle, "VSTPluginMain");
  if (Entry == nullptr) {
    dlclose(FDLLHandle);
    FDLLHandle = nullptr;
    ShowError(std::string(NotAPluginText) + " (" + FileName + ": it exports neither main nor VSTPluginMain)");
    return false;
  }

  auto PluginMain = reinterpret_cast<TVstPluginMain>(Entry);
  PVSTEffect = PluginMain(HostCallback);
  DLLType = aDLLType;
  if (PVSTEffect == nullptr) {
    dlclose(FDLLHandle);
    FDLLHandle = nullptr;
    return false;
  }

  ReadIOCounts();
  Fversion = PVSTEffect->version;
  const auto Id = static_cast<uint32_t>(PVSTEffect->uniqueID);
  FuID.clear();
  for (int n = 3; n >= 0; --n) FuID.push_back(static_cast<char>((Id >> (8 * n)) & 255));

  // Whether the editor really has a size is found out when its window opens.
  HasEditor = true;
  CanReplacing = (PVSTEffect->flags & effFlagsCanReplacing) != 0;
  hasProgChunks = (PVSTEffect->flags & effFlagsProgramChunks) != 0;
  isSynth = (PVSTEffect->flags & effFlagsIsSynth) != 0;

  Dispatch(effOpen);
  Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(fVSTHost->SampleRate));
  Dispatch(effSetBlockSize, 0, fVSTHost->BlockSize);
  Dispatch(effSetBypass, 0, 0);

  inUse.store(false);
  fVSTHost->PluginList.push_back(this);
  return true;
}

void TVSTPlugin::Close() {
  // The library is unloaded even when the plug-in throws at effClose; the exception is
  // passed on afterwards.
  std::exception_ptr Failure;
  // Whoever shows the plug-in's editor lets go of it first: a window left pointing at a
  // closed plug-in, or an editor still drawing into a window, would crash later.
  if (OnClosing) {
    const std::function<void(TVSTPlugin&)> Notify = std::move(OnClosing);
    OnClosing = nullptr;
    try {
      Notify(*this);
    } catch (...) {
    }
  }
  if (PVSTEffect != nullptr) {
    try {
      if (FEditOpen) EditClose();
    } catch (...) {
    }
    try {
      Dispatch(effClose);
    } catch (...) {
      Failure = std::current_exception();
    }
  }
  FnumInputs = FnumOutputs = FnumPrograms = -1;
  Fversion = -1;
  FuID.clear();
  PVSTEffect = nullptr;
  FEditOpen = false;
  if (FDLLHandle != nullptr) {
    TFpMaskGuard Guard;  // the library's destructors run here
    dlclose(FDLLHandle);
  }
  FDLLHandle = nullptr;
  if (Failure) std::rethrow_exception(Failure);
}

void TVSTPlugin::ReadIOCounts() noexcept {
  if (PVSTEffect == nullptr) return;
  FnumInputs = PVSTEffect->numInputs;
  FnumOutputs = PVSTEffect->numOutputs;
  FnumPrograms = PVSTEffect->numPrograms;
  FnumParams = PVSTEffect->numParams;
}

TVstIntPtr TVSTPlugin::Dispatch(int32_t opcode, int32_t index, TVstIntPtr value, void* ptr, float opt) {
  if (PVSTEffect == nullptr || PVSTEffect->dispatcher == nullptr) return 0;
  TFpMaskGuard Guard;
  return PVSTEffect->dispatcher(PVSTEffect, opcode, index, value, ptr, opt);
}

void TVSTPlugin::Process(float** inputs, float** outputs, int32_t sampleframes) {
  AEffect* Effect = PVSTEffect;
  if (Effect == nullptr || Effect->process == nullptr) return;
  TFpStateGuard Guard;
  Effect->process(Effect, inputs, outputs, sampleframes);
}

void TVSTPlugin::ProcessReplacing(float** inputs, float** outputs, int32_t sampleframes) {
  AEffect* Effect = PVSTEffect;
  if (Effect == nullptr || Effect->processReplacing == nullptr) return;
  TFpStateGuard Guard;
  Effect->processReplacing(Effect, inputs, outputs, sampleframes);
}

void TVSTPlugin::SetParameter(int32_t index, float parameter) {
  if (PVSTEffect == nullptr || PVSTEffect->setParameter == nullptr) return;
  TFpStateGuard Guard;
  PVSTEffect->setParameter(PVSTEffect, index, parameter);
}

float TVSTPlugin::GetParameter(int32_t index) {
  if (PVSTEffect == nullptr || PVSTEffect->getParameter == nullptr) return 0.0f;
  TFpStateGuard Guard;
  return PVSTEffect->getParameter(PVSTEffect, index);
}

std::string TVSTPlugin::QueryText(int32_t opcode, int32_t index, TVstIntPtr* Answer) {
  // Plug-ins write past the short limits the interface sets for some texts; a generous
  // zeroed buffer and a bounded length keep both sides safe.
  char Buffer[TextBufferSize] = {};
  const TVstIntPtr Result = Dispatch(opcode, index, 0, Buffer);
  if (Answer != nullptr) *Answer = Result;
  return std::string(Buffer, strnlen(Buffer, sizeof Buffer));
}

void TVSTPlugin::SetProgram(int32_t lValue) { Dispatch(effSetProgram, 0, lValue); }

int32_t TVSTPlugin::GetProgram() { return static_cast<int32_t>(Dispatch(effGetProgram)); }

void TVSTPlugin::PutProgramName(const std::string& Value) {
  // Program names are at most 24 bytes with the zero by the interface; a plug-in may copy
  // whatever we pass into a buffer of that size.
  char Name[kVstMaxProgNameLen] = {};
  std::memcpy(Name, Value.data(), std::min(Value.size(), kVstMaxProgNameLen - 1));
  Dispatch(effSetProgramName, 0, 0, Name);
}

// The program and parameter texts are taken from the zeroed buffer whatever the plug-in
// answers: the interface gives the answer no meaning, and plug-ins built on the common
// Linux frameworks (DPF, LSP) answer 1, which would leave every name and value blank.
std::string TVSTPlugin::GetProgramName() { return QueryText(effGetProgramName, 0); }

std::string TVSTPlugin::GetParamLabel(int32_t index) { return QueryText(effGetParamLabel, index); }

std::string TVSTPlugin::GetParamDisplay(int32_t index) { return QueryText(effGetParamDisplay, index); }

std::string TVSTPlugin::GetParamName(int32_t index) { return QueryText(effGetParamName, index); }

void TVSTPlugin::SetSampleRate(float fSampleRate) { Dispatch(effSetSampleRate, 0, 0, nullptr, fSampleRate); }

void TVSTPlugin::SetBlockSize(int32_t value) { Dispatch(effSetBlockSize, 0, value); }

void TVSTPlugin::MainsChanged(bool bOn) { Dispatch(effMainsChanged, 0, bOn ? 1 : 0); }

ERect TVSTPlugin::GetEditRect() {
  ERect* Rect = nullptr;
  Dispatch(effEditGetRect, 0, 0, &Rect);
  if (Rect == nullptr) return ERect{0, 0, 0, 0};
  return *Rect;
}

TVstIntPtr TVSTPlugin::EditOpen(void* WND) {
  const TVstIntPtr Answer = Dispatch(effEditOpen, 0, 0, WND);
  FEditOpen = Answer > 0;
  return Answer;
}

void TVSTPlugin::EditClose() {
  Dispatch(effEditClose);
  FEditOpen = false;
}

void TVSTPlugin::EditIdle() {
  if (FEditOpen) Dispatch(effEditIdle);
}

TVstIntPtr TVSTPlugin::GetChunk(void** pntr, bool isPreset) {
  return Dispatch(effGetChunk, isPreset ? 1 : 0, 0, pntr);
}

TVstIntPtr TVSTPlugin::SetChunk(const void* data, TVstIntPtr byteSize, bool isPreset) {
  return Dispatch(effSetChunk, isPreset ? 1 : 0, byteSize, const_cast<void*>(data));
}

TVstIntPtr TVSTPlugin::ProcessEvents(VstEvents* pntr) { return Dispatch(effProcessEvents, 0, 0, pntr); }

int32_t TVSTPlugin::String2Parameter(const std::string& ParameterName) {
  std::string Text = ParameterName;  // the plug-in gets a writable copy
  Dispatch(effString2Parameter, 0, 0, Text.data());
  return 0;
}

TVstIntPtr TVSTPlugin::GetProgramNameIndexed(int32_t category, int32_t index, char* ProgramName) {
  return Dispatch(effGetProgramNameIndexed, index, category, ProgramName);
}

TVstIntPtr TVSTPlugin::SetBypass(bool onOff) { return Dispatch(effSetBypass, 0, onOff ? 1 : 0); }

std::string TVSTPlugin::GetEffectName() {
  TVstIntPtr Answer = 0;
  std::string Text = QueryText(effGetEffectName, 0, &Answer);
  return Answer > 0 ? Text : std::string();
}

std::string TVSTPlugin::GetVendorString() { return QueryText(effGetVendorString, 0); }

std::string TVSTPlugin::GetProductString() {
  TVstIntPtr Answer = 0;
  std::string Text = QueryText(effGetProductString, 0, &Answer);
  return Answer != 0 ? Text : std::string();
}

TVstIntPtr TVSTPlugin::GetVendorVersion() { return Dispatch(effGetVendorVersion); }

TVstIntPtr TVSTPlugin::VendorSpecific(int32_t index, TVstIntPtr value, void* pntr, float opt) {
  return Dispatch(effVendorSpecific, index, value, pntr, opt);
}

TVstIntPtr TVSTPlugin::CanDo(const char* pntr) {
  return Dispatch(effCanDo, 0, 0, const_cast<char*>(pntr));
}

VstParameterProperties TVSTPlugin::GetParameterProperties(int32_t Parameter) {
  VstParameterProperties Properties{};
  Dispatch(effGetParameterProperties, Parameter, 0, &Properties);
  return Properties;
}

TVstIntPtr TVSTPlugin::GetVstVersion() { return Dispatch(effGetVstVersion); }

TVstIntPtr TVSTPlugin::GetMidiProgramName(MidiProgramName* MidiProgramNamePointer) {
  return Dispatch(effGetMidiProgramName, 0, 0, MidiProgramNamePointer);
}

int32_t TVSTPlugin::BeginLoadBank(TVstPatchChunkInfo* PatchChunkInfo) {
  Dispatch(effBeginLoadBank, 0, 0, PatchChunkInfo);
  return 0;
}

void TVSTPlugin::BeginLoadProgram(TVstPatchChunkInfo* PatchChunkInfo) {
  Dispatch(effBeginLoadProgram, 0, 0, PatchChunkInfo);
}

bool MendNonFiniteBlock(float* const* Channels, int32_t Frames) noexcept {
  if (Channels == nullptr || Frames <= 0) return false;
  bool Faulty = false;
  for (int c = 0; c < 2 && !Faulty; ++c) {
    const float* Samples = Channels[c];
    if (Samples == nullptr) continue;
    for (int32_t i = 0; i < Frames; ++i) {
      if (!std::isfinite(Samples[i])) {
        Faulty = true;
        break;
      }
    }
  }
  if (!Faulty) return false;
  for (int c = 0; c < 2; ++c)
    if (Channels[c] != nullptr) std::fill_n(Channels[c], Frames, 0.0f);
  return true;
}

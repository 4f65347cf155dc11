// One loaded VST 2 plug-in: opening and closing it, the dispatcher requests the program
// needs, the process entries for the output stage, and VST preset (.fxp) and bank (.fxb)
// files.
//
// Thread contract: everything but Process, ProcessReplacing, SetParameter, GetParameter,
// inUse and CanReplacing belongs to the user-interface thread. The process entries run on
// the render thread and forward straight to the plug-in (no allocation, no lock); like
// every call into the plug-in they put the thread's floating-point control state back
// afterwards, so a plug-in cannot change the engine's arithmetic.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "effects/vst/vst_abi.h"
#include "effects/vst/vst_host.h"

// One preset (program) of a preset or bank file in memory. The first seven fields and
// prgName make the 56-byte header of the file's program record; the numbers are kept in
// host byte order here and written big-endian.
struct TFXPreset {
  int32_t chunkMagic = 0;  // "CcnK"
  int32_t ByteSize = 0;    // bytes after this field: 48 + 4 x numParams
  int32_t fxMagic = 0;     // "FxCk"
  int32_t version = 1;
  int32_t fxID = 0;        // the plug-in's uniqueID
  int32_t fxVersion = 0;   // the plug-in's version
  int32_t numParams = 0;
  char prgName[28] = {};   // zero-terminated
  std::vector<float> params;  // numParams values, 0..1
};

// Four-character codes of the preset and bank files.
constexpr int32_t FourCC(char a, char b, char c, char d) noexcept {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(d)));
}
constexpr int32_t cMagic = FourCC('C', 'c', 'n', 'K');
constexpr int32_t presetMagic = FourCC('F', 'x', 'C', 'k');
constexpr int32_t bankMagic = FourCC('F', 'x', 'B', 'k');
constexpr int32_t chunkPresetMagic = FourCC('F', 'P', 'C', 'h');
constexpr int32_t chunkBankMagic = FourCC('F', 'B', 'C', 'h');

class TVSTPlugin : public TVstHostedPlugin {
public:
  // No plug-in, no file name, editor closed, no library.
  TVSTPlugin() = default;
  // Closes an open plug-in (anything it throws is swallowed) and takes it out of
  // PluginList if it is still listed.
  virtual ~TVSTPlugin();
  TVSTPlugin(const TVSTPlugin&) = delete;
  TVSTPlugin& operator=(const TVSTPlugin&) = delete;

  // Loads the shared object FileName, creates the plug-in through its entry point and
  // opens it (effOpen, the host's rate and block size, bypass off); appends it to
  // PluginList and returns true. TINVALID asks for the file's type first and gives up
  // silently when it is still TINVALID. A file that cannot be loaded (also one of the
  // other bitness) or has no entry point shows "DLL is not a valid VST Plugin!"; an
  // entry point that returns no plug-in makes Open return false silently.
  bool Open(const std::string& FileName, TDLLType aDLLType);
  // effClose, then unloads the library. Safe when nothing is open.
  void Close();

  // Sends one request to the plug-in with all floating-point exceptions masked; 0 without
  // a call when no plug-in is open. value and the answer are pointer-sized, as the
  // interface defines them on 64-bit systems.
  virtual TVstIntPtr Dispatch(int32_t opcode, int32_t index = 0, TVstIntPtr value = 0,
                              void* ptr = nullptr, float opt = 0.0f);

  // The plug-in's process entries (accumulating and replacing); nothing happens when no
  // plug-in is open or it has no such entry. May throw what the plug-in throws.
  // Thread: render.
  void Process(float** inputs, float** outputs, int32_t sampleframes);
  void ProcessReplacing(float** inputs, float** outputs, int32_t sampleframes);
  // The plug-in's parameter entries; values 0..1. Only while a plug-in is open.
  void SetParameter(int32_t index, float parameter);
  float GetParameter(int32_t index);

  // Dispatcher requests.
  void SetProgram(int32_t lValue);
  int32_t GetProgram();
  void PutProgramName(const std::string& Value);
  // The texts the plug-in wrote into a zeroed buffer, whatever it answers.
  std::string GetProgramName();
  std::string GetParamLabel(int32_t index);
  std::string GetParamDisplay(int32_t index);
  std::string GetParamName(int32_t index);
  void SetSampleRate(float fSampleRate);
  void SetBlockSize(int32_t value);
  void MainsChanged(bool bOn);
  // The editor's rectangle; all edges 0 when the plug-in gives none.
  ERect GetEditRect();
  TVstIntPtr EditOpen(void* WND);
  void EditClose();
  void EditIdle();
  // The plug-in's program (isPreset) or bank chunk: *pntr receives the plug-in's buffer
  // (owned by the plug-in); the answer is its size in bytes.
  TVstIntPtr GetChunk(void** pntr, bool isPreset);
  TVstIntPtr SetChunk(const void* data, TVstIntPtr byteSize, bool isPreset);
  TVstIntPtr ProcessEvents(VstEvents* pntr);
  int32_t String2Parameter(const std::string& ParameterName);
  TVstIntPtr GetProgramNameIndexed(int32_t category, int32_t index, char* ProgramName);
  TVstIntPtr SetBypass(bool onOff);
  std::string GetEffectName();
  std::string GetVendorString();
  std::string GetProductString();
  TVstIntPtr GetVendorVersion();
  TVstIntPtr VendorSpecific(int32_t index, TVstIntPtr value, void* pntr, float opt);
  TVstIntPtr CanDo(const char* pntr);
  VstParameterProperties GetParameterProperties(int32_t Parameter);
  TVstIntPtr GetVstVersion();
  TVstIntPtr GetMidiProgramName(MidiProgramName* MidiProgramNamePointer);
  int32_t BeginLoadBank(TVstPatchChunkInfo* PatchChunkInfo);
  void BeginLoadProgram(TVstPatchChunkInfo* PatchChunkInfo);

  // Preset and bank files (big-endian). The save methods write from the start of the
  // stream and write nothing when no plug-in is open. The load methods return true on
  // success; a file for another plug-in shows its message and changes nothing. Files are
  // untrusted: counts beyond what the plug-in has are read past but not applied, and no
  // buffer is sized from a count the file announces. A stream that ends early throws.
  TFXPreset GetPreset(int32_t i);
  void SavePreset(const std::string& FileName);
  void SavePreset(std::ostream& Stream);
  bool LoadPreset(const std::string& FileName);
  bool LoadPreset(std::istream& Stream);
  void SaveBank(std::ostream& Stream);
  bool LoadBank(const std::string& FileName);
  bool LoadBank(std::istream& Stream);
  // Raw bank chunk without a header. LoadChunk throws "Chunkfile does not exists" when
  // the file is missing.
  void SaveChunk(const std::string& FileName);
  void LoadChunk(const std::string& FileName);

  // Properties.
  const std::string& VSTFile() const noexcept { return FVSTFileName; }
  int32_t numInputs() const noexcept { return FnumInputs; }
  int32_t numOutputs() const noexcept { return FnumOutputs; }
  int32_t numPrograms() const noexcept { return FnumPrograms; }
  int32_t numParams() const noexcept { return FnumParams; }
  int32_t Version() const noexcept { return Fversion; }
  const std::string& uID() const noexcept { return FuID; }
  std::string ProgramName() { return GetProgramName(); }
  void ProgramName(const std::string& Value) { PutProgramName(Value); }
  std::string VendorString() { return GetVendorString(); }
  TVstIntPtr VendorVersion() { return GetVendorVersion(); }
  std::string ProductString() { return GetProductString(); }

  // Copies the four counts from the AEffect again (audioMasterIOChanged).
  void ReadIOCounts() noexcept override;
  // What the host asks of a listed plug-in (vst_host.h).
  AEffect* HostedEffect() const noexcept override { return PVSTEffect; }
  void HostIdle() override { Dispatch(effIdle); }
  void SetStreamFormat(float Rate, int32_t Block) override {
    SetSampleRate(Rate);
    SetBlockSize(Block);
  }
  const std::string& HostedFile() const noexcept override { return FVSTFileName; }

  // 1 = "Replace", 0 = "Mix (50/50)". Written by the user interface (editor window,
  // setup), read by the render thread once per block.
  std::atomic<uint16_t> Instance{1};
  uint16_t Bus = 0;        // 0 = the "Reverb VST" slot, 1 = the "Chorus VST" slot
  void* EditWindow = nullptr;  // the slot's editor window, when the program shows one
  // Called once by Close (and so by the destructor) before the plug-in's editor and the
  // plug-in itself are closed: the editor window detaches here. Thread: user interface.
  std::function<void(TVSTPlugin&)> OnClosing;
  std::atomic<bool> inUse{false};  // the output stage runs the plug-in only when set
  bool isSynth = false;
  bool hasProgChunks = false;
  bool CanReplacing = false;
  bool HasEditor = false;
  TDLLType DLLType = TINVALID;
  AEffect* PVSTEffect = nullptr;

private:
  std::string QueryText(int32_t opcode, int32_t index, TVstIntPtr* Answer = nullptr);
  bool LoadProgramRecord(std::istream& Stream, int32_t ProgramIndex, bool SelectProgram);
  void WriteProgramRecord(std::ostream& Stream, const TFXPreset& Preset);
  bool IsForThisPlugin(const char* fxID) const noexcept;

  void* FDLLHandle = nullptr;
  std::string FVSTFileName;
  int32_t FnumInputs = -1;
  int32_t FnumOutputs = -1;
  int32_t FnumPrograms = -1;
  int32_t FnumParams = 0;
  int32_t Fversion = -1;
  std::string FuID;
  bool FEditOpen = false;
};

// After a plug-in has processed a block in place: when any of the Frames samples of the
// two channels is NaN or infinite, the plug-in has failed on this block, and both
// channels are silenced so the fault is heard as a gap rather than full-scale noise and
// does not reach the next plug-in. Returns true when it had to mend. Thread: render.
bool MendNonFiniteBlock(float* const* Channels, int32_t Frames) noexcept;

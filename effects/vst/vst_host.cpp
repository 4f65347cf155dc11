// The host object, the plug-in file type check and the host callback.
#include "effects/vst/vst_host.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "effects/vst/fp_state.h"
#include "platform/log.h"

TfVSTHost* fVSTHost = nullptr;
std::atomic<TVSTPlugin*> ChorusVst{nullptr};
std::atomic<TVSTPlugin*> ReverbVst{nullptr};

TfVSTHost::TfVSTHost() : VSTMagic(kEffectMagic) {
  if (fVSTHost == nullptr) fVSTHost = this;
}

TfVSTHost::~TfVSTHost() {
  PluginList.clear();
  if (fVSTHost == this) fVSTHost = nullptr;
}

void TfVSTHost::SetDefaults() {
  VendorString = "Quorvanta";
  ProductString = "Zorimvel";
  HostVersion = 1;
  BlockSize = 1024;
  SampleRate = 44100;
}

TDLLType TfVSTHost::GetDLLType(const std::string& EffPath) const {
  // The ELF identification: magic, class (1 = 32-bit, 2 = 64-bit), data encoding and
  // version, then e_type and e_machine.
  std::ifstream File(EffPath, std::ios::binary);
  if (!File) return TINVALID;
  unsigned char Header[20] = {};
  if (!File.read(reinterpret_cast<char*>(Header), sizeof Header)) return TINVALID;
  if (Header[0] != 0x7F || Header[1] != 'E' || Header[2] != 'L' || Header[3] != 'F') return TINVALID;
  if (Header[5] != 1 && Header[5] != 2) return TINVALID;  // neither little- nor big-endian
  if (Header[6] != 1) return TINVALID;                    // unknown ELF version
  switch (Header[4]) {
    case 1:
      return T32BIT;
    case 2:
      return T64BIT;
    default:
      return TINVALID;
  }
}

namespace {

TVstHostedPlugin* FindPlugin(AEffect* effect) noexcept {
  if (fVSTHost == nullptr || effect == nullptr) return nullptr;
  for (TVstHostedPlugin* Plugin : fVSTHost->PluginList)
    if (Plugin->HostedEffect() == effect) return Plugin;
  return nullptr;
}

// Copies Text into a plug-in's buffer of Capacity bytes, always zero-terminated.
void CopyText(void* ptr, const std::string& Text, size_t Capacity) noexcept {
  if (ptr == nullptr || Capacity == 0) return;
  const size_t Length = std::min(Text.size(), Capacity - 1);
  std::memcpy(ptr, Text.data(), Length);
  static_cast<char*>(ptr)[Length] = '\0';
}

}  // namespace

TVstIntPtr HostCallback(AEffect* effect, int32_t opcode, int32_t /*index*/, TVstIntPtr /*value*/,
                        void* ptr, float /*opt*/) {
  // The host's own code runs with exceptions masked; the plug-in gets its own state back
  // when the callback returns.
  TFpMaskGuard Guard;
  switch (opcode) {
    case audioMasterVersion:
      return 2400;
    case audioMasterIOChanged:
      if (TVstHostedPlugin* Plugin = FindPlugin(effect)) Plugin->ReadIOCounts();
      return 0;
    case audioMasterNeedIdle:
      if (TVstHostedPlugin* Plugin = FindPlugin(effect)) {
        try {
          Plugin->HostIdle();
        } catch (...) {
          // The exception belongs to the plug-in; it must not unwind through its own
          // dispatcher, which called us.
        }
      }
      return 0;
    case audioMasterGetSampleRate:
      return fVSTHost != nullptr ? fVSTHost->SampleRate : 0;
    case audioMasterGetBlockSize:
      return fVSTHost != nullptr ? fVSTHost->BlockSize : 0;
    case audioMasterGetVendorString:
      if (fVSTHost != nullptr) CopyText(ptr, fVSTHost->VendorString, kVstMaxVendorStrLen);
      return 0;
    case audioMasterGetProductString:
      CopyText(ptr, "Quorvanta", kVstMaxProductStrLen);
      return 0;
    case audioMasterGetVendorVersion:
      return fVSTHost != nullptr ? fVSTHost->HostVersion : 0;
    case audioMasterCanDo: {
      if (ptr == nullptr) return 0;
      const char* Query = static_cast<const char*>(ptr);
      for (const char* Known : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo"})
        if (std::strcmp(Query, Known) == 0) return 1;
      return 0;
    }
    case audioMasterUpdateDisplay:
      LogLine("audioMasterUpdateDisplay");
      return 0;
    case audioMasterEndEdit:
      LogLine("audioMasterEndEdit");
      return 0;
    default:
      // audioMasterGetTime among them: the engine has no transport to report.
      return 0;
  }
}

void PrepareVstPlugins(int32_t SampleRate, int32_t BlockSize) {
  if (fVSTHost == nullptr) return;
  fVSTHost->SetSampleRate(SampleRate);
  fVSTHost->SetBlockSize(BlockSize);
  // A copy: a plug-in's answer may lead to callbacks, never to changes of the list, but
  // walking a copy costs nothing at engine start.
  const std::vector<TVstHostedPlugin*> Plugins = fVSTHost->PluginList;
  for (TVstHostedPlugin* Plugin : Plugins) {
    try {
      Plugin->SetStreamFormat(static_cast<float>(SampleRate), BlockSize);
    } catch (...) {
      LogInfo("PrepareVstPlugins: %s failed", Plugin->HostedFile().c_str());
    }
  }
}

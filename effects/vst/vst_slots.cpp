// The two effect slots (see vst_slots.h).
#include "effects/vst/vst_slots.h"

#include <memory>

#include "effects/vst/vst_chain_effect.h"
#include "effects/vst/vst_plugin.h"
#include "platform/log.h"
#include "platform/message_sink.h"

namespace {

std::atomic<TVSTPlugin*>& SlotOf(uint16_t Bus) noexcept { return Bus == ChorusBus ? ChorusVst : ReverbVst; }

}  // namespace

TVSTPlugin* EffectSlot(uint16_t Bus) noexcept { return SlotOf(Bus).load(); }

namespace {

// One of the two slots as the chain sees it (see SlotEffect).
class TVstPluginSlot final : public TVstChainEffect {
public:
  explicit TVstPluginSlot(std::atomic<TVSTPlugin*>& Slot) noexcept : FSlot(Slot) {}
  bool inUse() const noexcept override {
    TVSTPlugin* Plugin = FSlot.load(std::memory_order_acquire);
    return Plugin != nullptr && Plugin->inUse.load(std::memory_order_relaxed);
  }
  bool CanReplacing() const noexcept override {
    TVSTPlugin* Plugin = FSlot.load(std::memory_order_acquire);
    return Plugin != nullptr && Plugin->CanReplacing;
  }
  void ProcessReplacing(float** Inputs, float** Outputs, int32_t SampleFrames) override {
    Run(Inputs, Outputs, SampleFrames, true);
  }
  void Process(float** Inputs, float** Outputs, int32_t SampleFrames) override {
    Run(Inputs, Outputs, SampleFrames, false);
  }

private:
  void Run(float** Inputs, float** Outputs, int32_t SampleFrames, bool Replacing) {
    TVSTPlugin* Plugin = FSlot.load(std::memory_order_acquire);
    if (Plugin == nullptr) return;
    try {
      if (Replacing)
        Plugin->ProcessReplacing(Inputs, Outputs, SampleFrames);
      else
        Plugin->Process(Inputs, Outputs, SampleFrames);
    } catch (...) {
      MendNonFiniteBlock(Outputs, SampleFrames);  // what it left half-written still plays
      throw;
    }
    MendNonFiniteBlock(Outputs, SampleFrames);
  }
  std::atomic<TVSTPlugin*>& FSlot;
};

}  // namespace

TVstChainEffect& SlotEffect(uint16_t Bus) noexcept {
  static TVstPluginSlot Chorus(ChorusVst);
  static TVstPluginSlot Reverb(ReverbVst);
  return Bus == ChorusBus ? Chorus : Reverb;
}

void ClearEffectSlot(uint16_t Bus) {
  TVSTPlugin* Plugin = SlotOf(Bus).exchange(nullptr);
  if (Plugin == nullptr) return;
  try {
    delete Plugin;  // leaves PluginList in its destructor
  } catch (...) {
  }
}

bool OpenEffectSlot(const std::string& FileName, bool InUse, uint16_t Bus, int32_t Mode, int32_t Program) {
  TLogScope Scope("OpenEffectSlot");
  if (fVSTHost == nullptr) return false;
  ClearEffectSlot(Bus);
  auto Plugin = std::make_unique<TVSTPlugin>();
  try {
    if (!Plugin->Open(FileName, HostDLLType)) return false;
    if (Plugin->isSynth) {
      Plugin.reset();
      ShowError("This VST is not an Effect but an Instrument! Cannot be used here");
      return false;
    }
    Plugin->Bus = Bus;
    Plugin->Instance = Plugin->CanReplacing && Mode != 0 ? 1 : 0;
    if (Program >= 0) Plugin->SetProgram(Program);
    Plugin->inUse.store(InUse);
  } catch (...) {
    try {
      Plugin.reset();
    } catch (...) {
    }
    ShowError("This VST could not be loaded!");
    return false;
  }
  SlotOf(Bus).store(Plugin.release());
  return true;
}

// The two effect slots (see vst_slots.h).
#include "effects/vst/vst_slots.h"

#include <memory>
#include <thread>

#include "effects/vst/vst_chain_effect.h"
#include "effects/vst/vst_plugin.h"
#include "platform/log.h"
#include "platform/message_sink.h"

namespace {

std::atomic<TVSTPlugin*>& SlotOf(uint16_t Bus) noexcept { return Bus == ChorusBus ? ChorusVst : ReverbVst; }

}  // namespace

TVSTPlugin* EffectSlot(uint16_t Bus) noexcept { return SlotOf(Bus).load(); }

namespace {

// One of the two slots as the chain sees it (see SlotEffect). Each entry the render thread
// makes counts itself in FBusy around its look at the plug-in, so emptying the slot can wait
// until the render thread has let go of the plug-in it took, without the render thread ever
// waiting for anyone.
class TVstPluginSlot final : public TVstChainEffect {
public:
  explicit TVstPluginSlot(std::atomic<TVSTPlugin*>& Slot) noexcept : FSlot(Slot) {}
  bool inUse() const noexcept override {
    TBusy Busy(FBusy);
    TVSTPlugin* Plugin = FSlot.load();
    return Plugin != nullptr && Plugin->inUse.load(std::memory_order_relaxed);
  }
  bool CanReplacing() const noexcept override {
    TBusy Busy(FBusy);
    TVSTPlugin* Plugin = FSlot.load();
    return Plugin != nullptr && Plugin->CanReplacing;
  }
  bool MixHalfDry() const noexcept override {
    TBusy Busy(FBusy);
    TVSTPlugin* Plugin = FSlot.load();
    return Plugin != nullptr && Plugin->Instance.load(std::memory_order_relaxed) == 0;
  }
  void ProcessReplacing(float** Inputs, float** Outputs, int32_t SampleFrames) override {
    Run(Inputs, Outputs, SampleFrames, true);
  }
  void Process(float** Inputs, float** Outputs, int32_t SampleFrames) override {
    Run(Inputs, Outputs, SampleFrames, false);
  }
  // Takes the plug-in out of the slot and returns once no render call still uses it.
  // Thread: user interface.
  TVSTPlugin* Empty() noexcept {
    TVSTPlugin* Plugin = FSlot.exchange(nullptr);
    while (FBusy.load() != 0) std::this_thread::yield();
    return Plugin;
  }

private:
  // Sequentially consistent on both sides: a render call either counted itself before
  // the slot was emptied (and Empty waits for it) or finds the slot empty.
  struct TBusy {
    explicit TBusy(std::atomic<int>& Count) noexcept : FCount(Count) { FCount.fetch_add(1); }
    ~TBusy() { FCount.fetch_sub(1); }
    std::atomic<int>& FCount;
  };

  void Run(float** Inputs, float** Outputs, int32_t SampleFrames, bool Replacing) {
    TBusy Busy(FBusy);
    TVSTPlugin* Plugin = FSlot.load();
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
  mutable std::atomic<int> FBusy{0};
};

TVstPluginSlot& SlotOfBus(uint16_t Bus) noexcept {
  static TVstPluginSlot Chorus(ChorusVst);
  static TVstPluginSlot Reverb(ReverbVst);
  return Bus == ChorusBus ? Chorus : Reverb;
}

}  // namespace

TVstChainEffect& SlotEffect(uint16_t Bus) noexcept { return SlotOfBus(Bus); }

void ClearEffectSlot(uint16_t Bus) {
  TVSTPlugin* Plugin = SlotOfBus(Bus).Empty();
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

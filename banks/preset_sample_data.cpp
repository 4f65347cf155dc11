#include "banks/preset_sample_data.h"

namespace {
std::atomic<TSampleReadHook> ReadHook{nullptr};
}  // namespace

void SetSampleReadHookForTesting(TSampleReadHook Hook) noexcept { ReadHook.store(Hook, std::memory_order_release); }

TSampleReadHook SampleReadHook() noexcept { return ReadHook.load(std::memory_order_acquire); }

int LoadPresetSampleData(RPresetData& Preset) {
  int Read = 0;
  for (size_t L = 1; L < Preset.Layers.size(); ++L) {
    const RInstData* Inst = Preset.Layers[L].instData;
    if (Inst == nullptr) continue;
    // Zones play the samples the builder attached to them (iSampleData); a zone of an
    // instrument from another bank reads that bank's file.
    TSf2Riff* Owner = Inst->Sf2 != nullptr ? Inst->Sf2 : Preset.Sf2;
    if (Owner == nullptr) continue;
    for (size_t S = 1; S < Inst->SplitIGENs.size(); ++S) {
      RSampleData* Sample = Inst->SplitIGENs[S].iSampleData;
      if (Sample == nullptr || Sample->Wave() != nullptr) continue;
      if (Owner->GetRSampleDataWav(Sample) && Sample->Wave() != nullptr) ++Read;
    }
  }
  Preset.SampleDataReady.store(true, std::memory_order_release);
  return Read;
}

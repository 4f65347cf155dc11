#include "engine/resolved_presets.h"

TResolvedPresets::TResolvedPresets() = default;
TResolvedPresets::~TResolvedPresets() = default;

RPresetData* TResolvedPresets::Find(int Bank, bool Drum, int Program, const void* Overrides) const noexcept {
  if (!InRange(Bank, Program)) return nullptr;
  const std::atomic<RPresetData*>* Table = FTable.load(std::memory_order_acquire);
  // Valid before the entry: a table being cleared after a Forget reads as empty.
  if (Table == nullptr || !FValid.load(std::memory_order_acquire)) return nullptr;
  if (FOverrides.load(std::memory_order_acquire) != Overrides) return nullptr;
  return Table[Slot(Bank, Drum, Program)].load(std::memory_order_acquire);
}

void TResolvedPresets::Remember(const TResolveStamp& Stamp, const void* Overrides, int Bank, bool Drum,
                                int Program, RPresetData* Preset) {
  if (Preset == nullptr || !InRange(Bank, Program)) return;
  // The set changed since the resolution: its answer may no longer be the one.
  if (Stamp.Generation != FGeneration || Stamp.Overrides != Overrides) return;
  if (!FOwned) {
    FOwned.reset(new std::atomic<RPresetData*>[SlotCount]);
    for (size_t i = 0; i < SlotCount; ++i) FOwned[i].store(nullptr, std::memory_order_relaxed);
    FTable.store(FOwned.get(), std::memory_order_release);
  }
  if (!FValid.load(std::memory_order_relaxed) || FOverrides.load(std::memory_order_relaxed) != Overrides) {
    // Answers of an earlier state go before the table is valid again.
    FValid.store(false, std::memory_order_release);
    for (size_t i = 0; i < SlotCount; ++i) FOwned[i].store(nullptr, std::memory_order_relaxed);
    FOverrides.store(Overrides, std::memory_order_release);
    FValid.store(true, std::memory_order_release);
  }
  FOwned[Slot(Bank, Drum, Program)].store(Preset, std::memory_order_release);
}

void TResolvedPresets::Forget() noexcept {
  ++FGeneration;
  FValid.store(false, std::memory_order_release);
}

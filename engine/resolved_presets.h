// Presets resolved before, for program changes on a real-time thread. Once the sample
// loader has resolved a track's request (bank, drum channel or not, program) and read the
// preset's sample data, it remembers the answer here; a later program change to the same
// request takes the preset from here at once instead of asking the loader again, so a
// note in the same period starts at its own frame instead of waiting for the loader.
// A lookup takes no lock, allocates nothing and builds no string.
//
// An answer holds only while the bank set is in the state its resolution saw: the
// default bank, the folder banks and the override lookup (TBankSet::Changed forgets every
// answer), and the preset overrides in force, which are published as a whole under a new
// address each time and so are recognised by that address. The loader remembers an answer
// only when both are still those its resolution saw (the stamp).
//
// Freeing: answers point into banks. Whoever replaces or frees a bank calls
// TBankSet::Changed first (under the bank set's lock), and banks are freed only while no
// engine served by the loader plays from the set (the default bank is replaced with the
// engine stopped; the loader forgets every answer when it starts), so no lookup can return
// a preset of a freed bank.
//
// Thread contract: Find on any thread, the real-time ones included. Stamp, Remember and
// Forget with the bank set's lock held; Remember allocates the table on its first use,
// so it runs on the loader, never on a real-time thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class RPresetData;

// The state of a bank set that one resolution saw.
struct TResolveStamp {
  uint64_t Generation = 0;         // TResolvedPresets::Forget calls so far
  const void* Overrides = nullptr;  // the preset override set in force
};

class TResolvedPresets {
public:
  TResolvedPresets();
  ~TResolvedPresets();
  TResolvedPresets(const TResolvedPresets&) = delete;
  TResolvedPresets& operator=(const TResolvedPresets&) = delete;

  // The preset remembered for the request, or nullptr. Overrides: the override set in
  // force now. Thread: any; lock-free.
  RPresetData* Find(int Bank, bool Drum, int Program, const void* Overrides) const noexcept;
  // The state a resolution starting now sees. Thread: under the bank set's lock.
  TResolveStamp Stamp(const void* Overrides) const noexcept { return {FGeneration, Overrides}; }
  // Remembers Preset as the answer to the request when Stamp is still the present state
  // (Overrides: the override set in force now). Thread: under the bank set's lock, never
  // a real-time thread. May throw std::bad_alloc on its first use.
  void Remember(const TResolveStamp& Stamp, const void* Overrides, int Bank, bool Drum, int Program,
                RPresetData* Preset);
  // Forgets every answer. Thread: under the bank set's lock.
  void Forget() noexcept;

private:
  // Bank 0..255, drum channel or not, program 0..127.
  static constexpr size_t SlotCount = 256 * 2 * 128;
  static size_t Slot(int Bank, bool Drum, int Program) noexcept {
    return (static_cast<size_t>(Drum) * 256 + static_cast<size_t>(Bank)) * 128 + static_cast<size_t>(Program);
  }
  static bool InRange(int Bank, int Program) noexcept {
    return Bank >= 0 && Bank <= 255 && Program >= 0 && Program <= 127;
  }

  std::unique_ptr<std::atomic<RPresetData*>[]> FOwned;      // allocated by the first Remember
  std::atomic<std::atomic<RPresetData*>*> FTable{nullptr};  // FOwned, published
  // False after Forget until the next Remember has cleared the table.
  std::atomic<bool> FValid{false};
  // The override set the table's answers were resolved with.
  std::atomic<const void*> FOverrides{nullptr};
  uint64_t FGeneration = 0;  // under the bank set's lock
};

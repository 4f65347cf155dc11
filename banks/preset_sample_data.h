// A preset's sample data as a whole: loading the wave data of every sample its zones play,
// and the flag that tells the render thread the preset can sound without a file read.
// Loaded data is kept until the bank is freed: a preset played once stays ready, and a
// voice never has to fear that the frames it reads go away (even the largest common GM
// bank holds under 150 MB of frames).
//
// Thread contract: LoadPresetSampleData reads the bank file and may wait for the bank's
// sample lock, so it runs on the sample loader, the user interface or an offline
// renderer, never on a real-time thread. PresetSampleDataReady is a single atomic load
// and may be called anywhere.
#pragma once

#include <atomic>
#include <cstdint>

#include "banks/bank_model.h"

// Loads every sample of every zone of Preset that is not loaded yet (a sample that cannot
// be read stays silent), then marks the preset ready. Returns the number of samples read
// from the file now. Thread: any but a real-time one.
int LoadPresetSampleData(RPresetData& Preset);

// True once LoadPresetSampleData has finished with Preset: every sample it plays is then
// loaded or known to be unreadable. Thread: any.
inline bool PresetSampleDataReady(const RPresetData& Preset) noexcept {
  return Preset.SampleDataReady.load(std::memory_order_acquire);
}

// Tests: a function called before each sample's data is read from a bank file (nullptr:
// none), to stand for a slow disk. It runs on the reading thread. Thread: set while no
// engine runs.
using TSampleReadHook = void (*)();
void SetSampleReadHookForTesting(TSampleReadHook Hook) noexcept;
// The hook in force (nullptr when none). Thread: any.
TSampleReadHook SampleReadHook() noexcept;

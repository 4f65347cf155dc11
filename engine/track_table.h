// The track table: sixteen tracks, each a MIDI channel with its bank, program and preset.
// Several tracks may listen to one channel; a note on it then sounds once per track.
//
// Thread contract: the MIDI thread (program change, bank select), the block thread (note
// start; preset selection for a track without preset when rendering offline), the sample
// loader (preset selection on a real-time output) and the user interface (track list,
// mute, lock) read and write the table at the same time. Every field is an atomic
// of its own, so a reader never sees a torn value; in particular a track's Preset is a
// single pointer that is replaced as a whole. Presets belong to banks that outlive the
// engine, so a reader may keep using a preset pointer it has loaded.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

class RPresetData;

constexpr int TrackCount = 16;

struct TTrackInfo {
  std::atomic<RPresetData*> Preset{nullptr};  // null until first selected
  std::atomic<uint8_t> DefaultBank{0};        // from the configuration file
  std::atomic<uint8_t> DefaultProgram{0};
  std::atomic<uint8_t> Bank{0};               // 128 and above are percussion banks
  std::atomic<uint8_t> Program{0};            // 0..127
  std::atomic<bool> Playing{true};            // false when the user muted the track
  std::atomic<bool> ProgramLocked{false};     // MIDI program changes leave the preset alone
  std::atomic<uint8_t> Channel{0};            // MIDI channel 0..15
};

// Track t (1..16) is TrackInfo[t - 1]. Whoever runs the engine fills it from the
// configuration file (ApplyTracksToTable; today the headless synthesizer); the default
// puts track t on channel t - 1.
extern std::array<TTrackInfo, TrackCount> TrackInfo;

// Track t (1..16).
inline TTrackInfo& Track(int t) noexcept { return TrackInfo[static_cast<size_t>(t - 1)]; }

// The number (1..16) of the first track listening to Chnl, 0 when none does. Thread: any.
inline int FirstTrackOnChannel(int Chnl) noexcept {
  for (int t = 1; t <= TrackCount; ++t)
    if (Track(t).Channel.load(std::memory_order_relaxed) == Chnl) return t;
  return 0;
}

// Puts every track back to the configuration defaults: track t on channel t - 1, bank 0
// (the engine start turns it into 128 on channel 9), program 0, playing, not locked, no
// preset. Thread: while no engine runs (start-up, tests).
void ResetTrackTable() noexcept;

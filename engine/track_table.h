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

// A track table: track t (1..16) is entry t - 1. A new table holds the defaults
// (ResetTrackTable).
struct TTrackTable : std::array<TTrackInfo, TrackCount> {
  TTrackTable() noexcept;
  // Track t (1..16).
  TTrackInfo& Track(int t) noexcept { return (*this)[static_cast<size_t>(t - 1)]; }
  const TTrackInfo& Track(int t) const noexcept { return (*this)[static_cast<size_t>(t - 1)]; }
  // The number (1..16) of the first track listening to Chnl, 0 when none does.
  int FirstTrackOnChannel(int Chnl) const noexcept {
    for (int t = 1; t <= TrackCount; ++t)
      if (Track(t).Channel.load(std::memory_order_relaxed) == Chnl) return t;
    return 0;
  }
};

// The program's track table, which engines play from unless their links name another.
// Owned by whoever runs the engine (the desktop program, the headless synthesizer), which
// fills it from the configuration file (ApplyTracksToTable); the default puts
// track t on channel t - 1.
extern TTrackTable TrackInfo;

// Track t (1..16) of the program's table.
inline TTrackInfo& Track(int t) noexcept { return TrackInfo.Track(t); }

// Puts every track of Table back to the configuration defaults: track t on channel t - 1,
// bank 0 (the engine start turns it into 128 on channel 9), program 0, playing, not
// locked, no preset. Thread: while no engine plays from the table.
void ResetTrackTable(TTrackTable& Table) noexcept;

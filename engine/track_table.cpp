/*
 * Gives every track table its defaults, at construction or later, storing field by field rather
 * than as one atomic step.
 */
#include "engine/track_table.h"

TTrackTable TrackInfo;

TTrackTable::TTrackTable() noexcept { ResetTrackTable(*this); }

void ResetTrackTable(TTrackTable& Table) noexcept {
  for (int t = 1; t <= TrackCount; ++t) {
    TTrackInfo& T = Table.Track(t);
    T.Preset.store(nullptr);
    T.DefaultBank.store(0);
    T.DefaultProgram.store(0);
    T.Bank.store(0);
    T.Program.store(0);
    T.Playing.store(true);
    T.ProgramLocked.store(false);
    // Tracks count from 1, channels from 0: track 10 gets channel 9.
    T.Channel.store(static_cast<uint8_t>(t - 1));
  }
}

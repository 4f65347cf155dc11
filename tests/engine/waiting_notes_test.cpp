// The list of note-ons waiting for their sample data: order, note-offs, all-notes-off, a
// full list, and the counts that report them.
#include "engine/waiting_notes.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

TMidiEvent NoteOn(int Chnl, int Key) {
  TMidiEvent E;
  E.Chnl = static_cast<uint8_t>(Chnl);
  E.Ctrl = EventNoteOn;
  E.Note = static_cast<uint8_t>(Key);
  E.Vel = 100;
  return E;
}

// The waiting notes as (channel, key, released), oldest first, served by keeping them all.
std::vector<std::tuple<int, int, bool>> Contents(TWaitingNotes& W) {
  std::vector<std::tuple<int, int, bool>> Seen;
  W.Serve([&](const TWaitingNote& N) {
    Seen.emplace_back(N.Event.Chnl, N.Event.Note, N.Released);
    return false;
  });
  return Seen;
}

TEST(WaitingNotes, KeepOrderAndRememberNoteOffsAndCuts) {
  TWaitingNotes W;
  const auto Now = Clock::now();
  ASSERT_TRUE(W.Park(NoteOn(0, 60), Now));
  ASSERT_TRUE(W.Park(NoteOn(1, 62), Now));
  ASSERT_TRUE(W.Park(NoteOn(0, 64), Now));
  ASSERT_TRUE(W.Park(NoteOn(0, 60), Now));
  EXPECT_TRUE(W.HasChannel(0));
  EXPECT_FALSE(W.HasChannel(2));

  W.Release(0, 60);
  using T = std::tuple<int, int, bool>;
  EXPECT_EQ(Contents(W), (std::vector<T>{{0, 60, true}, {1, 62, false}, {0, 64, false}, {0, 60, true}}));

  // Serving the channel-1 note takes it out; the others keep their order.
  W.Serve([](const TWaitingNote& N) { return N.Event.Chnl == 1; });
  EXPECT_EQ(Contents(W), (std::vector<T>{{0, 60, true}, {0, 64, false}, {0, 60, true}}));

  W.Cut(0);
  EXPECT_TRUE(W.Empty());
  ASSERT_TRUE(W.Park(NoteOn(3, 50), Now));
  W.Cut(-1);
  EXPECT_TRUE(W.Empty());
  EXPECT_EQ(W.Stats().Dropped, 0u) << "cut notes are not lost ones";
}

TEST(WaitingNotes, AFullListDropsTheNewNoteAndCountsIt) {
  TWaitingNotes W;
  const auto Now = Clock::now();
  for (size_t i = 0; i < TWaitingNotes::Capacity; ++i) ASSERT_TRUE(W.Park(NoteOn(static_cast<int>(i % 16), 60), Now));
  EXPECT_FALSE(W.Park(NoteOn(0, 61), Now));
  EXPECT_EQ(W.Count(), TWaitingNotes::Capacity);
  EXPECT_EQ(W.Stats().Dropped, 1u);
}

TEST(WaitingNotes, StartedNotesCountTheirLongestAndTotalWait) {
  TWaitingNotes W;
  W.CountStarted(std::chrono::milliseconds(12));
  W.CountStarted(std::chrono::milliseconds(50));
  W.CountStarted(std::chrono::milliseconds(3));
  const TNoteWaitStats S = W.Stats();
  EXPECT_EQ(S.Waited, 3u);
  EXPECT_EQ(S.LongestUs, 50000u);
  EXPECT_EQ(S.TotalUs, 65000u);
}

}  // namespace

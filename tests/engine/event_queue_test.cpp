// The event queue: order, the full-queue policy, and the hand-over between several
// writers and the reader, alone and with a running engine.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "engine/event_queue.h"
#include "tests/engine/engine_harness.h"

using namespace engine_test;

namespace {

TMidiEvent Tagged(int Writer, uint32_t Sequence) {
  TMidiEvent E;
  E.Chnl = static_cast<uint8_t>(Writer);
  E.Ctrl = EventControlChange;
  // The sequence number rides in the two data bytes (below 65536 in every test here).
  E.Note = static_cast<uint8_t>(Sequence & 0xFF);
  E.Vel = static_cast<uint8_t>((Sequence >> 8) & 0xFF);
  return E;
}

int32_t SequenceOf(const TMidiEvent& E) { return E.Note | (E.Vel << 8); }

TEST(EventQueue, KeepsOrderOverManyLapsAndDropsTheNewestWhenFull) {
  TEventQueue Q;
  ASSERT_TRUE(Q.Allocate());
  std::vector<TMidiEvent> Out(TEventQueue::Capacity);
  uint32_t Next = 0;
  // Laps of different lengths move the ring's start around.
  for (uint32_t Lap : {7u, 9999u, 3u, 10000u, 4321u}) {
    for (uint32_t i = 0; i < Lap; ++i) ASSERT_TRUE(Q.Push(Tagged(0, Next + i)));
    const uint32_t n = Q.Drain(Out.data());
    ASSERT_EQ(n, Lap);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(SequenceOf(Out[i]), static_cast<int32_t>(Next + i));
    Next += Lap;
  }
  EXPECT_EQ(Q.Dropped(), 0u);

  TLogCapture Log;
  for (uint32_t i = 0; i < TEventQueue::Capacity; ++i) ASSERT_TRUE(Q.Push(Tagged(0, i)));
  EXPECT_FALSE(Q.Push(Tagged(0, 99999)));
  EXPECT_FALSE(Q.Push(Tagged(0, 99998)));
  EXPECT_EQ(Q.Dropped(), 2u);
  EXPECT_EQ(Log.Count("event queue full: event dropped (1 so far)"), 1);
  const uint32_t n = Q.Drain(Out.data());
  ASSERT_EQ(n, TEventQueue::Capacity);
  EXPECT_EQ(SequenceOf(Out[0]), 0);
  EXPECT_EQ(SequenceOf(Out[n - 1]), static_cast<int32_t>(TEventQueue::Capacity - 1));
  EXPECT_TRUE(Q.Push(Tagged(0, 1)));  // room again
}

// Several writers against one reader: every accepted event arrives exactly once, each
// writer's events in the order it sent them, and accepted + dropped = sent.
TEST(EventQueue, SeveralWritersLoseAndDuplicateNothing) {
  constexpr int Writers = 4;
  constexpr uint32_t PerWriter = 60000;
  TEventQueue Q;
  ASSERT_TRUE(Q.Allocate());
  std::atomic<int> Running{Writers};
  std::array<std::atomic<uint32_t>, Writers> Refused{};
  std::vector<std::thread> Threads;
  for (int w = 0; w < Writers; ++w) {
    Threads.emplace_back([&, w] {
      for (uint32_t i = 0; i < PerWriter; ++i)
        if (!Q.Push(Tagged(w, i))) Refused[w].fetch_add(1);
      Running.fetch_sub(1);
    });
  }
  std::vector<TMidiEvent> Out(TEventQueue::Capacity);
  std::array<int64_t, Writers> Last;
  Last.fill(-1);
  std::array<uint32_t, Writers> Received{};
  bool Ordered = true;
  for (;;) {
    const bool Done = Running.load() == 0;
    const uint32_t n = Q.Drain(Out.data());
    for (uint32_t i = 0; i < n; ++i) {
      const int w = Out[i].Chnl;
      if (SequenceOf(Out[i]) <= Last[w]) Ordered = false;
      Last[w] = SequenceOf(Out[i]);
      ++Received[w];
    }
    if (Done && n == 0) break;
  }
  for (auto& T : Threads) T.join();
  EXPECT_TRUE(Ordered);
  uint64_t RefusedTotal = 0;
  for (int w = 0; w < Writers; ++w) {
    EXPECT_EQ(Received[w] + Refused[w].load(), PerWriter) << "writer " << w;
    RefusedTotal += Refused[w].load();
  }
  EXPECT_EQ(Q.Dropped(), RefusedTotal);
}

// The same through the whole engine: writer threads play distinct keys on their own
// channels through the MIDI callback while the test thread renders blocks; afterwards
// each key sounds exactly once.
TEST(EventQueue, WritersAndARunningEngineStartEveryNoteExactlyOnce) {
  TEngineWorld World;
  TTempDir Dir;
  LoadBank(World, StandardBank(), Dir.File("standard.sf2"));
  DefaultSettings(2);
  // Every channel plays the tone (channel 9 included), one track per channel.
  for (int t = 1; t <= TrackCount; ++t) World.Track(t).Channel = static_cast<uint8_t>(t - 1);
  TEngineHarness H(World, 128);
  ASSERT_NE(H.Engine, nullptr);

  constexpr int Writers = 4;
  constexpr int Keys = 100;  // keys 1..100 on channels 0..3: 400 notes, below the limit
  std::atomic<int> Running{Writers};
  std::vector<std::thread> Threads;
  for (int w = 0; w < Writers; ++w) {
    Threads.emplace_back([&, w] {
      for (int Key = 1; Key <= Keys; ++Key) {
        TEngineHarness::NoteOn(w, Key);
        // A controller and a program change between notes: the track table and the queue
        // are shared with the block thread.
        TEngineHarness::Control(w, 11, Key);
        if (Key % 25 == 0) TEngineHarness::Send(0xC0 | w, 0);
      }
      Running.fetch_sub(1);
    });
  }
  while (Running.load() > 0) H.Block();
  for (auto& T : Threads) T.join();
  H.Block();

  std::set<std::pair<int, int>> Seen;
  int Count = 0;
  for (PTrackDataRec Note : H.Notes()) {
    Seen.insert({Note->Chnl, Note->Note});
    ++Count;
  }
  EXPECT_EQ(Count, Writers * Keys);
  EXPECT_EQ(Seen.size(), static_cast<size_t>(Writers * Keys));
  EXPECT_EQ(H.Engine->DroppedEvents(), 0u);
}

}  // namespace

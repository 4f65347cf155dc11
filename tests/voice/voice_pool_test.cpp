// The voice pool: records made ahead, one more when they run out, and records given back
// from several threads at once, none lost or handed out twice.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "voice/voice_pool.h"
#include "voice/voice_record.h"

namespace {

TEST(VoicePool, StartsVoicesAtZeroAndMakesOneMoreWhenAllAreTaken) {
  TVoicePool Pool;
  Pool.Reserve(2);
  EXPECT_EQ(Pool.Size(), 2u);
  std::vector<TVoicePtr> Taken;
  for (int I = 0; I < 3; ++I) {
    Taken.push_back(Pool.Acquire());
    ASSERT_TRUE(Taken.back());
  }
  EXPECT_EQ(Pool.Size(), 3u);
  EXPECT_EQ(Pool.Free(), 0u);

  // A record used once comes back at its start values, its modulator list emptied.
  static const TCCModulator Mod{};
  WNoteWaveRec* Used = Taken[0].get();
  Used->WSize = 77;
  Used->WVolEnv.Release = 5;
  Used->CCModulatorArr.assign(4, &Mod);
  Taken[0].reset();
  EXPECT_EQ(Pool.Free(), 1u);
  TVoicePtr Again = Pool.Acquire();
  ASSERT_EQ(Again.get(), Used);
  EXPECT_EQ(Again->WSize, 0u);
  EXPECT_EQ(Again->WVolEnv.Release, 0u);
  EXPECT_TRUE(Again->CCModulatorArr.empty());
  EXPECT_EQ(Pool.Size(), 3u);
}

TEST(VoicePool, RecordsGivenBackByManyThreadsAtOnceAllComeBackOnce) {
  constexpr int Threads = 4;
  constexpr int PerThread = 2000;
  TVoicePool Pool;
  Pool.Reserve(Threads * PerThread);
  for (int Round = 0; Round < 3; ++Round) {
    std::vector<std::vector<TVoicePtr>> Lists(Threads);
    for (auto& List : Lists)
      for (int I = 0; I < PerThread; ++I) List.push_back(Pool.Acquire());
    EXPECT_EQ(Pool.Free(), 0u);
    std::vector<std::thread> Workers;
    for (auto& List : Lists)
      Workers.emplace_back([&List] {
        for (auto& Voice : List) Voice.reset();
      });
    for (auto& W : Workers) W.join();
    EXPECT_EQ(Pool.Free(), size_t{Threads * PerThread});
    // Every record is handed out again exactly once, and none had to be made.
    std::set<WNoteWaveRec*> Seen;
    std::vector<TVoicePtr> All;
    for (int I = 0; I < Threads * PerThread; ++I) {
      All.push_back(Pool.Acquire());
      EXPECT_TRUE(Seen.insert(All.back().get()).second);
    }
    EXPECT_EQ(Pool.Size(), size_t{Threads * PerThread});
  }
}

}  // namespace

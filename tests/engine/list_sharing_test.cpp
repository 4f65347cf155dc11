#include "engine/list_sharing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {

struct TBlockCounts {
  int64_t Shared = 0;
  int64_t Alone = 0;
};

// Feeds Blocks blocks of 100 voices each, costing what Cost says for the block's way and
// number, and counts the blocks each way rendered.
TBlockCounts Play(TListSharing& Sharing, int64_t Blocks, const std::function<int64_t(bool, int64_t)>& Cost) {
  TBlockCounts Counts;
  for (int64_t Block = 0; Block < Blocks; ++Block) {
    const bool Share = Sharing.ShareNext();
    (Share ? Counts.Shared : Counts.Alone) += 1;
    Sharing.BlockDone(Cost(Share, Block), 100);
  }
  return Counts;
}

TEST(ListSharing, TheCheaperWayRendersAlmostEveryBlock) {
  struct TCase {
    const char* Machine;
    int64_t SharedNs, AloneNs;
    bool ShareWins;
  };
  // An idle machine: two workers take 60 % of one worker's time. Beside a busy program:
  // sharing costs 12 % more than rendering alone, or saves too little to be trusted.
  for (const TCase& C : {TCase{"idle", 600, 1000, true}, TCase{"busy", 1120, 1000, false},
                         TCase{"busy, nearly even", 950, 1000, false}}) {
    SCOPED_TRACE(C.Machine);
    TListSharing Sharing;
    const TBlockCounts Counts =
        Play(Sharing, 20000, [&](bool Share, int64_t) { return Share ? C.SharedNs : C.AloneNs; });
    EXPECT_EQ(Sharing.SharingWon(), C.ShareWins);
    const int64_t Losing = C.ShareWins ? Counts.Alone : Counts.Shared;
    // Only the trials' blocks go the costly way: the runs between them grow to the longest.
    EXPECT_LT(Losing, 20000 / 50);
    EXPECT_LE(Sharing.Trials(), 8u);
  }
}

TEST(ListSharing, FollowsTheMachineWhenItChanges) {
  TListSharing Sharing;
  // Idle for 30,000 blocks (runs grow to the longest), then a busy program starts in the
  // middle of a run.
  constexpr int64_t Change = 30000;
  auto Cost = [](bool Share, int64_t Block) -> int64_t {
    if (Block < Change) return Share ? 600 : 1000;
    return Share ? 1300 : 1000;
  };
  Play(Sharing, Change, Cost);
  ASSERT_TRUE(Sharing.SharingWon());
  // A run of shared blocks is checked as it goes: within two checks and a trial the block
  // thread renders alone, and it stays so.
  Play(Sharing, 4 * TListSharing::TrialBlocks, [&](bool Share, int64_t Block) { return Cost(Share, Change + Block); });
  EXPECT_FALSE(Sharing.SharingWon());
  const TBlockCounts After = Play(Sharing, 20000, [&](bool Share, int64_t) { return Cost(Share, Change); });
  EXPECT_GT(After.Alone, 20000 * 95 / 100);
}

TEST(ListSharing, CostIsCountedPerVoiceAndBlocksWithoutVoicesAreIgnored) {
  // Sharing gets the blocks with many voices during its trial: its time per block is
  // higher, its time per voice lower, and it must win.
  TListSharing Sharing;
  for (int Block = 0; Block < 1000; ++Block) {
    const bool Share = Sharing.ShareNext();
    const int64_t Voices = Share ? 400 : 100;
    Sharing.BlockDone(Share ? 400 * 6 : 100 * 10, Voices);
    Sharing.BlockDone(123456789, 0);  // a silent block: no lists rendered, nothing learnt
  }
  EXPECT_TRUE(Sharing.SharingWon());
  EXPECT_GE(Sharing.Trials(), 2u);
}

}  // namespace

// Whether an offline render shares each block's note lists with its workers or renders
// them all on the block thread.
//
// Sharing pays only while the workers get a processor when they are woken. Beside another
// program that keeps a processor busy, a woken worker often waits for one, the block
// thread then waits for the worker's list, and two workers render slower than one. The
// output does not depend on who renders a list, so the choice can follow the machine: the
// render tries both ways for a few blocks, keeps the cheaper one for a run of blocks, and
// tries both again after the run. A run grows while the same way keeps winning, so on a
// steady machine the costly way is tried rarely, and starts short again when the machine
// changes; a run of shared blocks also ends as soon as it stops beating the trial's
// blocks alone.
#pragma once

#include <algorithm>
#include <cstdint>

class TListSharing {
public:
  // Blocks rendered each way per trial; the first few of each are not counted, since a
  // worker that slept through the other way's blocks wakes slower.
  static constexpr uint32_t TrialBlocks = 16;
  static constexpr uint32_t WarmUpBlocks = 2;
  // Sharing must cost at most 1 / ShareMargin of rendering alone to win.
  static constexpr double ShareMargin = 1.1;
  // Blocks the winner renders after a trial: from the shortest run, four times longer each
  // time the same way wins again, up to the longest.
  static constexpr uint32_t ShortestRun = 128;
  static constexpr uint32_t LongestRun = 8192;

  // True when the next block shares its lists with the workers.
  bool ShareNext() const noexcept { return FPhase == TPhase::TryShared || (FPhase == TPhase::Run && FShareWins); }

  // The block just rendered, rendered as ShareNext said: Nanoseconds its lists took in
  // all (wall clock), Voices they held.
  void BlockDone(int64_t Nanoseconds, int64_t Voices) noexcept {
    if (Voices <= 0) return;
    ++FBlocks;
    switch (FPhase) {
      case TPhase::TryShared:
      case TPhase::TryAlone: {
        if (FBlocks > WarmUpBlocks) {
          auto& Sum = FPhase == TPhase::TryShared ? FShared : FAlone;
          Sum.Nanoseconds += Nanoseconds;
          Sum.Voices += Voices;
        }
        if (FBlocks < TrialBlocks) return;
        FBlocks = 0;
        if (FPhase == TPhase::TryShared) {
          FPhase = TPhase::TryAlone;
          return;
        }
        Decide();
        return;
      }
      case TPhase::Run:
        if (FShareWins && SharingStoppedPaying(Nanoseconds, Voices)) FBlocks = FRun;
        if (FBlocks < FRun) return;
        FBlocks = 0;
        FShared = {};
        FAlone = {};
        FWindow = {};
        FPhase = TPhase::TryShared;
        return;
    }
  }

  // Figures for tests and the debug log.
  bool SharingWon() const noexcept { return FShareWins; }
  uint32_t Trials() const noexcept { return FTrials; }

private:
  enum class TPhase : uint8_t { TryShared, TryAlone, Run };
  struct TSum {
    int64_t Nanoseconds = 0;
    int64_t Voices = 0;
  };

  // During a run of shared blocks: true when the last TrialBlocks of them no longer beat
  // the trial's blocks alone clearly (a program started beside the render), so that the
  // run ends early and both ways are tried again.
  bool SharingStoppedPaying(int64_t Nanoseconds, int64_t Voices) noexcept {
    FWindow.Nanoseconds += Nanoseconds;
    FWindow.Voices += Voices;
    if (FBlocks % TrialBlocks != 0) return false;
    const TSum Window = FWindow;
    FWindow = {};
    return static_cast<double>(Window.Nanoseconds) * static_cast<double>(FAlone.Voices) * ShareMargin >
           static_cast<double>(FAlone.Nanoseconds) * static_cast<double>(Window.Voices);
  }

  void Decide() noexcept {
    // Cost per voice of each way (cross-multiplied, so no division). Beside a busy program
    // the two ways come close and a trial of 16 blocks is noisy, while on an idle
    // machine sharing wins by far: sharing must win clearly, so that a lucky trial does not
    // send a run of blocks to workers that are about to lose their processors.
    const bool ShareWins = static_cast<double>(FShared.Nanoseconds) * static_cast<double>(FAlone.Voices) * ShareMargin <=
                           static_cast<double>(FAlone.Nanoseconds) * static_cast<double>(FShared.Voices);
    FRun = FTrials > 0 && ShareWins == FShareWins ? std::min(FRun * 4, LongestRun) : ShortestRun;
    FShareWins = ShareWins;
    ++FTrials;
    FPhase = TPhase::Run;
  }

  TPhase FPhase = TPhase::TryShared;
  uint32_t FBlocks = 0;
  uint32_t FRun = ShortestRun;
  uint32_t FTrials = 0;
  bool FShareWins = true;
  TSum FShared;
  TSum FAlone;
  TSum FWindow;  // the run's blocks since its last check
};

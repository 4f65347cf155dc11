// Cost of the plate reverb per stereo frame: every preset in 1024-frame blocks at 44100 Hz
// over a steady noise signal (the tank full, the early reflections running where the
// preset gives them a share). The "time_per_frame" counter is the figure to compare.
//
//   bench_plate_reverb [--benchmark_filter=Club]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "effects/plate_reverb.h"

namespace {

constexpr int BlockFrames = 1024;

void PlateReverbBlock(benchmark::State& State) {
  const int Prog = static_cast<int>(State.range(0));
  TMVerb Reverb;
  Reverb.SetRate(44100);
  Reverb.SelectProgram(Prog);

  // A second of noise, replayed block by block so every block sees fresh input.
  std::mt19937 Random(42);
  std::uniform_real_distribution<float> Noise(-8000.0f, 8000.0f);
  std::vector<float> SourceL(44 * BlockFrames), SourceR(44 * BlockFrames);
  for (size_t i = 0; i < SourceL.size(); ++i) {
    SourceL[i] = Noise(Random);
    SourceR[i] = Noise(Random);
  }
  std::vector<float> L(BlockFrames), R(BlockFrames);
  size_t Offset = 0;
  for (auto _ : State) {
    // The copy (8 KiB) costs well under one percent of a block; pausing the timer would
    // cost more than it.
    std::copy_n(SourceL.begin() + Offset, BlockFrames, L.begin());
    std::copy_n(SourceR.begin() + Offset, BlockFrames, R.begin());
    Offset = (Offset + BlockFrames) % SourceL.size();
    Reverb.Process(L.data(), R.data(), BlockFrames);
    benchmark::DoNotOptimize(L.data());
    benchmark::DoNotOptimize(R.data());
  }
  State.SetLabel(TMVerb::PresetName(Prog));
  State.SetItemsProcessed(State.iterations() * BlockFrames);
  // Seconds per frame, printed with an SI prefix ("71.2n" is 71.2 ns per stereo frame).
  State.counters["time_per_frame"] = benchmark::Counter(static_cast<double>(State.iterations()) * BlockFrames,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(PlateReverbBlock)->DenseRange(0, TMVerb::PresetCount - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

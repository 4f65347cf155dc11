// One engine block end to end: the worker handshake, the voices of every worker, the
// output stage and the block bookkeeping, for held chords of a real General MIDI bank
// with one and with two workers. Reports the cost per block and per voice-sample, and the
// real-time factor of the block size at 44100 Hz.
//
//   bench_engine_block [--bank PATH]   (default /usr/share/sounds/sf2/TimGM6mb.sf2)
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "engine/file_output.h"
#include "engine/midi_input.h"
#include "engine/preset_selection.h"
#include "engine/render.h"

namespace {

std::string BankPath = "/usr/share/sounds/sf2/TimGM6mb.sf2";

void BM_EngineBlock(benchmark::State& State) {
  const int Workers = static_cast<int>(State.range(0));
  const int Notes = static_cast<int>(State.range(1));
  const uint32_t Frames = static_cast<uint32_t>(State.range(2));
  {
    std::lock_guard<std::mutex> Guard(Banks.Lock);
    if (!Banks.DefaultBank) Banks.DefaultBank = std::make_unique<TSf2Riff>(BankPath);
    if (!Banks.DefaultBank->AllPresets || Banks.DefaultBank->AllPresets->empty()) {
      State.SkipWithError("bank not usable");
      return;
    }
  }
  EngineSettings.UseMultiCores = false;
  EngineSettings.WorkerThreadsOverride = static_cast<uint16_t>(Workers);
  auto OutputOwner = std::make_unique<TFileOutput>(44100, static_cast<uint16_t>(Frames));
  TFileOutput* Output = OutputOwner.get();
  TRender* Engine = TRender::Create(std::move(OutputOwner), {}, false);
  // Held chords on eight melodic channels (each with its own program), all looping.
  for (int n = 0; n < Notes; ++n) {
    const int Channel = n % 8;
    if (n < 8) MidiInputCallback(AllChannelsPort, MIM_DATA, 0xC0u | Channel | (uint32_t(16 + 8 * n) << 8), 0);
    const uint32_t Key = 36 + static_cast<uint32_t>(n / 8) * 2 + static_cast<uint32_t>(Channel);
    MidiInputCallback(AllChannelsPort, MIM_DATA, 0x90u | Channel | (Key << 8) | (100u << 16), 0);
  }
  for (int b = 0; b < 20; ++b) Output->RenderBlock(*Engine, Frames);
  const int Voices = Engine->SoundingVoices();
  for (auto _ : State) {
    if (Output->RenderBlock(*Engine, Frames) == nullptr) {
      State.SkipWithError("engine stopped");
      break;
    }
  }
  State.counters["voices"] = Voices;
  State.counters["ns_per_voice_sample"] = benchmark::Counter(
      static_cast<double>(State.iterations()) * Voices * Frames,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  State.counters["realtime_factor"] = benchmark::Counter(
      static_cast<double>(State.iterations()) * Frames / 44100.0, benchmark::Counter::kIsRate);
  Engine->Terminate();
  Engine->WaitFor();
  delete Engine;
}

BENCHMARK(BM_EngineBlock)
    ->ArgNames({"workers", "notes", "frames"})
    ->Args({1, 64, 256})
    ->Args({2, 64, 256})
    ->Args({1, 256, 256})
    ->Args({2, 256, 256})
    ->Args({2, 256, 64})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--bank") == 0) BankPath = argv[i + 1];
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

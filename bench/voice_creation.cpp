// Costs on the render thread between blocks: building a note's voices from a real General
// MIDI bank (all sample data already loaded, as after the first note of each sample; and
// the first note of each preset, which loads its sample data), and
// re-evaluating the controller modulators of 256 sounding voices for one controller
// message.
//
//   bench_voice_creation [--bank PATH]   (default /usr/share/sounds/sf2/TimGM6mb.sf2)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "banks/bank_model.h"
#include "voice/engine_shared.h"
#include "voice/modulators.h"
#include "voice/voice_creation.h"
#include "voice/voice_tables.h"

namespace {

std::string BankPath = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct TBank {
  std::unique_ptr<TSf2Riff> Bank;
  std::vector<RPresetData*> Melodic;
};

// Loads the bank once, with every sample of its melodic presets in memory.
TBank* SharedBank(benchmark::State& State) {
  static TBank* Loaded = [] {
    auto* B = new TBank;
    SampleRate = 44100;
    InitVoiceTables();
    try {
      B->Bank = std::make_unique<TSf2Riff>(BankPath);
    } catch (const std::exception&) {
      return B;
    }
    if (!B->Bank->AllPresets) return B;
    for (const auto& P : *B->Bank->AllPresets) {
      if (P->Bank >= 128) continue;
      RPresetData* Found = nullptr;
      B->Bank->GetRPresetData(P->Bank, P->Preset, true, Found, false);
      if (Found) B->Melodic.push_back(Found);
    }
    return B;
  }();
  if (Loaded->Melodic.empty()) State.SkipWithError(("no melodic presets in " + BankPath).c_str());
  return Loaded;
}

// One note-on: a preset and key cycling through the bank, velocity 100.
void BM_CreateNoteVoices(benchmark::State& State) {
  TBank* B = SharedBank(State);
  if (B->Melodic.empty()) return;
  size_t Index = 0;
  int64_t Voices = 0;
  TVoicePool Pool;
  for (auto _ : State) {
    RPresetData* Preset = B->Melodic[Index % B->Melodic.size()];
    TrackDataRec Note;
    Note.Note = static_cast<uint8_t>(36 + Index % 60);
    Note.Vel = 100;
    Voices += CreateNoteVoices(&Note, Preset, Pool);
    benchmark::DoNotOptimize(Note.WTRz.data());
    ++Index;
  }
  State.counters["voices/note"] = benchmark::Counter(static_cast<double>(Voices) / State.iterations());
}
BENCHMARK(BM_CreateNoteVoices);

// Asks the kernel to forget the cached pages of a file, so that the next reads come from
// the device.
void DropFromPageCache(const std::string& Path) {
  const int Fd = open(Path.c_str(), O_RDONLY);
  if (Fd < 0) return;
  posix_fadvise(Fd, 0, 0, POSIX_FADV_DONTNEED);
  close(Fd);
}

// The first note of a preset whose sample data is not loaded yet (a freshly opened bank):
// what the render thread pays when a note first needs its samples. Argument 0: the bank
// file stays in the page cache, as on a machine that has played it before; 1: the file is
// dropped from the page cache before each round through the presets, so the samples come
// from the device. Reports the slowest note as well, in microseconds.
void BM_CreateNoteVoicesCold(benchmark::State& State) {
  if (SharedBank(State)->Melodic.empty()) return;
  std::vector<std::pair<uint16_t, uint16_t>> Presets;
  for (RPresetData* P : SharedBank(State)->Melodic) Presets.emplace_back(P->Bank, P->Preset);
  size_t Index = 0;
  double Slowest = 0;
  TVoicePool Pool;
  std::unique_ptr<TSf2Riff> Bank;
  for (auto _ : State) {
    State.PauseTiming();
    if (Index % Presets.size() == 0) {
      Bank = std::make_unique<TSf2Riff>(BankPath);
      if (State.range(0) == 1) DropFromPageCache(BankPath);
    }
    RPresetData* Preset = nullptr;
    const auto [BankNumber, Program] = Presets[Index % Presets.size()];
    Bank->GetRPresetData(BankNumber, Program, false, Preset, false);
    TrackDataRec Note;
    Note.Note = 60;
    Note.Vel = 100;
    State.ResumeTiming();
    const auto Start = std::chrono::steady_clock::now();
    CreateNoteVoices(&Note, Preset, Pool);
    Slowest = std::max(Slowest, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - Start).count());
    benchmark::DoNotOptimize(Note.WTRz.data());
    ++Index;
  }
  State.counters["slowest_us"] = Slowest;
}
BENCHMARK(BM_CreateNoteVoicesCold)->Arg(0)->Arg(1)->Iterations(1280);

// One modulation-wheel message on a channel with 256 sounding voices (each carries the
// default wheel-to-vibrato modulator).
void BM_EvaluateControllerChange(benchmark::State& State) {
  TBank* B = SharedBank(State);
  if (B->Melodic.empty()) return;
  TVoicePool Pool;
  std::vector<std::unique_ptr<TrackDataRec>> Notes;
  TNoteList List;
  int Voices = 0;
  for (size_t I = 0; Voices < 256 && I < 10000; ++I) {
    auto Note = std::make_unique<TrackDataRec>();
    Note->Note = static_cast<uint8_t>(36 + I % 60);
    Note->Vel = 100;
    CreateNoteVoices(Note.get(), B->Melodic[I % B->Melodic.size()], Pool);
    while (Voices + static_cast<int>(Note->WTRz.size()) > 256) Note->WTRz.pop_back();
    Voices += static_cast<int>(Note->WTRz.size());
    List.push_back(Note.get());
    Notes.push_back(std::move(Note));
  }
  TCCHistory History{};
  const TNoteList* Lists[] = {&List};
  int Value = 0;
  for (auto _ : State) {
    Value = (Value + 37) % 128;
    History[1] = {0, static_cast<uint8_t>(Value)};
    benchmark::DoNotOptimize(EvaluateControllerChange(0, 1, Value, History, Lists));
  }
  State.counters["voices"] = Voices;
}
BENCHMARK(BM_EvaluateControllerChange);

}  // namespace

int main(int argc, char** argv) {
  for (int I = 1; I + 1 < argc; ++I)
    if (std::strcmp(argv[I], "--bank") == 0) BankPath = argv[I + 1];
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

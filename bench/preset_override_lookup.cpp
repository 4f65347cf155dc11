// The preset overrides on the selection path of a note-on (a track without a preset, or a
// program change): the override lookup alone, and a whole track preset selection without
// any override hook, with the hook but no override defined, and with program 0 overridden
// to a bank that is already loaded.
//
//   bench_preset_override_lookup [--bank PATH] [--override-bank PATH]
//   (defaults /usr/share/sounds/sf2/TimGM6mb.sf2 and /usr/share/sounds/sf2/FluidR3_GM.sf2)
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "banks/bank_model.h"
#include "banks/preset_overrides.h"
#include "engine/preset_selection.h"
#include "engine/track_table.h"

namespace {

std::string DefaultBankPath = "/usr/share/sounds/sf2/TimGM6mb.sf2";
std::string OverrideBankPath = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

enum class TSetup { NoHook, HookNothingDefined, ProgramOverridden };

// The program's bank set with the default bank and the override bank both loaded, and
// the override tables as Setup asks.
bool Prepare(TSetup Setup, benchmark::State& State) {
  static bool Loaded = [] {
    std::lock_guard<std::mutex> Guard(Banks.Lock);
    Banks.DefaultBank = std::make_unique<TSf2Riff>(DefaultBankPath);
    Banks.LoadedBanks.push_back(std::make_unique<TSf2Riff>(OverrideBankPath));
    return Banks.DefaultBank->AllPresets && Banks.LoadedBanks.back()->AllPresets;
  }();
  if (!Loaded) {
    State.SkipWithError("the banks could not be loaded");
    return false;
  }
  TPresetOverrideSet Set;
  if (Setup == TSetup::ProgramOverridden)
    Set.MelodicOverrides[0] = {OverrideBankPath, "Yamaha Grand Piano", true, 0, 0, 0, 1.0f};
  PublishPresetOverrides(Set);
  std::lock_guard<std::mutex> Guard(Banks.Lock);
  Banks.LookupPresetOverride = nullptr;
  if (Setup != TSetup::NoHook) Banks.LookupPresetOverride = LookupPresetOverride;
  return true;
}

void BM_Lookup(benchmark::State& State) {
  const auto Setup = static_cast<TSetup>(State.range(0));
  if (!Prepare(Setup, State)) return;
  std::string FileName;
  FileName.reserve(256);
  for (auto _ : State) {
    uint16_t Bank = 0, Program = 0;
    float Volume = 1.0f;
    FileName.clear();
    LookupPresetOverride(Bank, Program, Volume, FileName);
    benchmark::DoNotOptimize(Program);
    benchmark::DoNotOptimize(FileName.data());
  }
}
BENCHMARK(BM_Lookup)->ArgName("overridden")->Arg(int(TSetup::HookNothingDefined))->Arg(int(TSetup::ProgramOverridden));

// What a note-on on a track without a preset runs before its voices are made.
void BM_SelectTrackPreset(benchmark::State& State) {
  const auto Setup = static_cast<TSetup>(State.range(0));
  if (!Prepare(Setup, State)) return;
  TTrackInfo& T = Track(1);
  T.Bank = 0;
  T.Channel = 0;
  for (auto _ : State) {
    const bool Found = SelectTrackPreset(Banks, T, 0);
    benchmark::DoNotOptimize(Found);
  }
  const RPresetData* P = T.Preset.load();
  State.SetLabel(P != nullptr ? P->PresetName + " from " + P->Sf2->FileName : "none");
}
BENCHMARK(BM_SelectTrackPreset)
    ->ArgName("setup")
    ->Arg(int(TSetup::NoHook))
    ->Arg(int(TSetup::HookNothingDefined))
    ->Arg(int(TSetup::ProgramOverridden));

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--bank") == 0) DefaultBankPath = argv[i + 1];
    if (std::strcmp(argv[i], "--override-bank") == 0) OverrideBankPath = argv[i + 1];
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

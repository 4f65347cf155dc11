// Renders 256 sounding voices of a real General MIDI bank on one thread, in 64- and
// 1024-frame blocks, and reports the cost per voice-sample and how many voices one core
// sustains in real time at 44100 Hz.
//
// Every voice loops its sample and carries the per-voice work a rich preset asks for: an
// active resonant filter whose cutoff the modulation envelope moves, vibrato on the pitch
// and a modulation envelope. The voices are built from the bank by voice creation and then
// given that work where the preset did not already ask for it.
//
//   bench_render_voices [--bank PATH]   (default /usr/share/sounds/sf2/TimGM6mb.sf2)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "banks/bank_model.h"
#include "voice/engine_shared.h"
#include "voice/lowpass_filter.h"
#include "voice/renderer.h"
#include "voice/voice_creation.h"
#include "voice/voice_tables.h"

namespace {

constexpr int VoiceCount = 256;
std::string BankPath = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct TVoiceSet {
  std::unique_ptr<TSf2Riff> Bank;
  TVoicePool Pool;  // before the notes, which give their voices back to it
  std::vector<std::unique_ptr<TrackDataRec>> Owned;
  TNoteList Notes;
  TNoteList Finished;  // notes the renderer let go (none: every voice loops)
  int Voices = 0;
};

// Gives a voice the filter, vibrato and modulation-envelope work, and a sustain that
// keeps it sounding however long the benchmark runs.
void AddPerVoiceWork(WNoteWaveRec& V, int Index) {
  if (V.WFilterFc >= 13400) V.WFilterFc = V.WFilterFc0 = static_cast<uint16_t>(5000 + 20 * Index);
  V.WlpFilterQ = V.WlpFilterQ0 = 60;
  V.WFilter_c = FilterCoefC[6];
  V.WFilter_r = FilterCoefR[6];
  V.WlpFilter.gain = 0.97274722f;  // 10^(-6/500)
  LoadFilterCoefficients(V, V.WFilterFc);
  V.WlpFilter.defined = true;
  V.WFilterFcNew = V.WFilterFc;
  if (V.WVibLFOToPitch == 0) V.WVibLFOToPitch = V.WiVibLFOToPitch = 30;
  V.WVibLFOfactor = 14861;  // about 5 Hz
  V.WdelayVibLFO = 0;
  if (V.WModEnvToFilterFc == 0) V.WModEnvToFilterFc = V.WiModEnvToFilterFc = 2400;
  TModEnvelope& M = V.WModEnv;
  M.Delay = 0;
  M.Attack = 2000 + Index;  // linear attack, then a 1 s decay to half
  M.Hold = M.Attack;
  M.AttackStep = -1;
  M.AttackStepS = 1.0f / M.Attack;
  M.Sustain = 0.5f;
  M.DecayDec = 1.0f / 44100;
  TEnvelope& E = V.WVolEnv;
  if (E.Sustain < 0.1f) E.Sustain = 0.1f;
}

// Builds VoiceCount looping voices from the bank's melodic presets, spread over the 16
// channels; false when the bank cannot give them.
bool BuildVoices(TVoiceSet& Set, std::string& Error) {
  SampleRate = 44100;
  InitVoiceTables();
  try {
    Set.Bank = std::make_unique<TSf2Riff>(BankPath);
  } catch (const std::exception& E) {
    Error = E.what();
    return false;
  }
  if (!Set.Bank->AllPresets) {
    Error = "cannot load " + BankPath;
    return false;
  }
  for (int Round = 0; Round < 8 && Set.Voices < VoiceCount; ++Round)
    for (int Program = 0; Program < 128 && Set.Voices < VoiceCount; ++Program) {
      RPresetData* Preset = nullptr;
      if (!Set.Bank->GetRPresetData(0, static_cast<uint16_t>(Program), true, Preset, false) || !Preset)
        continue;
      auto Note = std::make_unique<TrackDataRec>();
      Note->Note = static_cast<uint8_t>(48 + (Program + 7 * Round) % 36);
      Note->Vel = 100;
      Note->Chnl = static_cast<int8_t>(Program % 16 == 9 ? 0 : Program % 16);
      Note->WKeyState = KEY_DOWN;
      Note->AllowNewFilter = true;
      CreateNoteVoices(Note.get(), Preset, Set.Pool);
      std::erase_if(Note->WTRz, [](const TVoicePtr& V) {
        return !V || (V->WLoopType & 1) == 0 || V->WELoop <= V->WSLoop + 16;
      });
      while (Set.Voices + static_cast<int>(Note->WTRz.size()) > VoiceCount) Note->WTRz.pop_back();
      if (Note->WTRz.empty()) continue;
      for (auto& V : Note->WTRz) AddPerVoiceWork(*V, Set.Voices++);
      Set.Notes.push_back(Note.get());
      Set.Owned.push_back(std::move(Note));
    }
  if (Set.Voices < VoiceCount) {
    Error = "the bank gives only " + std::to_string(Set.Voices) + " looping voices";
    return false;
  }
  return true;
}

void RenderVoices(benchmark::State& State) {
  const auto Frames = static_cast<uint16_t>(State.range(0));
  TVoiceSet Set;
  std::string Error;
  if (!BuildVoices(Set, Error)) {
    State.SkipWithError(Error.c_str());
    return;
  }
  TVoiceContext Context;
  Context.BlockSize = Frames;
  Context.SilenceThreshold = 0.0005f;
  auto Left = std::make_unique<TOutBufferArr>();
  auto Right = std::make_unique<TOutBufferArr>();
  // Warm up past the attacks so that the measured blocks are steady-state playing.
  for (int B = 0; B < 44100 / Frames; ++B) RenderNotes(Context, Set.Notes, *Left, *Right, Set.Finished);
  int64_t VoiceSamples = 0;
  for (auto _ : State) {
    RenderNotes(Context, Set.Notes, *Left, *Right, Set.Finished);
    // The block thread clears the slices after summing them; keep that cost in.
    for (int C = 0; C < MidiChannels; ++C) {
      std::memset(Left->data() + C * MaxBlockSize, 0, Frames * sizeof(float));
      std::memset(Right->data() + C * MaxBlockSize, 0, Frames * sizeof(float));
    }
    benchmark::ClobberMemory();
  }
  int Sounding = 0;
  for (PTrackDataRec N : Set.Notes)
    if (N) Sounding += static_cast<int>(N->WTRz.size());
  if (Sounding != VoiceCount) State.SkipWithError("voices ended during the benchmark");
  VoiceSamples = static_cast<int64_t>(State.iterations()) * VoiceCount * Frames;
  State.SetItemsProcessed(VoiceSamples);
  State.counters["ns_per_voice_sample"] =
      benchmark::Counter(static_cast<double>(VoiceSamples) * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  State.counters["realtime_voices_44k1"] =
      benchmark::Counter(static_cast<double>(VoiceSamples) / 44100.0, benchmark::Counter::kIsRate);
}

BENCHMARK(RenderVoices)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> Args;
  for (int I = 0; I < argc; ++I) {
    if (std::strcmp(argv[I], "--bank") == 0 && I + 1 < argc) BankPath = argv[++I];
    else Args.push_back(argv[I]);
  }
  int Count = static_cast<int>(Args.size());
  Args.push_back(nullptr);
  benchmark::Initialize(&Count, Args.data());
  if (benchmark::ReportUnrecognizedArguments(Count, Args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

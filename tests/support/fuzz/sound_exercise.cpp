#include "tests/support/fuzz/sound_exercise.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "banks/bank_model.h"
#include "engine/file_output.h"
#include "engine/midi_input.h"
#include "engine/preset_selection.h"
#include "engine/render.h"
#include "engine/track_table.h"
#include "voice/voice_record.h"

namespace {

// A fuzzed bank may hold thousands of presets; a few are enough to reach the voice code,
// and the run must stay fast.
constexpr size_t MaxPresets = 8;
constexpr uint16_t BlockFrames = 256;
constexpr int Keys[] = {36, 60, 84};

void Send(int Status, int Data1, int Data2) {
  MidiInputCallback(AllChannelsPort, MIM_DATA,
                    static_cast<uint32_t>(Status) | static_cast<uint32_t>(Data1) << 8 |
                        static_cast<uint32_t>(Data2) << 16,
                    0);
}

struct TPlayed {
  const RPresetData* Preset;
  int Channel;
};

// The loudest a voice of this bank may start: a layer's gain never exceeds unity, and
// merged identical layers add up.
float MaxVoiceGain(const TSf2Riff& Bank) {
  size_t Layers = 1;
  for (const auto& P : *Bank.AllPresets) {
    size_t Sum = 0;
    for (const auto& L : P->Layers) Sum += L.Dup;
    Layers = std::max(Layers, Sum);
  }
  return static_cast<float>(Layers) * 1.0001f;
}

}  // namespace

// The bank set and track table the player's engine plays from, its own, and the engine.
struct TBankPlayer::TState {
  TBankSet Banks;
  TTrackTable Tracks;
  TFileOutput* Output = nullptr;  // owned by the engine
  TRender* Engine = nullptr;
};

TBankPlayer::TBankPlayer() : F(std::make_unique<TState>()) {
  EngineSettings.BankSelector = 0;
  EngineSettings.PreloadSf2 = false;
  EngineSettings.UseMultiCores = false;
  EngineSettings.WorkerThreadsOverride = 1;
  EngineSettings.RenderOnBlockThread = true;
  EngineSettings.UseFilterNrpn = true;
  EngineSettings.MaxPolyphony = 500;
  EngineSettings.ReverbOn = false;
  EngineSettings.MidiPorts.clear();
  EngineSettings.MasterGain.store(1.0f);

  auto OutputOwner = std::make_unique<TFileOutput>(44100, BlockFrames);
  F->Output = OutputOwner.get();
  TEngineLinks Links;
  Links.Banks = &F->Banks;
  Links.Tracks = &F->Tracks;
  F->Engine = TRender::Create(std::move(OutputOwner), Links, false);
  EngineSettings.RenderOnBlockThread = false;  // engines started later keep their worker
}

TBankPlayer::~TBankPlayer() {
  if (F->Engine == nullptr) return;
  F->Engine->Terminate();
  F->Engine->WaitFor();
  delete F->Engine;
}

std::string TBankPlayer::Play(const std::string& Path, int* Peak, std::vector<int16_t>* Frames) {
  if (Peak != nullptr) *Peak = 0;
  if (Frames != nullptr) Frames->clear();
  std::unique_ptr<TSf2Riff> Loaded;
  try {
    Loaded = std::make_unique<TSf2Riff>(Path);
  } catch (const EBankLoadError&) {
    return {};
  }
  if (Loaded->FileType == BankFileFailed || !Loaded->AllPresets || Loaded->AllPresets->empty()) return {};
  TRender* Engine = F->Engine;
  if (Engine == nullptr || !Engine->EngineReady.load()) return "the engine did not start";
  if (ActiveRender.load() != Engine) return "the player's engine is not the active engine";
  const TSf2Riff& Bank = *Loaded;
  const float MaxGain = MaxVoiceGain(Bank);
  // The tracks let go of the last bank's presets before it goes; the reset then selects
  // this bank's, as an engine start would.
  ResetTrackTable(F->Tracks);
  {
    std::lock_guard<std::mutex> Guard(F->Banks.Lock);
    F->Banks.DefaultBank = std::move(Loaded);
  }
  if (!Engine->Reset()) return "the engine stopped rendering";

  std::string Fault;
  const auto Block = [&]() {
    if (!Fault.empty()) return;
    const TShortStereoSample* Out = F->Output->RenderBlock(*Engine, BlockFrames);
    if (Out == nullptr) {
      Fault = "the engine stopped rendering";
      return;
    }
    if (Peak != nullptr)
      for (uint32_t i = 0; i < BlockFrames; ++i)
        *Peak = std::max({*Peak, std::abs(int{Out[i].Le}), std::abs(int{Out[i].Ri})});
    if (Frames != nullptr)
      for (uint32_t i = 0; i < BlockFrames; ++i) {
        Frames->push_back(Out[i].Le);
        Frames->push_back(Out[i].Ri);
      }
    for (const TNoteList* List : Engine->NoteLists())
      for (PTrackDataRec Note : *List)
        if (Note != nullptr)
          for (const auto& Voice : Note->WTRz)
            if (Voice && !(Voice->WAttenuation0 <= MaxGain) && Fault.empty())
              Fault = "a voice starts with gain " + std::to_string(Voice->WAttenuation0) + " (at most " +
                      std::to_string(MaxGain) + ")";
  };

  const auto& Presets = *Bank.AllPresets;
  for (size_t i = 0; i < Presets.size() && i < MaxPresets && Fault.empty(); ++i) {
    const RPresetData& P = *Presets[i];
    // Percussion banks are reached on channel 9, the others by bank select on channel 0.
    const int Channel = P.Bank >= 128 ? 9 : 0;
    if (Channel == 0) Send(0xB0, 0, P.Bank & 127);
    Send(0xC0 | Channel, P.Preset & 127, 0);
    for (int Key : Keys) Send(0x90 | Channel, Key, 100);
    Block();
    Block();
    Send(0xB0 | Channel, 1, 90);   // a controller and the wheel move sounding voices
    Send(0xE0 | Channel, 0, 80);
    Block();
    for (int Key : Keys) Send(0x80 | Channel, Key, 0);
    Block();
    Send(0xB0 | Channel, 120, 0);  // all sound off: the next preset starts clean
    Block();
  }
  // Nothing of this bank sounds on: the next one may replace it.
  if (!Engine->Reset() && Fault.empty()) Fault = "the engine stopped rendering";
  // The bank goes with its input. Kept until the next input, it would leave every run
  // with more allocations than frees, and libFuzzer then runs the input a second time and
  // looks for a leak (its -detect_leaks check): about a tenth of the time of a run.
  ResetTrackTable(F->Tracks);
  {
    std::lock_guard<std::mutex> Guard(F->Banks.Lock);
    F->Banks.DefaultBank.reset();
  }
  return Fault;
}

std::string PlayBankFile(const std::string& Path, int* Peak) { return TBankPlayer().Play(Path, Peak); }

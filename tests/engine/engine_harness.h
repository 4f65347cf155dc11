// A running engine for tests: a fixture bank built in code, the engine started with the
// offline file output, MIDI messages sent through the MIDI input callback and blocks
// rendered on the test's thread (which is then the block thread, so the test may look
// at the notes between blocks).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "banks/bank_model.h"
#include "engine/channel_state.h"
#include "engine/file_output.h"
#include "engine/midi_input.h"
#include "engine/preset_selection.h"
#include "engine/render.h"
#include "platform/log.h"
#include "tests/support/sf2_writer.h"
#include "voice/voice_record.h"

namespace engine_test {

// An instrument zone on sample 0 (looping, release in timecents) for a key range.
inline TSf2Zone ToneSplit(int16_t ReleaseTc = -1200, uint8_t KeyLo = 0, uint8_t KeyHi = 127,
                          uint16_t ExclusiveClass = 0) {
  TSf2Zone Z;
  Z.Gens.push_back({TGenerator::KeyRange, Sf2Range(KeyLo, KeyHi)});
  Z.Gens.push_back({TGenerator::ReleaseVolEnv, Sf2Amount(ReleaseTc)});
  Z.Gens.push_back({TGenerator::SampleModes, 1});
  if (ExclusiveClass != 0) Z.Gens.push_back({TGenerator::ExclusiveClass, ExclusiveClass});
  Z.Gens.push_back({TGenerator::SampleID, 0});
  return Z;
}

inline TSf2Zone InstrumentLayer(uint16_t Instrument) {
  TSf2Zone Z;
  Z.Gens.push_back({TGenerator::Instrument, Instrument});
  return Z;
}

// The standard fixture bank:
//   instrument 0: one tone over every key, 0.5 s release;
//   instrument 1: hi-hats, keys 42 and 46 in exclusive class 1, 2 s release;
//   presets 0:0 "Tone" (instrument 0), 0:25 "Tone25" (instrument 0), 128:0 "Kit" (1).
inline TSf2Writer StandardBank() {
  TSf2Writer W;
  W.AddSample(LoopedTone());
  W.AddInstrument({"Tone", {ToneSplit()}});
  W.AddInstrument({"Hats", {ToneSplit(1200, 42, 42, 1), ToneSplit(1200, 46, 46, 1)}});
  W.AddPreset({"Tone", 0, 0, {InstrumentLayer(0)}});
  W.AddPreset({"Tone25", 25, 0, {InstrumentLayer(0)}});
  W.AddPreset({"Kit", 0, 128, {InstrumentLayer(1)}});
  return W;
}

// Collects debug-log lines while it lives.
class TLogCapture {
public:
  TLogCapture() {
    Lines().clear();
    SetLogSinkForTesting(&Sink, true);
  }
  ~TLogCapture() { SetLogSinkForTesting(nullptr, false); }
  int Count(std::string_view Text) const {
    std::lock_guard<std::mutex> Guard(Lock());
    return static_cast<int>(std::count(Lines().begin(), Lines().end(), std::string(Text)));
  }

private:
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> L;
    return L;
  }
  static std::mutex& Lock() {
    static std::mutex M;
    return M;
  }
  static void Sink(std::string_view Line) {
    std::lock_guard<std::mutex> Guard(Lock());
    Lines().emplace_back(Line);
  }
};

// What a test's engines play from besides their own state: a bank set and a track table
// of the test's own (the tracks at their defaults, no bank until LoadBank), made with the
// test and dropped with it.
struct TEngineWorld {
  TBankSet Banks;
  TTrackTable Tracks;
  TTrackInfo& Track(int t) noexcept { return Tracks.Track(t); }
  // Links that point an engine at this world.
  TEngineLinks Links() noexcept {
    TEngineLinks L;
    L.Banks = &Banks;
    L.Tracks = &Tracks;
    return L;
  }
};

// Writes W to Path and installs it as World's default bank.
inline TSf2Riff* LoadBank(TEngineWorld& World, const TSf2Writer& W, const std::string& Path) {
  W.WriteFile(Path);
  auto Bank = std::make_unique<TSf2Riff>(Path);
  EXPECT_EQ(Bank->FileType, BankFileSf2);
  std::lock_guard<std::mutex> Guard(World.Banks.Lock);
  World.Banks.DefaultBank = std::move(Bank);
  World.Banks.Changed();
  return World.Banks.DefaultBank.get();
}

inline void DefaultSettings(int Threads = 1) {
  EngineSettings.BankSelector = 0;
  EngineSettings.PreloadSf2 = false;
  EngineSettings.UseMultiCores = false;
  EngineSettings.WorkerThreadsOverride = static_cast<uint16_t>(Threads);
  EngineSettings.UseFilterNrpn = true;
  EngineSettings.MaxPolyphony = 500;
  EngineSettings.LVolLevel = 100;
  EngineSettings.RVolLevel = 100;
  EngineSettings.ReverbOn = false;
  EngineSettings.MidiPorts.clear();
  EngineSettings.WorkerTimeoutMs = 10000;
  EngineSettings.RenderOnBlockThread = false;
  EngineSettings.MasterGain.store(1.0f);
}

// The engine with the file output; the test thread renders.
class TEngineHarness {
public:
  // Starts the engine on World, whose default bank the caller installed, with Links'
  // effects and listener.
  explicit TEngineHarness(TEngineWorld& World, uint16_t BlockFrames = 256, TEngineLinks Links = {})
      : FBlockFrames(BlockFrames) {
    auto Output = std::make_unique<TFileOutput>(44100, BlockFrames);
    Out = Output.get();
    Links.Banks = &World.Banks;
    Links.Tracks = &World.Tracks;
    Engine = TRender::Create(std::move(Output), Links, false);
  }
  ~TEngineHarness() { Stop(); }
  TEngineHarness(const TEngineHarness&) = delete;
  TEngineHarness& operator=(const TEngineHarness&) = delete;

  void Stop() {
    if (Engine == nullptr) return;
    Engine->Terminate();
    Engine->WaitFor();
    delete Engine;
    Engine = nullptr;
  }

  static void Send(int Status, int Data1, int Data2 = 0, TMidiPortRef Port = AllChannelsPort) {
    MidiInputCallback(Port, MIM_DATA,
                      static_cast<uint32_t>(Status) | (static_cast<uint32_t>(Data1) << 8) |
                          (static_cast<uint32_t>(Data2) << 16),
                      0);
  }
  // Takes the events waiting in the engine's queue (no block has drained them yet).
  std::vector<TMidiEvent> TakeQueuedEvents() {
    std::vector<TMidiEvent> Events(TEventQueue::Capacity);
    Events.resize(Engine->MidiEventQueue.Drain(Events.data()));
    return Events;
  }

  static void NoteOn(int Chnl, int Key, int Vel = 100) { Send(0x90 | Chnl, Key, Vel); }
  static void NoteOff(int Chnl, int Key) { Send(0x80 | Chnl, Key, 64); }
  static void Control(int Chnl, int Controller, int Value) { Send(0xB0 | Chnl, Controller, Value); }

  // Renders one block (FBlockFrames unless given) and returns its frames.
  std::vector<TShortStereoSample> Block(uint32_t Frames = 0) {
    if (Frames == 0) Frames = FBlockFrames;
    const TShortStereoSample* F = Out->RenderBlock(*Engine, Frames);
    EXPECT_NE(F, nullptr);
    if (F == nullptr) return std::vector<TShortStereoSample>(Frames);
    return std::vector<TShortStereoSample>(F, F + Frames);
  }
  // Renders Seconds of audio and returns the peak absolute sample.
  int Render(double Seconds) {
    int Peak = 0;
    const int Blocks = static_cast<int>(std::ceil(Seconds * 44100 / FBlockFrames));
    for (int b = 0; b < Blocks; ++b) Peak = std::max(Peak, PeakOf(Block()));
    return Peak;
  }
  static int PeakOf(const std::vector<TShortStereoSample>& Frames) {
    int Peak = 0;
    for (const auto& F : Frames) Peak = std::max({Peak, std::abs(int{F.Le}), std::abs(int{F.Ri})});
    return Peak;
  }

  // Every note with voices, over all workers. Valid until the next block.
  std::vector<PTrackDataRec> Notes() const {
    std::vector<PTrackDataRec> All;
    for (const TNoteList* List : Engine->NoteLists())
      for (PTrackDataRec Note : *List)
        if (Note != nullptr && !Note->WTRz.empty()) All.push_back(Note);
    return All;
  }
  std::vector<PTrackDataRec> NotesOn(int Key) const {
    std::vector<PTrackDataRec> Found;
    for (PTrackDataRec Note : Notes())
      if (Note->Note == Key) Found.push_back(Note);
    return Found;
  }

  TRender* Engine = nullptr;
  TFileOutput* Out = nullptr;

private:
  uint16_t FBlockFrames;
};

}  // namespace engine_test

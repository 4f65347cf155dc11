// The JACK output on the JACK host's dummy driver: the driver's rate and period become the
// engine's, one block per period reaches the float channels, MIDI the driver read for a
// period starts at its frame, and after the stop the driver calls no more.
#include "engine/jack_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "engine/midi_input.h"
#include "engine/sample_loader.h"
#include "platform/message_sink.h"
#include "tests/engine/engine_harness.h"

using namespace engine_test;

namespace {

class JackOutput : public ::testing::Test {
protected:
  engine_test::TEngineWorld World;  // first made, last dropped
  void SetUp() override {
    LoadBank(World, StandardBank(), Dir.File("standard.sf2"));
    DefaultSettings();
    SetDummyJackDriver(48000, 128);
  }
  void TearDown() override {
    if (Engine != nullptr) {
      Engine->Terminate();
      Engine->WaitFor();
      delete Engine;
    }
    SetDummyJackDriver(0, 0);
  }
  int DummyIndex() {
    const auto List = Host.DriverList();
    for (size_t i = 0; i < List.size(); ++i)
      if (List[i] == "Dummy") return static_cast<int>(i);
    return -1;
  }
  void Start() {
    auto Output = std::make_unique<TJackOutput>(Host, DummyIndex());
    Out = Output.get();
    Engine = TRender::Create(std::move(Output), World.Links(), false);
    ASSERT_NE(Engine, nullptr);
    // The engine thread activates the driver right after start.
    for (int i = 0; i < 2000 && !Host.Active(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(Host.Active());
    WaitForSampleData();
  }
  // The sample loader has read what the selections so far asked for: notes start at once.
  static void WaitForSampleData() {
    for (int i = 0; i < 2000 && !SampleLoader.AllTracksReady(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(SampleLoader.AllTracksReady());
  }
  // One period, with the MIDI messages the driver read for it; returns the two channels.
  bool Period(std::vector<float>& L, std::vector<float>& R, uint32_t Frames = 128,
              std::span<const TPeriodMidiEvent> Events = {}) {
    L.assign(Frames, 99.0f);
    R.assign(Frames, 99.0f);
    float* Outputs[2] = {L.data(), R.data()};
    return PumpDummyJackDriver(Outputs, 2, Frames, Events);
  }
  // The first frame of L that is not silent, or -1.
  static int FirstSound(const std::vector<float>& L) {
    for (size_t i = 0; i < L.size(); ++i)
      if (L[i] != 0.0f) return static_cast<int>(i);
    return -1;
  }
  // Periods until the output is silent again (at most two seconds).
  bool WaitSilent() {
    std::vector<float> L, R;
    for (int p = 0; p < 48000 * 2 / 128; ++p) {
      if (!Period(L, R)) return false;
      if (FirstSound(L) < 0 && FirstSound(R) < 0) return true;
    }
    return false;
  }

  // What a port of the driver's own client delivers into: the engine's MIDI callback.
  struct TEngineSink final : TMidiInSink {
    void DeliverShort(uint32_t Packed) noexcept override { MidiInputCallback(ConfiguredPort(0), MIM_DATA, Packed, 0); }
  } Sink;

  TTempDir Dir;
  TJackHost Host;
  TJackOutput* Out = nullptr;
  TRender* Engine = nullptr;
};

TEST_F(JackOutput, FormatComesFromTheDriverAndEachPeriodIsOneBlock) {
  Start();
  EXPECT_EQ(Engine->Format().SampleRate, 48000u);
  EXPECT_EQ(Engine->Format().BlockSize, 128);
  EXPECT_EQ(Engine->Format().MeterInterval, 48000 / 4 / 128);

  std::vector<float> L, R;
  ASSERT_TRUE(Period(L, R));
  for (size_t i = 0; i < L.size(); ++i) ASSERT_EQ(L[i], 0.0f) << "silence before any note";
  TEngineHarness::NoteOn(0, 60, 127);
  float Peak = 0.0f;
  for (int p = 0; p < 20; ++p) {
    ASSERT_TRUE(Period(L, R));
    for (size_t i = 0; i < L.size(); ++i) {
      // 16-bit samples over 32768: whole multiples of 1/32768 within -1..1.
      ASSERT_LE(std::fabs(L[i]), 1.0f);
      ASSERT_EQ(L[i] * 32768.0f, std::round(L[i] * 32768.0f));
      Peak = std::max({Peak, std::fabs(L[i]), std::fabs(R[i])});
    }
  }
  EXPECT_GT(Peak, 0.01f);
  EXPECT_EQ(Out->Periods(), 21u);
  EXPECT_EQ(Out->SilentPeriods(), 0u);
}

TEST_F(JackOutput, ANoteReadForAPeriodStartsAtItsFrame) {
  Start();
  std::vector<float> L, R;
  // Where the tone's first sample lands when the note starts at frame 0.
  const TPeriodMidiEvent AtZero[] = {{0, 0x7F3C90, &Sink}};
  ASSERT_TRUE(Period(L, R, 128, AtZero));
  const int Onset = FirstSound(L);
  ASSERT_GE(Onset, 0);
  ASSERT_LT(Onset, 8);
  for (const uint32_t Frame : {1u, 37u, 64u, 100u, 127u}) {
    TEngineHarness::Control(0, 120, 0);  // all sound off
    ASSERT_TRUE(WaitSilent());
    const TPeriodMidiEvent Note[] = {{Frame, 0x7F3C90, &Sink}};
    ASSERT_TRUE(Period(L, R, 128, Note));
    if (Frame + static_cast<uint32_t>(Onset) < 128)
      EXPECT_EQ(FirstSound(L), static_cast<int>(Frame) + Onset) << "note at frame " << Frame;
    else
      EXPECT_EQ(FirstSound(L), -1) << "note at frame " << Frame;
    ASSERT_TRUE(Period(L, R));
    EXPECT_NE(FirstSound(L), -1) << "the note goes on sounding";
  }
}

TEST_F(JackOutput, ANoteOffInTheSamePeriodReleasesFromItsFrame) {
  Start();
  std::vector<float> L, R;
  // Note-on at 10 and its note-off at 20: the release starts within the period, so the
  // next period is already quieter than one where the key stays down.
  const TPeriodMidiEvent Held[] = {{10, 0x7F3C90, &Sink}};
  ASSERT_TRUE(Period(L, R, 128, Held));
  ASSERT_GE(FirstSound(L), 10);
  for (int p = 0; p < 4; ++p) ASSERT_TRUE(Period(L, R));
  float HeldPeak = 0;
  for (float V : L) HeldPeak = std::max(HeldPeak, std::fabs(V));
  TEngineHarness::Control(0, 120, 0);  // all sound off
  ASSERT_TRUE(WaitSilent());
  const TPeriodMidiEvent Short[] = {{10, 0x7F3C90, &Sink}, {20, 0x003C80, &Sink}};
  ASSERT_TRUE(Period(L, R, 128, Short));
  for (int p = 0; p < 4; ++p) ASSERT_TRUE(Period(L, R));
  float ReleasedPeak = 0;
  for (float V : L) ReleasedPeak = std::max(ReleasedPeak, std::fabs(V));
  EXPECT_LT(ReleasedPeak, HeldPeak);
}

// The program change has the sample loader select the new preset and load its data. The
// note plays the new program: at its frame when the loader was done before the note was
// drained (its sample is already loaded here), else from the start of the period after
// the loader is done; the process callback never waits for the loader.
TEST_F(JackOutput, AProgramChangeAndANoteInOnePeriodPlayTheNewProgram) {
  // Program 0 has nothing on key 60; program 25 plays it.
  TSf2Writer W;
  W.AddSample(LoopedTone());
  W.AddInstrument({"Low", {ToneSplit(-1200, 0, 10)}});
  W.AddInstrument({"Tone", {ToneSplit()}});
  W.AddPreset({"Low", 0, 0, {InstrumentLayer(0)}});
  W.AddPreset({"Tone25", 25, 0, {InstrumentLayer(1)}});
  W.AddPreset({"Kit", 0, 128, {InstrumentLayer(1)}});
  LoadBank(World, W, Dir.File("two.sf2"));
  Start();
  std::vector<float> L, R;
  const TPeriodMidiEvent NoteOnly[] = {{5, 0x7F3C90, &Sink}, {50, 0x003C80, &Sink}};
  ASSERT_TRUE(Period(L, R, 128, NoteOnly));
  EXPECT_EQ(FirstSound(L), -1) << "program 0 has no zone for key 60";
  const TPeriodMidiEvent ChangeThenNote[] = {{5, 0x19C0, &Sink}, {5, 0x7F3C90, &Sink}};
  ASSERT_TRUE(Period(L, R, 128, ChangeThenNote));
  if (FirstSound(L) >= 0) {
    EXPECT_GE(FirstSound(L), 5);
    EXPECT_LT(FirstSound(L), 13);
    EXPECT_EQ(Engine->NoteWaitStats().Waited, 0u);
  } else {
    WaitForSampleData();
    ASSERT_TRUE(Period(L, R));
    EXPECT_GE(FirstSound(L), 0);
    EXPECT_LT(FirstSound(L), 8);
    EXPECT_EQ(Engine->NoteWaitStats().Waited, 1u);
  }
}

// The process thread takes the renderer's memory when it starts (JACK's thread-init
// callback; the dummy driver runs it before the first period on the pumping thread), so it
// renders the note lists itself: with the one worker stuck, a note still sounds in its
// own period. The periods run on a thread of their own, which nothing else prepared.
TEST_F(JackOutput, TheProcessThreadRendersNoteListsItself) {
  Start();
  Engine->Worker(0).HoldForTesting.store(true);
  std::vector<float> L, R;
  bool Ran = false;
  std::thread ProcessThread([&] {
    const TPeriodMidiEvent Note[] = {{3, 0x7F3C90, &Sink}};
    Ran = Period(L, R, 128, Note);
  });
  ProcessThread.join();
  Engine->Worker(0).HoldForTesting.store(false);
  ASSERT_TRUE(Ran);
  EXPECT_EQ(FirstSound(L), 3);
  EXPECT_FALSE(Engine->Stalled());
}

TEST_F(JackOutput, AfterStopTheDriverIsInactive) {
  Start();
  std::vector<float> L, R;
  ASSERT_TRUE(Period(L, R));
  Engine->Terminate();
  Engine->WaitFor();
  EXPECT_FALSE(Period(L, R));
  EXPECT_EQ(Host.DriverIndex(), -1);
}

TEST_F(JackOutput, NoDriverMeansTheEngineDoesNotStart) {
  SetDummyJackDriver(0, 0);
  TRecordingMessageSink Messages;
  auto Output = std::make_unique<TJackOutput>(Host, static_cast<int>(Host.DriverList().size()));
  Engine = TRender::Create(std::move(Output), World.Links(), false);
  ASSERT_NE(Engine, nullptr);
  EXPECT_FALSE(Engine->EngineReady.load());
  ASSERT_EQ(Messages.Texts().size(), 1u);
}

}  // namespace

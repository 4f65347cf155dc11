// The engine's life and its block loop: workers, start-up of the track table and
// CCHistory, the silence threshold, determinism across runs and worker counts, both output
// shapes, a failing output, the stop after a worker misses its deadline, and the
// auto-reset events of the worker handshake.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "platform/message_sink.h"
#include "tests/engine/engine_harness.h"
#include "voice/voice_tables.h"

using namespace engine_test;

namespace {

class Render : public ::testing::Test {
protected:
  engine_test::TEngineWorld World;  // first made, last dropped
  void SetUp() override {
    LoadBank(World, StandardBank(), Dir.File("standard.sf2"));
    DefaultSettings();
  }
  TTempDir Dir;
};

TEST_F(Render, WorkerCountFollowsTheSettings) {
  struct {
    bool MultiCores;
    uint16_t Override;
    int Expected;
  } const Rows[] = {{false, 0, 1},
                    {true, 0, -1},  // one per core
                    {false, 3, 3},
                    {true, 40, MaxWorkerThreads}};
  for (const auto& Row : Rows) {
    EngineSettings.UseMultiCores = Row.MultiCores;
    EngineSettings.WorkerThreadsOverride = Row.Override;
    TEngineHarness H(World);
    ASSERT_NE(H.Engine, nullptr);
    const int Expected = Row.Expected < 0 ? std::clamp(NumCPUcores, 1, MaxWorkerThreads) : Row.Expected;
    EXPECT_EQ(H.Engine->NumThreads, Expected);
    H.Block();  // every worker answers the handshake
  }
}

TEST_F(Render, StartGivesChannel9ItsPercussionBankAndResetsCCHistory) {
  World.Track(10).Bank = 5;
  World.Track(11).Channel = 9;
  World.Track(11).Bank = 130;
  TEngineHarness H(World);
  EXPECT_EQ(World.Track(10).Bank.load(), 128);
  EXPECT_EQ(World.Track(11).Bank.load(), 130);
  ASSERT_NE(World.Track(10).Preset.load(), nullptr);
  EXPECT_EQ(World.Track(10).Preset.load()->PresetName, "Kit");
  for (const auto& Entry : H.Engine->CCHistory) EXPECT_EQ(Entry.channel, 255);

  TEngineHarness::Control(2, 74, 30);
  TEngineHarness::NoteOn(2, 60);
  H.Block();
  TEngineHarness::NoteOff(2, 60);
  H.Render(1.0);
  EXPECT_TRUE(H.Notes().empty());
  EXPECT_EQ(H.Engine->CCHistory[74].channel, 2);
  EXPECT_EQ(H.Engine->CCHistory[74].value, 30);
}

TEST_F(Render, SilenceThresholdFollowsTheVoiceCount) {
  struct {
    int Voices;
    float Threshold;
  } const Rows[] = {{19, 0.0005f}, {20, 0.01f}, {79, 0.01f}, {80, 0.05f}, {120, 0.05f},
                    {121, 0.1f},   {150, 0.1f},  {151, 0.2f}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Voices);
    TEngineHarness H(World);
    // The voice-limit check counts the voices already sounding, so one note more.
    for (int n = 0; n <= Row.Voices; ++n) TEngineHarness::NoteOn(n / 100, 1 + n % 100);
    H.Block();
    H.Block();
    EXPECT_EQ(H.Engine->SilenceThreshold.load(), Row.Threshold);
  }
}

// A scene with notes on several channels, volume, pan, expression and the pitch wheel.
// Takers: who may render the block's note lists.
std::vector<TShortStereoSample> RenderScene(TEngineWorld& World,
                                            TRender::TListTakers Takers = TRender::TListTakers::Anyone) {
  TEngineHarness H(World, 300);
  H.Engine->ListTakersForTesting = Takers;
  std::vector<TShortStereoSample> All;
  auto Take = [&](int Blocks) {
    for (int b = 0; b < Blocks; ++b) {
      const auto F = H.Block();
      All.insert(All.end(), F.begin(), F.end());
    }
  };
  for (int c = 0; c < 4; ++c) {
    TEngineHarness::Control(c, 10, 20 + 30 * c);
    for (int k = 0; k < 5; ++k) TEngineHarness::NoteOn(c, 48 + 7 * c + k, 60 + 10 * k);
  }
  Take(20);
  TEngineHarness::Control(1, 7, 50);
  TEngineHarness::Control(2, 11, 90);
  TEngineHarness::Send(0xE0, 0, 96);
  Take(20);
  for (int c = 0; c < 4; ++c) TEngineHarness::NoteOff(c, 48 + 7 * c);
  TEngineHarness::NoteOn(9, 46);
  Take(40);
  return All;
}

TEST_F(Render, TheSameInputRendersTheSameOutputAndWorkerCountsDifferByOneLsbAtMost) {
  const auto First = RenderScene(World);
  const auto Second = RenderScene(World);
  ASSERT_EQ(First.size(), Second.size());
  EXPECT_TRUE(std::equal(First.begin(), First.end(), Second.begin(), [](auto A, auto B) {
    return A.Le == B.Le && A.Ri == B.Ri;
  }));
  EXPECT_GT(TEngineHarness::PeakOf(First), 1000);

  // Waiting by spinning (rendering to a file) changes how the threads wait, not what they
  // render; with a processor to spare the block thread spins too.
  EngineSettings.WaitBySpinning = true;
  const auto Spinning = RenderScene(World);
  EngineSettings.WaitBySpinning = false;
  ASSERT_EQ(First.size(), Spinning.size());
  EXPECT_TRUE(std::equal(First.begin(), First.end(), Spinning.begin(), [](auto A, auto B) {
    return A.Le == B.Le && A.Ri == B.Ri;
  }));

  EngineSettings.WorkerThreadsOverride = 2;
  const auto TwoWorkers = RenderScene(World);
  ASSERT_EQ(First.size(), TwoWorkers.size());
  EngineSettings.WaitBySpinning = true;  // on two processors: the first worker spins
  const auto TwoSpinning = RenderScene(World);
  EngineSettings.WaitBySpinning = false;
  ASSERT_EQ(TwoWorkers.size(), TwoSpinning.size());
  EXPECT_TRUE(std::equal(TwoWorkers.begin(), TwoWorkers.end(), TwoSpinning.begin(), [](auto A, auto B) {
    return A.Le == B.Le && A.Ri == B.Ri;
  }));
  int MaxDiff = 0;
  for (size_t i = 0; i < First.size(); ++i)
    MaxDiff = std::max({MaxDiff, std::abs(First[i].Le - TwoWorkers[i].Le), std::abs(First[i].Ri - TwoWorkers[i].Ri)});
  EXPECT_LE(MaxDiff, 1);
}

// Two engines in one process: each renders, on its own thread, exactly what it renders
// alone. The two scripts work the same channel and keys in different ways (volume,
// pan, pitch wheel, key pressure, RPN bend range, sustain, portamento, filter NRPN), so
// any channel or voice state the engines shared would leak from one into the other.
using TScript = std::vector<std::pair<int, TMidiEvent>>;  // block index, event

TMidiEvent Ev(uint8_t Kind, int Chnl, int Data1, int Data2) {
  TMidiEvent E;
  E.Ctrl = Kind;
  E.Chnl = static_cast<uint8_t>(Chnl);
  E.Note = static_cast<uint8_t>(Data1);
  E.Vel = static_cast<uint8_t>(Data2);
  return E;
}

TScript FirstScript() {
  return {{0, Ev(EventNoteOn, 0, 60, 100)},        {0, Ev(EventNoteOn, 1, 67, 90)},
          {4, Ev(EventControlChange, 0, 7, 40)},   {6, Ev(EventControlChange, 0, 10, 10)},
          {8, Ev(EventControlChange, 0, 64, 127)}, {10, Ev(EventNoteOff, 0, 60, 3)},
          {14, Ev(EventControlChange, 0, 65, 127)}, {14, Ev(EventControlChange, 0, 5, 40)},
          {15, Ev(EventNoteOn, 0, 72, 110)},       {30, Ev(EventControlChange, 0, 64, 0)},
          {40, Ev(EventNoteOff, 0, 72, 3)},        {44, Ev(EventNoteOff, 1, 67, 3)}};
}

TScript SecondScript() {
  return {{0, Ev(EventControlChange, 0, 101, 0)},  {0, Ev(EventControlChange, 0, 100, 0)},
          {0, Ev(EventControlChange, 0, 6, 12)},   {1, Ev(EventNoteOn, 0, 60, 80)},
          {3, Ev(EventPitchWheel, 0, 0, 110)},     {5, Ev(EventKeyPressure, 0, 60, 30)},
          {7, Ev(EventControlChange, 0, 99, 127)}, {7, Ev(EventControlChange, 0, 98, 21)},
          {7, Ev(EventControlChange, 0, 38, 40)},  {9, Ev(EventControlChange, 0, 11, 70)},
          {12, Ev(EventNoteOn, 0, 64, 127)},       {25, Ev(EventNoteOff, 0, 60, 3)},
          {35, Ev(EventNoteOff, 0, 64, 3)}};
}

bool SameFrames(const std::vector<TShortStereoSample>& A, const std::vector<TShortStereoSample>& B) {
  return std::equal(A.begin(), A.end(), B.begin(), B.end(),
                    [](auto X, auto Y) { return X.Le == Y.Le && X.Ri == Y.Ri; });
}

TEST_F(Render, NoteListsRenderTheSameWhicheverThreadTakesThem) {
  // Two lists per block. By default the block thread renders one and a woken worker the
  // other (or the block thread both, when the worker comes late); only the workers, as on
  // a real-time callback thread without render memory; only the block thread, as when the
  // workers never get a processor. The frames are the same every way.
  EngineSettings.WorkerThreadsOverride = 2;
  for (bool Spin : {false, true}) {
    SCOPED_TRACE(Spin);
    EngineSettings.WaitBySpinning = Spin;
    const auto Anyone = RenderScene(World);
    EXPECT_GT(TEngineHarness::PeakOf(Anyone), 1000);
    for (auto Takers : {TRender::TListTakers::WorkersOnly, TRender::TListTakers::BlockThreadOnly})
      EXPECT_TRUE(SameFrames(Anyone, RenderScene(World, Takers)));
  }
  EngineSettings.WaitBySpinning = false;
}

// Plays Script through Engine's queue (the test thread is its block thread) for Blocks
// blocks of Frames.
std::vector<TShortStereoSample> PlayScript(TEngineHarness& H, const TScript& Script, int Blocks) {
  std::vector<TShortStereoSample> All;
  size_t Next = 0;
  for (int b = 0; b < Blocks; ++b) {
    for (; Next < Script.size() && Script[Next].first == b; ++Next) EXPECT_TRUE(H.Engine->QueueEvent(Script[Next].second));
    const auto F = H.Block();
    All.insert(All.end(), F.begin(), F.end());
  }
  return All;
}

TEST_F(Render, TwoEnginesInOneProcessEachRenderWhatTheyRenderAlone) {
  constexpr int Blocks = 120;
  std::vector<TShortStereoSample> FirstAlone, SecondAlone;
  {
    TEngineHarness H(World);
    FirstAlone = PlayScript(H, FirstScript(), Blocks);
  }
  {
    EngineSettings.WorkerThreadsOverride = 2;  // the worker count does not matter here
    TEngineHarness H(World);
    SecondAlone = PlayScript(H, SecondScript(), Blocks);
  }
  EXPECT_GT(TEngineHarness::PeakOf(FirstAlone), 1000);
  EXPECT_GT(TEngineHarness::PeakOf(SecondAlone), 1000);
  ASSERT_FALSE(SameFrames(FirstAlone, SecondAlone));

  for (bool Threads : {false, true}) {
    SCOPED_TRACE(Threads ? "on two threads" : "interleaved on one thread");
    EngineSettings.WorkerThreadsOverride = 1;
    TEngineHarness A(World);
    EngineSettings.WorkerThreadsOverride = 2;
    TEngineHarness B(World);
    ASSERT_NE(A.Engine, nullptr);
    ASSERT_NE(B.Engine, nullptr);
    EXPECT_TRUE(A.Engine->IsActive());
    EXPECT_FALSE(B.Engine->IsActive());
    std::vector<TShortStereoSample> FirstTogether, SecondTogether;
    if (Threads) {
      std::thread Other([&] { SecondTogether = PlayScript(B, SecondScript(), Blocks); });
      FirstTogether = PlayScript(A, FirstScript(), Blocks);
      Other.join();
    } else {
      // Block by block in turn: each block of one engine runs between two of the other's.
      const TScript S1 = FirstScript(), S2 = SecondScript();
      size_t N1 = 0, N2 = 0;
      for (int b = 0; b < Blocks; ++b) {
        for (; N1 < S1.size() && S1[N1].first == b; ++N1) A.Engine->QueueEvent(S1[N1].second);
        for (; N2 < S2.size() && S2[N2].first == b; ++N2) B.Engine->QueueEvent(S2[N2].second);
        const auto F1 = A.Block();
        const auto F2 = B.Block();
        FirstTogether.insert(FirstTogether.end(), F1.begin(), F1.end());
        SecondTogether.insert(SecondTogether.end(), F2.begin(), F2.end());
      }
    }
    EXPECT_TRUE(SameFrames(FirstTogether, FirstAlone));
    EXPECT_TRUE(SameFrames(SecondTogether, SecondAlone));
  }
}

// An engine-driven output: Service asks for blocks on the engine thread.
class TPumpOutput final : public TAudioOutput {
public:
  explicit TPumpOutput(std::atomic<int>& Blocks) : FBlocks(Blocks) {}
  const char* Name() const noexcept override { return "pump"; }
  bool Open(TOutputFormat& Format) override {
    Format.BlockSize = 64;
    return true;
  }
  bool CallbackDriven() const noexcept override { return false; }
  void Service(TRender& Engine) noexcept override {
    if (Engine.PlayNotes_Complete(64, FFrames.data())) FBlocks.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

private:
  std::atomic<int>& FBlocks;
  std::array<TShortStereoSample, 64> FFrames{};
};

TEST_F(Render, AnEngineDrivenOutputIsServedOnTheEngineThreadAndTheEngineFreesItself) {
  std::atomic<int> Blocks{0};
  TRender* Engine = TRender::Create(std::make_unique<TPumpOutput>(Blocks), World.Links());
  ASSERT_NE(Engine, nullptr);
  EXPECT_EQ(ActiveRender.load(), Engine);
  // A further engine runs beside it, without taking over the MIDI ports and callbacks.
  TRender* Second = TRender::Create(std::make_unique<TFileOutput>(), World.Links(), false);
  ASSERT_NE(Second, nullptr);
  EXPECT_TRUE(Second->EngineReady.load());
  EXPECT_FALSE(Second->IsActive());
  EXPECT_EQ(ActiveRender.load(), Engine);
  Second->Terminate();
  Second->WaitFor();
  delete Second;
  EXPECT_EQ(ActiveRender.load(), Engine);
  Engine->PlayOneNote(60, 100, 0);
  while (Blocks.load() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Engine->Terminate();
  EXPECT_TRUE(WaitForEngineStop(10000));
}

class TBrokenOutput final : public TAudioOutput {
public:
  const char* Name() const noexcept override { return "broken"; }
  bool Open(TOutputFormat&) override { return false; }
  bool CallbackDriven() const noexcept override { return true; }
};

TEST_F(Render, AnOutputThatCannotOpenStopsTheEngineWithAMessage) {
  TRecordingMessageSink Messages;
  TRender* Engine = TRender::Create(std::make_unique<TBrokenOutput>(), World.Links(), false);
  ASSERT_NE(Engine, nullptr);
  EXPECT_FALSE(Engine->EngineReady.load());
  Engine->WaitFor();
  EXPECT_EQ(ActiveRender.load(), nullptr);
  delete Engine;
  ASSERT_EQ(Messages.Texts().size(), 1u);
  EXPECT_EQ(Messages.Texts()[0], "Could not open the audio output: broken.");
}

TEST_F(Render, AWorkerPastItsDeadlineStopsTheEngineCleanly) {
  EngineSettings.WorkerTimeoutMs = 50;
  EngineSettings.WorkerThreadsOverride = 2;
  TEngineHarness H(World, 512);
  for (int k = 1; k <= 20; ++k) TEngineHarness::NoteOn(k % 4, k);
  H.Block();
  TLogCapture Log;
  // The workers render both lists and hold the first they finish back.
  H.Engine->ListTakersForTesting = TRender::TListTakers::WorkersOnly;
  H.Engine->Worker(0).HoldForTesting = true;
  H.Engine->Worker(1).HoldForTesting = true;
  std::array<TShortStereoSample, 512> Frames;
  Frames.fill({1, 1});
  EXPECT_FALSE(H.Engine->PlayNotes_Complete(512, Frames.data()));
  EXPECT_TRUE(H.Engine->Stalled());
  EXPECT_EQ(Log.Count("worker time-out: the engine stops"), 1);
  EXPECT_TRUE(std::all_of(Frames.begin(), Frames.end(), [](auto F) { return F.Le == 0 && F.Ri == 0; }));
  EXPECT_FALSE(H.Engine->PlayNotes_Complete(512, Frames.data()));  // no block after a stall
  // The engine has begun to stop by itself; its shutdown must wait for the late worker.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_NE(ActiveRender.load(), nullptr);
  H.Engine->Worker(0).HoldForTesting = false;
  H.Engine->Worker(1).HoldForTesting = false;
  H.Stop();
  EXPECT_EQ(ActiveRender.load(), nullptr);
}

TEST_F(Render, TheBlockThreadRendersTheOneWorkersNotesAsTheWorkerDoes) {
  const auto ByWorker = RenderScene(World);
  EngineSettings.RenderOnBlockThread = true;
  const auto ByBlockThread = RenderScene(World);
  EngineSettings.RenderOnBlockThread = false;
  EXPECT_GT(TEngineHarness::PeakOf(ByWorker), 1000);
  EXPECT_TRUE(SameFrames(ByBlockThread, ByWorker));
}

// A driver that owns the clock applies the queue between blocks: notes start and stop,
// controllers move, and nothing is rendered or lost; a stopped engine refuses.
TEST_F(Render, ApplyQueuedEventsActsOnTheQueueWithoutRendering) {
  TEngineHarness H(World);
  ASSERT_NE(H.Engine, nullptr);
  struct {
    const char* What;
    std::vector<TMidiEvent> Events;
    int Sounding;       // notes with voices afterwards
    int HeldKey60;      // notes on key 60 still held down
    int Volume7OnCh0;   // CCHistory[7].value, -1 when never sent
  } const Rows[] = {
      {"a note starts", {Ev(EventNoteOn, 0, 60, 100)}, 1, 1, -1},
      {"a controller moves", {Ev(EventControlChange, 0, 7, 33)}, 1, 1, 33},
      {"the note is released, another starts",
       {Ev(EventNoteOff, 0, 60, 3), Ev(EventNoteOn, 1, 64, 90)}, 2, 0, 33},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.What);
    for (const TMidiEvent& E : Row.Events) ASSERT_TRUE(H.Engine->QueueEvent(E));
    EXPECT_TRUE(H.Engine->ApplyQueuedEvents());
    EXPECT_EQ(H.Engine->MidiEventQueue.Count(), 0u);
    EXPECT_EQ(static_cast<int>(H.Notes().size()), Row.Sounding);
    int Held = 0;
    for (PTrackDataRec Note : H.NotesOn(60)) Held += Note->WKeyState == KEY_DOWN ? 1 : 0;
    EXPECT_EQ(Held, Row.HeldKey60);
    const TCCHistoryEntry& Cc7 = H.Engine->CCHistory[7];
    EXPECT_EQ(Cc7.channel == 255 ? -1 : int{Cc7.value}, Row.Volume7OnCh0);
  }
  // More events than the queue holds arrive whole when the driver applies them as it goes.
  for (uint32_t n = 0; n < 3 * TEventQueue::Capacity; ++n) {
    if (!H.Engine->QueueEvent(Ev(EventControlChange, 2, 74, static_cast<int>(n % 128)))) {
      ASSERT_TRUE(H.Engine->ApplyQueuedEvents());
      ASSERT_TRUE(H.Engine->QueueEvent(Ev(EventControlChange, 2, 74, static_cast<int>(n % 128))));
    }
  }
  EXPECT_TRUE(H.Engine->ApplyQueuedEvents());
  EXPECT_EQ(H.Engine->CCHistory[74].value, (3 * TEventQueue::Capacity - 1) % 128);
  EXPECT_EQ(H.Engine->DroppedEvents(), 2u);  // the two refused pushes above, no more
  // The notes started without a block sound in the first one.
  EXPECT_GT(TEngineHarness::PeakOf(H.Block()), 0);
  H.Engine->Terminate();
  H.Engine->WaitFor();
  EXPECT_FALSE(H.Engine->ApplyQueuedEvents());
}

// One engine that plays one bank after another (the bank fuzzers): after Reset, with
// another bank swapped in, a script renders exactly what a fresh engine renders, whatever
// the engine did before (held and sustained notes, moved controllers, a program change).
TEST_F(Render, ResetPutsTheEngineBackToItsStartWithAnotherBank) {
  std::vector<TShortStereoSample> Fresh;
  {
    TEngineHarness H(World);
    Fresh = PlayScript(H, SecondScript(), 60);
  }
  ASSERT_GT(TEngineHarness::PeakOf(Fresh), 1000);

  TEngineHarness H(World);
  PlayScript(H, FirstScript(), 20);  // stops with notes held under the sustain pedal
  TEngineHarness::Send(0xC0, 25);
  TEngineHarness::Control(3, 0, 5);
  H.Block();
  ASSERT_FALSE(H.Notes().empty());
  // What a bank swap does: the tracks let go of the old presets, the bank goes.
  ResetTrackTable(World.Tracks);
  const TSf2Riff* Old = World.Banks.DefaultBank.get();
  const TSf2Riff* New = LoadBank(World, StandardBank(), Dir.File("second.sf2"));
  ASSERT_NE(Old, New);
  EXPECT_TRUE(H.Engine->Reset());
  EXPECT_TRUE(H.Notes().empty());
  EXPECT_EQ(H.Engine->SoundingVoices(), 0);
  EXPECT_EQ(H.Engine->PeakVoices(), 0);
  for (const auto& Entry : H.Engine->CCHistory) EXPECT_EQ(Entry.channel, 255);
  for (const auto& Bank : H.Engine->LiveBank) EXPECT_EQ(Bank.load(), 0);
  EXPECT_EQ(World.Track(1).Preset.load()->PresetName, "Tone");
  EXPECT_EQ(World.Track(10).Preset.load()->PresetName, "Kit");
  EXPECT_TRUE(SameFrames(PlayScript(H, SecondScript(), 60), Fresh));
  H.Engine->Terminate();
  H.Engine->WaitFor();
  EXPECT_FALSE(H.Engine->Reset());
}

TEST(AutoResetEvent, NoSignalIsLostOrCountedTwiceWhetherTheWaiterSleepsOrNot) {
  // A ping-pong like the block handshake: the other side sometimes sets before this side
  // waits (no sleeper, no wake-up), sometimes after it has gone to sleep. Every round trip
  // must complete once: a lost signal hangs the test, a doubled one lets a side run ahead
  // and breaks the count.
  TAutoResetEvent Ping, Pong;
  constexpr int Rounds = 20000;
  const auto Patience = std::chrono::seconds(10);
  std::atomic<int> Turn{0};
  std::atomic<bool> OtherStuck{false};
  std::thread Other([&] {
    for (int R = 0; R < Rounds; ++R) {
      if (!Ping.WaitUntil(std::chrono::steady_clock::now() + Patience)) {
        OtherStuck = true;
        return;
      }
      EXPECT_EQ(Turn.load(), 2 * R + 1);
      Turn.store(2 * R + 2);
      if (R % 3 == 0) std::this_thread::yield();
      Pong.Set();
    }
  });
  int Done = 0;
  for (; Done < Rounds; ++Done) {
    EXPECT_EQ(Turn.load(), 2 * Done);
    Turn.store(2 * Done + 1);
    Ping.Set();
    if (Done % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));  // the other side sleeps
    if (!Pong.WaitUntil(std::chrono::steady_clock::now() + Patience)) break;
  }
  Other.join();
  EXPECT_FALSE(OtherStuck.load());
  EXPECT_EQ(Done, Rounds);
  EXPECT_EQ(Turn.load(), 2 * Rounds);
}

TEST(AutoResetEvent, ASpinningWaitTakesASignalWhileSpinningOrAfterItSleptAndKeepsItsDeadline) {
  TAutoResetEvent Event;
  using std::chrono::steady_clock;
  const auto Long = std::chrono::seconds(10);
  // Set while the waiter spins; then set after the spin ran out and the waiter slept.
  for (const auto Delay : {std::chrono::milliseconds(2), std::chrono::milliseconds(30)}) {
    std::thread Setter([&] {
      std::this_thread::sleep_for(Delay);
      Event.Set();
    });
    const auto Start = steady_clock::now();
    EXPECT_TRUE(Event.SpinThenWaitUntil(Start + std::chrono::milliseconds(10), Start + Long));
    EXPECT_LT(steady_clock::now() - Start, Long);
    Setter.join();
  }
  // A set before the wait is taken at once, and only once.
  Event.Set();
  EXPECT_TRUE(Event.SpinThenWaitUntil(steady_clock::now() + Long, steady_clock::now() + Long));
  // Nothing set: the deadline ends the wait even when the spin would go on longer.
  const auto Start = steady_clock::now();
  EXPECT_FALSE(Event.SpinThenWaitUntil(Start + Long, Start + std::chrono::milliseconds(20)));
  EXPECT_LT(steady_clock::now() - Start, std::chrono::seconds(1));
}

// The waiter and the thread it waits for share one processor, as on a machine with more
// work than processors: the setter can only run by taking the processor from the
// spinning waiter, which then stops spinning for a while; a waiter that keeps its
// processor spins every time.
TEST(AutoResetEvent, ASpinnerThatLosesItsProcessorSleepsInstead) {
  using std::chrono::steady_clock;
  for (const bool Shared : {false, true}) {
    SCOPED_TRACE(Shared ? "one processor for both" : "a processor each");
    TAutoResetEvent Event;
    cpu_set_t Before;
    ASSERT_EQ(sched_getaffinity(0, sizeof Before, &Before), 0);
    int First = 0;
    while (!CPU_ISSET(First, &Before)) ++First;
    cpu_set_t One;
    CPU_ZERO(&One);
    CPU_SET(First, &One);
    if (Shared) {
      ASSERT_EQ(sched_setaffinity(0, sizeof One, &One), 0);
    }
    rusage Switches{};
    getrusage(RUSAGE_THREAD, &Switches);
    for (int Round = 0; Round < 6; ++Round) {
      // The setter works (without sleeping) for 30 ms before it sets the event.
      std::thread Setter([&] {
        if (Shared) sched_setaffinity(0, sizeof One, &One);
        const auto Until = steady_clock::now() + std::chrono::milliseconds(Shared ? 30 : 1);
        while (steady_clock::now() < Until) {
        }
        Event.Set();
      });
      EXPECT_TRUE(Event.SpinThenWaitUntil(steady_clock::now() + std::chrono::milliseconds(200),
                                          steady_clock::now() + std::chrono::seconds(10)));
      Setter.join();
    }
    sched_setaffinity(0, sizeof Before, &Before);
    rusage After{};
    getrusage(RUSAGE_THREAD, &After);
    if (Shared) {
      EXPECT_GT(Event.WaitsWithoutSpinning(), 0u);
    } else if (After.ru_nivcsw == Switches.ru_nivcsw) {  // other programs left it alone
      EXPECT_EQ(Event.WaitsWithoutSpinning(), 0u);
    }
  }
}

TEST(AutoResetEvent, ATimedWaitRunsOutAndAnEarlierSetIsKeptForTheNextWait) {
  TAutoResetEvent Event;
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Event.WaitUntil(Start + std::chrono::milliseconds(20)));
  EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(20));
  Event.Set();  // after a timed-out wait: kept, and taken by one wait only
  Event.Set();
  EXPECT_TRUE(Event.WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(1)));
  EXPECT_FALSE(Event.WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
  std::thread Late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Event.Set();
  });
  Event.Wait();  // woken from its sleep
  Late.join();
}

}  // namespace

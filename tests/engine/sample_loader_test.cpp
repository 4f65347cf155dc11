// Sample data on a real-time output: a program change has the sample loader read the new
// preset's data while the render thread goes on producing periods, and the notes that
// came with it wait for the data instead of the render thread waiting for the disk. The
// bank sits on a "slow disk": a read hook that sleeps before each sample read. The output
// is the JACK output on the dummy driver, whose periods the test runs itself, so the
// test's thread is the render thread and MIDI arrives inside the period as from JACK.
#include "engine/sample_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "banks/preset_sample_data.h"
#include "engine/jack_output.h"
#include "tests/engine/engine_harness.h"

using namespace engine_test;

namespace {

// What the slow reader saw: which threads read and how many periods ran meanwhile.
struct TSlowDisk {
  std::mutex Lock;
  std::vector<std::thread::id> Readers;
  std::vector<uint64_t> PeriodsDuringRead;
  std::atomic<int> DelayMs{50};
  std::atomic<uint64_t> Periods{0};  // periods the render thread finished
};
TSlowDisk Disk;

void SlowRead() {
  const uint64_t Before = Disk.Periods.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(Disk.DelayMs.load()));
  const uint64_t After = Disk.Periods.load();
  std::lock_guard Guard(Disk.Lock);
  Disk.Readers.push_back(std::this_thread::get_id());
  Disk.PeriodsDuringRead.push_back(After - Before);
}

// Program 0 and the kit play sample 0; program 25 plays sample 1, which nothing reads
// before the program change asks for it.
TSf2Writer TwoSampleBank() {
  TSf2Writer W;
  W.AddSample(LoopedTone());
  W.AddSample(LoopedTone(6000));
  TSf2Zone Second = ToneSplit();
  Second.Gens.back().Amount = 1;
  W.AddInstrument({"Tone", {ToneSplit()}});
  W.AddInstrument({"Second", {Second}});
  W.AddPreset({"Tone", 0, 0, {InstrumentLayer(0)}});
  W.AddPreset({"Second", 25, 0, {InstrumentLayer(1)}});
  W.AddPreset({"Kit", 0, 128, {InstrumentLayer(0)}});
  return W;
}

class SampleLoading : public ::testing::Test {
protected:
  TEngineWorld World;  // first made, last dropped
  void SetUp() override {
    LoadBank(World, TwoSampleBank(), Dir.File("two.sf2"));
    DefaultSettings();
    SetDummyJackDriver(44100, 128);
    {
      std::lock_guard Guard(Disk.Lock);
      Disk.Readers.clear();
      Disk.PeriodsDuringRead.clear();
    }
    Disk.DelayMs.store(50);
    SetSampleReadHookForTesting(&SlowRead);
  }
  void TearDown() override {
    if (Engine != nullptr) {
      Engine->Terminate();
      Engine->WaitFor();
      delete Engine;
    }
    SetDummyJackDriver(0, 0);
    SetSampleReadHookForTesting(nullptr);
  }
  void Start() {
    int Dummy = -1;
    const auto List = Host.DriverList();
    for (size_t i = 0; i < List.size(); ++i)
      if (List[i] == "Dummy") Dummy = static_cast<int>(i);
    Engine = TRender::Create(std::make_unique<TJackOutput>(Host, Dummy), World.Links(), false);
    ASSERT_NE(Engine, nullptr);
    for (int i = 0; i < 2000 && !Host.Active(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(Host.Active());
    ASSERT_TRUE(SampleLoader.Running());
    // The presets selected at engine start load meanwhile; the periods go on.
    for (int p = 0; p < 2000 && !SampleLoader.AllTracksReady(); ++p) ASSERT_TRUE(Period());
    ASSERT_TRUE(SampleLoader.AllTracksReady());
    std::lock_guard Guard(Disk.Lock);
    Disk.Readers.clear();
    Disk.PeriodsDuringRead.clear();
  }
  // One period at the pace of a 128-frame JACK period; returns the peak of the left
  // channel.
  bool Period(std::span<const TPeriodMidiEvent> Events = {}) {
    L.assign(128, 0.0f);
    R.assign(128, 0.0f);
    float* Outputs[2] = {L.data(), R.data()};
    const bool Ran = PumpDummyJackDriver(Outputs, 2, 128, Events);
    Disk.Periods.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(2900));
    return Ran;
  }
  float Peak() const {
    float P = 0;
    for (float V : L) P = std::max(P, std::fabs(V));
    return P;
  }
  // Periods until the output sounds (at most two seconds' worth); -1 when it never does.
  int PeriodsUntilSound() {
    for (int p = 0; p < 700; ++p) {
      if (!Period()) return -1;
      if (Peak() > 0) return p + 1;
    }
    return -1;
  }
  // Cuts every note and runs periods until the output is silent again.
  void Silence() {
    const TPeriodMidiEvent Cut[] = {{0, 0x007BB0, &Sink}};
    ASSERT_TRUE(Period(Cut));
    for (int p = 0; p < 700 && Peak() > 0; ++p) ASSERT_TRUE(Period());
    ASSERT_EQ(Peak(), 0.0f);
  }
  // Both channels of Count periods, the first with Events.
  std::vector<float> Record(std::span<const TPeriodMidiEvent> Events, int Count) {
    std::vector<float> Out;
    for (int p = 0; p < Count; ++p) {
      EXPECT_TRUE(Period(p == 0 ? Events : std::span<const TPeriodMidiEvent>{}));
      Out.insert(Out.end(), L.begin(), L.end());
      Out.insert(Out.end(), R.begin(), R.end());
    }
    return Out;
  }
  std::vector<std::thread::id> Readers() {
    std::lock_guard Guard(Disk.Lock);
    return Disk.Readers;
  }

  struct TEngineSink final : TMidiInSink {
    void DeliverShort(uint32_t Packed) noexcept override { MidiInputCallback(ConfiguredPort(0), MIM_DATA, Packed, 0); }
  } Sink;
  TTempDir Dir;
  std::unique_ptr<TSf2Riff> Retired;  // a bank swapped out, kept until the engine is gone
  TJackHost Host;
  TRender* Engine = nullptr;
  std::vector<float> L, R;
};

TEST_F(SampleLoading, AProgramChangeLoadsOnTheLoaderWhileTheNotesWait) {
  Start();
  // Program 25 and two notes at once, inside one period, as a sequencer sends them.
  const TPeriodMidiEvent ChangeThenNotes[] = {{5, 0x19C0, &Sink}, {5, 0x7F3C90, &Sink}, {6, 0x7F4090, &Sink}};
  ASSERT_TRUE(Period(ChangeThenNotes));
  EXPECT_EQ(Peak(), 0.0f) << "the notes wait for their data";
  const int Periods = PeriodsUntilSound();
  ASSERT_GT(Periods, 0) << "the notes start once the data has arrived";

  // The one read of sample 1 ran on the loader, and periods went on while it slept.
  const auto Who = Readers();
  ASSERT_EQ(Who.size(), 1u);
  EXPECT_NE(Who[0], std::this_thread::get_id()) << "the render thread read the file";
  {
    std::lock_guard Guard(Disk.Lock);
    EXPECT_GT(Disk.PeriodsDuringRead[0], 0u) << "the render thread waited for the read";
  }
  const TNoteWaitStats Waits = Engine->NoteWaitStats();
  EXPECT_EQ(Waits.Waited, 2u);
  EXPECT_EQ(Waits.Dropped, 0u);
  // They could not start before the read was over (its 50 ms, less the moment between the
  // loader's wake-up and the notes' parking), nor long after it.
  EXPECT_GE(Waits.LongestUs, 45000u);
  EXPECT_LT(Waits.LongestUs, std::chrono::microseconds(TWaitingNotes::MaxWait).count());
  std::printf("notes waited %.1f ms at most, %.1f ms on average; first sound after %d periods\n",
              static_cast<double>(Waits.LongestUs) / 1000.0,
              static_cast<double>(Waits.TotalUs) / 1000.0 / static_cast<double>(Waits.Waited), Periods);

  // The data stays loaded: once the notes are cut, the same program change and a note
  // need no read and no wait.
  const TPeriodMidiEvent Cut[] = {{0, 0x007BB0, &Sink}};
  ASSERT_TRUE(Period(Cut));
  for (int p = 0; p < 700 && Peak() > 0; ++p) ASSERT_TRUE(Period());
  ASSERT_EQ(Peak(), 0.0f);
  const TPeriodMidiEvent Again[] = {{3, 0x19C0, &Sink}, {3, 0x7F3C90, &Sink}};
  ASSERT_TRUE(Period(Again));
  EXPECT_GT(Peak(), 0.0f);
  EXPECT_EQ(Readers().size(), 1u);
  EXPECT_EQ(Engine->NoteWaitStats().Waited, 2u);
}

// A program change to a preset that played before, with a note in the same period: the
// preset is taken at once, without the loader, and the note sounds from its own frame
// exactly as on a track that had the program all along.
TEST_F(SampleLoading, AProgramChangeToALoadedPresetPlaysItsNoteAtItsFrame) {
  Start();
  const TPeriodMidiEvent FirstTime[] = {{5, 0x19C0, &Sink}, {5, 0x7F3C90, &Sink}};
  ASSERT_TRUE(Period(FirstTime));
  ASSERT_GT(PeriodsUntilSound(), 0);
  EXPECT_EQ(Engine->NoteWaitStats().Waited, 1u) << "a preset never played waits for the loader";
  Silence();

  const TPeriodMidiEvent Note[] = {{5, 0x7F3C90, &Sink}};
  const std::vector<float> Unchanged = Record(Note, 4);
  ASSERT_GT(*std::max_element(Unchanged.begin(), Unchanged.end()), 0.0f);
  Silence();

  // Program 0 was loaded at the engine's start, program 25 above.
  const uint64_t Loads = SampleLoader.PresetLoads();
  const uint64_t AtOnce = SampleLoader.PresetsSelectedAtOnce();
  const TPeriodMidiEvent ToZero[] = {{2, 0x00C0, &Sink}};
  ASSERT_TRUE(Period(ToZero));
  EXPECT_EQ(World.Track(1).Preset.load()->Preset, 0);
  const TPeriodMidiEvent ChangeAndNote[] = {{5, 0x19C0, &Sink}, {5, 0x7F3C90, &Sink}};
  const std::vector<float> Changed = Record(ChangeAndNote, 4);
  EXPECT_EQ(Changed, Unchanged) << "the note did not start at its frame";
  EXPECT_EQ(SampleLoader.PresetsSelectedAtOnce(), AtOnce + 2);
  EXPECT_FALSE(SampleLoader.RequestOutstanding(1));
  EXPECT_EQ(SampleLoader.PresetLoads(), Loads);
  EXPECT_EQ(Engine->NoteWaitStats().Waited, 1u);
}

// Another default bank in the place of the one played (as the setup dialog's bank change
// does): a program change to a preset the old bank had loaded must not get the old
// bank's preset back; it waits for the loader, which selects from the new bank.
TEST_F(SampleLoading, ABankSwapForgetsThePresetsOfTheOldBank) {
  Start();
  RPresetData* OldZero = World.Track(1).Preset.load();
  ASSERT_NE(OldZero, nullptr);
  ASSERT_TRUE(PresetSampleDataReady(*OldZero));
  const TPeriodMidiEvent To25[] = {{2, 0x19C0, &Sink}};
  ASSERT_TRUE(Period(To25));
  for (int p = 0; p < 2000 && !SampleLoader.AllTracksReady(); ++p) ASSERT_TRUE(Period());

  TwoSampleBank().WriteFile(Dir.File("other.sf2"));
  auto Other = std::make_unique<TSf2Riff>(Dir.File("other.sf2"));
  const TSf2Riff* New = Other.get();
  {
    std::lock_guard Guard(World.Banks.Lock);
    Retired = std::move(World.Banks.DefaultBank);
    World.Banks.DefaultBank = std::move(Other);
    World.Banks.Changed();
  }
  const uint64_t AtOnce = SampleLoader.PresetsSelectedAtOnce();
  const TPeriodMidiEvent ToZeroAndNote[] = {{5, 0x00C0, &Sink}, {5, 0x7F3C90, &Sink}};
  ASSERT_TRUE(Period(ToZeroAndNote));
  EXPECT_NE(World.Track(1).Preset.load(), OldZero) << "the old bank's preset came back";
  ASSERT_GT(PeriodsUntilSound(), 0);
  EXPECT_EQ(SampleLoader.PresetsSelectedAtOnce(), AtOnce);
  EXPECT_EQ(Engine->NoteWaitStats().Waited, 1u);
  const RPresetData* Now = World.Track(1).Preset.load();
  ASSERT_NE(Now, nullptr);
  EXPECT_EQ(Now->Sf2, New);
  EXPECT_EQ(Now->Preset, 0);
}

// The track list stores a chosen preset in the track itself, without a program change:
// the first note has the loader read the preset's data and sounds once it is there.
TEST_F(SampleLoading, APresetStoredInTheTrackLoadsOnItsFirstNote) {
  Start();
  RPresetData* Second = nullptr;
  for (const auto& P : *World.Banks.DefaultBank->AllPresets)
    if (P->Preset == 25) Second = P.get();
  ASSERT_NE(Second, nullptr);
  ASSERT_FALSE(PresetSampleDataReady(*Second));
  World.Track(1).Bank.store(0);
  World.Track(1).Program.store(25);
  World.Track(1).Preset.store(Second, std::memory_order_release);
  const TPeriodMidiEvent Note[] = {{5, 0x7F3C90, &Sink}};
  ASSERT_TRUE(Period(Note));
  ASSERT_GT(PeriodsUntilSound(), 0) << "the note was never started";
  EXPECT_EQ(Engine->NoteWaitStats().Waited, 1u);
  EXPECT_EQ(Engine->NoteWaitStats().Dropped, 0u);
  const auto Who = Readers();
  ASSERT_EQ(Who.size(), 1u);
  EXPECT_NE(Who[0], std::this_thread::get_id()) << "the render thread read the file";
}

TEST_F(SampleLoading, ANoteReleasedWhileItWaitsStillSoundsAndIsReleased) {
  Start();
  const TPeriodMidiEvent ShortNote[] = {{5, 0x19C0, &Sink}, {5, 0x7F3C90, &Sink}, {40, 0x003C80, &Sink}};
  ASSERT_TRUE(Period(ShortNote));
  ASSERT_GT(PeriodsUntilSound(), 0);
  bool Found = false;
  for (const TNoteList* List : Engine->NoteLists())
    for (PTrackDataRec Note : *List)
      if (Note != nullptr && Note->Note == 60) {
        Found = true;
        EXPECT_EQ(Note->WKeyState, KEY_UP) << "its note-off came while it waited";
      }
  EXPECT_TRUE(Found);
  EXPECT_EQ(Engine->NoteWaitStats().Waited, 1u);
}

TEST_F(SampleLoading, AnAllNotesOffCutsTheWaitingNotes) {
  Start();
  const TPeriodMidiEvent ChangeThenNote[] = {{5, 0x19C0, &Sink}, {5, 0x7F3C90, &Sink}, {9, 0x007BB0, &Sink}};
  ASSERT_TRUE(Period(ChangeThenNote));
  for (int p = 0; p < 2000 && !SampleLoader.AllTracksReady(); ++p) ASSERT_TRUE(Period());
  for (int p = 0; p < 10; ++p) {
    ASSERT_TRUE(Period());
    EXPECT_EQ(Peak(), 0.0f);
  }
  EXPECT_EQ(Engine->NoteWaitStats().Waited, 0u);
  EXPECT_EQ(Engine->NoteWaitStats().Dropped, 0u);
}

TEST_F(SampleLoading, ANoteWhoseDataTakesTooLongIsDroppedAndCounted) {
  Start();
  Disk.DelayMs.store(static_cast<int>(TWaitingNotes::MaxWait.count()) + 300);
  const TPeriodMidiEvent ChangeThenNote[] = {{5, 0x19C0, &Sink}, {5, 0x7F3C90, &Sink}};
  ASSERT_TRUE(Period(ChangeThenNote));
  for (int p = 0; p < 2000 && !SampleLoader.AllTracksReady(); ++p) {
    ASSERT_TRUE(Period());
    EXPECT_EQ(Peak(), 0.0f) << "period " << p;
  }
  ASSERT_TRUE(Period());
  EXPECT_EQ(Engine->NoteWaitStats().Waited, 0u);
  EXPECT_EQ(Engine->NoteWaitStats().Dropped, 1u);
  // Once loaded, the program plays at once.
  const TPeriodMidiEvent Note[] = {{3, 0x7F3C90, &Sink}};
  ASSERT_TRUE(Period(Note));
  EXPECT_GT(Peak(), 0.0f);
}

// Offline, the renderer's thread waits for the read itself: the note sounds in the block
// of its program change, as a render always has.
TEST_F(SampleLoading, AnOfflineRenderReadsOnItsOwnThreadAndNeverDelaysANote) {
  TEngineHarness Harness(World);
  EXPECT_FALSE(SampleLoader.Running());
  TEngineHarness::Send(0xC0, 25);
  TEngineHarness::NoteOn(0, 60);
  EXPECT_GT(TEngineHarness::PeakOf(Harness.Block()), 0);
  const auto Who = Readers();
  ASSERT_FALSE(Who.empty());
  for (const auto& Id : Who) EXPECT_EQ(Id, std::this_thread::get_id());
  EXPECT_EQ(Harness.Engine->NoteWaitStats().Waited, 0u);
}

}  // namespace

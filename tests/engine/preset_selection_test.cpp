// Preset selection: the fallback chain, folder banks, overrides that name another file,
// preloading, ResetBanks, and a block thread that never waits for the bank lock.
#include <gtest/gtest.h>

#include <thread>

#include "platform/message_sink.h"
#include "tests/engine/engine_harness.h"

using namespace engine_test;

namespace {

// Bank comes first in each pair, so {8, 25} asks for bank 8, program 25, and the preset is named
// "8:25".
struct TBankPreset {
  uint16_t Bank;
  uint16_t Program;
};

// A bank whose presets are named "bank:program", all playing the tone.
TSf2Writer NamedBank(std::initializer_list<TBankPreset> Presets) {
  TSf2Writer W;
  W.AddSample(LoopedTone());
  W.AddInstrument({"Tone", {ToneSplit()}});
  // Presets are written in list order, and the fallback cases depend on it: {{0, 7}, {0, 5}} makes
  // 0:7 the first preset although 0:5 has the lower number.
  for (const TBankPreset& P : Presets)
    W.AddPreset({std::to_string(P.Bank) + ":" + std::to_string(P.Program), P.Program, P.Bank, {InstrumentLayer(0)}});
  return W;
}

// Null becomes "none", so a failed selection shows up as a readable mismatch instead of a null
// dereference.
std::string NameOf(const RPresetData* P) { return P == nullptr ? "none" : P->PresetName; }

class PresetSelection : public ::testing::Test {
protected:
  // EngineSettings is shared by the whole process, so each test starts from the defaults whatever
  // an earlier one changed.
  void SetUp() override {
    DefaultSettings();
  }
  TEngineWorld World;
  TTempDir Dir;
};

// Each row gives the bank's contents, then the channel, bank and program asked for, then the
// preset expected. With bank 5 and program 3 on channel 9, for example, 128:3 must win although
// 0:3 exists too.
TEST_F(PresetSelection, FallsBackAlongTheChain) {
  struct {
    const char* Name;
    std::initializer_list<TBankPreset> Presets;
    int Channel, Bank, Program;
    const char* Expected;
  } const Cases[] = {
      {"found as asked", {{0, 0}, {8, 25}}, 0, 8, 25, "8:25"},
      {"a missing melodic bank falls back to bank 0", {{0, 0}, {0, 25}}, 0, 8, 25, "0:25"},
      {"percussion falls back to the standard kit before any melodic preset", {{128, 0}, {0, 25}}, 9, 128, 25, "128:0"},
      {"percussion without any kit takes the melodic program", {{0, 0}, {0, 25}}, 9, 128, 25, "0:25"},
      {"percussion without kit or melodic program takes 0:0", {{0, 0}, {0, 1}}, 9, 128, 3, "0:0"},
      {"channel 9 first tries bank 128", {{0, 3}, {128, 3}}, 9, 5, 3, "128:3"},
      {"a missing program takes 0:0", {{0, 0}, {0, 25}}, 0, 0, 30, "0:0"},
      {"last comes the bank's first preset", {{0, 7}, {0, 5}}, 0, 0, 0, "0:7"},
      {"a one-preset bank answers everything", {{0, 40}}, 0, 3, 0, "0:40"},
  };
  int n = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A new file name per case (b0.sf2, b1.sf2 and so on) keeps each write away from the file
    // behind the bank loaded before.
    LoadBank(World, NamedBank(C.Presets), Dir.File("b" + std::to_string(n++) + ".sf2"));
    World.Track(1).Channel = static_cast<uint8_t>(C.Channel);
    World.Track(1).Bank = static_cast<uint8_t>(C.Bank);
    ASSERT_TRUE(SelectTrackPreset(World.Banks, World.Track(1), C.Program));
    EXPECT_EQ(NameOf(World.Track(1).Preset.load()), C.Expected);
    EXPECT_EQ(World.Track(1).Bank.load(), C.Bank);  // the fallback leaves the track's bank alone
  }
}

TEST_F(PresetSelection, AFolderBankFillsWhatTheDefaultBankLacks) {
  // Two presets: a one-preset default bank would answer every request itself.
  LoadBank(World, NamedBank({{0, 0}, {0, 1}}), Dir.File("default.sf2"));
  // The folder bank holds 0:0 as well, so the second selection below shows that the default bank
  // is asked first.
  NamedBank({{0, 25}, {0, 0}}).WriteFile(Dir.File("folder.sf2"));
  auto Folder = std::make_unique<TSf2Riff>(Dir.File("folder.sf2"));
  World.Banks.FolderPresets = std::make_unique<TFolderPresetTable>();
  for (auto& Row : *World.Banks.FolderPresets) Row.fill(nullptr);
  for (const auto& P : *Folder->AllPresets) {
    // The table is indexed by program, then bank. The first preset to reach a slot keeps it.
    auto& Slot = (*World.Banks.FolderPresets)[P->Preset][P->Bank];
    if (Slot == nullptr) Slot = P.get();
  }
  // The table holds raw pointers to presets owned by this bank. Moving the unique_ptr leaves the
  // bank where it is, so they stay valid as long as LoadedBanks keeps it.
  World.Banks.LoadedBanks.push_back(std::move(Folder));
  ASSERT_TRUE(SelectTrackPreset(World.Banks, World.Track(1), 25));
  EXPECT_EQ(NameOf(World.Track(1).Preset.load()), "0:25");
  EXPECT_EQ(World.Track(1).Preset.load()->Sf2, World.Banks.LoadedBanks[0].get());
  ASSERT_TRUE(SelectTrackPreset(World.Banks, World.Track(1), 0));
  // Both banks have a preset named "0:0", so only the owning bank tells them apart.
  EXPECT_EQ(World.Track(1).Preset.load()->Sf2, World.Banks.DefaultBank.get());
}

TEST_F(PresetSelection, AnOverrideToAnotherFileLoadsItOnceAndABadFileFallsBackToTheDefault) {
  LoadBank(World, NamedBank({{0, 0}, {0, 1}}), Dir.File("default.sf2"));
  NamedBank({{0, 9}}).WriteFile(Dir.File("other.sf2"));
  std::string File = Dir.File("other.sf2");
  // The hook rewrites its arguments in place: 0:0 becomes program 9 of File. File is captured by
  // reference, so assigning it later redirects the same hook.
  World.Banks.LookupPresetOverride = [&](uint16_t& Bank, uint16_t& Program, float&, std::string& FileName) {
    if (Bank == 0 && Program == 0) {
      Program = 9;
      FileName = File;
    }
  };
  // The second pass must find the bank already loaded: LoadedBanks stays at one entry.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(SelectTrackPreset(World.Banks, World.Track(1), 0));
    EXPECT_EQ(NameOf(World.Track(1).Preset.load()), "0:9");
    EXPECT_EQ(World.Banks.LoadedBanks.size(), 1u);
  }
  ASSERT_TRUE(SelectTrackPreset(World.Banks, World.Track(1), 1));  // no override for 0:1
  EXPECT_EQ(NameOf(World.Track(1).Preset.load()), "0:1");

  File = Dir.File("missing.sf2");
  TRecordingMessageSink Messages;  // the bank reports the missing file to the user
  ASSERT_TRUE(SelectTrackPreset(World.Banks, World.Track(1), 0));
  EXPECT_EQ(World.Track(1).Preset.load()->Sf2, World.Banks.DefaultBank.get());
}

TEST_F(PresetSelection, NothingFoundLeavesTheTrackAsItWas) {
  TSf2Riff* Kept = LoadBank(World, NamedBank({{0, 0}}), Dir.File("kept.sf2"));
  RPresetData* Before = (*Kept->AllPresets)[0].get();
  // Owner keeps the bank alive after it leaves World, because Before and the track still point
  // into it.
  std::unique_ptr<TSf2Riff> Owner;
  {
    std::lock_guard<std::mutex> Guard(World.Banks.Lock);
    Owner = std::move(World.Banks.DefaultBank);
  }
  World.Track(1).Preset = Before;
  int Asked = 0;
  World.Banks.LoadDefaultBank = [&](TBankSet&) { ++Asked; };  // the program's loader finds nothing
  EXPECT_FALSE(SelectTrackPreset(World.Banks, World.Track(1), 0));
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(World.Track(1).Preset.load(), Before);
}

TEST_F(PresetSelection, PreloadLoadsTheSamplesWhenThePresetIsSelected) {
  for (bool Preload : {false, true}) {
    EngineSettings.PreloadSf2 = Preload;
    // Each pass uses a fresh bank, so the wave check cannot see samples loaded by the other pass.
    TSf2Riff* Bank = LoadBank(World, NamedBank({{0, 0}}), Dir.File(Preload ? "p1.sf2" : "p0.sf2"));
    ASSERT_TRUE(SelectTrackPreset(World.Banks, World.Track(1), 0));
    EXPECT_EQ((*Bank->AllSamples)[0]->Wave() != nullptr, Preload);
  }
  EngineSettings.PreloadSf2 = false;
}

TEST_F(PresetSelection, ResetBanksResetsLiveBanksAndSelectsEveryTrackAgain) {
  LoadBank(World, NamedBank({{0, 0}, {0, 25}}), Dir.File("default.sf2"));
  TEngineHarness H(World);
  // Controller 0 is MIDI bank select: channel 2 goes to live bank 3, with no block rendered in
  // between.
  TEngineHarness::Control(2, 0, 3);
  EXPECT_EQ(H.Engine->LiveBank[2].load(), 3);
  // Storing a program number selects nothing by itself; the track keeps 0:0 until ResetBanks picks
  // 0:25.
  World.Track(5).Program = 25;
  EXPECT_EQ(NameOf(World.Track(5).Preset.load()), "0:0");
  H.Engine->ResetBanks();
  for (int c = 0; c < MidiChannels; ++c) EXPECT_EQ(H.Engine->LiveBank[c].load(), c == 9 ? 128 : 0);
  EXPECT_EQ(NameOf(World.Track(5).Preset.load()), "0:25");
}

TEST_F(PresetSelection, TheBlockThreadDoesNotWaitWhileAnotherThreadHoldsTheBanks) {
  LoadBank(World, NamedBank({{0, 0}}), Dir.File("default.sf2"));
  TEngineHarness H(World);
  World.Track(1).Preset = nullptr;  // as if selection had found nothing at start
  // This thread holds Gate, so the loader takes the bank lock and then blocks on Gate, keeping the
  // bank lock until Gate is opened below.
  std::mutex Gate;
  Gate.lock();
  std::thread Loader([&] {
    std::lock_guard<std::mutex> Guard(World.Banks.Lock);  // a long bank load
    std::lock_guard<std::mutex> Wait(Gate);
  });
  while (World.Banks.Lock.try_lock()) {  // wait until the loader holds it
    World.Banks.Lock.unlock();
    std::this_thread::yield();
  }
  TLogCapture Log;
  TEngineHarness::NoteOn(0, 60);
  // Gate is opened only after this call returns, so a block that waited for the bank lock would
  // hang the test here.
  H.Block();
  EXPECT_EQ(Log.Count("no sound"), 1);
  Gate.unlock();
  // Joining first makes sure the loader has released the bank lock before the next note needs it.
  Loader.join();

  TEngineHarness::NoteOn(0, 61);  // the lock is free again: the track gets its preset
  H.Block();
  EXPECT_EQ(H.NotesOn(61).size(), 1u);
}

}  // namespace

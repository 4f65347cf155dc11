// A real General MIDI bank: TimGM6mb (Debian's timgm6mb-soundfont). The expected figures
// were read from the file with a separate RIFF walk of its hydra, not from this loader.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "banks/bank_model.h"
#include "tests/support/bank_exercise.h"
#include "tests/support/test_resources.h"

namespace {

// Compares the loader's view of one installed SoundFont with known figures, from table sizes down
// to single zones and sample frames. The tests follow the loader's own links: a preset's Layers
// lead to instData, its SplitIGENs to iSampleData, and Wave() there stays null until the data is
// read. The first three tests each open their own TSf2Riff, so data read in one cannot help
// another pass. The last hands the path and the file's bytes to the shared exercise routine.
const char* const TimGM6mbPath = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class RealBank : public ::testing::Test {
protected:
  // The bank lives at a system path and not among the test data, so its presence is checked before
  // each test body opens it.
  void SetUp() override {
    REQUIRE_TEST_RESOURCE(std::filesystem::exists(TimGM6mbPath), std::string(TimGM6mbPath) + " (timgm6mb-soundfont)");
  }
  // Built with the fixture, so it exists before a test body opens the bank and can record what
  // loading reports.
  TRecordingMessageSink Messages;
};

// Searches by number because AllPresets keeps file order: entry 0 is the flute, 0:73. Returns null
// when nothing matches. AllPresets must be present, and the pointer belongs to the bank, so it
// must not outlive it.
const RPresetData* FindPreset(const TSf2Riff& Bank, int B, int P) {
  for (const auto& Preset : *Bank.AllPresets) {
    if (Preset->Bank == B && Preset->Preset == P) return Preset.get();
  }
  return nullptr;
}

TEST_F(RealBank, LoadsItsHydra) {
  TSf2Riff Bank(TimGM6mbPath);
  EXPECT_TRUE(Messages.Texts().empty());
  EXPECT_EQ(Bank.FileType, BankFileSf2);
  // Asserted because the lines below dereference all three tables.
  ASSERT_TRUE(Bank.AllPresets && Bank.AllInsts && Bank.AllSamples);
  EXPECT_EQ(Bank.AllPresets->size(), 136u);
  EXPECT_EQ(Bank.AllInsts->size(), 210u);
  EXPECT_EQ(Bank.AllSamples->size(), 520u);
  EXPECT_TRUE(Bank.IsGM);
  EXPECT_EQ(Bank.SampleFPos, 120u);
  EXPECT_EQ(Bank.SampleChunkSize, 5764336);
  // File order starts with the flute, then the drum kits from the highest number down.
  EXPECT_EQ((*Bank.AllPresets)[0]->PresetName, "Flute TB");
  EXPECT_EQ((*Bank.AllPresets)[1]->PresetName, "Orchestra");

  std::vector<TPresetNameLine> Lines;
  EXPECT_EQ(Bank.GetPresetNames(Lines, false), 136);
  // Lines is reused on purpose: the set built from it must equal the eight kits exactly, so this
  // call has to replace the 136 earlier lines and not append to them.
  EXPECT_EQ(Bank.GetPresetNames(Lines, true), 8);
  std::set<std::string> Drums;
  for (const auto& Line : Lines) Drums.insert(Line.Text);
  EXPECT_EQ(Drums, (std::set<std::string>{"128:000 = Standard", "128:008 = Room", "128:016 = Power",
                                          "128:024 = Electronic", "128:025 = TR 808", "128:032 = Jazz",
                                          "128:040 = Brush", "128:048 = Orchestra"}));

  // Program 0 is asked for in banks 0 and 128, so a lookup that ignored the bank would fail.
  const struct {
    uint16_t B, P;
    const char* Name;
  } Names[] = {{0, 0, "Piano 1"}, {0, 40, "Violin"}, {0, 73, "Flute TB"}, {0, 127, "Gun Shot"},
               {0, 85, "Solo Vox"}, {128, 0, "Standard"}, {128, 25, "TR 808"}, {1, 0, ""}};
  for (const auto& N : Names) {
    EXPECT_EQ(Bank.GetPresetName(N.B, N.P), N.Name) << N.B << ":" << N.P;
  }
}

// Zones as the file defines them: every instrument zone names a sample, so each
// instrument gets an empty global entry 0 before its splits.
TEST_F(RealBank, KnownPresetsHaveTheirZones) {
  TSf2Riff Bank(TimGM6mbPath);
  ASSERT_TRUE(Bank.AllPresets);

  const RPresetData* Piano = FindPreset(Bank, 0, 0);
  ASSERT_NE(Piano, nullptr);
  // Entry 0 is the global layer without an instrument, so the preset's single real layer is at
  // index 1.
  ASSERT_EQ(Piano->Layers.size(), 2u);
  EXPECT_EQ(Piano->Layers[0].instData, nullptr);
  const RInstData* PianoInst = Piano->Layers[1].instData;
  ASSERT_NE(PianoInst, nullptr);
  EXPECT_EQ(PianoInst->IName, "Piano 1");
  EXPECT_EQ(PianoInst->IIndx, 187);
  // The empty global entry plus 33 zones, which makes 33 the index of the last split checked
  // below.
  ASSERT_EQ(PianoInst->SplitIGENs.size(), 34u);
  EXPECT_EQ(PianoInst->SplitIGENs[0].iSampleData, nullptr);

  const struct {
    const RInstData* Inst;
    size_t Split;
    uint8_t KeyLo, KeyHi;
    const char* Sample;
    uint32_t Frames;
    int16_t RootKey;
    uint8_t LoopType;
    // Loop points count frames from the sample's own start, although the file stores them as
    // positions in the whole sample chunk. The first row's loop, 7647 to 9336, thus fits inside
    // its 9339 frames.
    int32_t StartLoop, EndLoop;
    float Gain;  // from the zone's attenuation in centibels, scaled by 0.4
  } Splits[] = {
      {PianoInst, 1, 0, 29, "Piano D1", 9339, 63, 1, 7647, 9336, 0.537032f},    // 135 cB
      {PianoInst, 33, 99, 108, "Piano Gb5", 5728, 104, 1, 5555, 5724, 0.537032f},
  };
  for (const auto& S : Splits) {
    SCOPED_TRACE(S.Sample);
    const RInstGenList& Split = S.Inst->SplitIGENs[S.Split];
    EXPECT_EQ(Split.igens[TGenerator::KeyRange].genAmount.ranges.byLo, S.KeyLo);
    EXPECT_EQ(Split.igens[TGenerator::KeyRange].genAmount.ranges.byHi, S.KeyHi);
    ASSERT_NE(Split.iSampleData, nullptr);
    EXPECT_EQ(Split.iSampleData->SName, S.Sample);
    EXPECT_EQ(Split.iSampleData->NumSamples, S.Frames);
    EXPECT_EQ(Split.RootKey, S.RootKey);
    EXPECT_EQ(Split.LoopType, S.LoopType);
    EXPECT_EQ(Split.StartLoop, S.StartLoop);
    EXPECT_EQ(Split.EndLoop, S.EndLoop);
    // InitAttenuation holds a linear gain: 135 cB scaled by 0.4 is 54 cB, or 5.4 dB, and
    // 10^(-5.4/20) = 0.537032.
    EXPECT_NEAR(Split.InitAttenuation, S.Gain, 1e-5);
  }

  const RPresetData* Violin = FindPreset(Bank, 0, 40);
  ASSERT_NE(Violin, nullptr);
  ASSERT_EQ(Violin->Layers.size(), 2u);
  ASSERT_NE(Violin->Layers[1].instData, nullptr);
  const RInstData& ViolinInst = *Violin->Layers[1].instData;
  EXPECT_EQ(ViolinInst.IName, "Violin");
  ASSERT_EQ(ViolinInst.SplitIGENs.size(), 10u);
  const RInstGenList& Low = ViolinInst.SplitIGENs[1];
  EXPECT_EQ(Low.igens[TGenerator::KeyRange].genAmount.ranges.byHi, 60);
  ASSERT_NE(Low.iSampleData, nullptr);
  EXPECT_EQ(Low.iSampleData->SName, "Violin Bb2");
  EXPECT_EQ(Low.iSampleData->Indx, 254);
  EXPECT_EQ(Low.iSampleData->SampleRate, 44100u);
  EXPECT_EQ(Low.iSampleData->FileOfs, 1328712u);
  EXPECT_EQ(Low.RootKey, 70);
  // The loop spans 1299 - 1205 = 94 frames, which at 44100 Hz repeats about 469 times a second.
  // That is close to the 466 Hz of root key 70, so the loop holds one cycle of the tone.
  EXPECT_EQ(Low.StartLoop, 1205);
  EXPECT_EQ(Low.EndLoop, 1299);

  // The standard kit plays two instruments; its first split is a one-shot on key 27.
  const RPresetData* Standard = FindPreset(Bank, 128, 0);
  ASSERT_NE(Standard, nullptr);
  // The global entry plus one layer for each of the kit's two instruments.
  ASSERT_EQ(Standard->Layers.size(), 3u);
  ASSERT_NE(Standard->Layers[1].instData, nullptr);
  ASSERT_NE(Standard->Layers[2].instData, nullptr);
  EXPECT_EQ(Standard->Layers[1].instData->IName, "Standard0");
  EXPECT_EQ(Standard->Layers[2].instData->IName, "Standard1");
  ASSERT_EQ(Standard->Layers[1].instData->SplitIGENs.size(), 62u);
  // The second instrument has one real split, at index 1 after its global entry.
  ASSERT_EQ(Standard->Layers[2].instData->SplitIGENs.size(), 2u);
  const RInstGenList& Snap = Standard->Layers[1].instData->SplitIGENs[1];
  EXPECT_EQ(Snap.igens[TGenerator::KeyRange].genAmount.ranges.byLo, 27);
  EXPECT_EQ(Snap.igens[TGenerator::KeyRange].genAmount.ranges.byHi, 27);
  ASSERT_NE(Snap.iSampleData, nullptr);
  EXPECT_EQ(Snap.iSampleData->SName, "Filter Snap");
  EXPECT_EQ(Snap.RootKey, 44);
  EXPECT_EQ(Snap.LoopType, 0);
  const RInstGenList& Carillon = Standard->Layers[2].instData->SplitIGENs[1];
  ASSERT_NE(Carillon.iSampleData, nullptr);
  EXPECT_EQ(Carillon.iSampleData->SName, "Carillon C6");
  EXPECT_EQ(Carillon.RootKey, 45);
  EXPECT_EQ(Carillon.StartLoop, 3438);
  EXPECT_EQ(Carillon.EndLoop, 4116);
}

// Loading reads no sample data; selecting a preset with preloading reads exactly the
// samples its zones play, and nothing else.
TEST_F(RealBank, SampleDataLoadsOnDemand) {
  TSf2Riff Bank(TimGM6mbPath);
  ASSERT_TRUE(Bank.AllSamples);
  // Asserted, since a sample already loaded here would make the check after the preset is selected
  // meaningless.
  for (const auto& S : *Bank.AllSamples) ASSERT_EQ(S->Wave(), nullptr) << S->SName;

  RPresetData* PD = nullptr;
  // The true argument asks for the sample data to be read along with the selection, and the preset
  // comes back through PD.
  ASSERT_TRUE(Bank.GetRPresetData(0, 40, true, PD, false));
  ASSERT_NE(PD, nullptr);
  EXPECT_EQ(PD->PresetName, "Violin");

  // The violin has nine splits after its global entry but only eight samples, so two splits share
  // one.
  const std::set<uint16_t> ViolinSamples{247, 248, 249, 250, 251, 252, 253, 254};
  // Walks the whole bank and not just the violin's samples, so an unwanted read fails as surely as
  // a missing one.
  for (const auto& S : *Bank.AllSamples) {
    if (ViolinSamples.count(S->Indx) != 0) {
      EXPECT_NE(S->Wave(), nullptr) << S->SName;
    } else {
      EXPECT_EQ(S->Wave(), nullptr) << S->SName;
    }
  }
  const RSampleData& Bb2 = *(*Bank.AllSamples)[254];
  ASSERT_NE(Bb2.Wave(), nullptr);
  // Exact values catch data read from a wrong offset or with its bytes swapped: 98 is 0x0062,
  // which swapped would read as 25088.
  const int16_t FirstFrames[] = {98, 192, 375, 464};
  for (int I = 0; I < 4; ++I) EXPECT_EQ(Bb2.Wave()[I], FirstFrames[I]) << "frame " << I;
  EXPECT_TRUE(Messages.Texts().empty());
}

// Every sample of the bank loads and equals the file's bytes, every loop lies inside its
// sample and every lookup and collector runs clean.
TEST_F(RealBank, WholeBankPassesTheExercise) {
  // The expected bytes come from a separate plain read of the file, so the loader is not compared
  // with its own output.
  const TBankExerciseResult Result = ExerciseBankFile(TimGM6mbPath, ReadWholeFile(TimGM6mbPath));
  EXPECT_EQ(Result.Fault, "");
  EXPECT_TRUE(Messages.Texts().empty());
  // The full counts keep a run that covered only part of the bank from passing.
  EXPECT_EQ(Result.Presets, 136u);
  EXPECT_EQ(Result.SamplesLoaded, 520u);
}

}  // namespace

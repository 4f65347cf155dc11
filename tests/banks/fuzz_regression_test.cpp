// Replays every input the bank fuzzer ever stopped on (tests/data/fuzz/banks) through the
// fuzz target's own routine, and the fuzzer's seed banks with the stronger promises a
// valid bank owes: it loads, and every sample's data comes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "banks/bank_model.h"
#include "tests/support/bank_exercise.h"
#include "tests/support/quiet_bank_test.h"
#include "tests/support/sf2_writer.h"

namespace {

class BankFuzzRegression : public TQuietBankTest {};

TEST_F(BankFuzzRegression, SavedFuzzInputsLoadWithoutFault) {
  const std::vector<std::string> Inputs = SavedFuzzInputs("banks");
  ASSERT_FALSE(Inputs.empty()) << "no saved inputs in tests/data/fuzz/banks";
  for (const auto& Input : Inputs) {
    SCOPED_TRACE(Input);
    const std::vector<uint8_t> Bytes = ReadWholeFile(Input);
    ASSERT_FALSE(Bytes.empty());
    const TBankExerciseResult Result = ExerciseBankBytes(Bytes.data(), Bytes.size(), Temp.File("input.sf2"));
    EXPECT_EQ(Result.Fault, "");
  }
}

TEST_F(BankFuzzRegression, SeedBanksLoadCompletely) {
  for (const auto& [Name, Bytes] : BankFuzzSeeds()) {
    SCOPED_TRACE(Name);
    const TBankExerciseResult Result = ExerciseBankBytes(Bytes.data(), Bytes.size(), Temp.File("input.sf2"));
    EXPECT_EQ(Result.Fault, "");
    EXPECT_TRUE(Result.Loaded);
    EXPECT_FALSE(Result.LoadError);
    EXPECT_EQ(Result.FileType, 1);
    EXPECT_GT(Result.Presets, 0u);
    EXPECT_GT(Result.Samples, 0u);
    EXPECT_EQ(Result.SamplesLoaded, Result.Samples);
  }
}

// The routine must notice when loaded data is not what the file holds: the same bank
// exercised against different expected bytes reports the first differing frame.
TEST_F(BankFuzzRegression, ExerciseReportsDataThatDiffersFromTheFile) {
  const std::vector<uint8_t> Bytes = BankFuzzSeeds().front().second;
  const std::string Path = Temp.File("seed.sf2");
  WriteBytes(Path, Bytes);
  std::vector<uint8_t> Other = Bytes;
  // The first sample's frames start right after "smpl" and its size.
  const auto Smpl = std::search(Other.begin(), Other.end(), std::begin("smpl"), std::end("smpl") - 1);
  ASSERT_NE(Smpl, Other.end());
  Smpl[8] ^= 0x40;
  const TBankExerciseResult Result = ExerciseBankFile(Path, Other);
  EXPECT_EQ(Result.Fault, "sample 0: frame 0 differs from the file");
}

// Instrument headers whose bag indexes run backwards hand the same bags out again; the
// instruments together must still get no more zones than the file has bags (otherwise a
// few hundred KB of file ask for gigabytes).
TEST_F(BankFuzzRegression, BackwardBagIndexesDoNotMultiplyZones) {
  constexpr uint16_t Bags = 20;
  TSf2Writer W;
  const uint16_t S = W.AddSample({.Name = "tone", .Frames = std::vector<int16_t>(32, 100)});
  TSf2Instrument Many{"many", {}};
  for (int Z = 0; Z < Bags; ++Z) Many.Zones.push_back({{{TGenerator::SampleID, S}}, {}});
  W.AddInstrument(Many);
  for (int I = 1; I < 6; ++I) W.AddInstrument({"empty", {}});
  W.AddPreset({"Tone", 0, 0, {{{{TGenerator::Instrument, 0}}, {}}}});
  std::vector<uint8_t> Hydra = W.HydraChunks();
  // Instrument k starts at bag 0 when k is even and at the last bag when k is odd, so
  // every even one claims all the bags.
  const char Id[] = {'i', 'n', 's', 't'};
  const auto Inst = std::search(Hydra.begin(), Hydra.end(), Id, Id + 4);
  ASSERT_NE(Inst, Hydra.end());
  for (int K = 0; K < 6; ++K) {
    const uint16_t Bag = K % 2 == 0 ? 0 : Bags;
    Inst[8 + 22 * K + 20] = static_cast<uint8_t>(Bag);
    Inst[8 + 22 * K + 21] = static_cast<uint8_t>(Bag >> 8);
  }
  const std::string Path = Temp.File("backward-bags.sf2");
  WriteBytes(Path, RiffChunk("RIFF", Concat({{'s', 'f', 'b', 'k'}, RiffList("INFO", W.InfoChunks()),
                                              RiffList("sdta", RiffChunk("smpl", W.SampleData())),
                                              RiffList("pdta", Hydra)})));
  TSf2Riff Bank(Path);
  ASSERT_TRUE(Bank.AllInsts);
  ASSERT_EQ(Bank.AllInsts->size(), 6u);
  size_t Splits = 0;
  for (const auto& I : *Bank.AllInsts) {
    for (const RInstGenList& Split : I->SplitIGENs) Splits += Split.iSampleData != nullptr;
  }
  // The first instrument still gets all its zones; the repeats get none.
  EXPECT_EQ((*Bank.AllInsts)[0]->SplitIGENs.size(), Bags + 1u);
  EXPECT_EQ(Splits, Bags);
}

// Bag indexes whose modulator indexes run backwards hand the same modulator records to
// zone after zone; together the zones still compile each record at most once.
TEST_F(BankFuzzRegression, BackwardModulatorIndexesDoNotMultiplyModulators) {
  constexpr uint16_t Records = 10;
  TSf2Writer W;
  const uint16_t S = W.AddSample({.Name = "tone", .Frames = std::vector<int16_t>(32, 100)});
  TSf2Instrument Inst{"tone", {}};
  Inst.Zones.push_back({{{TGenerator::SampleID, S}}, {}});
  for (uint16_t M = 0; M < Records; ++M) Inst.Zones[0].Mods.push_back({0x0081, M, 10});  // distinct destinations
  for (int Z = 1; Z < 6; ++Z) Inst.Zones.push_back({{{TGenerator::SampleID, S}}, {}});
  W.AddInstrument(Inst);
  W.AddPreset({"Tone", 0, 0, {{{{TGenerator::Instrument, 0}}, {}}}});
  std::vector<uint8_t> Hydra = W.HydraChunks();
  // Bag k starts its modulators at 0 when k is even and at the end when k is odd, so
  // every even zone claims all the records.
  const char Id[] = {'i', 'b', 'a', 'g'};
  const auto Ibag = std::search(Hydra.begin(), Hydra.end(), Id, Id + 4);
  ASSERT_NE(Ibag, Hydra.end());
  for (int K = 0; K < 6; ++K) Ibag[8 + 4 * K + 2] = K % 2 == 0 ? 0 : Records;
  const std::string Path = Temp.File("backward-modulators.sf2");
  WriteBytes(Path, RiffChunk("RIFF", Concat({{'s', 'f', 'b', 'k'}, RiffList("INFO", W.InfoChunks()),
                                              RiffList("sdta", RiffChunk("smpl", W.SampleData())),
                                              RiffList("pdta", Hydra)})));
  TSf2Riff Bank(Path);
  ASSERT_TRUE(Bank.AllInsts);
  ASSERT_EQ(Bank.AllInsts->size(), 1u);
  const auto& Splits = (*Bank.AllInsts)[0]->SplitIGENs;
  ASSERT_EQ(Splits.size(), 7u);
  size_t Compiled = 0;
  for (const RInstGenList& Split : Splits) Compiled += Split.CCModulatorArray.size();
  EXPECT_EQ(Splits[1].CCModulatorArray.size(), Records);
  // Each record of the table (the terminal one included) at most once: without the bound
  // the three even zones would compile 30.
  EXPECT_LE(Compiled, Records + 1u);
}

// Many identical layers still merge into one (absorbed layers are marked and removed in
// one pass, no longer erased one by one), and the layers that remain keep their order.
TEST_F(BankFuzzRegression, DuplicateLayersMergeInOnePass) {
  TSf2Writer W;
  const uint16_t S = W.AddSample({.Name = "tone", .Frames = std::vector<int16_t>(32, 100)});
  W.AddInstrument({"tone", {{{{TGenerator::SampleID, S}}, {}}}});
  TSf2Preset Many{"Many", 0, 0, {}};
  for (int L = 0; L < 500; ++L)
    Many.Zones.push_back({{{TGenerator::CoarseTune, Sf2Amount(2)}, {TGenerator::Instrument, 0}}, {}});
  W.AddPreset(Many);
  // Layers 1 and 3 differ only in pan, layers 2 and 4 are equal; 1 and 2 differ in pan
  // and fineTune, so they stay apart.
  W.AddPreset(
      {"Interleaved",
       1,
       0,
       {{{{TGenerator::Pan, Sf2Amount(300)}, {TGenerator::CoarseTune, Sf2Amount(2)}, {TGenerator::Instrument, 0}}, {}},
        {{{TGenerator::FineTune, Sf2Amount(5)}, {TGenerator::CoarseTune, Sf2Amount(2)}, {TGenerator::Instrument, 0}},
         {}},
        {{{TGenerator::Pan, Sf2Amount(-300)}, {TGenerator::CoarseTune, Sf2Amount(2)}, {TGenerator::Instrument, 0}}, {}},
        {{{TGenerator::FineTune, Sf2Amount(5)}, {TGenerator::CoarseTune, Sf2Amount(2)}, {TGenerator::Instrument, 0}},
         {}}}});
  const std::string Path = Temp.File("duplicates.sf2");
  W.WriteFile(Path);
  TSf2Riff Bank(Path);
  ASSERT_TRUE(Bank.AllPresets);
  ASSERT_EQ(Bank.AllPresets->size(), 2u);
  const RPresetData& First = *(*Bank.AllPresets)[0];
  ASSERT_EQ(First.Layers.size(), 2u);
  EXPECT_EQ(First.Layers[1].Dup, 500);
  const RPresetData& Second = *(*Bank.AllPresets)[1];
  ASSERT_EQ(Second.Layers.size(), 3u);
  EXPECT_EQ(Second.Layers[1].Dup, 2);
  EXPECT_FALSE(Second.Layers[1].pgens[TGenerator::Pan].defined);  // merged across pan: centred
  EXPECT_FALSE(Second.Layers[1].pgens[TGenerator::FineTune].defined);
  EXPECT_EQ(Second.Layers[2].Dup, 2);
  EXPECT_TRUE(Second.Layers[2].pgens[TGenerator::FineTune].defined);
  EXPECT_EQ(int{Second.Layers[2].pgens[TGenerator::FineTune].genAmount.shAmount}, 5);
}

}  // namespace

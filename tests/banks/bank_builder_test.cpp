// Turning hydra tables into the bank model: samples and stereo links, instrument zones
// with the global zone, quantisation and loop rules, preset layers and their merge,
// modulator compilation, preset lookup and on-demand sample data.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "banks/bank_model.h"
#include "platform/message_sink.h"
#include "tests/support/sf2_writer.h"

namespace {

TSf2Sample Ramp(const std::string& Name, int Frames, uint32_t LoopStart, uint32_t LoopEnd) {
  TSf2Sample S;
  S.Name = Name;
  for (int I = 0; I < Frames; ++I) S.Frames.push_back(static_cast<int16_t>(I * 7 - 1000));
  S.LoopStart = LoopStart;
  S.LoopEnd = LoopEnd;
  return S;
}

// Generators and modulators keep the order given here, and that order matters: tests of repeated
// generators and replaced modulators rely on which record comes last.
TSf2Zone Zone(std::vector<TSf2Gen> Gens, std::vector<TSf2Mod> Mods = {}) { return TSf2Zone{std::move(Gens), std::move(Mods)}; }

// A preset (0:0) that plays instrument 0.
void AddPlainPreset(TSf2Writer& W, uint16_t Bank = 0, uint16_t Program = 0, uint16_t Instrument = 0) {
  // The instrument number goes in unchecked, so a test can name an instrument the bank lacks, as
  // PresetNamingAMissingInstrumentFailsTheLoad does with 5.
  W.AddPreset({"P" + std::to_string(Bank) + ":" + std::to_string(Program),
               Program,
               Bank,
               {Zone({{TGenerator::Instrument, Instrument}})}});
}

// Each test describes a bank with TSf2Writer, has it written to a real file and opened again as a
// TSf2Riff, then looks at the model that results. Going through a file is needed because sample
// data is read from it later, not during the load.
class BankBuilder : public ::testing::Test {
protected:
  std::unique_ptr<TSf2Riff> Load(const TSf2Writer& W) {
    // The counter gives each bank of a test its own file. A bank goes back to its file when sample
    // data is wanted, so a second bank under the same name would change what the first one reads.
    const std::string Path = Dir.File("b" + std::to_string(++Count) + ".sf2");
    W.WriteFile(Path);
    auto Bank = std::make_unique<TSf2Riff>(Path);
    EXPECT_EQ(Bank->FileType, BankFileSf2);
    return Bank;
  }
  // A bank with one 1000-frame sample looped 100..900 and one instrument of the given zones.
  std::unique_ptr<TSf2Riff> LoadInstrument(std::vector<TSf2Zone> Zones) {
    // The sample, the instrument and the preset each get number 0, so zones passed in refer to the
    // sample as SampleID 0. Any other sample number points at nothing, which
    // GeneratorCountsDropsAndRepeats uses.
    TSf2Writer W;
    W.AddSample(Ramp("S", 1000, 100, 900));
    W.AddInstrument({"I", std::move(Zones)});
    AddPlainPreset(W);
    return Load(W);
  }
  // The reference points into the bank, so the bank has to stay in a variable for as long as the
  // result is used. The index is not checked.
  static const RInstData& Inst(const TSf2Riff& Bank, size_t I = 0) { return *(*Bank.AllInsts)[I]; }
  static const RPresetData& Preset(const TSf2Riff& Bank, size_t I = 0) { return *(*Bank.AllPresets)[I]; }

  TTempDir Dir;
  int Count = 0;
};

// Entry 0 of SplitIGENs is kept for the global zone and the playable splits start at 1. Two zones
// therefore give two entries when the first is global, but three when both name a sample, with
// entry 0 left empty.
TEST_F(BankBuilder, GlobalZoneIsTheFirstZoneWithoutSample) {
  auto WithGlobal =
      LoadInstrument({Zone({{TGenerator::AttackVolEnv, Sf2Amount(-1200)}}), Zone({{TGenerator::SampleID, 0}})});
  ASSERT_EQ(Inst(*WithGlobal).SplitIGENs.size(), 2u);
  EXPECT_TRUE(Inst(*WithGlobal).SplitIGENs[0].igens[TGenerator::AttackVolEnv].defined);
  EXPECT_EQ(int{Inst(*WithGlobal).SplitIGENs[1].igens[TGenerator::AttackVolEnv].genAmount.shAmount}, -1200);  // copied

  auto WithoutGlobal = LoadInstrument({Zone({{TGenerator::SampleID, 0}}), Zone({{TGenerator::SampleID, 0}})});
  ASSERT_EQ(Inst(*WithoutGlobal).SplitIGENs.size(), 3u);
  EXPECT_EQ(Inst(*WithoutGlobal).SplitIGENs[0].numIGENS, 0);
  EXPECT_EQ(Inst(*WithoutGlobal).SplitIGENs[0].iSampleData, nullptr);
  EXPECT_NE(Inst(*WithoutGlobal).SplitIGENs[2].iSampleData, nullptr);
}

// Instrument amounts are moved to nearby steps as well as limited: an attack of 100 becomes 99 and
// 1 becomes 2, while 0, 1200 and -12000 stay put. Outside the range the limit wins, so 9000 gives
// 8000 and -13000 gives -12000.
TEST_F(BankBuilder, InstrumentTimesAndFrequenciesAreQuantised) {
  struct TCase {
    uint16_t Gen;
    int In;
    int Out;
  };
  const TCase Cases[] = {
      {TGenerator::AttackVolEnv, 100, 99},         {TGenerator::AttackVolEnv, 1, 2},
      {TGenerator::AttackVolEnv, -12000, -12000},  {TGenerator::AttackVolEnv, 0, 0},
      {TGenerator::AttackVolEnv, 1200, 1200},      {TGenerator::AttackVolEnv, 9000, 8000},
      {TGenerator::AttackVolEnv, -13000, -12000},  {TGenerator::InitialFilterFc, 13500, 13500},
      {TGenerator::InitialFilterFc, 20000, 13508}, {TGenerator::FreqModLFO, -16500, -16000},
      {TGenerator::ReleaseVolEnv, 2804, 2804},
  };
  for (const TCase& C : Cases) {
    auto Bank = LoadInstrument({Zone({{C.Gen, Sf2Amount(C.In)}, {TGenerator::SampleID, 0}})});
    // The single zone names a sample, so it lands in entry 1 behind the empty global entry.
    const RInstGenList& Split = Inst(*Bank).SplitIGENs[1];
    EXPECT_EQ(int{Split.igens[C.Gen].genAmount.shAmount}, C.Out) << "generator " << C.Gen << " amount " << C.In;
  }
  // Preset-level values are kept as written.
  TSf2Writer W;
  // The same attack amount of 100 that becomes 99 in an instrument must stay 100 here.
  W.AddSample(Ramp("S", 1000, 100, 900));
  W.AddInstrument({"I", {Zone({{TGenerator::SampleID, 0}})}});
  W.AddPreset(
      {"P",
       0,
       0,
       {Zone({{TGenerator::AttackVolEnv, 100}, {TGenerator::InitialAttenuation, 2000}, {TGenerator::Instrument, 0}})}});
  auto Bank = Load(W);
  EXPECT_EQ(int{Preset(*Bank).Layers[1].pgens[TGenerator::AttackVolEnv].genAmount.shAmount}, 100);
  // ...but the preset attenuation is clamped to 1440 cB before it becomes a gain.
  EXPECT_FLOAT_EQ(Preset(*Bank).Layers[1].InitAttenuationF, static_cast<float>(std::pow(10.0, -0.4 * 1440 / 200)));
}

// numIGENS counts the generators that survive loading, the SampleID among them. A zone whose
// SampleID is dropped still keeps its entry, so the numbers of the splits after it would not
// shift.
TEST_F(BankBuilder, GeneratorCountsDropsAndRepeats) {
  auto Bank = LoadInstrument({
      Zone({{TGenerator::VelRange, Sf2Range(0, 127)}, {TGenerator::SampleID, 0}}),  // full velocity range: dropped
      Zone({{TGenerator::KeyRange, Sf2Range(0, 127)}, {TGenerator::SampleID, 0}}),  // full key range: kept
      Zone({{TGenerator::Pan, 100},
            {TGenerator::Pan, 200},
            {TGenerator::SampleID, 0}}),  // repeat: last wins, counted once
      Zone({{TGenerator::StartloopAddrsOffset, 0},
            {TGenerator::EndloopAddrsOffset, 0},
            {TGenerator::StartloopAddrsCoarseOffset, 0},
            {TGenerator::EndloopAddrsCoarseOffset, 0},
            {TGenerator::SampleID, 0}}),  // zero loop offsets: dropped
      Zone({{70, 5},
            {TGenerator::VelRange, Sf2Range(10, 200)},
            {TGenerator::SampleID, 0}}),  // unknown operator dropped, high velocity cut
      Zone({{TGenerator::SampleID, 7}}),  // sample number beyond the list: dropped
  });
  const auto& Splits = Inst(*Bank).SplitIGENs;
  // Six zones plus the empty entry 0, because the first zone has a sample and so is not global.
  ASSERT_EQ(Splits.size(), 7u);
  EXPECT_EQ(Splits[1].numIGENS, 1);
  // The full key range counts beside SampleID, giving 2, while the equally full velocity range in
  // split 1 left a count of 1.
  EXPECT_EQ(Splits[2].numIGENS, 2);
  EXPECT_EQ(Splits[3].numIGENS, 2);
  EXPECT_EQ(int{Splits[3].igens[TGenerator::Pan].genAmount.shAmount}, 200);
  EXPECT_EQ(Splits[4].numIGENS, 1);
  EXPECT_EQ(Splits[5].numIGENS, 2);
  EXPECT_EQ(Splits[5].igens[TGenerator::VelRange].genAmount.ranges.byLo, 10);
  EXPECT_EQ(Splits[5].igens[TGenerator::VelRange].genAmount.ranges.byHi, 127);
  EXPECT_EQ(Splits[6].numIGENS, 0);
  EXPECT_EQ(Splits[6].iSampleData, nullptr);
  // Undefined ranges become 0..127 on every split.
  EXPECT_TRUE(Splits[1].igens[TGenerator::VelRange].defined);
  // Split 1 reports this range as defined although its count is just 1, so numIGENS must not be
  // taken for the number of defined entries.
  EXPECT_EQ(Splits[1].igens[TGenerator::VelRange].genAmount.ranges.byHi, 127);

  // Preset zones count every record of a repeated generator but not unknown operators.
  TSf2Writer W;
  W.AddSample(Ramp("S", 1000, 100, 900));
  W.AddInstrument({"I", {Zone({{TGenerator::SampleID, 0}})}});
  W.AddPreset(
      {"P", 0, 0, {Zone({{TGenerator::Pan, 100}, {TGenerator::Pan, 300}, {99, 1}, {TGenerator::Instrument, 0}})}});
  auto P = Load(W);
  // Both Pan records and the Instrument record are counted, and operator 99 is not: 3. The same
  // repeat in an instrument zone counts once, yet the last value wins at both levels.
  EXPECT_EQ(Preset(*P).Layers[1].numPGens, 3);
  EXPECT_EQ(int{Preset(*P).Layers[1].pgens[TGenerator::Pan].genAmount.shAmount}, 300);
}

// The global zone passes on some generators and holds back others: its attenuation reaches the
// splits, its root key does not.
TEST_F(BankBuilder, OffsetsRootKeyAndAttenuation) {
  auto Bank = LoadInstrument({
      Zone({{TGenerator::OverridingRootKey, 80},
            {TGenerator::InitialAttenuation, 100}}),  // global: root key and offsets here do not reach splits
      Zone({{TGenerator::StartAddrsOffset, 10},
            {TGenerator::StartAddrsCoarseOffset, 0},
            {TGenerator::EndAddrsOffset, Sf2Amount(-20)},
            {TGenerator::EndAddrsCoarseOffset, Sf2Amount(-1)},
            {TGenerator::SampleID, 0}}),
      Zone({{TGenerator::StartAddrsOffset, 900},
            {TGenerator::OverridingRootKey, 200},
            {TGenerator::SampleID, 0}}),  // start too close to the end; root key above 127
  });
  const auto& Splits = Inst(*Bank).SplitIGENs;
  EXPECT_EQ(Splits[1].StartOffs, 10);
  // One coarse step is 32768 frames, so a fine part of -20 and a coarse part of -1 add up to
  // -32788.
  EXPECT_EQ(Splits[1].EndOffs, -20 - 32768);
  // Ramp sets no key, so 60 is the default of TSf2Sample.
  EXPECT_EQ(Splits[1].RootKey, 60);  // the sample's own key: the global root key does not apply
  // The global zone's 100 cB arrives here: 0.4 * 100 / 200 is 0.2, a gain of about 0.63.
  EXPECT_FLOAT_EQ(Splits[1].InitAttenuation, static_cast<float>(std::pow(10.0, -0.2)));
  // A start of 900 would leave 100 of the 1000 frames; the offset is then discarded as a whole,
  // not shortened to one that fits.
  EXPECT_EQ(Splits[2].StartOffs, 0);
  EXPECT_EQ(Splits[2].RootKey, 127);
}

// Preset amounts are added to instrument amounts, so their limits are as wide as the instrument
// range and may be negative. Pan moves within -500..500, a width of 1000, so -32768 becomes -500
// in the instrument and -1000 in the preset. Attenuation spans 0..1440, so -1000 becomes 0 in the
// instrument but stays -1000 in the preset.
TEST_F(BankBuilder, HostileAmountsAreClampedToTheirRangesAtBothLevels) {
  // Instrument level: the generator's own range (attenuation 0..1440 cB: a bank may not
  // turn it into a gain). Preset level: offsets no wider than the range they move in.
  struct TCase {
    uint16_t Gen;
    int Raw;
    int Instrument;
    int Preset;
  } const Cases[] = {
      {TGenerator::InitialAttenuation, -32768, 0, -1440},
      {TGenerator::InitialAttenuation, -1000, 0, -1000},
      {TGenerator::InitialAttenuation, 32767, 1440, 1440},
      {TGenerator::InitialAttenuation, 200, 200, 200},  // in range: untouched
      {TGenerator::Pan, -32768, -500, -1000},
      {TGenerator::InitialFilterQ, 32767, 960, 960},
      {TGenerator::ModLfoToPitch, -30000, -1200, -2400},
      {TGenerator::SustainModEnv, -5, 0, -5},
      {TGenerator::SustainVolEnv, 20000, 1440, 1440},
      {TGenerator::CoarseTune, 1000, 120, 240},
      {TGenerator::FineTune, -300, -99, -198},
      {TGenerator::ScaleTuning, -100, 0, -100},
      {TGenerator::ExclusiveClass, 300, 127, 127},
      {TGenerator::ChorusEffectsSend, 5000, 1000, 1000},
      {TGenerator::StartAddrsOffset, -32768, -32768, -32768},  // address offsets span the whole 16 bits
  };
  // The same raw amount is written at both levels of one bank, so each row checks the two limits
  // side by side.
  for (const TCase& C : Cases) {
    TSf2Writer W;
    W.AddSample(Ramp("S", 1000, 100, 900));
    W.AddInstrument({"I", {Zone({{C.Gen, Sf2Amount(C.Raw)}, {TGenerator::SampleID, 0}})}});
    W.AddPreset({"P", 0, 0, {Zone({{C.Gen, Sf2Amount(C.Raw)}, {TGenerator::Instrument, 0}})}});
    auto Bank = Load(W);
    const auto& Split = Inst(*Bank).SplitIGENs[1];
    ASSERT_TRUE(Split.igens[C.Gen].defined) << C.Gen;
    EXPECT_EQ(int{Split.igens[C.Gen].genAmount.shAmount}, C.Instrument) << "generator " << C.Gen << " = " << C.Raw;
    const auto& Layer = Preset(*Bank).Layers[1];
    ASSERT_TRUE(Layer.pgens[C.Gen].defined) << C.Gen;
    EXPECT_EQ(int{Layer.pgens[C.Gen].genAmount.shAmount}, C.Preset) << "generator " << C.Gen << " = " << C.Raw;
    // A negative attenuation would amplify: -1000 cB would work out as 10 to the power of 2, a
    // gain of 100. Clamping at 0 keeps the split's gain at 1 or below.
    if (C.Gen == TGenerator::InitialAttenuation) {
      EXPECT_LE(Split.InitAttenuation, 1.0f) << C.Raw;
    }
  }
}

// Offsets are added to the sample's loop of 100..900, and the result is then repaired to fit the
// 1000 frames or given up.
TEST_F(BankBuilder, LoopRules) {
  struct TCase {
    const char* Name;
    std::vector<TSf2Zone> Zones;
    uint8_t LoopType;
    int32_t StartLoop, EndLoop;
  };
  // An end past the sample moves the whole loop back: 100..1010 is 10 too long and becomes
  // 90..1000, still 910 frames. If that pushes the start below 0, the start becomes 0, as with
  // 0..1900. A start offset of 799 gives 899..900, a single frame, so the sample's own 100..900 is
  // used. When both ends come out at 0, looping is switched off.
  const std::vector<TCase> Cases = {
      {"no sampleModes", {Zone({{TGenerator::SampleID, 0}})}, 0, 0, 0},
      {"global loop mode reaches splits",
       {Zone({{TGenerator::SampleModes, 1}}), Zone({{TGenerator::SampleID, 0}})},
       1,
       100,
       900},
      {"global loop offset does not",
       {Zone({{TGenerator::SampleModes, 1}, {TGenerator::StartloopAddrsOffset, 50}}),
        Zone({{TGenerator::SampleID, 0}})},
       1,
       100,
       900},
      {"own offsets",
       {Zone({{TGenerator::SampleModes, 3},
              {TGenerator::StartloopAddrsOffset, 5},
              {TGenerator::StartloopAddrsCoarseOffset, 0},
              {TGenerator::EndloopAddrsOffset, Sf2Amount(-10)},
              {TGenerator::SampleID, 0}})},
       3,
       105,
       890},
      {"end beyond the sample by 10",
       {Zone({{TGenerator::SampleModes, 1}, {TGenerator::EndloopAddrsOffset, 110}, {TGenerator::SampleID, 0}})},
       1,
       90,
       1000},
      {"start pulled below 0",
       {Zone({{TGenerator::SampleModes, 1},
              {TGenerator::StartloopAddrsOffset, Sf2Amount(-100)},
              {TGenerator::EndloopAddrsOffset, 1000},
              {TGenerator::SampleID, 0}})},
       1,
       0,
       1000},
      {"negative start becomes 0",
       {Zone({{TGenerator::SampleModes, 1},
              {TGenerator::StartloopAddrsOffset, Sf2Amount(-500)},
              {TGenerator::SampleID, 0}})},
       1,
       0,
       900},
      {"too short: the sample's loop",
       {Zone({{TGenerator::SampleModes, 1}, {TGenerator::StartloopAddrsOffset, 799}, {TGenerator::SampleID, 0}})},
       1,
       100,
       900},
      {"both zero: no loop",
       {Zone({{TGenerator::SampleModes, 1},
              {TGenerator::StartloopAddrsOffset, Sf2Amount(-100)},
              {TGenerator::EndloopAddrsOffset, Sf2Amount(-900)},
              {TGenerator::SampleID, 0}})},
       0,
       0,
       0},
  };
  for (const TCase& C : Cases) {
    auto Bank = LoadInstrument(C.Zones);
    // Cases with a global zone have it first, so the last entry is the playing split in each case.
    const RInstGenList& Split = Inst(*Bank).SplitIGENs.back();
    EXPECT_EQ(Split.LoopType, C.LoopType) << C.Name;
    EXPECT_EQ(Split.StartLoop, C.StartLoop) << C.Name;
    EXPECT_EQ(Split.EndLoop, C.EndLoop) << C.Name;
  }
  // A header whose own loop is broken gives no loop at all.
  TSf2Writer W;
  // This loop is one frame long, too short to use, and with no offsets in the zone there is no
  // better one to take its place.
  W.AddSample(Ramp("S", 1000, 500, 501));
  // The header's loop ends at 5000 although the sample has 1000 frames. The zone's offset moves
  // the start to 100 + 4950 = 5050, behind the end, and falling back on the header's loop does not
  // help either.
  W.AddSample(Ramp("T", 1000, 100, 5000));
  W.AddInstrument(
      {"I",
       {Zone({{TGenerator::SampleModes, 1}, {TGenerator::SampleID, 0}}),
        Zone({{TGenerator::SampleModes, 1}, {TGenerator::StartloopAddrsOffset, 4950}, {TGenerator::SampleID, 1}})}});
  AddPlainPreset(W);
  auto Bank = Load(W);
  EXPECT_EQ(Inst(*Bank).SplitIGENs[1].LoopType, 0);
  EXPECT_EQ(Inst(*Bank).SplitIGENs[2].LoopType, 0);
}

// Types 4 and 2 mark left and right samples in the SoundFont format, and 1 marks mono. A pair is
// kept when both halves name each other and have equal loops; otherwise the link is cleared and
// the sample becomes mono, so it can still play alone.
TEST_F(BankBuilder, StereoLinksNeedMatchingLoops) {
  TSf2Writer W;
  TSf2Sample L = Ramp("L", 500, 10, 400), R = Ramp("R", 500, 10, 400);
  L.Type = 4;
  L.Link = 1;
  R.Type = 2;
  R.Link = 0;
  W.AddSample(L);
  W.AddSample(R);
  // L is copied after its type is set, so L2 is a left sample too. Its loop starts at 10 and that
  // of R2 at 20, which is enough to break the pair although the links match.
  TSf2Sample L2 = L, R2 = Ramp("R2", 500, 20, 400);
  L2.Link = 3;
  R2.Type = 2;
  R2.Link = 2;
  W.AddSample(L2);
  W.AddSample(R2);
  TSf2Sample Lonely = L;
  Lonely.Link = 40;  // no such sample
  W.AddSample(Lonely);
  W.AddInstrument({"I", {Zone({{TGenerator::SampleID, 0}})}});
  AddPlainPreset(W);
  auto Bank = Load(W);
  const auto& S = *Bank->AllSamples;
  EXPECT_EQ(S[0]->SampleLink, S[1].get());
  EXPECT_EQ(S[1]->SampleLink, S[0].get());
  EXPECT_EQ(S[0]->SampleType, 4);
  // Samples 2 and 3 differ in their loops, and sample 4 links to number 40, which does not exist.
  for (size_t I : {2u, 3u, 4u}) {
    EXPECT_EQ(S[I]->SampleLink, nullptr) << I;
    EXPECT_EQ(S[I]->SampleType, 1) << I;
  }
}

TEST_F(BankBuilder, RomSamplesAndDataOutsideTheSampleChunkNeverLoad) {
  TSf2Writer W;
  W.AddSample(Ramp("Good", 300, 0, 0));
  TSf2Sample Rom = Ramp("Rom", 10, 0, 0);
  // The high bit marks a sample held in ROM, whose frames are not in the file.
  Rom.Type = 0x8001;
  W.AddSample(Rom);
  W.AddInstrument({"I", {Zone({{TGenerator::SampleID, 0}})}});
  AddPlainPreset(W);
  std::vector<uint8_t> Bytes = W.Build();
  // Point the good sample's end far past the sample chunk.
  const std::vector<uint8_t> Name = {'G', 'o', 'o', 'd'};
  // The first match must be the sample header, so the text "Good" may not occur earlier in the
  // file.
  auto At = std::search(Bytes.begin(), Bytes.end(), Name.begin(), Name.end());
  ASSERT_NE(At, Bytes.end());
  // A sample header starts with a 20-byte name and a 4-byte start, so its end field lies at bytes
  // 24 to 27, lowest byte first. Byte 27 is already 0, because the original end was small.
  At[24] = 0;
  At[25] = 0;
  At[26] = 0x10;  // dwEnd = 0x100000 frames
  WriteBytes(Dir.File("broken.sf2"), Bytes);
  TSf2Riff Bank(Dir.File("broken.sf2"));
  const auto& S = *Bank.AllSamples;
  EXPECT_EQ(S[1]->SName, "!ROM: Rom");
  EXPECT_TRUE(S[0]->DataOutOfRange);
  EXPECT_FALSE(Bank.GetRSampleDataWav(S[0].get()));
  EXPECT_FALSE(Bank.GetRSampleDataWav(S[1].get()));
  EXPECT_EQ(S[0]->Wave(), nullptr);
  // Notes on it will be silent: the load says so once (the ROM sample is no surprise).
  ASSERT_EQ(Bank.LoadWarnings.size(), 1u);
  // Searching backwards from position 0 can match just at the very start, so this tests how the
  // warning begins. The ROM sample is part of the total of 2 but not of the 1 that is out of
  // range.
  EXPECT_EQ(Bank.LoadWarnings[0].rfind("1 of 2 samples lie outside the sample data (", 0), 0u) << Bank.LoadWarnings[0];
  EXPECT_NE(Bank.LoadWarnings[0].find("the first \"Good\""), std::string::npos) << Bank.LoadWarnings[0];
}

// Opening a bank reads headers alone. Frames arrive when a preset is fetched with loading
// requested, or when a single sample is asked for.
TEST_F(BankBuilder, SampleDataLoadsOnDemand) {
  TSf2Writer W;
  W.AddSample(Ramp("A", 300, 0, 0));
  W.AddSample(Ramp("B", 400, 0, 0));
  W.AddSample(Ramp("C", 500, 0, 0));
  W.AddInstrument({"IA", {Zone({{TGenerator::SampleID, 0}}), Zone({{TGenerator::SampleID, 2}})}});
  W.AddInstrument({"IB", {Zone({{TGenerator::SampleID, 1}})}});
  AddPlainPreset(W, 0, 0, 0);
  AddPlainPreset(W, 0, 1, 1);
  auto Bank = Load(W);
  const auto& S = *Bank->AllSamples;
  for (const auto& Sample : S) EXPECT_EQ(Sample->Wave(), nullptr);

  RPresetData* PD = nullptr;
  // Preset 0:0 plays instrument IA, which uses samples 0 and 2. Sample 1 belongs to IB and has to
  // stay unloaded, which also leaves it fresh for the thread test below.
  ASSERT_TRUE(Bank->GetRPresetData(0, 0, true, PD, false));
  ASSERT_NE(S[0]->Wave(), nullptr);
  ASSERT_NE(S[2]->Wave(), nullptr);
  EXPECT_EQ(S[1]->Wave(), nullptr);
  for (uint32_t I = 0; I < S[2]->NumSamples; ++I) ASSERT_EQ(S[2]->Wave()[I], static_cast<int16_t>(I * 7 - 1000));

  // Many threads asking for the same sample at once all get the one completely read copy.
  std::vector<std::thread> Threads;
  // Sized before the threads start, so that each can write to its own element without a lock or a
  // reallocation. The thread number is captured by value because the loop goes on changing T.
  std::vector<const int16_t*> Seen(8);
  for (int T = 0; T < 8; ++T) {
    Threads.emplace_back([&, T] {
      RSampleData* Sample = Bank->GetRSampleData(1, true);
      Seen[T] = Sample->Wave();
    });
  }
  // Joining first makes the threads' writes to Seen visible here and ensures that none is still
  // loading.
  for (auto& T : Threads) T.join();
  for (const int16_t* P : Seen) EXPECT_EQ(P, S[1]->Wave());
  EXPECT_EQ(S[1]->Wave()[399], static_cast<int16_t>(399 * 7 - 1000));
  // Numbers 0 to 2 exist; one past the end and a negative number both give null, with or without
  // loading.
  EXPECT_EQ(Bank->GetRSampleData(3, true), nullptr);
  EXPECT_EQ(Bank->GetRSampleData(-1, false), nullptr);
}

TEST_F(BankBuilder, MissingBankFileWhenSampleDataIsNeeded) {
  TSf2Writer W;
  W.AddSample(Ramp("A", 300, 0, 0));
  W.AddInstrument({"I", {Zone({{TGenerator::SampleID, 0}})}});
  AddPlainPreset(W);
  auto Bank = Load(W);
  // The headers are in memory by now, so the missing file shows up when the frames are wanted.
  std::filesystem::remove(Bank->FileName);
  // Has to exist before the failing call, or the message would not be recorded.
  TRecordingMessageSink Recorder;
  EXPECT_FALSE(Bank->GetRSampleDataWav((*Bank->AllSamples)[0].get()));
  EXPECT_EQ(Recorder.Texts(), std::vector<std::string>{"Could not open the file \"" + Bank->FileName + "\" (No such file or directory). Any idea why?"});
}

TEST_F(BankBuilder, PresetLookupFallbacks) {
  TSf2Writer W;
  W.AddSample(Ramp("A", 300, 0, 0));
  W.AddInstrument({"I", {Zone({{TGenerator::SampleID, 0}})}});
  AddPlainPreset(W, 0, 40);
  AddPlainPreset(W, 128, 40);
  AddPlainPreset(W, 128, 0);
  AddPlainPreset(W, 5, 7);
  auto Bank = Load(W);
  struct TCase {
    uint16_t Bank, Program;
    bool Optional;
    bool Found;
    int Expected;  // index of the preset in PD, -1 for none
  };
  // Presets are numbered in the order added: 0:40, 128:40, 128:0, 5:7. With Optional set, 9:40
  // falls back to bank 0 and finds 0:40. Bank 130 falls back to bank 128, first with the same
  // program and then with program 0, so 130:41 gives 128:0. Bank 9 has no such last step, so 9:41
  // finds nothing.
  const TCase Cases[] = {
      {5, 7, false, true, 3},    {9, 40, false, false, -1}, {9, 40, true, true, 0}, {130, 40, true, true, 1},
      {130, 41, true, true, 2},  {128, 41, true, true, 2},  {9, 41, true, false, -1},
  };
  for (const TCase& C : Cases) {
    // A junk pointer, compared but not followed: a lookup that fails must overwrite it with null,
    // and starting from null would hide one that leaves it alone.
    RPresetData* PD = reinterpret_cast<RPresetData*>(1);
    EXPECT_EQ(Bank->GetRPresetData(C.Bank, C.Program, false, PD, C.Optional), C.Found) << C.Bank << ":" << C.Program;
    EXPECT_EQ(PD, C.Expected < 0 ? nullptr : &Preset(*Bank, static_cast<size_t>(C.Expected))) << C.Bank << ":" << C.Program;
  }
  // A bank of one preset hands it out for every request, while reporting the miss.
  TSf2Writer One;
  One.AddSample(Ramp("A", 300, 0, 0));
  One.AddInstrument({"I", {Zone({{TGenerator::SampleID, 0}})}});
  AddPlainPreset(One, 8, 16);
  auto Single = Load(One);
  RPresetData* PD = nullptr;
  // False comes back together with a usable preset, so a caller cannot conclude from a non-null PD
  // that the requested preset exists.
  EXPECT_FALSE(Single->GetRPresetData(0, 5, false, PD, true));
  EXPECT_EQ(PD, &Preset(*Single));
}

// Layers that match, or differ in a single tolerated generator such as pan or coarse tune, are
// folded into one whose Dup counts the originals. Entry 0 of Layers is the global zone's, so a
// size of 2 means one playable layer.
TEST_F(BankBuilder, DuplicateLayersMerge) {
  TSf2Writer W;
  W.AddSample(Ramp("A", 300, 0, 0));
  W.AddInstrument({"I", {Zone({{TGenerator::SampleID, 0}})}});
  const TSf2Mod Mod{0x0502, TGenerator::InitialAttenuation, 100};
  W.AddPreset({"Pan",
               0,
               0,
               {Zone({{TGenerator::Pan, 200}, {TGenerator::Instrument, 0}}),
                Zone({{TGenerator::Pan, Sf2Amount(-200)}, {TGenerator::Instrument, 0}})}});
  W.AddPreset({"Tune",
               0,
               1,
               {Zone({{TGenerator::CoarseTune, 3}, {TGenerator::Instrument, 0}}),
                Zone({{TGenerator::CoarseTune, 5}, {TGenerator::Instrument, 0}}),
                Zone({{TGenerator::CoarseTune, 9}, {TGenerator::Instrument, 0}})}});
  W.AddPreset({"Two",
               0,
               2,
               {Zone({{TGenerator::CoarseTune, 3}, {TGenerator::FineTune, 1}, {TGenerator::Instrument, 0}}),
                Zone({{TGenerator::CoarseTune, 5}, {TGenerator::FineTune, 2}, {TGenerator::Instrument, 0}})}});
  W.AddPreset({"Mods",
               0,
               3,
               {Zone({{TGenerator::Pan, 10}, {TGenerator::Instrument, 0}}, {Mod}),
                Zone({{TGenerator::Pan, 20}, {TGenerator::Instrument, 0}},
                     {TSf2Mod{0x0502, TGenerator::InitialAttenuation, 90}})}});
  // The third zone differs from the others by its key range alone, which is also a single
  // difference, but merging it would make it sound on keys above 60.
  W.AddPreset({"Same",
               0,
               4,
               {Zone({{TGenerator::Instrument, 0}}, {Mod}), Zone({{TGenerator::Instrument, 0}}, {Mod}),
                Zone({{TGenerator::Instrument, 0}, {TGenerator::KeyRange, Sf2Range(0, 60)}})}});
  auto Bank = Load(W);

  const RPresetData& Pan = Preset(*Bank, 0);
  ASSERT_EQ(Pan.Layers.size(), 2u);
  EXPECT_EQ(Pan.Layers[1].Dup, 2);
  // Pans of 200 and -200 cannot both be kept in one layer, so the merged layer has none.
  EXPECT_FALSE(Pan.Layers[1].pgens[TGenerator::Pan].defined);  // plays centred

  const RPresetData& Tune = Preset(*Bank, 1);
  ASSERT_EQ(Tune.Layers.size(), 2u);
  EXPECT_EQ(Tune.Layers[1].Dup, 3);
  // The first layer's value survives; 5 and 9 are dropped, not added or averaged.
  EXPECT_EQ(int{Tune.Layers[1].pgens[TGenerator::CoarseTune].genAmount.shAmount}, 3);

  EXPECT_EQ(Preset(*Bank, 2).Layers.size(), 3u);  // two differences
  EXPECT_EQ(Preset(*Bank, 3).Layers.size(), 3u);  // pan differs and so do the modulators
  const RPresetData& Same = Preset(*Bank, 4);
  ASSERT_EQ(Same.Layers.size(), 3u);  // identical pair merged; the key-split layer stays
  EXPECT_EQ(Same.Layers[1].Dup, 2);
  EXPECT_EQ(Same.Layers[2].Dup, 1);
}

TEST_F(BankBuilder, PresetNamingAMissingInstrumentFailsTheLoad) {
  TSf2Writer W;
  W.AddSample(Ramp("A", 300, 0, 0));
  W.AddInstrument({"I", {Zone({{TGenerator::SampleID, 0}})}});
  AddPlainPreset(W, 0, 0, 5);
  W.WriteFile(Dir.File("bad.sf2"));
  // The bank is opened directly because the exception comes from its constructor.
  EXPECT_THROW(TSf2Riff Bank(Dir.File("bad.sf2")), EBankLoadError);
}

// A compiled modulator holds amount, destination, source, curve, amount source and amount curve.
// The source is the low byte of the file's source word, so CC1, written 0x81, becomes 129. The
// curve is the high byte, so 0x0502 gives source 2 and curve 5.
TEST_F(BankBuilder, ModulatorCompilation) {
  auto Bank = LoadInstrument(
      {Zone({{TGenerator::SampleID, 0}},
            {
                {0x0502, TGenerator::InitialAttenuation, 960},  // velocity, concave negative unipolar -> attenuation
                {0x0081, TGenerator::VibLfoToPitch, 50},        // CC1 -> vibrato
                {0x0502, TGenerator::InitialAttenuation, 500},  // same sources and destination: replaces the first
                {0x0002, 0x8000, 10},                           // linked destination: ignored
                {0x0102, TGenerator::InitialFilterFc, 100, 0x0D02},  // velocity switch as amount source: dropped
                {0x1002, TGenerator::InitialFilterFc, 10, 0x0E02},   // curve type 4 gives code 0
            })});
  const auto& Mods = Inst(*Bank).SplitIGENs[1].CCModulatorArray;
  // Six records go in; one is replaced and one has a linked destination, which leaves four.
  ASSERT_EQ(Mods.size(), 4u);
  EXPECT_EQ(Mods[0], (TCCModulator{50, TGenerator::VibLfoToPitch, 129, 0, 0, 0}));
  // The later record takes over, and it stands at its own place in the order, after the vibrato
  // modulator, not where the replaced one was.
  EXPECT_EQ(Mods[1], (TCCModulator{500, TGenerator::InitialAttenuation, 2, 5, 0, 0}));
  // Dropping the amount source keeps the modulator itself: both amount source fields are 0 and the
  // full amount of 100 applies.
  EXPECT_EQ(Mods[2], (TCCModulator{100, TGenerator::InitialFilterFc, 2, 1, 0, 0}));
  // Shares source and destination with the entry before it, but the curves differ in the file, so
  // neither replaces the other. The amount source 0x0E02 is kept as 2 and 14.
  EXPECT_EQ(Mods[3], (TCCModulator{10, TGenerator::InitialFilterFc, 2, 0, 2, 14}));
  EXPECT_EQ(Inst(*Bank).SplitIGENs[1].numIMODS, 4);
}

// The collectors fill a list of pointers into the modulator arrays, so those arrays must not
// change while a list is in use.
TEST_F(BankBuilder, ModulatorCollectors) {
  RInstGenList Empty, Global;
  std::vector<const TCCModulator*> List;
  EXPECT_EQ(CollectNoteModulators(Empty, List, Global), 2);
  EXPECT_EQ(List, (std::vector<const TCCModulator*>{&DefaultModVelToAttenuation, &DefaultModVelToFilterFc}));
  // The list still holds two entries from the call before; ending with three shows that it is
  // refilled, not extended.
  EXPECT_EQ(CollectControllerModulators(Empty, List, Global), 3);
  EXPECT_EQ(List, (std::vector<const TCCModulator*>{&DefaultModWheelToVibrato, &DefaultModPressureToVibrato,
                                                    &DefaultModPitchWheelToFineTune}));

  RInstGenList Split;
  Split.CCModulatorArray = {
      {700, TGenerator::InitialAttenuation, 2, 5, 0, 0},  // replaces the velocity-to-attenuation default
      {30, TGenerator::Pan, 3, 0, 0, 0},                  // key number: a note modulator
      {99, TGenerator::VibLfoToPitch, 129, 0, 0, 0},      // CC1 to vibrato: replaces that default whatever its amount
      {5, TGenerator::InitialAttenuation, 135, 0, 0, 0},  // CC7 is reserved: never a source
      {5, TGenerator::InitialAttenuation, 144, 0, 0, 0},  // CC16 is not
  };
  Global.CCModulatorArray = {{-100, TGenerator::InitialFilterFc, 2, 1, 0, 0}};  // the global zone's velocity-to-cutoff
  // Velocity and key modulators are taken from the split and the global zone, and each replaces a
  // default with the same source and destination. Here both velocity defaults are displaced, so
  // none is left to add.
  EXPECT_EQ(CollectNoteModulators(Split, List, Global), 3);
  EXPECT_EQ(List, (std::vector<const TCCModulator*>{&Split.CCModulatorArray[0], &Split.CCModulatorArray[1],
                                                    &Global.CCModulatorArray[0]}));
  // This list takes note modulators of the split and the global zone too, while the velocity
  // defaults stay out of it. CC7 is 128 + 7 = 135 and is left out; CC16 is 144 and stays. Order is
  // split, global zone, then the remaining defaults.
  EXPECT_EQ(CollectControllerModulators(Split, List, Global), 7);
  EXPECT_EQ(List, (std::vector<const TCCModulator*>{&Split.CCModulatorArray[0], &Split.CCModulatorArray[1],
                                                    &Split.CCModulatorArray[2], &Split.CCModulatorArray[4],
                                                    &Global.CCModulatorArray[0], &DefaultModPressureToVibrato,
                                                    &DefaultModPitchWheelToFineTune}));

  RPresetLayersData Layer, GlobalLayer;
  Layer.CCModulatorArray = {{10, TGenerator::InitialAttenuation, 129, 0, 0, 0},
                            {10, TGenerator::Pan, 129, 0, 0, 0},
                            {10, TGenerator::ReverbEffectsSend, 129, 0, 0, 0}};
  GlobalLayer.CCModulatorArray = {{10, TGenerator::InitialFilterQ, 129, 0, 0, 0}};
  // Preset modulators get no defaults. The entry aimed at attenuation is left out, and the others
  // follow in order, the layer's before the global layer's.
  CollectPresetModulators(Layer, List, GlobalLayer);
  EXPECT_EQ(List, (std::vector<const TCCModulator*>{&Layer.CCModulatorArray[1], &Layer.CCModulatorArray[2],
                                                    &GlobalLayer.CCModulatorArray[0]}));
}

TEST(GeneratorLimits, ClampAndLayerLookup) {
  int32_t A = 20000;
  ClampToGeneratorLimits(TGenerator::InitialFilterFc, A);
  EXPECT_EQ(A, 13508);
  A = -2000;
  // The table's lower limit for attenuation is -960, unlike the 0 at which an instrument's amount
  // stops during loading.
  ClampToGeneratorLimits(TGenerator::InitialAttenuation, A);
  EXPECT_EQ(A, -960);
  EXPECT_EQ(GeneratorLimits[TGenerator::Velocity].Default, 127);
  EXPECT_EQ(GeneratorLimits[TGenerator::SampleModes].Max, 10);
  // Lies outside the keys 0..127, so it cannot be mistaken for a real root key.
  EXPECT_EQ(GeneratorLimits[TGenerator::OverridingRootKey].Default, -1);

  RPresetLayersData Layer;
  genAmountType Amount;
  // Generator 17 is pan. A layer that does not define it gives false, while generator 43, the key
  // range, is answered with an upper key of 127 even on an untouched layer.
  EXPECT_FALSE(GetLayerGenerator(Layer, 17, Amount));
  EXPECT_FALSE(GetLayerGenerator(Layer, 59, Amount));
  ASSERT_TRUE(GetLayerGenerator(Layer, 43, Amount));
  EXPECT_EQ(Amount.ranges.byHi, 127);
  Layer.pgens[TGenerator::Pan] = {true, {}};
  Layer.pgens[TGenerator::Pan].genAmount.shAmount = -30;
  ASSERT_TRUE(GetLayerGenerator(Layer, 17, Amount));
  EXPECT_EQ(Amount.shAmount, -30);
}

}  // namespace

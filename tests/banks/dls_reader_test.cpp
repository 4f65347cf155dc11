// The DLS reader: a DLS bank loads into the common bank model (waves as on-demand
// samples, instruments as presets with the bank rules, regions as zones, articulation as
// generators), the result codes of broken files, and the bounds on untrusted structure.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "banks/bank_model.h"
#include "banks/dls_reader.h"
#include "banks/hydra.h"
#include "platform/log.h"
#include "platform/message_sink.h"
#include "tests/support/dls_writer.h"
#include "tests/support/sf2_writer.h"

// Fixtures name only the fields that matter to a case; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

std::vector<int16_t> Ramp(int Frames, int Step = 97) {
  std::vector<int16_t> Wave;
  for (int I = 0; I < Frames; ++I) Wave.push_back(static_cast<int16_t>(I * Step - 3000));
  return Wave;
}

std::vector<uint8_t> U32(uint32_t V) {
  return {static_cast<uint8_t>(V), static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V >> 16),
          static_cast<uint8_t>(V >> 24)};
}

std::vector<uint8_t> Zeros(size_t N) { return std::vector<uint8_t>(N, 0); }

// Overwrites the size field of the first chunk with identifier Id, or with Id as its list
// type when List is set.
void PatchSize(std::vector<uint8_t>& Bytes, const char* Id, uint32_t Size, bool List = false) {
  for (size_t I = List ? 4 : 0; I + 8 <= Bytes.size(); ++I) {
    if (std::memcmp(Bytes.data() + I, Id, 4) == 0) {
      const std::vector<uint8_t> S = U32(Size);
      std::copy(S.begin(), S.end(), Bytes.begin() + static_cast<ptrdiff_t>(List ? I - 4 : I + 4));
      return;
    }
  }
  ADD_FAILURE() << "no chunk " << Id;
}

// File offset of the last chunk (or, with List, the last list) of identifier Id.
size_t LastOffset(const std::vector<uint8_t>& Bytes, const char* Id, bool List = false) {
  for (size_t I = Bytes.size() - 4; I-- > 0;)
    if (std::memcmp(Bytes.data() + I, Id, 4) == 0) return List ? I - 8 : I;
  ADD_FAILURE() << "no chunk " << Id;
  return 0;
}

std::vector<std::string> LogLines;
void KeepLogLine(std::string_view Line) { LogLines.emplace_back(Line); }

class DlsReader : public ::testing::Test {
protected:
  void SetUp() override {
    LogLines.clear();
    SetLogSinkForTesting(KeepLogLine, true);
  }
  void TearDown() override { SetLogSinkForTesting(nullptr, false); }

  std::string Write(const std::vector<uint8_t>& Bytes) {
    const std::string Path = Dir.File("bank" + std::to_string(++Count) + ".dls");
    WriteBytes(Path, Bytes);
    return Path;
  }
  // Loads through the bank class, as every caller does; no message may reach the user.
  std::unique_ptr<TSf2Riff> Load(const std::vector<uint8_t>& Bytes) {
    TRecordingMessageSink Recorder;
    auto Bank = std::make_unique<TSf2Riff>(Write(Bytes));
    EXPECT_EQ(Recorder.Texts(), std::vector<std::string>{});
    EXPECT_EQ(Bank->FileType, BankFileDls);
    EXPECT_EQ(Bank->SampleFPos, 0u);
    return Bank;
  }
  std::unique_ptr<TSf2Riff> Load(const TDlsWriter& W) { return Load(W.Build()); }
  int32_t ReadCode(const std::vector<uint8_t>& Bytes, std::vector<std::string>* Skipped = nullptr) {
    THydraTables Hydra;
    TDLSFile Reader(Hydra);
    const int32_t Code = Reader.ReadFile(Write(Bytes));
    if (Skipped != nullptr) *Skipped = Reader.Skipped;
    if (Code != DlsOk) {
      EXPECT_TRUE(Hydra.inst.empty() && Hydra.shdr.empty() && Hydra.phdr.empty());
    }
    return Code;
  }

  static const RInstData& Inst(const TSf2Riff& Bank, size_t I) { return *(*Bank.AllInsts)[I]; }
  static const RInstGenList& Split(const TSf2Riff& Bank, size_t I, size_t Z) { return Inst(Bank, I).SplitIGENs[Z]; }
  static const RSampleData& Sample(const TSf2Riff& Bank, size_t I) { return *(*Bank.AllSamples)[I]; }
  // The zone's generator, or nothing when the zone leaves it undefined.
  static std::optional<int> Gen(const RInstGenList& Zone, int G) {
    if (!Zone.igens[G].defined) return std::nullopt;
    return int{Zone.igens[G].genAmount.shAmount};
  }

  TTempDir Dir;
  int Count = 0;
};

TEST_F(DlsReader, LoadsABankWhoseWavesAreReadFromTheFileOnDemand) {
  TDlsWriter W;
  W.AddWave({.Name = "Sine", .Frames = Ramp(64), .SampleRate = 32000,
             .Sample = TDlsWaveSample{.UnityNote = 62, .Loop = TDlsLoop{8, 40}}});
  W.AddWave({.Name = "Kick", .Frames = Ramp(32, -211)});
  W.AddInstrument({.Name = "Piano", .Program = 0, .Regions = {{.Wave = 0}}});
  W.AddInstrument({.Name = "Drums", .Bank = DlsDrumBank, .Program = 0, .Regions = {{.KeyLo = 36, .KeyHi = 36, .Wave = 1}}});
  const std::vector<uint8_t> Bytes = W.Build();
  auto Bank = Load(Bytes);
  EXPECT_EQ(Bank->FileName, Dir.File("bank1.dls"));

  std::vector<TPresetNameLine> Lines;
  ASSERT_EQ(Bank->GetPresetNames(Lines, false), 2);
  EXPECT_EQ(Lines[0].Text, "000:000 = Piano");
  EXPECT_EQ(Lines[1].Text, "128:000 = Drums");

  ASSERT_EQ(Bank->AllSamples->size(), 2u);
  const RSampleData& Sine = Sample(*Bank, 0);
  EXPECT_EQ(Sine.SName, "Sine");
  EXPECT_EQ(Sine.NumSamples, 64u);
  EXPECT_EQ(Sine.SampleRate, 32000u);
  EXPECT_EQ(Sine.OriginalKey, 62);
  EXPECT_EQ(Sine.Startloop, 8u);  // relative to the wave's first frame
  EXPECT_EQ(Sine.Endloop, 48u);
  EXPECT_EQ(Sample(*Bank, 1).OriginalKey, 60);
  // The header's start is the byte offset of the wave's "data" chunk body.
  EXPECT_EQ(std::memcmp(Bytes.data() + Sine.FileOfs - 8, "data", 4), 0);
  EXPECT_EQ(Sine.Wave(), nullptr);
  for (size_t I = 0; I < 2; ++I) {
    RSampleData* S = Bank->GetRSampleData(static_cast<int32_t>(I), true);
    ASSERT_NE(S->Wave(), nullptr);
    EXPECT_EQ(std::vector<int16_t>(S->Wave(), S->Wave() + S->NumSamples), W.Waves[I].Frames);
  }

  // A melodic instrument has a global zone in front; a kit has an empty entry 0.
  ASSERT_EQ(Inst(*Bank, 0).SplitIGENs.size(), 2u);
  EXPECT_EQ(Split(*Bank, 0, 1).iSampleData, &Sample(*Bank, 0));
  EXPECT_EQ(Split(*Bank, 0, 1).LoopType, 1);
  EXPECT_EQ(Split(*Bank, 0, 1).RootKey, 62);
  ASSERT_EQ(Inst(*Bank, 1).SplitIGENs.size(), 2u);
  EXPECT_EQ(Split(*Bank, 1, 1).iSampleData, &Sample(*Bank, 1));
  EXPECT_EQ(Split(*Bank, 1, 1).igens[TGenerator::KeyRange].genAmount.ranges.byLo, 36);
  EXPECT_EQ(Split(*Bank, 1, 1).igens[TGenerator::KeyRange].genAmount.ranges.byHi, 36);
  EXPECT_EQ(Split(*Bank, 1, 1).LoopType, 0);
}

TEST_F(DlsReader, BankNumbersFromTheDrumBitTheLsbAndTheMsb) {
  struct TCase {
    uint32_t BankWord;
    uint32_t Program;
    int Expected;
  };
  // In file order: each MSB case depends on the instruments before it.
  const TCase Cases[] = {
      {0, 0, 0},                     // plain melodic bank 0
      {5, 1, 5},                     // bank select LSB
      {256, 0, 1},                   // MSB 1: after the earlier program 0 in bank 0
      {512, 0, 2},                   // MSB 2: after the nearest earlier program 0, now in bank 1
      {256, 7, 1},                   // MSB without an earlier instrument of its program
      {DlsDrumBank, 9, 128},         // drum kit
      {256, 9, 1},                   // after a kit: 128 + 1 is beyond the banks
      {127, 20, 127},
      {256, 20, 128},                // 127 + 1 still fits
      {DlsDrumBank | 256, 3, 128},   // the drum bit wins over the MSB
  };
  TDlsWriter W;
  W.AddWave({.Name = "W", .Frames = Ramp(16)});
  for (const TCase& C : Cases) {
    W.AddInstrument({.Name = "I" + std::to_string(W.Instruments.size()), .Bank = C.BankWord, .Program = C.Program,
                     .Regions = {{.Wave = 0}}});
  }
  auto Bank = Load(W);
  ASSERT_EQ(Bank->AllPresets->size(), std::size(Cases));
  for (size_t I = 0; I < std::size(Cases); ++I) {
    const RPresetData& P = *(*Bank->AllPresets)[I];
    EXPECT_EQ(P.Bank, Cases[I].Expected) << "instrument " << I;
    EXPECT_EQ(P.Preset, Cases[I].Program) << "instrument " << I;
    EXPECT_EQ(P.PresetName, "I" + std::to_string(I));
    ASSERT_EQ(P.Layers.size(), 2u);
    EXPECT_EQ(P.Layers[1].instData, &Inst(*Bank, I));
  }
}

// A region without its own "wsmp" plays as its wave's "wsmp" says, whether the wave pool
// comes before or after the instruments; a region with its own keeps it.
class DlsRegionSample : public DlsReader, public ::testing::WithParamInterface<bool> {};

TEST_P(DlsRegionSample, RegionTakesItsWavesWsmpUnlessItHasItsOwn) {
  TDlsWriter W;
  W.WavePoolFirst = GetParam();
  W.AddWave({.Name = "Looped", .Frames = Ramp(100),
             .Sample = TDlsWaveSample{.UnityNote = 64, .FineTune = -7, .Gain = -6 * 655360, .Loop = TDlsLoop{10, 50}}});
  W.AddWave({.Name = "Plain", .Frames = Ramp(100), .Sampler = TDlsSampler{.PitchFraction = 0x40000000}});
  W.AddInstrument({.Name = "I",
                   .Regions = {{.KeyHi = 40, .Wave = 0},
                               {.KeyLo = 41, .KeyHi = 80, .Wave = 0, .Sample = TDlsWaveSample{.UnityNote = 70, .FineTune = 42}},
                               {.KeyLo = 81, .Wave = 1}}});
  auto Bank = Load(W);
  const RInstGenList& FromWave = Split(*Bank, 0, 1);
  EXPECT_EQ(FromWave.RootKey, 64);
  EXPECT_EQ(Gen(FromWave, TGenerator::OverridingRootKey), std::nullopt);  // the header already says 64
  EXPECT_EQ(Gen(FromWave, TGenerator::InitialAttenuation), 60);            // -6 dB of gain is 60 cB of attenuation
  EXPECT_FLOAT_EQ(FromWave.InitAttenuation, static_cast<float>(std::pow(10.0, -0.4 * 60 / 200)));
  EXPECT_EQ(FromWave.LoopType, 1);
  EXPECT_EQ(FromWave.StartLoop, 10);
  EXPECT_EQ(FromWave.EndLoop, 60);
  EXPECT_EQ(Gen(FromWave, TGenerator::FineTune), std::nullopt);  // the header already carries the wave's -7

  const RInstGenList& Own = Split(*Bank, 0, 2);
  EXPECT_EQ(Own.RootKey, 70);
  EXPECT_EQ(Gen(Own, TGenerator::OverridingRootKey), 70);
  EXPECT_EQ(Gen(Own, TGenerator::InitialAttenuation), std::nullopt);
  EXPECT_EQ(Own.LoopType, 0);
  EXPECT_EQ(Gen(Own, TGenerator::FineTune), 49);  // its own +42 cents over the header's -7

  // Neither the region nor its wave has a "wsmp": the header's key, no loop, no gain.
  const RInstGenList& Bare = Split(*Bank, 0, 3);
  EXPECT_EQ(Bare.RootKey, 60);
  EXPECT_EQ(Gen(Bare, TGenerator::OverridingRootKey), std::nullopt);
  EXPECT_EQ(Gen(Bare, TGenerator::InitialAttenuation), std::nullopt);
  EXPECT_EQ(Bare.LoopType, 0);
  EXPECT_EQ(Gen(Bare, TGenerator::FineTune), std::nullopt);  // the sampler chunk's quarter semitone stays
  EXPECT_EQ(Sample(*Bank, 1).Correction, 25);
}

TEST_F(DlsReader, HostileGainsAndConnectionsStayInTheirRanges) {
  // A gain of 0x7FFFFFFF (3276 dB) would be -32768 cB of attenuation, and an attenuation
  // connection of -20000 a gain too: both end at 0 cB, unity. A pan of 5000 ends at 500.
  TDlsWriter W;
  W.AddWave({.Name = "Loud", .Frames = Ramp(100), .Sample = TDlsWaveSample{.Gain = 0x7FFFFFFF}});
  W.AddWave({.Name = "Plain", .Frames = Ramp(100)});
  W.AddInstrument({.Name = "I",
                   .Regions = {{.KeyHi = 60, .Wave = 0},
                               {.KeyLo = 61, .Wave = 1,
                                .Connections = {{0, 0, 1, 0, DlsScale(-20000)}, {0, 0, 4, 0, DlsScale(5000)}}}}});
  auto Bank = Load(W);
  const RInstGenList& Loud = Split(*Bank, 0, 1);
  EXPECT_EQ(Gen(Loud, TGenerator::InitialAttenuation), 0);
  EXPECT_FLOAT_EQ(Loud.InitAttenuation, 1.0f);
  const RInstGenList& Connected = Split(*Bank, 0, 2);
  EXPECT_EQ(Gen(Connected, TGenerator::InitialAttenuation), 0);
  EXPECT_EQ(Gen(Connected, TGenerator::Pan), 500);
  EXPECT_FLOAT_EQ(Connected.InitAttenuation, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(PoolOrder, DlsRegionSample, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "PoolFirst" : "InstrumentsFirst"; });

TEST_F(DlsReader, LoopOffsetsSplitIntoFineAndCoarseGenerators) {
  struct TCase {
    int32_t Difference;  // region loop minus the wave's, for both loop points
    std::optional<int> Fine;
    std::optional<int> Coarse;
  };
  const TCase Cases[] = {
      {40000, 7232, 1},
      {-40000, -7232, -1},
      {5, 5, std::nullopt},
      {32768, std::nullopt, 1},  // a zero fine offset is no generator at all
      {-70000, -4464, -2},
  };
  TDlsWriter W;
  W.AddWave({.Name = "W", .Frames = Ramp(100), .Sample = TDlsWaveSample{.Loop = TDlsLoop{80000, 100}}});
  TDlsInstrument I{.Name = "I"};
  for (const TCase& C : Cases) {
    I.Regions.push_back({.Wave = 0, .Sample = TDlsWaveSample{.Loop = TDlsLoop{static_cast<uint32_t>(80000 + C.Difference), 100}}});
  }
  W.AddInstrument(I);
  auto Bank = Load(W);
  for (size_t K = 0; K < std::size(Cases); ++K) {
    const RInstGenList& Zone = Split(*Bank, 0, K + 1);
    EXPECT_EQ(Gen(Zone, TGenerator::StartloopAddrsOffset), Cases[K].Fine) << Cases[K].Difference;
    EXPECT_EQ(Gen(Zone, TGenerator::StartloopAddrsCoarseOffset), Cases[K].Coarse) << Cases[K].Difference;
    EXPECT_EQ(Gen(Zone, TGenerator::EndloopAddrsOffset), Cases[K].Fine) << Cases[K].Difference;
    EXPECT_EQ(Gen(Zone, TGenerator::EndloopAddrsCoarseOffset), Cases[K].Coarse) << Cases[K].Difference;
  }
}

TEST(DlsConnectionBlocks, TranslateToGenerators) {
  struct TCase {
    const char* What;
    connblock_t Block;
    std::optional<std::pair<int, int>> Expected;  // generator and amount
  };
  auto Block = [](uint16_t Source, uint16_t Control, uint16_t Dest, int32_t Units) {
    return connblock_t{Source, Control, Dest, 0, Units * 65536};
  };
  const TCase Cases[] = {
      {"attenuation", Block(0, 0, 1, 30), {{TGenerator::InitialAttenuation, 30}}},
      {"pan", Block(0, 0, 4, -250), {{TGenerator::Pan, -250}}},
      {"LFO frequency", Block(0, 0, 260, -500), {{TGenerator::FreqModLFO, -500}}},
      {"LFO delay", Block(0, 0, 261, -7000), {{TGenerator::DelayModLFO, -7000}}},
      {"vibrato frequency", Block(0, 0, 276, -600), {{TGenerator::FreqVibLFO, -600}}},
      {"vibrato delay", Block(0, 0, 277, -8000), {{TGenerator::DelayVibLFO, -8000}}},
      {"EG1 attack", Block(0, 0, 518, -1200), {{TGenerator::AttackVolEnv, -1200}}},
      {"EG1 decay is halved", Block(0, 0, 519, 1001), {{TGenerator::DecayVolEnv, 500}}},
      {"EG1 decay is capped", Block(0, 0, 519, 8000), {{TGenerator::DecayVolEnv, 3193}}},
      {"EG1 release is capped", Block(0, 0, 521, 7000), {{TGenerator::ReleaseVolEnv, 6386}}},
      {"EG1 sustain 50 %", Block(0, 0, 522, 500), {{TGenerator::SustainVolEnv, 60}}},
      {"EG1 sustain 0", Block(0, 0, 522, 0), {{TGenerator::SustainVolEnv, 1440}}},
      {"EG1 sustain below 0", Block(0, 0, 522, -5), {{TGenerator::SustainVolEnv, 1440}}},
      {"EG1 sustain full", Block(0, 0, 522, 1000), {{TGenerator::SustainVolEnv, 0}}},
      {"EG1 sustain tiny", Block(0, 0, 522, 1), {{TGenerator::SustainVolEnv, 600}}},
      {"EG1 sustain beyond 5250", Block(0, 0, 522, 6000), std::nullopt},
      {"EG1 hold", Block(0, 0, 524, -3000), {{TGenerator::HoldVolEnv, -3000}}},
      {"EG1 delay", Block(0, 0, 523, -3000), std::nullopt},
      {"EG2 attack", Block(0, 0, 778, 100), {{TGenerator::AttackModEnv, 100}}},
      {"EG2 decay", Block(0, 0, 779, 200), {{TGenerator::DecayModEnv, 200}}},
      {"EG2 release", Block(0, 0, 781, 300), {{TGenerator::ReleaseModEnv, 300}}},
      {"EG2 sustain", Block(0, 0, 782, 300), {{TGenerator::SustainModEnv, 700}}},
      {"EG2 sustain beyond full", Block(0, 0, 782, 1200), {{TGenerator::SustainModEnv, 0}}},
      {"EG2 hold", Block(0, 0, 784, 400), {{TGenerator::HoldModEnv, 400}}},
      {"EG2 delay", Block(0, 0, 783, 400), std::nullopt},
      {"filter cutoff", Block(0, 0, 1280, 9000), {{TGenerator::InitialFilterFc, 9000}}},
      {"filter resonance", Block(0, 0, 1281, 120), {{TGenerator::InitialFilterQ, 120}}},
      {"LFO to volume", Block(1, 0, 1, 30), {{TGenerator::ModLfoToVolume, 30}}},
      {"LFO to pitch", Block(1, 0, 3, 50), {{TGenerator::ModLfoToPitch, 50}}},
      {"LFO to pitch under a controller", Block(1, 0x81, 3, 50), std::nullopt},
      {"LFO to filter", Block(1, 0, 1280, 50), {{TGenerator::ModLfoToFilterFc, 50}}},
      {"velocity to EG1 attack", Block(2, 0, 518, -1200), {{TGenerator::DlsVelocityToVolEnvAttack, -1200}}},
      {"velocity to EG2 attack", Block(2, 5, 778, 2400), {{TGenerator::DlsVelocityToModEnvAttack, 2400}}},
      {"key to pitch 12800", Block(3, 0, 3, 12800), {{TGenerator::ScaleTuning, 100}}},
      {"key to pitch 0", Block(3, 0, 3, 0), {{TGenerator::ScaleTuning, 0}}},
      {"key to EG1 decay", Block(3, 0, 519, 1280), {{TGenerator::KeynumToVolEnvDecay, -10}}},
      {"key to EG1 hold", Block(3, 0, 524, -2560), {{TGenerator::KeynumToVolEnvHold, 20}}},
      {"key to EG2 decay", Block(3, 0, 779, 640), {{TGenerator::KeynumToModEnvDecay, -5}}},
      {"key to EG2 hold", Block(3, 0, 784, 200), {{TGenerator::KeynumToModEnvHold, -1}}},
      {"EG2 to pitch", Block(5, 0, 3, 1200), {{TGenerator::ModEnvToPitch, 1200}}},
      {"EG2 to filter", Block(5, 0, 1280, 1200), {{TGenerator::ModEnvToFilterFc, 1200}}},
      {"vibrato to volume", Block(9, 0, 1, 20), {{TGenerator::DlsVibLfoToVolume, 20}}},
      {"vibrato to pitch", Block(9, 0, 3, 30), {{TGenerator::VibLfoToPitch, 30}}},
      {"vibrato to pitch under a controller", Block(9, 1, 3, 30), std::nullopt},
      {"modulation wheel source", Block(0x81, 0, 3, 30), std::nullopt},
      {"source 10", Block(10, 0, 3, 30), std::nullopt},
      {"scale truncates toward zero", connblock_t{0, 0, 4, 0, -65535}, {{TGenerator::Pan, 0}}},
      {"scale truncates toward zero below -1", connblock_t{0, 0, 4, 0, -131071}, {{TGenerator::Pan, -1}}},
  };
  for (const TCase& C : Cases) {
    std::vector<sfInstGenList> Gens;
    AddConnectionBlocks(&C.Block, 1, Gens);
    if (!C.Expected) {
      EXPECT_TRUE(Gens.empty()) << C.What;
      continue;
    }
    ASSERT_EQ(Gens.size(), 1u) << C.What;
    EXPECT_EQ(Gens[0].sfGenOper, C.Expected->first) << C.What;
    EXPECT_EQ(static_cast<int16_t>(Gens[0].genAmount), C.Expected->second) << C.What;
  }

  // Generators land in block order and never beyond the limit.
  const connblock_t Three[] = {Block(0, 0, 4, 1), Block(0, 0, 1, 2), Block(0, 0, 4, 3)};
  std::vector<sfInstGenList> Gens;
  AddConnectionBlocks(Three, 3, Gens, 2);
  ASSERT_EQ(Gens.size(), 2u);
  EXPECT_EQ(Gens[0].sfGenOper, TGenerator::Pan);
  EXPECT_EQ(Gens[1].sfGenOper, TGenerator::InitialAttenuation);
}

TEST_F(DlsReader, ArticulationReachesTheZonesThatPlayIt) {
  TDlsWriter W;
  W.AddWave({.Name = "W", .Frames = Ramp(50)});
  // Melodic: the instrument's blocks form the global zone that every split inherits.
  W.AddInstrument({.Name = "Melodic",
                   .Regions = {{.KeyHi = 60, .Wave = 0}, {.KeyLo = 61, .Wave = 0}},
                   .Connections = {{2, 0, 518, 0, DlsScale(1200)}, {2, 0, 778, 0, DlsScale(-600)},
                                   {3, 0, 3, 0, DlsScale(12800)}}});
  // Melodic with per-region lists: each region keeps its own, over the instrument's.
  W.AddInstrument({.Name = "Regional",
                   .Program = 1,
                   .Regions = {{.KeyHi = 60, .Wave = 0,
                                .Connections = {{0, 0, 4, 0, DlsScale(100)}, {0, 0, 521, 0, DlsScale(68)}}},
                               {.KeyLo = 61, .Wave = 0, .Connections = {{0, 0, 4, 0, DlsScale(-200)}}}},
                   .Connections = {{0, 0, 521, 0, DlsScale(2612)}, {0, 0, 1, 0, DlsScale(30)}}});
  // A kit: each key keeps its own blocks; the kit's own blocks apply to every key first.
  W.AddInstrument({.Name = "Kit",
                   .Bank = DlsDrumBank,
                   .Regions = {{.KeyLo = 36, .KeyHi = 36, .Wave = 0, .Connections = {{3, 0, 3, 0, 0}}},
                               {.KeyLo = 38, .KeyHi = 38, .Wave = 0,
                                .Connections = {{2, 0, 518, 0, DlsScale(2400)}, {0, 0, 4, 0, DlsScale(300)}}}},
                   .Connections = {{0, 0, 4, 0, DlsScale(50)}}});
  auto Bank = Load(W);

  for (size_t Z = 0; Z < 3; ++Z) {
    EXPECT_EQ(Gen(Split(*Bank, 0, Z), TGenerator::DlsVelocityToVolEnvAttack), 1200) << Z;
    EXPECT_EQ(Gen(Split(*Bank, 0, Z), TGenerator::DlsVelocityToModEnvAttack), -600) << Z;
    EXPECT_EQ(Gen(Split(*Bank, 0, Z), TGenerator::ScaleTuning), 100) << Z;
  }
  EXPECT_EQ(Split(*Bank, 0, 0).iSampleData, nullptr);

  EXPECT_EQ(Gen(Split(*Bank, 1, 0), TGenerator::Pan), std::nullopt);
  EXPECT_EQ(Gen(Split(*Bank, 1, 1), TGenerator::Pan), 100);
  EXPECT_EQ(Gen(Split(*Bank, 1, 2), TGenerator::Pan), -200);
  EXPECT_EQ(Gen(Split(*Bank, 1, 1), TGenerator::ReleaseVolEnv), 68);    // the region's release
  EXPECT_EQ(Gen(Split(*Bank, 1, 2), TGenerator::ReleaseVolEnv), 2612);  // the instrument's, where the region has none
  for (size_t Z = 0; Z < 3; ++Z) EXPECT_EQ(Gen(Split(*Bank, 1, Z), TGenerator::InitialAttenuation), 30) << Z;

  ASSERT_EQ(Inst(*Bank, 2).SplitIGENs.size(), 3u);
  EXPECT_EQ(Gen(Split(*Bank, 2, 0), TGenerator::Pan), std::nullopt);  // a kit has no global zone
  const RInstGenList& Key36 = Split(*Bank, 2, 1);
  const RInstGenList& Key38 = Split(*Bank, 2, 2);
  EXPECT_EQ(Gen(Key36, TGenerator::ScaleTuning), 0);  // a drum key that does not follow the keyboard
  EXPECT_EQ(Gen(Key36, TGenerator::DlsVelocityToVolEnvAttack), std::nullopt);
  EXPECT_EQ(Gen(Key36, TGenerator::Pan), 50);
  EXPECT_EQ(Gen(Key38, TGenerator::ScaleTuning), std::nullopt);
  EXPECT_EQ(Gen(Key38, TGenerator::DlsVelocityToVolEnvAttack), 2400);
  EXPECT_EQ(Gen(Key38, TGenerator::Pan), 300);
}

TEST_F(DlsReader, TheLastZoneOfTheLastInstrumentKeepsAllItsGenerators) {
  TDlsWriter W;
  W.AddWave({.Name = "W", .Frames = Ramp(100)});
  W.AddInstrument({.Name = "First", .Regions = {{.Wave = 0}}});
  W.AddInstrument({.Name = "Last",
                   .Regions = {{.Wave = 0},
                               {.KeyLo = 40, .KeyHi = 50, .VelLo = 10, .VelHi = 100, .Wave = 0,
                                .Sample = TDlsWaveSample{.UnityNote = 70, .Gain = -3 * 655360, .Loop = TDlsLoop{10, 20}}}}});
  auto Bank = Load(W);
  const RInstGenList& Zone = Split(*Bank, 1, 2);
  // sampleID, both ranges, root, attenuation, loop mode and both loop offsets.
  EXPECT_EQ(Zone.numIGENS, 8);
  EXPECT_EQ(Zone.iSampleData, &Sample(*Bank, 0));
  EXPECT_EQ(Zone.igens[TGenerator::KeyRange].genAmount.ranges.byLo, 40);
  EXPECT_EQ(Zone.igens[TGenerator::KeyRange].genAmount.ranges.byHi, 50);
  EXPECT_EQ(Zone.igens[TGenerator::VelRange].genAmount.ranges.byLo, 10);
  EXPECT_EQ(Zone.igens[TGenerator::VelRange].genAmount.ranges.byHi, 100);
  EXPECT_EQ(Gen(Zone, TGenerator::OverridingRootKey), 70);
  EXPECT_EQ(Gen(Zone, TGenerator::InitialAttenuation), 30);
  EXPECT_EQ(Gen(Zone, TGenerator::SampleModes), 1);
  EXPECT_EQ(Gen(Zone, TGenerator::StartloopAddrsOffset), 10);  // the wave itself has no loop
  EXPECT_EQ(Gen(Zone, TGenerator::EndloopAddrsOffset), 30);
  EXPECT_EQ(Zone.RootKey, 70);
  EXPECT_EQ(Zone.LoopType, 1);
  EXPECT_EQ(Zone.StartLoop, 10);
  EXPECT_EQ(Zone.EndLoop, 30);
}

TEST_F(DlsReader, SampleHeadersPreferTheSamplerChunkToTheWsmp) {
  TDlsWriter W;
  W.AddWave({.Name = "Both", .Frames = Ramp(100),
             .Sample = TDlsWaveSample{.UnityNote = 70, .FineTune = 9, .Loop = TDlsLoop{1, 2}},
             .Sampler = TDlsSampler{.UnityNote = 65, .PitchFraction = 0x80000000u, .Loop = TDlsLoop{5, 20}}});
  W.AddWave({.Name = "Detuned", .Frames = Ramp(10), .Sample = TDlsWaveSample{.UnityNote = 200, .FineTune = -300}});
  W.AddWave({.Name = "A long name of more than nineteen", .Frames = Ramp(10)});
  W.AddInstrument({.Name = "I", .Regions = {{.Wave = 0}}});
  auto Bank = Load(W);
  const RSampleData& Both = Sample(*Bank, 0);
  EXPECT_EQ(Both.OriginalKey, 65);
  EXPECT_EQ(Both.Correction, 50);  // half a semitone
  EXPECT_EQ(Both.Startloop, 5u);
  EXPECT_EQ(Both.Endloop, 25u);
  const RSampleData& Detuned = Sample(*Bank, 1);
  EXPECT_EQ(Detuned.OriginalKey, 60);  // a unity note beyond the keyboard
  EXPECT_EQ(Detuned.Correction, -127);
  EXPECT_EQ(Sample(*Bank, 2).SName, "A long name of more");
}

TEST_F(DlsReader, WavesThatAreNotSixteenBitMonoStaySilent) {
  TDlsWriter W;
  W.AddWave({.Name = "Eight", .RawData = std::vector<uint8_t>(100, 0x80), .BitsPerSample = 8});
  W.AddWave({.Name = "Stereo", .Frames = Ramp(100), .Channels = 2});
  W.AddWave({.Name = "Float", .Frames = Ramp(100), .FormatTag = 3, .BitsPerSample = 32});
  W.AddWave({.Name = "Mono", .Frames = Ramp(50)});
  TDlsInstrument I{.Name = "I"};
  for (uint32_t K = 0; K < 4; ++K) I.Regions.push_back({.Wave = K});
  W.AddInstrument(I);
  auto Bank = Load(W);
  ASSERT_EQ(Bank->AllSamples->size(), 4u);
  EXPECT_EQ(Sample(*Bank, 1).SampleType, 6);
  EXPECT_EQ(Sample(*Bank, 3).SampleType, 1);
  for (int K = 0; K < 3; ++K) {
    EXPECT_EQ(Sample(*Bank, K).NumSamples, 0u) << K;
    EXPECT_EQ(Bank->GetRSampleData(K, true)->Wave(), nullptr) << K;
  }
  EXPECT_EQ(Sample(*Bank, 3).NumSamples, 50u);
  EXPECT_NE(Bank->GetRSampleData(3, true)->Wave(), nullptr);
}

TEST_F(DlsReader, ResultCodesOfBrokenFiles) {
  TDlsWriter Good;
  Good.AddWave({.Name = "W", .Frames = Ramp(10)});
  Good.AddInstrument({.Name = "I", .Regions = {{.Wave = 0}}});
  const std::vector<uint8_t> Colh = Concat({{'c', 'o', 'l', 'h'}, U32(4), U32(1)});
  const std::vector<uint8_t> Insh = RiffChunk("insh", Concat({U32(1), U32(0), U32(0)}));
  // An instrument whose only region holds Chunks.
  auto InRegion = [&](const std::vector<uint8_t>& Chunks) {
    return DlsForm(Concat({Colh, RiffList("lins", RiffList("ins ", Concat({Insh, RiffList("lrgn", RiffList("rgn ", Chunks))}))),
                           Good.WavePool()}));
  };
  auto InWave = [&](const std::vector<uint8_t>& Chunks) {
    return DlsForm(Concat({Colh, Good.InstrumentList(), RiffList("wvpl", RiffList("wave", Chunks))}));
  };
  const std::vector<uint8_t> Rgnh = RiffChunk("rgnh", Zeros(12));
  const std::vector<uint8_t> Block = Zeros(12);

  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    int32_t Code;
    const char* Skipped = nullptr;  // how the first skipped part's line starts
  };
  const TCase Cases[] = {
      {"the good bank", Good.Build(), DlsOk},
      {"not a RIFF file", Concat({{'R', 'I', 'F', 'X'}, U32(4), {'D', 'L', 'S', ' '}}), DlsNotRiff},
      {"shorter than a RIFF header", {'R', 'I', 'F', 'F', 0}, DlsShortRead},
      {"no form type", Concat({{'R', 'I', 'F', 'F'}, U32(4)}), DlsShortRead},
      // A bad part is skipped (the reader names it in Skipped); when it was the only
      // instrument, nothing is left and the bank fails.
      {"insh of 10 bytes",
       DlsForm(Concat({Colh, RiffList("lins", RiffList("ins ", RiffChunk("insh", Zeros(10)))), Good.WavePool()})),
       DlsBadChunk, "instrument 1 (list at offset "},
      {"rgnh of 15 bytes", InRegion(RiffChunk("rgnh", Zeros(15))), DlsBadChunk, "region (list at offset "},
      {"rgnh of 14 bytes", InRegion(RiffChunk("rgnh", Zeros(14))), DlsOk},
      {"wlnk of 8 bytes", InRegion(Concat({Rgnh, RiffChunk("wlnk", Zeros(8))})), DlsBadChunk, "region (list at offset "},
      {"no wave pool", DlsForm(Concat({Colh, Good.InstrumentList()})), DlsBadChunk},
      // An articulation that claims more blocks than it holds is skipped; the rest of
      // the bank loads.
      {"art1 with more blocks than it holds",
       InRegion(Concat({Rgnh, RiffList("lart", RiffChunk("art1", Concat({U32(8), U32(2), Block})))})), DlsOk,
       "\"art1\" chunk at offset "},
      {"art1 whose block count overflows 32 bits",
       InRegion(Concat({Rgnh, RiffList("lart", RiffChunk("art1", Concat({U32(8), U32(0x15555556), Block})))})), DlsOk,
       "\"art1\" chunk at offset "},
      {"art1 shorter than its header", InRegion(Concat({Rgnh, RiffList("lart", RiffChunk("art1", Zeros(6)))})), DlsOk,
       "\"art1\" chunk at offset "},
      {"fmt of 20 bytes", InWave(RiffChunk("fmt ", Zeros(20))), DlsBadChunk},
      {"smpl of 62 bytes", InWave(Concat({RiffChunk("fmt ", Zeros(16)), RiffChunk("smpl", Zeros(62))})), DlsBadChunk},
      {"LIST too small for its type", DlsForm(Concat({Colh, {'L', 'I', 'S', 'T'}, U32(2), {'a', 'b'}})), DlsBadChunk},
  };
  for (const TCase& C : Cases) {
    LogLines.clear();
    std::vector<std::string> Skipped;
    EXPECT_EQ(ReadCode(C.Bytes, &Skipped), C.Code) << C.What;
    if (C.Skipped != nullptr) {
      ASSERT_FALSE(Skipped.empty()) << C.What;
      EXPECT_EQ(Skipped[0].rfind(C.Skipped, 0), 0u) << Skipped[0];
      if (std::string(C.What).rfind("art1 with", 0) == 0 || std::string(C.What).rfind("art1 whose", 0) == 0) {
        EXPECT_NE(Skipped[0].find("connection blocks, more than its 20 bytes hold"), std::string::npos) << Skipped[0];
      }
    } else {
      EXPECT_TRUE(Skipped.empty()) << C.What;
    }
    const bool Failed = C.Code != DlsOk;
    // Read errors say so in the debug log; every failure leaves a bank without presets.
    if (C.Code == DlsBadChunk || C.Code == DlsShortRead) {
      EXPECT_NE(std::find(LogLines.begin(), LogLines.end(), "DLS Error"), LogLines.end()) << C.What;
    }
    auto Bank = Load(C.Bytes);
    EXPECT_EQ(Bank->AllPresets.has_value(), !Failed) << C.What;
  }

  // The reader keeps where it failed for the log: the chunk and the offset of its body,
  // or the list of the first instrument when none is left.
  THydraTables Hydra;
  TDLSFile Reader(Hydra);
  const std::vector<uint8_t> BadFmt = InWave(RiffChunk("fmt ", Zeros(20)));
  EXPECT_EQ(Reader.ReadFile(Write(BadFmt)), DlsBadChunk);
  EXPECT_EQ(std::string(Reader.ErrorChunk, 4), "fmt ");
  EXPECT_EQ(Reader.ErrorOffset, static_cast<int64_t>(BadFmt.size()) - 20);
  const std::vector<uint8_t> BadInsh =
      DlsForm(Concat({Colh, RiffList("lins", RiffList("ins ", RiffChunk("insh", Zeros(10)))), Good.WavePool()}));
  EXPECT_EQ(Reader.ReadFile(Write(BadInsh)), DlsBadChunk);
  EXPECT_EQ(std::string(Reader.ErrorChunk, 4), "ins ");
  EXPECT_EQ(Reader.ErrorOffset, static_cast<int64_t>(LastOffset(BadInsh, "ins ", true)));

  EXPECT_EQ(Reader.ReadFile(Dir.File("missing.dls")), DlsNotRiff);
  const auto Missing = std::make_unique<TSf2Riff>(Dir.File("missing.dls"));
  EXPECT_EQ(Missing->FileType, BankFileDls);
  EXPECT_FALSE(Missing->AllPresets.has_value());
  // A file that exists but cannot be opened for reading: a socket.
  const std::string Socket = Dir.File("socket.dls");
  const int Fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(Fd, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  ASSERT_LT(Socket.size(), sizeof Address.sun_path);
  std::memcpy(Address.sun_path, Socket.c_str(), Socket.size() + 1);
  ASSERT_EQ(bind(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address), 0);
  EXPECT_EQ(Reader.ReadFile(Socket), DlsCannotOpen);
  close(Fd);
}

std::vector<uint8_t> RegionHeaderChunk(uint16_t KeyLo, uint16_t KeyHi) {
  TByteWriter B;
  for (uint16_t V : {KeyLo, KeyHi, uint16_t{0}, uint16_t{127}, uint16_t{0}, uint16_t{0}}) B.U16(V);
  return RiffChunk("rgnh", B.Bytes);
}

std::vector<uint8_t> WaveLinkChunk(uint32_t Wave) {
  TByteWriter B;
  B.U16(0);
  B.U16(0);
  B.U32(1);
  B.U32(Wave);
  return RiffChunk("wlnk", B.Bytes);
}

// A bank of two instruments, "Good" (program 0) and "Mixed" (program 1), where Mixed
// holds a bad part: one of its two regions, or the instrument itself. The bad part is
// skipped and named; the rest loads and plays.
TEST_F(DlsReader, BadRegionsAndInstrumentsAreSkippedAndTheRestLoads) {
  TDlsWriter W;
  W.AddWave({.Name = "A", .Frames = Ramp(40)});
  W.AddWave({.Name = "B", .Frames = Ramp(30, -50)});
  W.AddInstrument({.Name = "Good", .Program = 0, .Regions = {{.Wave = 0}}});
  W.DeclaredInstruments = 2;
  const std::vector<uint8_t> Insh = RiffChunk("insh", Concat({U32(2), U32(0), U32(1)}));
  const std::vector<uint8_t> Name = RiffList("INFO", RiffChunk("INAM", {'M', 'i', 'x', 'e', 'd', 0}));
  const std::vector<uint8_t> KeptRegion = RiffList("rgn ", Concat({RegionHeaderChunk(0, 59), WaveLinkChunk(1)}));
  // Mixed with Header in front and, as its second region (keys 60..127), BadRegion.
  auto Mixed = [&](const std::vector<uint8_t>& Header, const std::vector<uint8_t>& BadRegion) {
    return RiffList("ins ", Concat({Header, RiffList("lrgn", Concat({KeptRegion, RiffList("rgn ", BadRegion)})), Name}));
  };
  auto BankWith = [&](const std::vector<uint8_t>& MixedList) {
    return DlsForm(Concat({W.CollectionHeader(), RiffList("lins", Concat({DlsInstrumentListItem(W.Instruments[0]), MixedList})),
                           W.PoolTable(), W.WavePool()}));
  };
  const std::vector<uint8_t> GoodRest = Concat({RegionHeaderChunk(60, 127), WaveLinkChunk(0)});
  std::vector<uint8_t> Overrun = BankWith(Mixed(Insh, GoodRest));
  {
    const std::vector<uint8_t> Size = U32(static_cast<uint32_t>(Mixed(Insh, GoodRest).size() - 8 + 100));
    std::copy(Size.begin(), Size.end(), Overrun.begin() + static_cast<ptrdiff_t>(LastOffset(Overrun, "ins ", true) + 4));
  }
  std::vector<uint8_t> LoopWithoutRecord = DlsWaveSampleChunk({});
  LoopWithoutRecord[8 + 16] = 1;  // one loop claimed, none written

  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    bool MixedStays;       // Mixed keeps its first region; otherwise it is gone
    std::string Skipped;   // the line that names the skipped part
  } Cases[] = {
      {"rgnh of 16 bytes", BankWith(Mixed(Insh, Concat({RiffChunk("rgnh", Zeros(16)), WaveLinkChunk(0)}))), true,
       "\"rgnh\" chunk at offset # holds 16 bytes, more than 14"},
      {"wlnk of 8 bytes", BankWith(Mixed(Insh, Concat({RegionHeaderChunk(60, 127), RiffChunk("wlnk", Zeros(8))}))), true,
       "\"wlnk\" chunk at offset # holds 8 bytes, not 12"},
      {"wsmp shorter than its header",
       BankWith(Mixed(Insh, Concat({RegionHeaderChunk(60, 127), RiffChunk("wsmp", Zeros(10)), WaveLinkChunk(0)}))), true,
       "\"wsmp\" chunk at offset # holds 10 bytes, less than its 20-byte header"},
      {"wsmp claiming a loop it does not hold",
       BankWith(Mixed(Insh, Concat({RegionHeaderChunk(60, 127), LoopWithoutRecord, WaveLinkChunk(0)}))), true,
       "\"wsmp\" chunk at offset # claims 1 loops but holds no loop record"},
      {"wave link beyond the pool", BankWith(Mixed(Insh, Concat({RegionHeaderChunk(60, 127), WaveLinkChunk(7)}))), true,
       "\"wlnk\" chunk at offset # links wave 7; the pool holds 2"},
      {"insh of 10 bytes", BankWith(Mixed(RiffChunk("insh", Zeros(10)), GoodRest)), false,
       "\"insh\" chunk at offset # holds 10 bytes, not 12"},
      {"instrument list past its parent's end", Overrun, false,
       "its list claims " + std::to_string(Mixed(Insh, GoodRest).size() - 8 + 100) + " bytes; its parent \"lins\" has " +
           std::to_string(Mixed(Insh, GoodRest).size() - 8) + " left"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    auto Bank = Load(C.Bytes);
    ASSERT_TRUE(Bank->AllPresets.has_value());
    EXPECT_EQ(Bank->LoadFailure, "");
    std::vector<TPresetNameLine> Lines;
    Bank->GetPresetNames(Lines, false);
    std::vector<std::string> Names;
    for (const auto& L : Lines) Names.push_back(L.Text);
    const std::vector<std::string> Expected =
        C.MixedStays ? std::vector<std::string>{"000:000 = Good", "000:001 = Mixed"} : std::vector<std::string>{"000:000 = Good"};
    EXPECT_EQ(Names, Expected);
    // Good plays its wave; Mixed, when it stays, its first region's (a global zone and
    // one region each).
    ASSERT_EQ(Inst(*Bank, 0).SplitIGENs.size(), 2u);
    RSampleData* A = Bank->GetRSampleData(0, true);
    ASSERT_NE(A->Wave(), nullptr);
    EXPECT_EQ(std::vector<int16_t>(A->Wave(), A->Wave() + A->NumSamples), W.Waves[0].Frames);
    if (C.MixedStays) {
      ASSERT_EQ(Inst(*Bank, 1).SplitIGENs.size(), 2u);
      EXPECT_EQ(Split(*Bank, 1, 1).iSampleData, &Sample(*Bank, 1));
      EXPECT_EQ(Split(*Bank, 1, 1).igens[TGenerator::KeyRange].genAmount.ranges.byHi, 59);
    }
    // One line for the skipped part; the file name comes with it where it is shown.
    ASSERT_EQ(Bank->LoadWarnings.size(), 1u) << ::testing::PrintToString(Bank->LoadWarnings);
    const std::string& Line = Bank->LoadWarnings[0];
    const std::string Part = C.MixedStays ? "region (list at offset " + std::to_string(LastOffset(C.Bytes, "rgn ", true))
                                          : "instrument 2 (list at offset " + std::to_string(LastOffset(C.Bytes, "ins ", true));
    EXPECT_EQ(Line.rfind(Part + ") skipped: ", 0), 0u) << Line;
    std::string Reason = C.Skipped;
    if (const size_t Hash = Reason.find('#'); Hash != std::string::npos)
      Reason.replace(Hash, 1, std::to_string(LastOffset(C.Bytes, Reason.substr(1, 4).c_str())));
    EXPECT_NE(Line.find(Reason), std::string::npos) << Line;
  }
}

// What cannot be skipped fails the bank, naming the chunk and offset, and leaves it
// without presets.
TEST_F(DlsReader, BanksWithNothingLeftOrABrokenStructureFail) {
  TDlsWriter W;
  W.AddWave({.Name = "A", .Frames = Ramp(40)});
  W.AddInstrument({.Name = "Only", .Regions = {{.Wave = 0}}});
  const std::vector<uint8_t> TooSmall =
      DlsForm(Concat({W.CollectionHeader(), {'L', 'I', 'S', 'T'}, U32(2), {'a', 'b'}, W.InstrumentList(), W.WavePool()}));
  // The only region, and so the only instrument, is lost.
  const std::vector<uint8_t> OnlyBad = DlsForm(Concat(
      {W.CollectionHeader(),
       RiffList("lins", RiffList("ins ", Concat({RiffChunk("insh", Concat({U32(1), U32(0), U32(0)})),
                                                 RiffList("lrgn", RiffList("rgn ", Concat({RegionHeaderChunk(0, 127),
                                                                                          RiffChunk("wlnk", Zeros(8))})))}))),
       W.PoolTable(), W.WavePool()}));
  const size_t InsList = LastOffset(OnlyBad, "ins ", true);
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    std::string Failure;
  } Cases[] = {
      {"a list too small for its type", TooSmall,
       "malformed chunk \"LIST\" at offset " + std::to_string(12 + W.CollectionHeader().size() + 8)},
      {"no instrument left", OnlyBad,
       "no instrument left: all 1 were skipped (the first is the \"ins \" list at offset " + std::to_string(InsList) + ")"},
      {"no wave pool", DlsForm(Concat({W.CollectionHeader(), W.InstrumentList()})), "no wave pool: no \"wvpl\" list"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    auto Bank = Load(C.Bytes);
    EXPECT_FALSE(Bank->AllPresets.has_value());
    EXPECT_EQ(Bank->LoadFailure.rfind(C.Failure, 0), 0u) << Bank->LoadFailure;
  }
}

TEST_F(DlsReader, UntrustedStructureIsBoundedByWhatTheFileHolds) {
  TDlsWriter Base;
  Base.AddWave({.Name = "W", .Frames = Ramp(40)});
  Base.AddInstrument({.Name = "A", .Regions = {{.Wave = 0}}});
  Base.AddInstrument({.Name = "B", .Program = 1, .Regions = {{.Wave = 0}, {.Wave = 0}, {.Wave = 0}}});

  {  // Region counts: never more than the file holds, never more than declared.
    TDlsWriter W = Base;
    W.Instruments[0].DeclaredRegions = 5;
    W.Instruments[1].DeclaredRegions = 2;
    auto Bank = Load(W);
    EXPECT_EQ(Inst(*Bank, 0).SplitIGENs.size(), 2u);
    EXPECT_EQ(Inst(*Bank, 1).SplitIGENs.size(), 3u);
  }
  {  // Instrument counts: "colh" caps them, and a huge one allocates nothing.
    TDlsWriter W = Base;
    W.DeclaredInstruments = 1;
    EXPECT_EQ(Load(W)->AllPresets->size(), 1u);
    W.DeclaredInstruments = 0xFFFFFFFFu;
    EXPECT_EQ(Load(W)->AllPresets->size(), 2u);
  }
  {  // A region naming a wave beyond the pool is left out, and with it an instrument
     // that has no other region.
    TDlsWriter W = Base;
    W.Instruments[0].Regions[0].Wave = 7;
    auto Bank = Load(W);
    ASSERT_EQ(Bank->AllPresets->size(), 1u);
    EXPECT_EQ(Inst(*Bank, 0).SplitIGENs.size(), 4u);  // B: a global zone and three regions
    EXPECT_EQ(Bank->LoadWarnings.size(), 2u);
  }
  {  // Lists nested more than eleven deep are skipped.
    for (int Depth : {9, 10}) {
      std::vector<uint8_t> Buried = DlsInstrumentListItem({.Name = "Buried", .Program = 9});
      for (int K = 0; K < Depth; ++K) Buried = RiffList("junk", Buried);
      const std::vector<uint8_t> Bytes =
          DlsForm(Concat({Base.CollectionHeader(), Base.InstrumentList(), Buried, Base.PoolTable(), Base.WavePool()}));
      // colh says 2, so the buried instrument only counts when it is the third: declare 3.
      std::vector<uint8_t> Patched = Bytes;
      const std::vector<uint8_t> Three = U32(3);
      std::copy(Three.begin(), Three.end(), Patched.begin() + 20);
      auto Bank = Load(Patched);
      EXPECT_EQ(Bank->AllPresets->size(), Depth == 9 ? 3u : 2u) << Depth;
    }
  }
  {  // Sizes beyond the enclosing list and the file: the wave keeps the frames it has.
    std::vector<uint8_t> Bytes = DlsForm(Concat({Base.CollectionHeader(), Base.InstrumentList(),
                                                 RiffList("wvpl", RiffList("wave", Concat({RiffChunk("fmt ", Concat({{1, 0, 1, 0}, U32(22050), U32(44100), {2, 0, 16, 0}})),
                                                                                          RiffChunk("data", std::vector<uint8_t>(60, 7))})))}));
    PatchSize(Bytes, "data", 0x7FFFFFF0u);
    PatchSize(Bytes, "wvpl", 0xFFFFFF00u, true);
    PatchSize(Bytes, "wave", 0xFFFFFF00u, true);
    PatchSize(Bytes, "RIFF", 0xFFFFFFF0u);
    auto Bank = Load(Bytes);
    ASSERT_EQ(Bank->AllSamples->size(), 1u);
    EXPECT_EQ(Sample(*Bank, 0).NumSamples, 30u);
    RSampleData* S = Bank->GetRSampleData(0, true);
    ASSERT_NE(S->Wave(), nullptr);
    EXPECT_EQ(S->Wave()[29], 0x0707);
  }
}

}  // namespace

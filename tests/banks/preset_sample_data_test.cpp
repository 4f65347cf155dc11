// A preset's sample data loaded as a whole: every zone's sample, the ready flag, the slow
// reader hook, and a truncated file that leaves samples silent but the preset ready.
#include "banks/preset_sample_data.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/message_sink.h"
#include "tests/support/sf2_writer.h"

namespace {

int HookCalls = 0;
void CountRead() { ++HookCalls; }

// Preset 0:0 plays samples 0 and 1 (keys below and above 60); preset 0:1 plays sample 2.
TSf2Writer ThreeSampleBank() {
  TSf2Writer W;
  for (int16_t A : {1000, 2000, 3000}) W.AddSample(LoopedTone(A));
  TSf2Zone Low, High, Other;
  Low.Gens = {{43, Sf2Range(0, 59)}, {53, 0}};
  High.Gens = {{43, Sf2Range(60, 127)}, {53, 1}};
  Other.Gens = {{53, 2}};
  W.AddInstrument({"Split", {Low, High}});
  W.AddInstrument({"Other", {Other}});
  TSf2Zone L0, L1;
  L0.Gens = {{41, 0}};
  L1.Gens = {{41, 1}};
  W.AddPreset({"Split", 0, 0, {L0}});
  W.AddPreset({"Other", 1, 0, {L1}});
  return W;
}

class PresetSampleData : public ::testing::Test {
protected:
  void SetUp() override { HookCalls = 0; }
  void TearDown() override { SetSampleReadHookForTesting(nullptr); }
  RPresetData& Preset(TSf2Riff& Bank, int Program) {
    RPresetData* P = nullptr;
    EXPECT_TRUE(Bank.GetRPresetData(0, static_cast<uint16_t>(Program), false, P, false));
    return *P;
  }
  TTempDir Dir;
};

TEST_F(PresetSampleData, LoadsEveryZoneOfThePresetOnceAndOnlyThose) {
  const std::string Path = Dir.File("three.sf2");
  ThreeSampleBank().WriteFile(Path);
  TSf2Riff Bank(Path);
  ASSERT_EQ(Bank.FileType, BankFileSf2);
  RPresetData& Split = Preset(Bank, 0);
  EXPECT_FALSE(PresetSampleDataReady(Split));
  SetSampleReadHookForTesting(&CountRead);

  EXPECT_EQ(LoadPresetSampleData(Split), 2);
  EXPECT_TRUE(PresetSampleDataReady(Split));
  EXPECT_EQ(HookCalls, 2);
  const auto& S = *Bank.AllSamples;
  EXPECT_NE(S[0]->Wave(), nullptr);
  EXPECT_NE(S[1]->Wave(), nullptr);
  EXPECT_EQ(S[2]->Wave(), nullptr) << "another preset's sample";
  EXPECT_FALSE(PresetSampleDataReady(Preset(Bank, 1)));

  EXPECT_EQ(LoadPresetSampleData(Split), 0) << "loaded data stays";
  EXPECT_EQ(HookCalls, 2);
}

TEST_F(PresetSampleData, ATruncatedFileLeavesTheSampleSilentButThePresetReady) {
  const std::string Path = Dir.File("cut.sf2");
  ThreeSampleBank().WriteFile(Path);
  TSf2Riff Bank(Path);
  ASSERT_EQ(Bank.FileType, BankFileSf2);
  // The file loses its sample data after the bank was read, as on a disk that failed.
  std::filesystem::resize_file(Path, static_cast<uintmax_t>(Bank.SampleFPos) + 8);
  RPresetData& Other = Preset(Bank, 1);
  TRecordingMessageSink Messages;
  EXPECT_EQ(LoadPresetSampleData(Other), 0);
  EXPECT_TRUE(PresetSampleDataReady(Other));
  EXPECT_EQ((*Bank.AllSamples)[2]->Wave(), nullptr);
  EXPECT_TRUE((*Bank.AllSamples)[2]->DataOutOfRange);
}

}  // namespace

// Replays every input the bank fuzzer ever stopped on (tests/data/fuzz/banks) through the
// fuzz target's own routine, and the fuzzer's seed banks with the stronger promises a
// valid bank owes: it loads, and every sample's data comes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bank_exercise.h"
#include "tests/support/sf2_writer.h"

namespace {

class BankFuzzRegression : public ::testing::Test {
protected:
  TSilentMessageSink Silent;
  TMessageSink* Previous = SetMessageSink(&Silent);
  TTempDir Temp;
  ~BankFuzzRegression() override { SetMessageSink(Previous); }
};

TEST_F(BankFuzzRegression, SavedFuzzInputsLoadWithoutFault) {
  const std::filesystem::path Folder = std::filesystem::path(ZORIMVEL_TEST_DATA_DIR) / "fuzz" / "banks";
  std::vector<std::filesystem::path> Inputs;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder)) {
    if (Entry.is_regular_file() && Entry.path().filename().string()[0] != '.') Inputs.push_back(Entry.path());
  }
  std::sort(Inputs.begin(), Inputs.end());
  ASSERT_FALSE(Inputs.empty()) << "no saved inputs in " << Folder;
  for (const auto& Input : Inputs) {
    SCOPED_TRACE(Input.filename().string());
    const std::vector<uint8_t> Bytes = ReadWholeFile(Input.string());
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

}  // namespace

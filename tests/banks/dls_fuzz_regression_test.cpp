// Replays every input the DLS fuzzer stopped on (tests/data/fuzz/dls) through the fuzz
// target's own routine, and checks that the fuzzer's seed banks load as valid banks do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/bank_exercise.h"
#include "tests/support/dls_writer.h"
#include "tests/support/quiet_bank_test.h"
#include "tests/support/sf2_writer.h"

namespace {

class DlsFuzzRegression : public TQuietBankTest {};

TEST_F(DlsFuzzRegression, SavedFuzzInputsLoadWithoutFault) {
  const std::vector<std::string> Inputs = SavedFuzzInputs("dls");
  ASSERT_FALSE(Inputs.empty()) << "no saved inputs in tests/data/fuzz/dls";
  for (const auto& Input : Inputs) {
    SCOPED_TRACE(Input);
    const std::vector<uint8_t> Bytes = ReadWholeFile(Input);
    ASSERT_FALSE(Bytes.empty());
    const TBankExerciseResult Result = ExerciseBankBytes(Bytes.data(), Bytes.size(), Temp.File("input.dls"));
    EXPECT_EQ(Result.Fault, "");
    EXPECT_EQ(Result.FileType, 3);
  }
}

TEST_F(DlsFuzzRegression, SeedBanksLoadCompletely) {
  // Waves that are not 16-bit mono keep a header but never load.
  const std::map<std::string, size_t> Playable = {{"melodic-and-kit.dls", 2}, {"pool-first-long-loops.dls", 1}};
  const auto Seeds = DlsFuzzSeeds();
  ASSERT_EQ(Seeds.size(), Playable.size());
  for (const auto& [Name, Bytes] : Seeds) {
    SCOPED_TRACE(Name);
    const TBankExerciseResult Result = ExerciseBankBytes(Bytes.data(), Bytes.size(), Temp.File("input.dls"));
    EXPECT_EQ(Result.Fault, "");
    EXPECT_TRUE(Result.Loaded);
    EXPECT_FALSE(Result.LoadError);
    EXPECT_EQ(Result.FileType, 3);
    EXPECT_GT(Result.Presets, 0u);
    EXPECT_EQ(Result.SamplesLoaded, Playable.at(Name));
  }
}

}  // namespace

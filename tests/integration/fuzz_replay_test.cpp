// Replays what the fuzzers found and started from, through the fuzz targets' own routines:
// every saved input of tests/data/fuzz/<subject> (the inputs a fuzzer once stopped on),
// the small corpus kept from the runs in tests/data/fuzz/<subject>/corpus, and every
// seed. Banks are played through the engine; the seed banks, which carry real sample
// data, must also be heard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bank_exercise.h"
#include "tests/support/dls_writer.h"
#include "tests/support/fuzz/reader_exercise.h"
#include "tests/support/fuzz/sound_exercise.h"
#include "tests/support/quiet_bank_test.h"
#include "tests/support/riff_bytes.h"
#include "tests/support/sf2_writer.h"

namespace {

// The inputs a fuzzer stopped on, then the corpus kept from its runs.
std::vector<std::string> SavedInputsAndCorpus(const std::string& Subject) {
  std::vector<std::string> All = SavedFuzzInputs(Subject);
  for (std::string& Input : SavedFuzzInputs(Subject + "/corpus")) All.push_back(std::move(Input));
  return All;
}

class FuzzReplay : public TQuietBankTest {};

TEST_F(FuzzReplay, SavedBanksPlayWithoutFault) {
  // One engine for all of them, as in a fuzzing run.
  TBankPlayer Player;
  for (const char* Subject : {"banks", "dls"}) {
    const std::string Path = Temp.File(std::string("input.") + (std::string(Subject) == "banks" ? "sf2" : "dls"));
    for (const std::string& Input : SavedInputsAndCorpus(Subject)) {
      SCOPED_TRACE(Input);
      WriteBytes(Path, ReadWholeFile(Input));
      EXPECT_EQ(Player.Play(Path), "");
    }
  }
}

// The fuzzers play every input on one engine, reset in between: a bank must sound the
// same there as on a fresh engine, whatever was played before it (held notes, moved
// controllers, program changes, another bank's presets), or a crash found in a run
// would not replay on its own.
TEST_F(FuzzReplay, ABankSoundsOnAReusedEngineAsOnAFreshOne) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Seeds = BankFuzzSeeds();
  for (auto& Seed : DlsFuzzSeeds()) Seeds.push_back(std::move(Seed));
  std::vector<std::vector<int16_t>> Fresh;
  for (const auto& [Name, Bytes] : Seeds) {
    const std::string Path = Temp.File(Name);
    WriteBytes(Path, Bytes);
    std::vector<int16_t> Frames;
    EXPECT_EQ(TBankPlayer().Play(Path, nullptr, &Frames), "") << Name;
    EXPECT_FALSE(Frames.empty()) << Name;
    Fresh.push_back(std::move(Frames));
  }
  TBankPlayer Reused;
  // Forwards, then backwards: every seed follows two others.
  for (int Pass = 0; Pass < 2; ++Pass)
    for (size_t n = 0; n < Seeds.size(); ++n) {
      const size_t i = Pass == 0 ? n : Seeds.size() - 1 - n;
      SCOPED_TRACE(Seeds[i].first);
      std::vector<int16_t> Frames;
      EXPECT_EQ(Reused.Play(Temp.File(Seeds[i].first), nullptr, &Frames), "");
      EXPECT_TRUE(Frames == Fresh[i]);
    }
}

TEST_F(FuzzReplay, SeedBanksSound) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Seeds = BankFuzzSeeds();
  for (auto& Seed : DlsFuzzSeeds()) Seeds.push_back(std::move(Seed));
  for (const auto& [Name, Bytes] : Seeds) {
    SCOPED_TRACE(Name);
    const std::string Path = Temp.File(Name);
    WriteBytes(Path, Bytes);
    int Peak = 0;
    EXPECT_EQ(PlayBankFile(Path, &Peak), "");
    EXPECT_GT(Peak, 100);
  }
}

TEST_F(FuzzReplay, SavedAndSeedFilesOfTheOtherReaders) {
  struct TSubject {
    const char* Name;
    std::string (*Exercise)(const uint8_t*, size_t);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> Seeds;
  } const Subjects[] = {
      {"midi", ExerciseMidiFile, MidiFuzzSeeds()},
      {"config", ExerciseConfigFile, ConfigFuzzSeeds()},
      {"vstfiles",
       [](const uint8_t* Data, size_t Size) { return ExerciseVstFile(Data, Size, ZORIMVEL_VST_TEST_PLUGIN); },
       VstFileFuzzSeeds(ZORIMVEL_VST_TEST_PLUGIN)},
  };
  for (const TSubject& S : Subjects) {
    EXPECT_FALSE(S.Seeds.empty()) << S.Name;
    for (const auto& [Name, Bytes] : S.Seeds) EXPECT_EQ(S.Exercise(Bytes.data(), Bytes.size()), "") << S.Name << " " << Name;
    for (const std::string& Input : SavedInputsAndCorpus(S.Name)) {
      const std::vector<uint8_t> Bytes = ReadWholeFile(Input);
      EXPECT_EQ(S.Exercise(Bytes.data(), Bytes.size()), "") << Input;
    }
  }
}

}  // namespace

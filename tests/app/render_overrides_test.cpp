// `zorimvel render --ini FILE` plays the file's preset overrides: with TimGM6mb as the
// default bank and program 0 overridden to FluidR3_GM's 000:000, the piano that sounds is
// FluidR3_GM's, judged on the audio against renders with each bank as the default.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/midi_writer.h"
#include "tests/support/run_program.h"
#include "tests/support/sf2_writer.h"
#include "tests/support/test_resources.h"

namespace {

const std::string TimBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const std::string FluidBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// The left channel of a 16-bit stereo WAV.
std::vector<double> LeftChannel(const std::string& Wav) {
  std::ifstream In(Wav, std::ios::binary);
  std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::vector<double> Left;
  for (size_t i = 44; i + 4 <= Bytes.size(); i += 4) {
    int16_t L;
    std::memcpy(&L, &Bytes[i], 2);
    Left.push_back(L);
  }
  return Left;
}

// Distance of B from A relative to A's energy, over the first 1.5 s.
double RelativeDifference(const std::vector<double>& A, const std::vector<double>& B) {
  const size_t N = std::min<size_t>({A.size(), B.size(), 66150});
  double Diff = 0, Energy = 0;
  for (size_t i = 0; i < N; ++i) {
    Diff += (A[i] - B[i]) * (A[i] - B[i]);
    Energy += A[i] * A[i];
  }
  return Energy > 0 ? std::sqrt(Diff / Energy) : 1e9;
}

TEST(RenderOverrides, OverriddenProgramPlaysTheOtherBank) {
  REQUIRE_TEST_RESOURCE(std::filesystem::exists(TimBank), "TimGM6mb (timgm6mb-soundfont)");
  REQUIRE_TEST_RESOURCE(std::filesystem::exists(FluidBank), "FluidR3_GM (fluid-soundfont-gm)");
  TTempDir Dir;
  // Program 0, a C major chord from 0.1 s to 1.1 s.
  TMidiWriter Song(480);
  Song.AddTrack().Tempo(120);
  TMidiTrackWriter& T = Song.AddTrack();
  T.ProgramChange(0, 0);
  for (const int Key : {60, 64, 67}) T.At(96).Note(0, Key, 110, 960);
  const std::string Mid = Dir.File("piano.mid");
  Song.Save(Mid);
  const std::string Ini = Dir.File("Zorimvel.ini");
  std::ofstream(Ini) << "[Bank 0 Override]\n0=" << FluidBank << "|Yamaha Grand Piano|000:000\n";

  const auto Render = [&](const std::string& Bank, const std::string& Options, const std::string& Name) {
    const std::string Wav = Dir.File(Name);
    const TRun Run = RunZorimvel("render --reverb off --threads 1 --bank " + Bank + " " + Options + " -o " + Wav +
                                     " " + Mid,
                                 Dir.Path());
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    return LeftChannel(Wav);
  };
  const std::vector<double> Tim = Render(TimBank, "", "tim.wav");
  const std::vector<double> Fluid = Render(FluidBank, "", "fluid.wav");
  const std::vector<double> Overridden = Render(TimBank, "--ini " + Ini, "override.wav");
  ASSERT_GT(Overridden.size(), 44100u);

  // The two banks' pianos differ clearly; the override sounds like FluidR3_GM's.
  EXPECT_GT(RelativeDifference(Fluid, Tim), 0.5);
  EXPECT_LT(RelativeDifference(Fluid, Overridden), 0.01);
  EXPECT_GT(RelativeDifference(Tim, Overridden), 0.5);

  // Without --ini the same render plays TimGM6mb's piano.
  EXPECT_LT(RelativeDifference(Tim, Render(TimBank, "", "again.wav")), 0.01);
}

TEST(RenderOverrides, MissingConfigurationFileIsAnError) {
  TTempDir Dir;
  TMidiWriter Song(480);
  Song.AddTrack().Note(0, 60, 100, 480);
  const std::string Mid = Dir.File("song.mid");
  Song.Save(Mid);
  const std::string Bank = Dir.File("tone.sf2");
  ToneBank().WriteFile(Bank);
  const TRun Run =
      RunZorimvel("render --bank " + Bank + " --ini " + Dir.File("missing.ini") + " -o " + Dir.File("o.wav") + " " + Mid,
                  Dir.Path());
  EXPECT_NE(Run.ExitCode, 0);
  EXPECT_NE(Run.Err.find("missing.ini"), std::string::npos) << Run.Err;
  EXPECT_FALSE(std::filesystem::exists(Dir.File("o.wav")));
}

}  // namespace

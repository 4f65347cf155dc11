// The render sub-command as a user runs it: a small song into a WAV file with the JSON
// summary, events landing on their exact frame, and the errors for bad input.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/midi_writer.h"
#include "tests/support/run_program.h"
#include "tests/support/sf2_writer.h"

namespace {

TRun RunZorimvel(const std::string& Arguments, const TTempDir& Dir) { return ::RunZorimvel(Arguments, Dir.Path()); }

// One looping tone over all keys with a short release, as preset 0:0.
void WriteBank(const std::string& Path) {
  ToneBank(8000, -2400).WriteFile(Path);
}

// 120 beats per minute, 480 ticks per beat: a three-note chord from exactly 1 s to 2 s.
void WriteSong(const std::string& Path) {
  TMidiWriter Song(480);
  Song.AddTrack().Tempo(120);
  TMidiTrackWriter& T = Song.AddTrack();
  T.At(960).Note(0, 60, 100, 960).Note(0, 64, 100, 960).Note(0, 67, 100, 960);
  Song.Save(Path);
}

std::vector<int16_t> WavSamples(const std::string& Path, uint32_t& Rate, uint16_t& Channels) {
  std::ifstream In(Path, std::ios::binary);
  std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (Bytes.size() < 44) return {};
  std::memcpy(&Channels, &Bytes[22], 2);
  std::memcpy(&Rate, &Bytes[24], 4);
  std::vector<int16_t> Samples((Bytes.size() - 44) / 2);
  std::memcpy(Samples.data(), &Bytes[44], Samples.size() * 2);
  return Samples;
}

double JsonNumber(const std::string& Json, const std::string& Key) {
  const size_t At = Json.find("\"" + Key + "\": ");
  if (At == std::string::npos) return -1;
  return std::stod(Json.substr(At + Key.size() + 4));
}

TEST(CliRender, RendersASongWithItsTailAndPutsTheFirstNoteOnItsExactFrame) {
  TTempDir Dir;
  WriteBank(Dir.File("bank.sf2"));
  WriteSong(Dir.File("song.mid"));
  // Blocks of 1000 frames: the note at frame 44100 falls inside a block, which must end
  // there for the note to start on time.
  const TRun Run = RunZorimvel("render --bank " + Dir.File("bank.sf2") + " --block 1000 --threads 2 --json -o " +
                                   Dir.File("out.wav") + " " + Dir.File("song.mid"),
                               Dir);
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Err, "");  // no progress bar when stderr is no terminal
  ASSERT_EQ(Run.Out.front(), '{');
  ASSERT_EQ(Run.Out.back(), '\n');
  EXPECT_EQ(Run.Out.find('\n'), Run.Out.size() - 1);
  const double Seconds = JsonNumber(Run.Out, "audio_seconds");
  EXPECT_GT(Seconds, 2.0);
  EXPECT_LT(Seconds, 2.0 + 5.5);
  EXPECT_EQ(JsonNumber(Run.Out, "peak_voices"), 3);
  EXPECT_EQ(JsonNumber(Run.Out, "dropped_events"), 0);
  EXPECT_LT(JsonNumber(Run.Out, "peak_dbfs"), 0);

  uint32_t Rate = 0;
  uint16_t Channels = 0;
  const auto Samples = WavSamples(Dir.File("out.wav"), Rate, Channels);
  EXPECT_EQ(Rate, 44100u);
  EXPECT_EQ(Channels, 2);
  EXPECT_NEAR(Samples.size() / 2 / 44100.0, Seconds, 0.001);
  size_t First = 0;
  while (First < Samples.size() && Samples[First] == 0) ++First;
  EXPECT_EQ(First / 2, 44100u);
  // The tail ends in silence once the chord has died out.
  ASSERT_GT(Samples.size(), 2000u);
  for (size_t i = Samples.size() - 2000; i < Samples.size(); ++i) ASSERT_LE(std::abs(Samples[i]), 1);
}

TEST(CliRender, ReportsBadInputOnOneLineWithAnExitCode) {
  TTempDir Dir;
  WriteBank(Dir.File("bank.sf2"));
  WriteSong(Dir.File("song.mid"));
  std::ofstream(Dir.File("junk.mid")) << "MThd";
  const std::string Bank = " --bank " + Dir.File("bank.sf2") + " -o " + Dir.File("o.wav") + " ";
  struct {
    std::string Arguments;
    int ExitCode;
    std::string ErrStart;
  } const Cases[] = {
      {"render" + Bank + Dir.File("absent.mid"), 1, "zorimvel: "},
      {"render" + Bank + Dir.File("junk.mid"), 1, "zorimvel: "},
      {"render --bank " + Dir.File("absent.sf2") + " " + Dir.File("song.mid"), 1,
       "zorimvel: Could not open the file \"" + Dir.File("absent.sf2") + "\"\n"},
      {"render" + Bank + "--reverb 9 " + Dir.File("song.mid"), 2, "zorimvel: --reverb takes 0..5 or off\nusage:"},
      {"render" + Bank + "--block 0 " + Dir.File("song.mid"), 2, "zorimvel: --block takes 1..4096 frames\nusage:"},
      {"render --loud " + Dir.File("song.mid"), 2, "zorimvel: unknown or incomplete option \"--loud\"\nusage:"},
      {"render", 2, "zorimvel: which MIDI file?\nusage:"},
  };
  for (const auto& C : Cases) {
    const TRun Run = RunZorimvel(C.Arguments, Dir);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << C.Arguments;
    EXPECT_EQ(Run.Err.rfind(C.ErrStart, 0), 0u) << C.Arguments << "\n" << Run.Err;
    EXPECT_EQ(Run.Out, "") << C.Arguments;
    if (C.ExitCode == 1) {
      EXPECT_EQ(std::count(Run.Err.begin(), Run.Err.end(), '\n'), 1) << Run.Err;
    }
  }
}

}  // namespace

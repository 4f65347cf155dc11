// The render sub-command as a user runs it: a small song into a WAV file with the JSON
// summary, events landing on their exact frame, and the errors for bad input.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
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

std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// The files of a folder but the runner's own stderr.txt.
std::vector<std::string> FilesIn(const std::string& Folder) {
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    if (Entry.path().filename() != "stderr.txt") Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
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
       "zorimvel: Could not open the file \"" + Dir.File("absent.sf2") + "\": No such file or directory\n"},
      {"render" + Bank + "--reverb 9 " + Dir.File("song.mid"), 2, "zorimvel: --reverb takes 0..5 or off\nusage:"},
      {"render" + Bank + "--block 0 " + Dir.File("song.mid"), 2, "zorimvel: --block takes 1..4096 frames\nusage:"},
      {"render --loud " + Dir.File("song.mid"), 2, "zorimvel: unknown or incomplete option \"--loud\"\nusage:"},
      {"render" + Bank + "--fx1-program 3 " + Dir.File("song.mid"), 2, "zorimvel: --fx1-program needs --fx1 PLUGIN.so\nusage:"},
      {"render" + Bank + "--fx2-program 3 " + Dir.File("song.mid"), 2, "zorimvel: --fx2-program needs --fx2 PLUGIN.so\nusage:"},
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

TEST(CliRender, RefusesAnOutputThatIsOneOfItsInputsAndLeavesTheInputAlone) {
  TTempDir Dir;
  WriteBank(Dir.File("bank.sf2"));
  WriteSong(Dir.File("song.mid"));
  std::ofstream(Dir.File("fx.so")) << "not really a plug-in";
  std::filesystem::create_symlink(Dir.File("song.mid"), Dir.File("link.wav"));
  std::filesystem::create_hard_link(Dir.File("bank.sf2"), Dir.File("hard.wav"));
  std::filesystem::copy_file(Dir.File("song.mid"), Dir.File("song.wav"));
  const std::string Bank = "--bank " + Dir.File("bank.sf2") + " ";
  struct {
    std::string Arguments;
    std::string Input;    // the file that must stay as it was
    std::string Message;  // the end of the one line on stderr
  } const Cases[] = {
      {Bank + "-o " + Dir.File("song.mid") + " " + Dir.File("song.mid"), "song.mid",
       "is the MIDI file \"" + Dir.File("song.mid") + "\"; it would be overwritten\n"},
      {Bank + "-o " + Dir.Path() + "/./song.mid " + Dir.File("song.mid"), "song.mid", "it would be overwritten\n"},
      {Bank + "-o " + Dir.File("link.wav") + " " + Dir.File("song.mid"), "song.mid", "it would be overwritten\n"},
      // A MIDI file named .wav is its own default output.
      {Bank + Dir.File("song.wav"), "song.wav", "is the MIDI file \"" + Dir.File("song.wav") + "\"; it would be overwritten\n"},
      {Bank + "-o " + Dir.File("bank.sf2") + " " + Dir.File("song.mid"), "bank.sf2",
       "is the bank \"" + Dir.File("bank.sf2") + "\"; it would be overwritten\n"},
      {Bank + "-o " + Dir.File("hard.wav") + " " + Dir.File("song.mid"), "bank.sf2", "is the bank"},
      {Bank + "--fx1 " + Dir.File("fx.so") + " -o " + Dir.File("fx.so") + " " + Dir.File("song.mid"), "fx.so",
       "is the --fx1 plug-in \"" + Dir.File("fx.so") + "\"; it would be overwritten\n"},
      {Bank + "--fx2 " + Dir.File("fx.so") + " -o " + Dir.File("fx.so") + " " + Dir.File("song.mid"), "fx.so",
       "is the --fx2 plug-in"},
  };
  for (const auto& C : Cases) {
    const std::string Before = ReadFile(Dir.File(C.Input));
    const TRun Run = RunZorimvel("render " + C.Arguments, Dir);
    EXPECT_EQ(Run.ExitCode, 2) << C.Arguments << "\n" << Run.Err;
    EXPECT_EQ(Run.Err.rfind("zorimvel: the output \"", 0), 0u) << Run.Err;
    EXPECT_NE(Run.Err.find(C.Message), std::string::npos) << Run.Err;
    EXPECT_EQ(std::count(Run.Err.begin(), Run.Err.end(), '\n'), 1) << Run.Err;
    EXPECT_EQ(ReadFile(Dir.File(C.Input)), Before) << C.Arguments;
  }
  EXPECT_EQ(FilesIn(Dir.Path()), (std::vector<std::string>{"bank.sf2", "fx.so", "hard.wav", "link.wav", "song.mid",
                                                           "song.wav"}));
}

TEST(CliRender, AFailedRenderLeavesThePreviousOutputAndNoPartOfTheNewOne) {
  TTempDir Dir;
  WriteBank(Dir.File("bank.sf2"));
  // Four seconds of a held chord: about 700 KB of WAV.
  TMidiWriter Song(480);
  Song.AddTrack().Tempo(120);
  Song.AddTrack().Note(0, 60, 100, 3840).Note(0, 67, 100, 3840);
  Song.Save(Dir.File("long.mid"));
  const std::string Previous = "the previous render";
  std::ofstream(Dir.File("out.wav")) << Previous;
  const std::string Arguments = "render --bank " + Dir.File("bank.sf2") + " -o " + Dir.File("out.wav") + " " +
                                Dir.File("long.mid");
  // The file system fills up at 256 KB (the file-size limit stands in for a full disk);
  // then a render interrupted by SIGINT.
  struct {
    std::string Prefix;
    std::string Message;
    int ExitCode;
  } const Cases[] = {
      {"trap '' XFSZ; ulimit -f 256;", "File too large", 1},
      {"sleep 0.3 && kill -INT $$ & exec", "interrupted", 130},
  };
  for (const auto& C : Cases) {
    // A song long enough for the signal to find the render running: ten minutes of a note.
    if (C.ExitCode == 130) {
      TMidiWriter Long(480);
      Long.AddTrack().Tempo(120);
      Long.AddTrack().Note(0, 60, 100, 480 * 2 * 600);
      Long.Save(Dir.File("long.mid"));
    }
    const TRun Run = ::RunZorimvel(Arguments, Dir.Path(), C.Prefix);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << C.Prefix << "\n" << Run.Err;
    EXPECT_NE(Run.Err.find(C.Message), std::string::npos) << Run.Err;
    EXPECT_EQ(ReadFile(Dir.File("out.wav")), Previous) << C.Prefix;
    EXPECT_EQ(FilesIn(Dir.Path()), (std::vector<std::string>{"bank.sf2", "long.mid", "out.wav"})) << C.Prefix;
  }

  // A render that succeeds replaces the previous file.
  TMidiWriter Short(480);
  Short.AddTrack().Tempo(120);
  Short.AddTrack().Note(0, 60, 100, 480);
  Short.Save(Dir.File("long.mid"));
  const TRun Run = RunZorimvel(Arguments, Dir);
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(ReadFile(Dir.File("out.wav")).substr(0, 4), "RIFF");
  EXPECT_EQ(FilesIn(Dir.Path()), (std::vector<std::string>{"bank.sf2", "long.mid", "out.wav"}));
}

TEST(CliRender, SongsTheRenderCouldNotHandleBeforeAndNowDo) {
  TTempDir Dir;
  WriteBank(Dir.File("bank.sf2"));
  auto Hostile = ToneBank(8000, -2400);
  Hostile.Instruments[0].Zones[0].Gens.insert(Hostile.Instruments[0].Zones[0].Gens.begin(),
                                              {TGenerator::InitialAttenuation, Sf2Amount(-32768)});
  Hostile.Presets[0].Zones[0].Gens.insert(Hostile.Presets[0].Zones[0].Gens.begin(),
                                          {TGenerator::InitialAttenuation, Sf2Amount(-32768)});
  Hostile.WriteFile(Dir.File("hostile.sf2"));

  // One note, then a delta time of 0x0FFFFFFF ticks at one tick per beat: 4 years.
  TMidiWriter Huge(1);
  Huge.AddTrack().Note(0, 60, 100, 1).Wait(0x0FFFFFFF).Controller(0, 7, 100);
  Huge.Save(Dir.File("huge.mid"));
  // 20,000 controller messages at tick 0, then a note.
  TMidiWriter Flood(480);
  Flood.AddTrack().Tempo(120);
  TMidiTrackWriter& F = Flood.AddTrack();
  for (int i = 0; i < 20000; ++i) F.Controller(0, 1, i % 128);
  F.Note(0, 60, 100, 480);
  Flood.Save(Dir.File("flood.mid"));
  // A flood in the tick of a note-off: the note-off must still end the note.
  TMidiWriter FloodOff(480);
  FloodOff.AddTrack().Tempo(120);
  TMidiTrackWriter& G = FloodOff.AddTrack();
  G.Note(0, 60, 100, 480).At(480);
  for (int i = 0; i < 20000; ++i) G.Controller(0, 1, i % 128);
  FloodOff.Save(Dir.File("floodoff.mid"));
  WriteSong(Dir.File("chord.mid"));

  const std::string Out = " --json -o " + Dir.File("out.wav") + " ";
  const std::string Plain = "render --bank " + Dir.File("bank.sf2") + Out;
  const TRun Reference = RunZorimvel(Plain + Dir.File("chord.mid"), Dir);
  ASSERT_EQ(Reference.ExitCode, 0) << Reference.Err;
  const double ReferencePeak = JsonNumber(Reference.Out, "peak_dbfs");

  struct {
    std::string Arguments;
    int ExitCode;
    std::function<void(const TRun&)> Check;
  } const Cases[] = {
      {Plain + Dir.File("huge.mid"), 1,
       [&](const TRun& Run) {
         EXPECT_EQ(Run.Err, "zorimvel: \"" + Dir.File("huge.mid") +
                                "\" lasts 37282 h 42 min 07 s; a WAV file holds at most 6 h 45 min 47 s\n");
         EXPECT_FALSE(std::filesystem::exists(Dir.File("out.wav")));
       }},
      {Plain + Dir.File("flood.mid"), 0,
       [&](const TRun& Run) {
         EXPECT_EQ(JsonNumber(Run.Out, "dropped_events"), 0);
         EXPECT_EQ(JsonNumber(Run.Out, "peak_voices"), 1);
         ASSERT_EQ(Run.Out.find("\"peak_dbfs\": null"), std::string::npos);  // the note sounds
         EXPECT_GT(JsonNumber(Run.Out, "peak_dbfs"), -40);
       }},
      {Plain + Dir.File("floodoff.mid"), 0,
       [&](const TRun& Run) {
         EXPECT_EQ(JsonNumber(Run.Out, "dropped_events"), 0);
         // Released at 0.5 s with a quarter-second release, the tail is short; a lost
         // note-off would hold the looped tone for the whole 5 s tail.
         EXPECT_LT(JsonNumber(Run.Out, "audio_seconds"), 1.5);
       }},
      {"render --bank " + Dir.File("hostile.sf2") + Out + Dir.File("chord.mid"), 0,
       [&](const TRun& Run) { EXPECT_LE(JsonNumber(Run.Out, "peak_dbfs"), ReferencePeak + 0.01); }},
      {Plain + "--polyphony 1 " + Dir.File("chord.mid"), 0,
       [&](const TRun& Run) {
         EXPECT_EQ(JsonNumber(Run.Out, "peak_voices"), 1);
         ASSERT_EQ(Run.Out.find("\"peak_dbfs\": null"), std::string::npos);  // one note sounds
         EXPECT_GT(JsonNumber(Run.Out, "peak_dbfs"), -40);
       }},
  };
  for (const auto& C : Cases) {
    std::filesystem::remove(Dir.File("out.wav"));
    const TRun Run = RunZorimvel(C.Arguments, Dir);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << C.Arguments << "\n" << Run.Err;
    C.Check(Run);
  }
}

}  // namespace

// The bank sub-commands as a user runs them: sorted preset lines, the model dump against
// a golden text, and the errors for unusable banks and arguments.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/dls_writer.h"
#include "tests/support/run_program.h"
#include "tests/support/sf2_writer.h"

namespace {

// The leading :: reaches the global helper, whose name this function hides inside the namespace.
TRun RunZorimvel(const std::string& Arguments, const TTempDir& Dir) { return ::RunZorimvel(Arguments, Dir.Path()); }

std::string ReplaceAll(std::string Text, const std::string& From, const std::string& To) {
  // The search resumes behind the inserted text, so a To that contains From is not replaced again.
  // From must not be empty: it would be found at every position and the loop would not end.
  for (size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size())) {
    Text.replace(At, From.size(), To);
  }
  return Text;
}

// A bank with the features the dump shows: global zones, a stereo pair, loops,
// modulators, a merged layer, drums and a name outside ASCII.
TSf2Writer FixtureBank() {
  TSf2Writer W;
  TSf2Sample Left, Right, Mono;
  // The right channel is the left one negated, so the two can be told apart; 120 frames leave room
  // for the loop from 20 to 100.
  for (int I = 0; I < 120; ++I) {
    Left.Frames.push_back(static_cast<int16_t>(I));
    Right.Frames.push_back(static_cast<int16_t>(-I));
  }
  Left.Name = "Left";
  // In SoundFont terms type 4 is a left sample and 2 a right one. Link is the partner's sample
  // index, here 1 and 0.
  Left.Type = 4;
  Left.Link = 1;
  Left.LoopStart = Right.LoopStart = 20;
  Left.LoopEnd = Right.LoopEnd = 100;
  Right.Name = "Right";
  Right.Type = 2;
  Right.Link = 0;
  Right.OriginalKey = 62;
  Mono.Name = "Kick";
  Mono.Frames.assign(300, 1000);
  Mono.Correction = -5;
  Mono.SampleRate = 22050;
  // The order fixes the indices 0, 1 and 2 that the links above and the SampleID generators below
  // refer to.
  W.AddSample(Left);
  W.AddSample(Right);
  W.AddSample(Mono);
  // The first zone names no sample, which makes it the global zone: its loop mode, attack and
  // attenuation are defaults for the two zones after it, panned fully left and right.
  W.AddInstrument(
      {"Strings",
       {TSf2Zone{{{TGenerator::SampleModes, 1}, {TGenerator::AttackVolEnv, 100}, {TGenerator::InitialAttenuation, 60}},
                 {}},
        TSf2Zone{{{TGenerator::Pan, Sf2Amount(-500)}, {TGenerator::SampleID, 0}},
                 {TSf2Mod{0x0081, TGenerator::Pan, 200}}},
        TSf2Zone{{{TGenerator::Pan, 500}, {TGenerator::OverridingRootKey, 64}, {TGenerator::SampleID, 1}}, {}}}});
  W.AddInstrument({"Kick", {TSf2Zone{{{TGenerator::ExclusiveClass, 1}, {TGenerator::SampleID, 2}}, {}}}});
  // Again the first zone is global, as it names no instrument. Preset values add to those of the
  // instrument, so attenuation is 60 + 30 = 90 centibels. The other two zones use the same
  // instrument and differ only in pan. The numbers after the name are program, then bank.
  W.AddPreset(
      {"Strings",
       48,
       0,
       {TSf2Zone{{{TGenerator::InitialAttenuation, 30}}, {TSf2Mod{0x0502, TGenerator::InitialAttenuation, 100}}},
        TSf2Zone{{{TGenerator::Pan, 100}, {TGenerator::Instrument, 0}}, {}},
        TSf2Zone{{{TGenerator::Pan, Sf2Amount(-100)}, {TGenerator::Instrument, 0}}, {}}}});
  // The name holds the single Latin-1 byte E9, which is not valid UTF-8 by itself.
  W.AddPreset({"Caf\xe9 Drums",
               0,
               128,
               {TSf2Zone{{{TGenerator::KeyRange, Sf2Range(35, 36)}, {TGenerator::Instrument, 1}}, {}}}});
  return W;
}

TEST(CommandLine, PresetsAreListedSorted) {
  TTempDir Dir;
  FixtureBank().WriteFile(Dir.File("fixture.sf2"));
  const TRun Run = RunZorimvel("presets " + Dir.File("fixture.sf2"), Dir);
  EXPECT_EQ(Run.ExitCode, 0);
  // The byte E9 must come out as the UTF-8 pair C3 A9.
  EXPECT_EQ(Run.Out, "000:048 = Strings\n128:000 = Caf\xc3\xa9 Drums\n");
  EXPECT_EQ(Run.Err, "");
}

TEST(CommandLine, PresetsOfADlsBank) {
  TTempDir Dir;
  TDlsWriter W;
  TDlsWave Wave;
  Wave.Name = "Wave";
  Wave.Frames.assign(64, 100);
  W.AddWave(Wave);
  TDlsRegion Region;
  // Added as program 48, drums, program 0, so the expected output shows that the listing sorts and
  // does not keep file order. The drum bank is listed as 128.
  W.AddInstrument({"Strings", 0, 48, {Region}, {}, {}});
  W.AddInstrument({"Kit", DlsDrumBank, 0, {Region}, {}, {}});
  W.AddInstrument({"Piano", 0, 0, {Region}, {}, {}});
  W.WriteFile(Dir.File("bank.dls"));
  TRun Run = RunZorimvel("presets " + Dir.File("bank.dls"), Dir);
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(Run.Out, "000:000 = Piano\n000:048 = Strings\n128:000 = Kit\n");
  EXPECT_EQ(Run.Err, "");

  // One instrument's articulation claims more blocks than its chunk holds: the other
  // instruments load, and the skipped chunk is named with its offset.
  TDlsWriter Bad = W;
  // Only the kit, at index 1, gets a connection, so the search below finds its chunk.
  Bad.Instruments[1].Connections = {{0, 0, 1, 0, DlsScale(60)}};
  std::vector<uint8_t> Bytes = Bad.Build();
  const std::string Art(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
  const size_t At = Art.find("art1");
  ASSERT_NE(At, std::string::npos);
  // Tag, chunk size and structure size take 4 bytes each, so offset 12 is the low byte of the
  // block count. It goes from 1 to 255, while the chunk holds 8 header bytes and one block of 12,
  // the 20 bytes the warning names.
  Bytes[At + 12] = 0xFF;  // cConnections
  WriteBytes(Dir.File("badart.dls"), Bytes);
  Run = RunZorimvel("presets " + Dir.File("badart.dls"), Dir);
  // A skipped chunk is only a warning: the exit code stays 0 and the kit itself is still listed.
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(Run.Out, "000:000 = Piano\n000:048 = Strings\n128:000 = Kit\n");
  EXPECT_EQ(Run.Err, "zorimvel: warning: \"" + Dir.File("badart.dls") + "\": \"art1\" chunk at offset " +
                         std::to_string(At) + " skipped: it claims 255 connection blocks, more than its 20 bytes hold\n");

  // A DLS file that cannot be read becomes a bank without presets.
  WriteBytes(Dir.File("broken.dls"), {'R', 'I', 'F', 'F', 0, 0});
  // The six bytes are the tag and half of the size field, so the header is cut short at offset 6,
  // the end of the file.
  Run = RunZorimvel("presets " + Dir.File("broken.dls"), Dir);
  EXPECT_EQ(Run.ExitCode, 1);
  EXPECT_EQ(Run.Err, "zorimvel: \"" + Dir.File("broken.dls") + "\" holds no presets: the file ends inside chunk \"RIFF\" at offset 6\n");
  EXPECT_EQ(Run.Out, "");
}

TEST(CommandLine, DumpMatchesTheGoldenText) {
  TTempDir Dir;
  FixtureBank().WriteFile(Dir.File("fixture.sf2"));
  const std::string Golden = std::string(ZORIMVEL_TEST_DATA_DIR) + "/golden/dump_fixture.txt";
  // The empty selector dumps the whole bank, the other a single preset; its leading space
  // separates the arguments.
  for (const char* Selector : {"", " 128:0"}) {
    const TRun Run = RunZorimvel("dump " + Dir.File("fixture.sf2") + Selector, Dir);
    // Stops before the update below, so a failed run cannot overwrite a golden file.
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    // The temporary folder's path would otherwise end up in the golden text and differ from run to
    // run.
    const std::string Text = ReplaceAll(Run.Out, Dir.Path(), "TEMP");
    const std::string File = Golden + (*Selector ? ".128_0" : "");
    // After an update the comparison still runs, against the text just written.
    if (std::getenv("ZORIMVEL_UPDATE_GOLDEN") != nullptr) {
      std::ofstream(File) << Text;
    }
    std::ifstream In(File);
    ASSERT_TRUE(In.good()) << File;
    std::stringstream Expected;
    Expected << In.rdbuf();
    EXPECT_EQ(Text, Expected.str()) << "regenerate with ZORIMVEL_UPDATE_GOLDEN=1 after checking the difference";
  }
}

TEST(CommandLine, UnusableBanksAndArguments) {
  TTempDir Dir;
  TSf2Writer Empty;
  Empty.WriteFile(Dir.File("empty.sf2"));
  FixtureBank().WriteFile(Dir.File("fixture.sf2"));
  // The temporary stream closes at the end of the statement, so the four bytes are on disk before
  // the program reads them.
  std::ofstream(Dir.File("junk.sf2")) << "RIFX";
  // A SoundFont that ends after its INFO list.
  std::vector<uint8_t> Head = Concat({{'s', 'f', 'b', 'k'}, RiffList("INFO", FixtureBank().InfoChunks())});
  WriteBytes(Dir.File("nopdta.sf2"), RiffChunk("RIFF", Head));
  std::filesystem::create_directory(Dir.File("folder.sf2"));
  // An empty Err stands for "the usage text must appear"; other texts must match exactly. Exit
  // code 1 goes with unusable banks, 2 with bad arguments.
  struct TCase {
    std::string Arguments;
    int ExitCode;
    std::string Err;
  };
  // A path without an extension is expected to get ".sf2" appended. 4294967424 is 2^32 + 128,
  // which would pass for bank 128 if it were cut to 32 bits, and "-0" checks that a sign is
  // refused even where the value would be valid.
  const std::vector<TCase> Cases = {
      {"presets " + Dir.File("absent.sf2"), 1,
       "zorimvel: Could not open the file \"" + Dir.File("absent.sf2") + "\": No such file or directory\n"},
      {"presets " + Dir.Path(), 1, "zorimvel: Could not open the file \"" + Dir.Path() + ".sf2\": No such file or directory\n"},
      {"presets " + Dir.File("folder.sf2"), 1, "zorimvel: Could not open the file \"" + Dir.File("folder.sf2") + "\": Is a directory\n"},
      {"presets " + Dir.File("junk.sf2"), 1,
       "zorimvel: Error in file \"" + Dir.File("junk.sf2") + "\": malformed chunk \"RIFF\" at offset 4\n"},
      {"presets " + Dir.File("nopdta.sf2"), 1,
       "zorimvel: \"" + Dir.File("nopdta.sf2") + "\" is not a usable bank: the file ends at offset " +
           std::to_string(std::filesystem::file_size(Dir.File("nopdta.sf2"))) + ", before the pdta list\n"},
      {"presets " + Dir.File("empty.sf2"), 1, "zorimvel: \"" + Dir.File("empty.sf2") + "\" holds no presets\n"},
      {"presets " + Dir.File("fixture.wav"), 1, "zorimvel: Unknown file format: " + Dir.File("fixture.wav") + "\n"},
      {"dump " + Dir.File("fixture.sf2") + " 3:3", 1, "zorimvel: no preset 3:3 in \"" + Dir.File("fixture.sf2") + "\"\n"},
      {"dump " + Dir.File("fixture.sf2") + " drums", 2,
       "zorimvel: \"drums\" is not BANK:PROGRAM (for example 0:25 or 128:0)\n"},
      {"dump " + Dir.File("fixture.sf2") + " 4294967424:0", 2,
       "zorimvel: \"4294967424:0\" is not BANK:PROGRAM (for example 0:25 or 128:0)\n"},
      {"dump " + Dir.File("fixture.sf2") + " 128:-0", 2,
       "zorimvel: \"128:-0\" is not BANK:PROGRAM (for example 0:25 or 128:0)\n"},
      {"frobnicate", 2, ""},
  };
  for (const TCase& C : Cases) {
    const TRun Run = RunZorimvel(C.Arguments, Dir);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << C.Arguments;
    if (!C.Err.empty()) {
      EXPECT_EQ(Run.Err, C.Err) << C.Arguments;
    } else {
      EXPECT_NE(Run.Err.find("usage: zorimvel"), std::string::npos) << C.Arguments;
    }
    EXPECT_EQ(Run.Out, "") << C.Arguments;
  }
  // Without arguments it is the desktop program; without a display it says so and lists
  // the commands that need none, instead of failing inside the window system.
  const TRun NoDisplay = ::RunZorimvel("", Dir.Path(), "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
  // The three variables are removed from the environment so that the result does not depend on
  // whether the tests run under a desktop.
  EXPECT_EQ(NoDisplay.ExitCode, 2);
  EXPECT_NE(NoDisplay.Err.find("zorimvel: no display for the window"), std::string::npos) << NoDisplay.Err;
  EXPECT_NE(NoDisplay.Err.find("usage: zorimvel"), std::string::npos) << NoDisplay.Err;
  EXPECT_EQ(NoDisplay.Out, "");
}

}  // namespace

// The configuration file: where it is found or created, how every setting reads (with the
// repairs of hand-edited values), how it reaches the engine, and what is written back.
#include "app/config.h"

#include "platform/log.h"
#include "platform/message_sink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives every test a fresh folder under /tmp and resets the three process-wide variables that
// locating the configuration sets. Without the reset, a test that leaves ConfigFailed set would
// make the writes of a later one fail.
class ConfigTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char Template[] = "/tmp/config-test-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Root = Template;
    ConfigPath.clear();
    ConfigFailed = false;
    ConfigIsNew = false;
  }
  void TearDown() override { fs::remove_all(Root); }

  std::string MakeFolder(const std::string& Relative) const {
    const std::string Folder = Root + "/" + Relative;
    fs::create_directories(Folder);
    return Folder;
  }
  // Replaces what the file held. The temporary stream is closed at the end of the statement, so
  // the content is on disk before the caller reads it.
  static void Put(const std::string& Path, const std::string& Content) {
    std::ofstream(Path, std::ios::binary) << Content;
  }
  // Reads Content as a configuration file with two ALSA output devices.
  TZorimvelConfig Read(const std::string& Content) const {
    const std::string Path = Root + "/read.ini";
    Put(Path, Content);
    // Two devices make 0 and 1 the valid output ports. 45000.5 is the time that counts as now, a
    // fixed value that tests can compare with.
    return ReadConfig(TIniFile(Path), TConfigReadContext{2, 45000.5});
  }

  // Absolute path of this test's folder, without a slash at the end; TearDown deletes it with its
  // content.
  std::string Root;
};

// ---------------------------------------------------------------------------------------
// Location

enum class TPlace { Writable, UnderPrefix, Missing };

// Each row builds a program folder and a user folder, locates the configuration and checks the
// path, the flags, the messages and the file's content. A row marked UnderPrefix still gets a real
// folder that can be written to, so what rules it out is its place and not a failed write.
TEST_F(ConfigTest, LocationRules) {
  struct TCase {
    const char* What;
    TPlace Program;
    bool ProgramHasFile;
    TPlace User;
    bool UserHasFile;
    const char* Expected;  // "program", "user" or "" for failure
    bool ExpectNew;
  } const Cases[] = {
      {"a program folder under the prefix is never used, even with a file",
       TPlace::UnderPrefix, true, TPlace::Writable, false, "user", true},
      {"a writable program folder with the file wins over the user folder",
       TPlace::Writable, true, TPlace::Writable, true, "program", false},
      {"without a file beside the program, the user folder's file is used",
       TPlace::Writable, false, TPlace::Writable, true, "user", false},
      {"neither has a file: it is created beside the program",
       TPlace::Writable, false, TPlace::Writable, false, "program", true},
      {"no program folder, no user folder yet: the user folder is created",
       TPlace::Missing, false, TPlace::Missing, false, "user", true},
      {"installed program, existing user file",
       TPlace::UnderPrefix, false, TPlace::Writable, true, "user", false},
      {"no usable folder at all", TPlace::UnderPrefix, false, TPlace::UnderPrefix, false, "", false},
      {"only the program folder is usable, without a file", TPlace::Writable, false,
       TPlace::UnderPrefix, false, "", false},
  };
  int Index = 0;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    // A folder of its own for each row keeps files made by an earlier row from being found by a
    // later one.
    const std::string Base = Root + "/case" + std::to_string(Index++);
    TConfigFolders Folders;
    // The prefixes lie inside the test's folder, so the rule for installed programs is tried
    // without touching the real /usr.
    Folders.SystemPrefixes = {Base + "/usr", Base + "/usr/local"};
    Folders.ProgramFolder = Case.Program == TPlace::UnderPrefix ? Base + "/usr/local/bin" : Base + "/prog";
    Folders.UserFolder = Case.User == TPlace::UnderPrefix ? Base + "/usr/share/Quorvanta"
                                                          : Base + "/config/Quorvanta";
    if (Case.Program != TPlace::Missing) fs::create_directories(Folders.ProgramFolder);
    if (Case.User != TPlace::Missing) fs::create_directories(Folders.UserFolder);
    const std::string ProgramFile = Folders.ProgramFolder + "/Zorimvel.ini";
    const std::string UserFile = Folders.UserFolder + "/Zorimvel.ini";
    if (Case.ProgramHasFile) Put(ProgramFile, "[Options]\nLanguage=2\n");
    if (Case.UserHasFile) Put(UserFile, "[Options]\nLanguage=3\n");

    // A new recorder for each row, so that the count of messages below covers this row alone.
    TRecordingMessageSink Messages;
    const bool Located = LocateConfiguration(Folders);
    // The literal is turned into a std::string because comparing two char pointers would compare
    // addresses, not text.
    const std::string Expected = Case.Expected == std::string("program") ? ProgramFile
                                 : Case.Expected == std::string("user")  ? UserFile
                                                                         : "";
    EXPECT_EQ(Located, !Expected.empty());
    // Nothing in this loop resets ConfigFailed between rows, and the two failing rows stand last.
    // A row added after them would also depend on LocateConfiguration clearing the flag.
    EXPECT_EQ(ConfigFailed, Expected.empty());
    if (Expected.empty()) {
      // The message names the folders that failed.
      ASSERT_EQ(Messages.Texts().size(), 1u);
      EXPECT_EQ(Messages.Texts()[0].rfind(ConfigFailedMessage, 0), 0u) << Messages.Texts()[0];
      EXPECT_NE(Messages.Texts()[0].find(Folders.ProgramFolder), std::string::npos) << Messages.Texts()[0];
      // In both failing rows the program folder starts without a file, so this says that a failed
      // search creates none there. The last row is the telling one: its program folder could be
      // written to.
      EXPECT_FALSE(fs::exists(ProgramFile) && !Case.ProgramHasFile);
      continue;
    }
    EXPECT_TRUE(Messages.Texts().empty());
    // Both sides are normalised so that a different spelling of the same path, such as a doubled
    // slash, doesn't count as a difference.
    EXPECT_EQ(fs::path(ConfigPath).lexically_normal(), fs::path(Expected).lexically_normal());
    EXPECT_EQ(ConfigIsNew, Case.ExpectNew);
    const TIniFile Ini(ConfigPath);
    if (Case.ExpectNew) {
      EXPECT_EQ(Ini.ReadSections(), std::vector<std::string>{"Options"});
      EXPECT_EQ(Ini.ReadString("Options", "Running", ""), "1");
    } else {
      // The files put in place above hold Language and nothing else, so a Running key here would
      // mean that an existing file was written to.
      EXPECT_FALSE(Ini.ValueExists("Options", "Running")) << "an existing file is left alone";
    }
    // The writable-folder test leaves no temporary file behind.
    for (const std::string& Folder : {Folders.ProgramFolder, Folders.UserFolder}) {
      // With an error code the iterator of a folder that doesn't exist is simply empty; without
      // one it would throw. The row with the missing program folder needs this.
      std::error_code Error;
      for (const auto& Entry : fs::directory_iterator(Folder, Error))
        EXPECT_NE(Entry.path().filename().string().rfind("sf1", 0), 0u) << Entry.path();
    }
  }
}

TEST_F(ConfigTest, CreationFailureSetsTheFlagAndReports) {
  bool IsNew = false;
  // A folder where the file should be, and a file in a folder that does not exist.
  const std::string Folder = MakeFolder("folder/Zorimvel.ini");
  EXPECT_FALSE(EnsureConfigFile(Folder, IsNew));
  // The flag tells that no file was there, not that one was made: it is set although the creation
  // failed.
  EXPECT_TRUE(IsNew);
  EXPECT_FALSE(EnsureConfigFile(Root + "/missing/Zorimvel.ini", IsNew));
  EXPECT_FALSE(EnsureConfigFile("", IsNew));

  // Cleared by hand because the failed creation above set it. An empty file counts as an existing
  // one, so the flag has to stay false.
  IsNew = false;
  Put(Root + "/Zorimvel.ini", "");
  EXPECT_TRUE(EnsureConfigFile(Root + "/Zorimvel.ini", IsNew));
  EXPECT_FALSE(IsNew);
}

// A plain comparison of leading text would take "/usrlocal" for a folder under "/usr". The path is
// also resolved first: "/usr/../tmp" is "/tmp" and so lies outside, while "/usr/" with its slash
// is still the prefix itself.
TEST_F(ConfigTest, SystemPrefixMatchesWholePathComponents) {
  const std::vector<std::string> Prefixes = {"/usr", "/usr/local"};
  const struct {
    const char* Folder;
    bool Under;
  } Cases[] = {
      {"/usr", true},          {"/usr/", true},         {"/usr/local/bin", true},
      {"/usr/lib/zorimvel", true}, {"/usrlocal", false}, {"/opt/zorimvel", false},
      {"/usr/../tmp", false},  {"/home/user/usr", false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Folder);
    EXPECT_EQ(IsUnderSystemPrefix(Case.Folder, Prefixes), Case.Under);
  }
}

std::vector<std::string> LoggedLines;
// The view is copied into a string, because the logged text need not live longer than the call.
void KeepLine(std::string_view Line) { LoggedLines.emplace_back(Line); }

TEST_F(ConfigTest, WritableFolderTestLogsItsTemporaryFile) {
  const std::string Folder = MakeFolder("writable");
  LoggedLines.clear();
  SetLogSinkForTesting(KeepLine, true);
  const bool Writable = FolderIsWritable(Folder, {"/usr"});
  const bool Missing = FolderIsWritable(Root + "/missing", {"/usr"});
  const bool Prefixed = FolderIsWritable(Folder, {Root});
  // The sink is taken out before the checks: a failing ASSERT leaves the function at once and
  // would leave KeepLine installed for the tests that follow.
  SetLogSinkForTesting(nullptr, false);
  EXPECT_TRUE(Writable);
  EXPECT_FALSE(Missing);
  EXPECT_FALSE(Prefixed);
  // Three calls give one line. The missing folder and the one under a prefix are turned down
  // without a temporary file being logged.
  ASSERT_EQ(LoggedLines.size(), 1u);
  EXPECT_EQ(LoggedLines[0].rfind("temp test =" + Folder + "/sf1", 0), 0u) << LoggedLines[0];
  EXPECT_TRUE(fs::is_empty(Folder));
}

TEST_F(ConfigTest, UserFolderFollowsXdgConfigHome) {
  const char* SavedXdg = std::getenv("XDG_CONFIG_HOME");
  // The value is copied before setenv runs, since setenv may invalidate the pointer that getenv
  // returned. After this SavedXdg serves only to tell whether the variable was set.
  const std::string Saved = SavedXdg ? SavedXdg : "";
  setenv("XDG_CONFIG_HOME", (Root + "/xdg").c_str(), 1);
  EXPECT_EQ(DefaultConfigFolders().UserFolder, Root + "/xdg/Quorvanta");
  // A relative value is not valid for XDG and falls back to ~/.config.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  const std::string Home = std::getenv("HOME") ? std::getenv("HOME") : "";
  if (!Home.empty()) {
    EXPECT_EQ(DefaultConfigFolders().UserFolder, Home + "/.config/Quorvanta");
  }
  // Unset and empty are different states, so a variable that didn't exist is removed again instead
  // of being set to an empty string.
  if (SavedXdg) setenv("XDG_CONFIG_HOME", Saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  const TConfigFolders Folders = DefaultConfigFolders();
  EXPECT_FALSE(Folders.ProgramFolder.empty());
  EXPECT_EQ(Folders.SystemPrefixes, (std::vector<std::string>{"/usr", "/usr/local"}));
}

// ---------------------------------------------------------------------------------------
// Reading rules

TEST_F(ConfigTest, EmptyFileReadsTheDefaults) {
  const TZorimvelConfig C = Read("");
  EXPECT_EQ(C.AudioOutputPort, 0);
  EXPECT_EQ(C.BankSelector, 0);
  EXPECT_FALSE(C.PreloadSf2);
  // -1 stands for no driver, and with no driver JACK stays off.
  EXPECT_EQ(C.JackDriverIndex, -1);
  EXPECT_FALSE(C.UseJack);
  EXPECT_FALSE(C.UseAudelin);
  EXPECT_EQ(C.MidiInputPort0, -1);
  EXPECT_EQ(C.OutputVolumeAdjustment, 0);
  EXPECT_EQ(C.LVolLevel, 100);
  EXPECT_EQ(C.RVolLevel, 100);
  EXPECT_FALSE(C.StartUp);
  EXPECT_FALSE(C.ShowAtStartUp);
  EXPECT_EQ(C.FormLeft, -1);
  EXPECT_EQ(C.FormTop, -1);
  EXPECT_EQ(C.MaxPolyphony, 500);
  EXPECT_EQ(C.NumBuffers, 6);  // 90 ms of queued blocks, inside the latency slider's range
  EXPECT_EQ(C.Hotkey1, 122);
  EXPECT_EQ(C.Hotkey2, 123);
  EXPECT_TRUE(C.UseMultiCores);
  EXPECT_TRUE(C.UseFilterNrpn);
  EXPECT_EQ(C.Language, 1);
  EXPECT_TRUE(C.SyncLR);
  EXPECT_EQ(C.AudelinVolume, 0);
  // This is an index into SmallBufferSizesMs, not a length: entry 2 is 15 ms, and the 6 default
  // buffers of 15 ms make the 90 ms named above.
  EXPECT_EQ(C.SmallBufferSize, 2);
  EXPECT_EQ(C.ThreadPriorityLevel, 1);
  EXPECT_EQ(C.DefaultSoundFont, "GMGSx.SF2");
  EXPECT_FALSE(C.ReverbVst.has_value());
  EXPECT_FALSE(C.ChorusVst.has_value());
  EXPECT_DOUBLE_EQ(C.LastVersionCheck, 45000.5) << "defaults to now";
  EXPECT_EQ(C.CurrentVersion, "");
  EXPECT_EQ(C.UpdateServer, DefaultUpdateServer);
  EXPECT_TRUE(C.MidiPorts.empty());
  EXPECT_TRUE(C.SoundFontFolders.empty());
  EXPECT_TRUE(C.ReverbOn);
  EXPECT_EQ(C.ReverbPreset, 0);
  EXPECT_EQ(C.KeyboardVelocityControl, 0);
  // Tracks are numbered from 1 but stored from 0, and by default track t plays channel t - 1.
  // Track 10 thus has channel 9, the General MIDI drum channel counted from 0, and is the one that
  // starts on bank 128.
  for (int t = 1; t <= 16; ++t) {
    const TTrackConfig& T = C.Tracks[static_cast<size_t>(t - 1)];
    EXPECT_EQ(T.Channel, t - 1);
    EXPECT_EQ(T.Bank, t == 10 ? 128 : 0);
    EXPECT_EQ(T.Program, 0);
    EXPECT_TRUE(T.Playing);
    EXPECT_FALSE(T.ProgramLocked);
  }
}

TEST_F(ConfigTest, ReadingRules) {
  using TField = std::function<double(const TZorimvelConfig&)>;
  // The key in the file is spelled "Max polpyphony", and the rows have to use that spelling to
  // reach the setting. A value above 500 is not cut down to the limit but replaced by the default,
  // which happens to be 500 as well.
  const TField Polyphony = [](const TZorimvelConfig& C) { return C.MaxPolyphony; };
  const TField Language = [](const TZorimvelConfig& C) { return C.Language; };
  const TField BankSelector = [](const TZorimvelConfig& C) { return C.BankSelector; };
  // JACK needs a driver index of 0 or more. Index 2 alone turns it on, "Use ASIO=0" beside it
  // turns it off, and "Use ASIO=1" can't turn it on when the index is -1 or unreadable.
  const TField UseJack = [](const TZorimvelConfig& C) { return C.UseJack; };
  const TField OutputPort = [](const TZorimvelConfig& C) { return C.AudioOutputPort; };
  const TField BufferSize = [](const TZorimvelConfig& C) { return C.SmallBufferSize; };
  const TField Priority = [](const TZorimvelConfig& C) { return C.ThreadPriorityLevel; };
  // Flags are read as numbers: 7 counts as true, while "off" is no number and leaves the default,
  // which is true here.
  const TField MultiCores = [](const TZorimvelConfig& C) { return C.UseMultiCores; };
  const TField Preload = [](const TZorimvelConfig& C) { return C.PreloadSf2; };
  const TField Reverb = [](const TZorimvelConfig& C) { return C.ReverbOn; };
  const TField Preset = [](const TZorimvelConfig& C) { return C.ReverbPreset; };
  // Levels are clamped to the nearest limit, where choices from a list fall back to their default.
  // A volume adjustment of 400 becomes 12 and a left level of -5 becomes 0, but a language of 7
  // becomes 1 and a reverb preset of 9 becomes 0.
  const TField Volume = [](const TZorimvelConfig& C) { return C.OutputVolumeAdjustment; };
  const TField Left = [](const TZorimvelConfig& C) { return C.LVolLevel; };
  const TField Buffers = [](const TZorimvelConfig& C) { return C.NumBuffers; };
  const TField DeviceTrim = [](const TZorimvelConfig& C) { return C.AudelinVolume; };
  // The date may have a decimal comma: "46000,25" reads as 46000.25. Text that is no number gives
  // the current time from the read context, 45000.5.
  const TField LastCheck = [](const TZorimvelConfig& C) { return C.LastVersionCheck; };
  const TField Hotkey = [](const TZorimvelConfig& C) { return C.Hotkey1; };
  const struct {
    const char* Text;
    TField Field;
    double Expected;
  } Cases[] = {
      {"[Options]\nMax polpyphony=900", Polyphony, 500},
      {"[Options]\nMax polpyphony=120", Polyphony, 120},
      {"[Options]\nMax polpyphony=-3", Polyphony, 500},
      {"[Options]\nMax polpyphony=lots", Polyphony, 500},
      {"[Options]\nLanguage=7", Language, 1},
      {"[Options]\nLanguage=0", Language, 1},
      {"[Options]\nLanguage=4", Language, 4},
      {"[Options]\nBank selector=3", BankSelector, 0},
      {"[Options]\nBank selector=1", BankSelector, 1},
      {"[Options]\nBank selector=-1", BankSelector, 0},
      {"[Options]\nASIOOutputPort=-1\nUse ASIO=1", UseJack, 0},
      {"[Options]\nASIOOutputPort=2", UseJack, 1},
      {"[Options]\nASIOOutputPort=2\nUse ASIO=0", UseJack, 0},
      {"[Options]\nASIOOutputPort=junk\nUse ASIO=1", UseJack, 0},
      {"[Options]\nAudioOutputPort=1", OutputPort, 1},
      {"[Options]\nAudioOutputPort=2", OutputPort, 0},  // two devices: 0 and 1
      {"[Options]\nAudioOutputPort=-4", OutputPort, 0},
      {"[Options]\nSmall Buffer Size=4", BufferSize, 4},
      {"[Options]\nSmall Buffer Size=5", BufferSize, 2},
      {"[Options]\nSmall Buffer Size=-1", BufferSize, 2},
      {"[Options]\nThread priority level=0", Priority, 0},
      {"[Options]\nThread priority level=7", Priority, 1},
      {"[Options]\nUse multi cores=0", MultiCores, 0},
      {"[Options]\nUse multi cores=off", MultiCores, 1},
      {"[Options]\nPreload SF2=7", Preload, 1},
      {"[Reveeerb]\nState=0", Reverb, 0},
      {"[REVEEERB]\nstate=x", Reverb, 1},
      {"[MReveerb]\nPreset=4", Preset, 4},
      {"[MReveerb]\nPreset=9", Preset, 0},
      {"[Options]\nOutput volume adjustment=-6", Volume, -6},
      {"[Options]\nOutput volume adjustment=400", Volume, 12},
      {"[Options]\nLVolLevel=-5", Left, 0},
      {"[Options]\nLVolLevel=100000", Left, 300},
      {"[Options]\nNum buffers=0", Buffers, 1},
      {"[Options]\nNum buffers=7", Buffers, 7},
      {"[Options]\nWasapi Wolume=-40", DeviceTrim, -12},
      {"[Files]\nLast version check 2=46000,25", LastCheck, 46000.25},
      {"[Files]\nLast version check 2=yesterday", LastCheck, 45000.5},
      {"[Options]\nHotkey 1=65", Hotkey, 65},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    EXPECT_DOUBLE_EQ(Case.Field(Read(Case.Text)), Case.Expected);
  }
}

TEST_F(ConfigTest, UpdateServerReadsAsWrittenAndEmptyAsTheDefault) {
  EXPECT_EQ(Read("[Options]\nUpdate server=https://mirror.example.net/zorimvel").UpdateServer,
            "https://mirror.example.net/zorimvel");
  EXPECT_EQ(Read("[Options]\nUpdate server=").UpdateServer, DefaultUpdateServer);
}

// Compares field by field. A field added to TTrackConfig has to be added here too, or the track
// tests won't notice when it differs.
bool SameTrack(const TTrackConfig& A, const TTrackConfig& B) {
  return A.Channel == B.Channel && A.Bank == B.Bank && A.Program == B.Program &&
         A.Playing == B.Playing && A.ProgramLocked == B.ProgramLocked;
}

// A value needs exactly five fields; with three or six, the whole track takes its defaults. With
// five, each field is repaired by itself: "16,300,200,1,0" is clamped to 15, 255 and 127, while an
// unreadable channel, bank or program takes the default of that track.
TEST_F(ConfigTest, TrackValues) {
  const struct {
    const char* Value;
    int Track;
    TTrackConfig Expected;  // channel, bank, program, playing, locked
  } Cases[] = {
      {"4,0,19", 5, {4, 0, 0, true, false}},               // three fields: defaults
      {"4,0,19,0,1", 5, {4, 0, 19, false, true}},
      {"1,2,3,4,5,6", 3, {2, 0, 0, true, false}},          // six fields: defaults
      {"", 10, {9, 128, 0, true, false}},
      {"x,y,z,u,v", 5, {4, 0, 0, true, true}},             // unreadable lock reads as locked
      {"x,y,z,u,v", 10, {9, 128, 0, true, true}},
      {" 3 , 1 , 5 , 1 , 0 ", 3, {3, 1, 5, true, false}},
      {"1,2,3,2,2", 1, {1, 2, 3, false, false}},           // only 1 means playing / locked
      {"16,300,200,1,0", 1, {15, 255, 127, true, false}},  // out of range: clamped
      {"-3,-1,-9,1,1", 2, {0, 0, 0, true, true}},
      {"99999999999,0,0,1,0", 7, {6, 0, 0, true, false}},  // not a 32-bit number
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Value);
    // The track number supplies the defaults, which is why "x,y,z,u,v" gives channel 4 and bank 0
    // for track 5 but channel 9 and bank 128 for track 10.
    const TTrackConfig Got = ReadTrackValue(Case.Value, Case.Track);
    EXPECT_TRUE(SameTrack(Got, Case.Expected))
        << TrackValueText(Got) << " instead of " << TrackValueText(Case.Expected);
  }
  // The section name is found in lower case too. Key 5 lands at index 4, and a bank written for
  // track 10 takes the place of its default 128.
  const TZorimvelConfig C = Read("[tracks]\n5=4,0,19,0,1\n10=9,5,1,1,0\n");
  EXPECT_TRUE(SameTrack(C.Tracks[4], {4, 0, 19, false, true}));
  EXPECT_TRUE(SameTrack(C.Tracks[9], {9, 5, 1, true, false}));
  EXPECT_TRUE(SameTrack(C.Tracks[0], {0, 0, 0, true, false}));
}

// A port with an unusable mode stays in the list with mode -1 instead of being dropped. Modes run
// from -1 to 16, so 99 and "abc" both become -1 while 16 is kept.
TEST_F(ConfigTest, MidiPortsInFileOrder) {
  const TZorimvelConfig C =
      Read("[MIDIInPorts]\nPort B=3\nPort A=abc\nPort C=99\nPort D=0\nPort E=-1\nPort F=16\n");
  const std::vector<std::pair<std::string, int>> Expected = {
      {"Port B", 3}, {"Port A", -1}, {"Port C", -1}, {"Port D", 0}, {"Port E", -1}, {"Port F", 16}};
  ASSERT_EQ(C.MidiPorts.size(), Expected.size());
  for (size_t i = 0; i < Expected.size(); ++i) {
    EXPECT_EQ(C.MidiPorts[i].Name, Expected[i].first);
    EXPECT_EQ(C.MidiPorts[i].Mode, Expected[i].second);
  }
}

// Entry 2 doesn't exist and is skipped, and entry 3 is entry 1 again with a slash at the end.
// Entry 4 is added, the empty entry 5 ends the list, and so entry 6 isn't reached although its
// folder exists.
TEST_F(ConfigTest, SoundFontFoldersSkipMissingAndRepeatsAndStopAtAGap) {
  const std::string A = MakeFolder("banks a"), B = MakeFolder("banks b"), C = MakeFolder("banks c");
  const TZorimvelConfig Config =
      Read("[SoundFont folders]\n1=" + A + "\n2=" + Root + "/gone\n3=" + A + "/\n4=" + B +
           "\n5=\n6=" + C + "\n");
  EXPECT_EQ(Config.SoundFontFolders, (std::vector<std::string>{A, B}));
}

TEST_F(ConfigTest, EffectSlots) {
  const TZorimvelConfig C = Read("[Files]\nReverb VST=/p/verb.so|1|2|3\nChorus VST=/p/chorus.so|1|2\n");
  ASSERT_TRUE(C.ReverbVst.has_value());
  EXPECT_EQ(C.ReverbVst->Path, "/p/verb.so");
  EXPECT_TRUE(C.ReverbVst->InUse);
  EXPECT_EQ(C.ReverbVst->Mode, 2);
  EXPECT_EQ(C.ReverbVst->Program, 3);
  EXPECT_FALSE(C.ChorusVst.has_value()) << "three fields are not enough";
  // A fifth field is ignored. The space before the 1 is enough to make the slot unused, and a mode
  // or program that is no number becomes 0.
  const std::optional<TEffectSlotConfig> Odd = ParseEffectSlot("x.so| 1|mode|prog|extra");
  ASSERT_TRUE(Odd.has_value());
  EXPECT_FALSE(Odd->InUse) << "in use only when the field is exactly 1";
  EXPECT_EQ(Odd->Mode, 0);
  EXPECT_EQ(Odd->Program, 0);
  EXPECT_EQ(EffectSlotText({"/a b/c.so", false, 1, 12}), "/a b/c.so|0|1|12");
}

// The files appear in reverse order of preference, so each new one has to win over those already
// there. Before the first exists the result is an empty string. A content of "x" is enough, so the
// choice rests on the files being there and not on what they hold.
TEST_F(ConfigTest, DefaultSoundFontFallsBackBesideTheProgramThenToTheSystemBank) {
  const std::string Program = MakeFolder("program");
  const std::string Configured = Root + "/mine.sf2", Beside = Program + "/GMGSx.sf2",
                    System = Root + "/default-GM.sf2";
  EXPECT_EQ(ResolveDefaultSoundFont(Configured, Program, System), "");
  Put(System, "x");
  EXPECT_EQ(ResolveDefaultSoundFont(Configured, Program, System), System);
  Put(Beside, "x");
  EXPECT_EQ(ResolveDefaultSoundFont(Configured, Program, System), Beside);
  Put(Configured, "x");
  EXPECT_EQ(ResolveDefaultSoundFont(Configured, Program, System), Configured);
}

// Hand-edited files full of garbage read without crashing, and every value the engine
// indexes with stays in its range.
TEST_F(ConfigTest, GarbageNeverLeavesTheValidRanges) {
  const std::vector<std::string> Keys = {
      "AudioOutputPort", "Bank selector", "ASIOOutputPort", "Use ASIO", "Max polpyphony",
      "Num buffers", "Language", "Small Buffer Size", "Thread priority level", "LVolLevel",
      "RVolLevel", "Output volume adjustment", "Wasapi Wolume", "State", "Preset", "1", "5", "10",
      "16", "Port", "Reverb VST", "Last version check 2"};
  const std::vector<std::string> Sections = {"Options", "Tracks", "MIDIInPorts", "Reveeerb",
                                             "MReveerb", "Files", "SoundFont folders"};
  const std::vector<std::string> Values = {
      "", "-1", "0", "1", "2", "5", "16", "17", "255", "256", "500", "501", "-2147483648",
      "2147483647", "99999999999999", "1,2,3,4,5", "999,999,999,999,999", "-9,-9,-9,-9,-9",
      ",,,,", "a|b|c|d", "|||", "=", "[", "]", "\xff\xfe", "nan", "1e308", "0x10"};
  // The seed is fixed, so with the same standard library every run builds the same files and a
  // failure can be repeated.
  std::mt19937 Random(20261216);
  auto Pick = [&Random](const std::vector<std::string>& From) {
    return From[std::uniform_int_distribution<size_t>(0, From.size() - 1)(Random)];
  };
  for (int Round = 0; Round < 300; ++Round) {
    std::string Text;
    for (int Line = 0; Line < 40; ++Line) {
      // Five equally likely outcomes, of which 3 and 4 both reach the default branch. About 16 of
      // the 40 lines are therefore key and value pairs, and the others are section headers or
      // noise.
      switch (std::uniform_int_distribution<int>(0, 4)(Random)) {
        case 0: Text += "[" + Pick(Sections) + "]\n"; break;
        case 1: Text += Pick(Values) + "\n"; break;
        // The first byte can be anything, including a zero byte, a bracket or a line break, and
        // the line ends as in a Windows file.
        case 2: Text += std::string(1, static_cast<char>(Random() & 0xFF)) + Pick(Values) + "\r\n"; break;
        // Two values are joined without a separator, which gives numbers that aren't in the list,
        // such as "1" and "2" making "12", as well as track values with too many fields.
        default: Text += Pick(Keys) + "=" + Pick(Values) + Pick(Values) + "\n"; break;
      }
    }
    // Prints the whole generated file when a check below fails.
    SCOPED_TRACE(Text);
    const TZorimvelConfig C = Read(Text);
    ASSERT_TRUE(C.AudioOutputPort >= 0 && C.AudioOutputPort < 2);
    ASSERT_LE(C.BankSelector, 1);
    ASSERT_TRUE(!C.UseJack || C.JackDriverIndex >= 0);
    ASSERT_LE(C.MaxPolyphony, 500);
    ASSERT_TRUE(C.NumBuffers >= 1 && C.NumBuffers <= 20);
    ASSERT_TRUE(C.Language >= 1 && C.Language <= 5);
    ASSERT_TRUE(C.SmallBufferSize >= 0 && C.SmallBufferSize <= 4);
    ASSERT_TRUE(C.ThreadPriorityLevel >= 0 && C.ThreadPriorityLevel <= 2);
    ASSERT_TRUE(C.LVolLevel >= 0 && C.LVolLevel <= 300 && C.RVolLevel >= 0 && C.RVolLevel <= 300);
    ASSERT_TRUE(C.OutputVolumeAdjustment >= -12 && C.OutputVolumeAdjustment <= 12);
    ASSERT_TRUE(C.ReverbPreset >= 0 && C.ReverbPreset <= 5);
    for (const TTrackConfig& T : C.Tracks) {
      ASSERT_LE(T.Channel, 15);
      ASSERT_LE(T.Program, 127);
    }
    for (const TMidiInputPorts& Port : C.MidiPorts) ASSERT_TRUE(Port.Mode >= -1 && Port.Mode <= 16);
    // The values are also taken through to the engine, because the gain is calculated there and
    // the number of buffers is copied there.
    TEngineSettings Settings;
    ApplyConfigToEngine(C, Settings);
    ASSERT_TRUE(std::isfinite(Settings.MasterGain.load()));
    ASSERT_TRUE(Settings.NumAlsaBuffers >= 1 && Settings.NumAlsaBuffers <= 20);
  }
}

// ---------------------------------------------------------------------------------------
// Engine settings and the track table

TEST_F(ConfigTest, EngineSettingsFromTheFile) {
  const TZorimvelConfig C = Read(
      "[Options]\nBank selector=1\nPreload SF2=1\nASIOOutputPort=3\nUse WASAPI=1\nAudioOutputPort=1\n"
      "Num buffers=8\nSmall Buffer Size=0\nThread priority level=0\nUse multi cores=0\n"
      "Use Filter NRPN=0\nMax polpyphony=250\nLVolLevel=50\nRVolLevel=200\n"
      "Output volume adjustment=-6\n[Reveeerb]\nState=0\n[MIDIInPorts]\nKeys=2\n");
  TEngineSettings S;
  ApplyConfigToEngine(C, S);
  EXPECT_EQ(S.BankSelector, 1);
  EXPECT_TRUE(S.PreloadSf2);
  EXPECT_EQ(S.JackDriverIndex, 3);
  EXPECT_TRUE(S.UseJack);
  EXPECT_TRUE(S.UseAudelin);
  EXPECT_EQ(S.AudelinDevice, -1) << "only the setup dialog maps the endpoint name";
  EXPECT_EQ(S.AlsaDevice, 1);
  EXPECT_EQ(S.NumAlsaBuffers, 8);
  EXPECT_EQ(S.BufferLengthMs, 10);
  EXPECT_EQ(S.ThreadPriority, TThreadPriority::Realtime);
  EXPECT_FALSE(S.UseMultiCores);
  EXPECT_FALSE(S.UseFilterNrpn);
  EXPECT_EQ(S.MaxPolyphony, 250);
  EXPECT_EQ(S.LVolLevel, 50);
  EXPECT_EQ(S.RVolLevel, 200);
  EXPECT_FALSE(S.ReverbOn);
  // The adjustment is in decibels of amplitude: 10 to the power of -6/20 is 0.501187. The left and
  // right levels are percentages, so 50 becomes 0.5 and 200 becomes 2.0.
  EXPECT_NEAR(S.MasterGain.load(), 0.501187, 1e-5);
  EXPECT_FLOAT_EQ(S.VolLeft.load(), 0.5f);
  EXPECT_FLOAT_EQ(S.VolRight.load(), 2.0f);
  ASSERT_EQ(S.MidiPorts.size(), 1u);
  EXPECT_EQ(S.MidiPorts[0].Name, "Keys");
  EXPECT_EQ(S.MidiPorts[0].Mode, 2);

  // The expected lengths are written out a second time so that a change to SmallBufferSizesMs
  // shows up here. An entry added there needs one here as well, since the index into this array
  // isn't checked.
  for (size_t Index = 0; Index < SmallBufferSizesMs.size(); ++Index) {
    TZorimvelConfig Sized;
    Sized.SmallBufferSize = static_cast<int32_t>(Index);
    ApplyConfigToEngine(Sized, S);
    EXPECT_EQ(S.BufferLengthMs, (std::array<uint16_t, 5>{10, 12, 15, 20, 30}[Index]));
  }
}

TEST_F(ConfigTest, TracksFillTheTableAndWriteBackTheirDefaults) {
  const TZorimvelConfig C = Read("[Tracks]\n5=4,0,19,0,1\n");
  std::array<TTrackInfo, TrackCount> Table;
  // An address that is never followed. It makes the pointer non-null, so that the check for
  // nullptr below proves that applying the tracks clears the preset.
  Table[4].Preset.store(reinterpret_cast<RPresetData*>(0x10));
  ApplyTracksToTable(C.Tracks, Table);
  EXPECT_EQ(Table[4].Channel.load(), 4);
  EXPECT_EQ(Table[4].DefaultProgram.load(), 19);
  EXPECT_EQ(Table[4].Program.load(), 19);
  EXPECT_EQ(Table[9].DefaultBank.load(), 128);
  EXPECT_EQ(Table[9].Bank.load(), 128);
  EXPECT_FALSE(Table[4].Playing.load());
  EXPECT_TRUE(Table[4].ProgramLocked.load());
  EXPECT_EQ(Table[4].Preset.load(), nullptr);

  // A MIDI program change moves Program, not DefaultProgram: only the latter is kept.
  Table[4].Program.store(70);
  Table[4].Bank.store(8);
  EXPECT_EQ(TrackValueText(TracksFromTable(Table)[4]), "4,0,19,0,1");
}

// ---------------------------------------------------------------------------------------
// Writing

TEST_F(ConfigTest, SetupAndExitWritesReadBack) {
  const std::string Path = Root + "/Zorimvel.ini";
  // The file starts with a note, a section of no concern to the writers and an old folder list
  // whose key 9 has to disappear.
  Put(Path, "; my notes\n[Options]\nRunning=1\n[Bank 0 Override]\nDisabled=1\n[SoundFont folders]\n9=/old\n");
  const std::string Banks = MakeFolder("banks"), More = MakeFolder("more");

  TZorimvelConfig Setup;
  Setup.AudioOutputPort = 1;
  Setup.StdAudioDevice = "Card 2";
  Setup.BankSelector = 1;
  Setup.PreloadSf2 = true;
  Setup.JackDriverIndex = 0;
  Setup.UseJack = true;
  Setup.UseAudelin = true;
  Setup.AudelinDevice = "Speakers (USB)";
  Setup.OutputVolumeAdjustment = -3;
  Setup.StartUp = true;
  Setup.ShowAtStartUp = true;
  Setup.MaxPolyphony = 320;
  Setup.NumBuffers = 6;
  Setup.UseMultiCores = false;
  Setup.UseFilterNrpn = false;
  Setup.AudelinVolume = 4;
  Setup.SmallBufferSize = 3;
  Setup.ThreadPriorityLevel = 2;
  Setup.MidiPorts = {{"Keys 1", 0}, {"Pads", 10}};
  Setup.SoundFontFolders = {Root + "/gone", Banks, More};
  ASSERT_TRUE(WriteSetupSettings(Path, Setup));

  TExitSettings Exit;
  Exit.FormLeft = 120;
  Exit.FormTop = 80;
  Exit.ReverbOn = false;
  Exit.ReverbPreset = 3;
  Exit.LVolLevel = 90;
  Exit.RVolLevel = 110;
  // The number of buffers is written by both writers. The same 6 is used in both, so the check
  // below doesn't depend on which of them wrote last.
  Exit.NumBuffers = 6;
  // The tracks start from their defaults so that track 3, changed below, is the one that differs;
  // track 10 then shows that the default bank 128 survives writing and reading.
  for (int t = 1; t <= 16; ++t) Exit.Tracks[static_cast<size_t>(t - 1)] = DefaultTrackConfig(t);
  Exit.Tracks[2] = {7, 1, 42, false, true};
  Exit.ReverbVst = TEffectSlotConfig{"/fx/plate.so", true, 1, 5};
  Exit.Language = 4;
  Exit.SyncLR = false;
  ASSERT_TRUE(WriteExitSettings(Path, Exit));

  // Two devices are needed here as well: with one, output port 1 would be out of range and read
  // back as 0.
  TConfigReadContext Context{2, 0};
  const TZorimvelConfig C = ReadConfig(TIniFile(Path), Context);
  EXPECT_EQ(C.AudioOutputPort, 1);
  EXPECT_EQ(C.StdAudioDevice, "Card 2");
  EXPECT_EQ(C.BankSelector, 1);
  EXPECT_TRUE(C.PreloadSf2);
  // 0 is a real driver index, the lowest that lets JACK stay on, and must not be taken for "none".
  EXPECT_EQ(C.JackDriverIndex, 0);
  EXPECT_TRUE(C.UseJack);
  EXPECT_TRUE(C.UseAudelin);
  EXPECT_EQ(C.AudelinDevice, "Speakers (USB)");
  EXPECT_EQ(C.OutputVolumeAdjustment, -3);
  EXPECT_TRUE(C.StartUp);
  EXPECT_TRUE(C.ShowAtStartUp);
  EXPECT_EQ(C.MaxPolyphony, 320);
  EXPECT_EQ(C.NumBuffers, 6);
  EXPECT_FALSE(C.UseMultiCores);
  EXPECT_FALSE(C.UseFilterNrpn);
  EXPECT_EQ(C.AudelinVolume, 4);
  EXPECT_EQ(C.SmallBufferSize, 3);
  EXPECT_EQ(C.ThreadPriorityLevel, 2);
  ASSERT_EQ(C.MidiPorts.size(), 2u);
  EXPECT_EQ(C.MidiPorts[1].Name, "Pads");
  EXPECT_EQ(C.MidiPorts[1].Mode, 10);
  EXPECT_EQ(C.SoundFontFolders, (std::vector<std::string>{Banks, More}));
  EXPECT_EQ(C.FormLeft, 120);
  EXPECT_EQ(C.FormTop, 80);
  EXPECT_FALSE(C.ReverbOn);
  EXPECT_EQ(C.ReverbPreset, 3);
  EXPECT_EQ(C.LVolLevel, 90);
  EXPECT_EQ(C.RVolLevel, 110);
  EXPECT_TRUE(SameTrack(C.Tracks[2], {7, 1, 42, false, true}));
  EXPECT_TRUE(SameTrack(C.Tracks[9], {9, 128, 0, true, false}));
  ASSERT_TRUE(C.ReverbVst.has_value());
  EXPECT_EQ(C.ReverbVst->Path, "/fx/plate.so");
  EXPECT_EQ(C.ReverbVst->Program, 5);
  EXPECT_FALSE(C.ChorusVst.has_value());
  EXPECT_EQ(C.Language, 4);
  EXPECT_FALSE(C.SyncLR);

  const TIniFile Ini(Path);
  // The folders are numbered again from 1 without gaps, the old list is gone.
  EXPECT_EQ(Ini.ReadSection("SoundFont folders"), (std::vector<std::string>{"1", "2"}));
  // Sections and notes the program does not own stay.
  EXPECT_TRUE(Ini.ReadBool("Bank 0 Override", "Disabled", false));
  EXPECT_EQ(Ini.Text().rfind("; my notes\n", 0), 0u);

  // An emptied slot is deleted at exit.
  Exit.ReverbVst.reset();
  ASSERT_TRUE(WriteExitSettings(Path, Exit));
  // The key itself has to be gone; an entry with an empty value would still exist.
  EXPECT_FALSE(TIniFile(Path).ValueExists("Files", "Reverb VST"));
}

TEST_F(ConfigTest, FailedWritesAreReportedNotThrown) {
  const std::string Unwritable = Root + "/missing/Zorimvel.ini";
  EXPECT_FALSE(WriteSetupSettings(Unwritable, TZorimvelConfig{}));
  EXPECT_FALSE(WriteExitSettings(Unwritable, TExitSettings{}));
  // A failed write doesn't create the missing folder or file either.
  EXPECT_FALSE(fs::exists(Unwritable));

  // After a failed start-up nothing is written, even to a writable file.
  const std::string Writable = Root + "/Zorimvel.ini";
  Put(Writable, "[Options]\nLanguage=2\n");
  // The flag is process-wide and both writers look at it. It is set by hand here, in place of a
  // search that found no usable folder.
  ConfigFailed = true;
  EXPECT_FALSE(WriteExitSettings(Writable, TExitSettings{}));
  EXPECT_FALSE(WriteSetupSettings(Writable, TZorimvelConfig{}));
  ConfigFailed = false;
  // Compares the whole text, so that even a reordered or added line would be noticed.
  EXPECT_EQ(TIniFile(Writable).Text(), "[Options]\nLanguage=2\n");
}

}  // namespace

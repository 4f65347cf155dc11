// The desktop program end to end on a real X server with a window manager and a
// notification-area host, and a JACK server with the dummy driver (both from
// scripts/test): the real program is started, its window found with xdotool and Play
// pressed; a JACK MIDI client of the test's own plays a held note into Zorimvel's JACK
// MIDI port while the test's audio inputs listen to Zorimvel's output; the window's
// thread must see the track's activity and the output must carry the note. Ctrl+Shift+F12
// (reset) must silence the held note in the engine; a second copy must end with its
// message while the first runs on; Hide and Ctrl+Shift+F11 take the window away and bring
// it back; "E&XIT" must end the program and write the settings.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sf2_writer.h"
#include "tests/support/test_resources.h"

namespace {

using namespace std::chrono_literals;

std::string ReadAll(const std::string& Path) {
  std::ifstream In(Path);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// The first line a shell command prints (empty when none).
std::string FirstLine(const std::string& Command) {
  std::string Out;
  if (FILE* P = popen(Command.c_str(), "r")) {
    char Line[512];
    if (std::fgets(Line, sizeof Line, P) != nullptr) Out = Line;
    pclose(P);
  }
  while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r')) Out.pop_back();
  return Out;
}

bool WaitFor(const std::function<bool()>& Condition, std::chrono::milliseconds Limit) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  while (std::chrono::steady_clock::now() < End) {
    if (Condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return Condition();
}

// The program with the environment of one test; killed if still running at the end.
class TProgram {
public:
  // Extra: "NAME=VALUE" settings for this run only.
  TProgram(const std::string& Ini, const std::string& RuntimeDir, const std::string& LogFile,
           const std::vector<std::string>& Extra = {}) {
    FPid = fork();
    if (FPid == 0) {
      if (FILE* Out = std::fopen(LogFile.c_str(), "w")) {
        dup2(fileno(Out), 1);
        dup2(fileno(Out), 2);
      }
      setenv("XDG_RUNTIME_DIR", RuntimeDir.c_str(), 1);
      setenv("ZORIMVEL_DEBUG", "1", 1);
      for (const std::string& E : Extra) putenv(const_cast<char*>(E.c_str()));
      const std::string Program = std::string(ZORIMVEL_BINARY_DIR) + "/zorimvel";
      execl(Program.c_str(), Program.c_str(), "--ini", Ini.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TProgram() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      Wait(2000ms);
    }
  }
  bool Wait(std::chrono::milliseconds Limit) {
    return WaitFor(
        [&] {
          if (FPid <= 0) return true;
          int Status = 0;
          if (waitpid(FPid, &Status, WNOHANG) != FPid) return false;
          FStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
          FPid = -1;
          return true;
        },
        Limit);
  }
  bool Running() { return !Wait(0ms); }
  int Status() const { return FStatus; }

private:
  pid_t FPid = -1;
  int FStatus = -1;
};

// The test's JACK client: one MIDI output into Zorimvel and two audio inputs from it.
// The process callback sends the queued messages and keeps the output's recent peak.
class TJackProbe {
public:
  TJackProbe() {
    FClient = jack_client_open("zorimvel-desktop-test", JackNoStartServer, nullptr);
    if (FClient == nullptr) return;
    FMidi = jack_port_register(FClient, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    FLeft = jack_port_register(FClient, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    FRight = jack_port_register(FClient, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(FClient, &TJackProbe::Process, this);
    jack_activate(FClient);
  }
  ~TJackProbe() {
    if (FClient != nullptr) {
      jack_deactivate(FClient);
      jack_client_close(FClient);
    }
  }
  bool Open() const { return FClient != nullptr; }
  bool Connect() {
    return jack_connect(FClient, "zorimvel-desktop-test:midi_out", "Zorimvel:midi_in") == 0 &&
           jack_connect(FClient, "Zorimvel:out_1", "zorimvel-desktop-test:in_l") == 0 &&
           jack_connect(FClient, "Zorimvel:out_2", "zorimvel-desktop-test:in_r") == 0;
  }
  void Send(uint8_t Status, uint8_t Data1, uint8_t Data2) {
    FPending.store(static_cast<uint32_t>(Status) | Data1 << 8 | Data2 << 16 | 1u << 24);
    WaitFor([&] { return FPending.load() == 0; }, 2000ms);
  }
  // The largest absolute sample of the output since the last call.
  float TakePeak() { return FPeak.exchange(0.0f); }

private:
  static int Process(jack_nframes_t Frames, void* Arg) {
    auto* Self = static_cast<TJackProbe*>(Arg);
    void* Midi = jack_port_get_buffer(Self->FMidi, Frames);
    jack_midi_clear_buffer(Midi);
    if (const uint32_t M = Self->FPending.load(); M != 0) {
      const jack_midi_data_t Bytes[3] = {static_cast<jack_midi_data_t>(M), static_cast<jack_midi_data_t>(M >> 8),
                                         static_cast<jack_midi_data_t>(M >> 16)};
      jack_midi_event_write(Midi, 0, Bytes, 3);
      Self->FPending.store(0);
    }
    float Peak = Self->FPeak.load();
    for (jack_port_t* Port : {Self->FLeft, Self->FRight}) {
      const auto* In = static_cast<const float*>(jack_port_get_buffer(Port, Frames));
      for (jack_nframes_t i = 0; i < Frames; ++i) Peak = std::max(Peak, std::fabs(In[i]));
    }
    Self->FPeak.store(Peak);
    return 0;
  }
  jack_client_t* FClient = nullptr;
  jack_port_t* FMidi = nullptr;
  jack_port_t* FLeft = nullptr;
  jack_port_t* FRight = nullptr;
  std::atomic<uint32_t> FPending{0};
  std::atomic<float> FPeak{0.0f};
};

void Xdotool(const std::string& Arguments) {
  ASSERT_TRUE(CommandSucceeds("xdotool " + Arguments)) << "xdotool " << Arguments;
}

// The first visible window whose name matches Pattern (an xdotool regex), waited for up
// to Limit; empty when none came.
std::string WaitForWindow(const std::string& Pattern, std::chrono::milliseconds Limit = 20s) {
  std::string Window;
  WaitFor(
      [&] {
        Window = FirstLine("xdotool search --onlyvisible --name '" + Pattern + "' 2>/dev/null");
        return !Window.empty();
      },
      Limit);
  return Window;
}

// One desktop run's files: a tone bank as the default bank, the configuration (Options
// first, then [Files] naming the bank, with what's new already seen so that no question
// comes), a private runtime folder and the log.
struct TDesktopRun {
  TTempDir Dir;
  std::string Bank = Dir.File("tone.sf2");
  std::string Ini = Dir.File("Zorimvel.ini");
  std::string Runtime = Dir.File("runtime");
  std::string Log = Dir.File("zorimvel.log");
  explicit TDesktopRun(const std::string& Sections) {
    ToneBank(8000, -1200).WriteFile(Bank);
    std::ofstream(Ini) << Sections << "[Files]\nDefault SoundFont=" << Bank << "\nCurrent version=9.999\n";
    CommandSucceeds("mkdir -m 700 -p '" + Runtime + "'");
  }
};

// The X server (with xdotool) and the JACK server of scripts/test.
#define REQUIRE_DESKTOP_SERVERS()                                                                           \
  do {                                                                                                      \
    REQUIRE_TEST_RESOURCE(std::getenv("DISPLAY") != nullptr && CommandSucceeds("xdotool getdisplaygeometry"), \
                          "an X server (DISPLAY, xdotool)");                                                \
    REQUIRE_TEST_RESOURCE(JackServerAnswers(), "a JACK server (jack_lsp)");                                 \
  } while (0)

}  // namespace

TEST(DesktopX11, PlaysFromJackMidiResetsByHotkeyRefusesASecondCopyAndSavesAtExit) {
  REQUIRE_TEST_RESOURCE(std::getenv("DISPLAY") != nullptr && CommandSucceeds("xdotool getdisplaygeometry"),
                        "an X server (DISPLAY, xdotool)");
  REQUIRE_TEST_RESOURCE(JackServerAnswers(), "a JACK server (jack_lsp)");

  // Not a first run (no questions), JACK as the output, the sleeping window shown.
  TDesktopRun Run("[Options]\nStart up=0\nUse ASIO=1\nASIOOutputPort=0\n");
  TTempDir& Dir = Run.Dir;
  const std::string &Ini = Run.Ini, &Runtime = Run.Runtime, &Log = Run.Log;

  TProgram First(Ini, Runtime, Log);
  const std::string Window = WaitForWindow("Zorimvel \\(V");
  ASSERT_FALSE(Window.empty()) << ReadAll(Log);
  EXPECT_TRUE(WaitFor([&] { return ReadAll(Log).find("RegisterHotkey 168922 OK") != std::string::npos; }, 5s))
      << ReadAll(Log);

  // Play: Alt+P is the Play button's mnemonic.
  Xdotool("windowactivate --sync " + Window + " key --clearmodifiers alt+p");
  ASSERT_TRUE(WaitFor([&] { return CommandSucceeds("jack_lsp | grep -q '^Zorimvel:midi_in$'"); }, 10s))
      << ReadAll(Log);
  EXPECT_TRUE(WaitFor([&] { return FirstLine("xdotool getwindowname " + Window).find("Playing") != std::string::npos; },
                      5s));

  TJackProbe Probe;
  ASSERT_TRUE(Probe.Open());
  ASSERT_TRUE(Probe.Connect());
  std::this_thread::sleep_for(300ms);
  Probe.TakePeak();
  Probe.Send(0x90, 60, 100);  // held: no note-off follows
  ASSERT_TRUE(WaitFor([&] { return ReadAll(Log).find("Show_TrackActivity 1 1") != std::string::npos; }, 5s))
      << "the window's thread never saw track 1 playing\n"
      << ReadAll(Log);
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(Probe.TakePeak(), 0.03f) << "the output does not carry the note";

  // Ctrl+Shift+F12 resets: the held note is cut in the engine, the output falls silent.
  Xdotool("key --clearmodifiers ctrl+shift+F12");
  EXPECT_TRUE(WaitFor([&] { return ReadAll(Log).find("hotkey 168922") != std::string::npos; }, 5s)) << ReadAll(Log);
  EXPECT_TRUE(WaitFor([&] { return ReadAll(Log).find("Show_TrackActivity 1 0") != std::string::npos; }, 5s))
      << ReadAll(Log);
  std::this_thread::sleep_for(600ms);
  Probe.TakePeak();
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(Probe.TakePeak(), 0.001f) << "the held note still sounds after the reset";

  // Hide takes the window away; Ctrl+Shift+F11 brings it back from anywhere.
  Xdotool("windowactivate --sync " + Window + " key --clearmodifiers alt+h");
  EXPECT_TRUE(WaitFor([&] { return FirstLine("xdotool search --onlyvisible --name 'Zorimvel \\(V'").empty(); }, 5s));
  Xdotool("key --clearmodifiers ctrl+shift+F11");
  EXPECT_TRUE(WaitFor([&] { return !FirstLine("xdotool search --onlyvisible --name 'Zorimvel \\(V'").empty(); }, 5s))
      << ReadAll(Log);

  // A second copy shows its message and ends; the first one stays, and a third copy is
  // refused in the same way.
  for (int Copy = 2; Copy <= 3; ++Copy) {
    const std::string OtherLog = Dir.File("copy" + std::to_string(Copy) + ".log");
    TProgram Other(Ini, Runtime, OtherLog);
    std::string Box;
    ASSERT_TRUE(WaitFor(
        [&] {
          Box = FirstLine("xdotool search --onlyvisible --name '^Zorimvel$' 2>/dev/null");
          return !Box.empty();
        },
        20s))
        << "copy " << Copy << ": no message box\n"
        << ReadAll(OtherLog);
    EXPECT_NE(ReadAll(OtherLog).find("another copy runs"), std::string::npos);
    Xdotool("windowactivate --sync " + Box + " key Return");
    ASSERT_TRUE(Other.Wait(10s)) << "copy " << Copy << " did not end";
    EXPECT_EQ(Other.Status(), 0);
    EXPECT_TRUE(First.Running());
  }

  // Exit while playing: the engine stops first, then the settings are written.
  Xdotool("windowactivate --sync " + Window + " key --clearmodifiers alt+x");
  ASSERT_TRUE(First.Wait(15s)) << ReadAll(Log);
  EXPECT_EQ(First.Status(), 0);
  const std::string Saved = ReadAll(Ini);
  for (const char* Key : {"Form left=", "LVolLevel=100", "Num buffers=", "Language=1", "sync LR=1", "[Tracks]",
                          "10=9,128,0,1,0", "[Reveeerb]"})
    EXPECT_NE(Saved.find(Key), std::string::npos) << Key << " missing from\n" << Saved;
  const std::string FirstLog = ReadAll(Log);
  EXPECT_LT(FirstLog.find("exit: waiting for the engine to stop"), FirstLog.find("Form destroy"));
}

// Without any MIDI input (no ALSA sequencer, no JACK server) the program says what a Linux
// user can do and ends; the tests' in-process port counts as a device only when asked for.
TEST(DesktopX11, WithoutMidiInputItExplainsAndEndsUnlessTheTestPortIsAskedFor) {
  REQUIRE_TEST_RESOURCE(std::getenv("DISPLAY") != nullptr && CommandSucceeds("xdotool getdisplaygeometry"),
                        "an X server (DISPLAY, xdotool)");
  if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer, so MIDI input exists";
  TTempDir Dir;
  const std::string Bank = Dir.File("tone.sf2");
  ToneBank(8000, -1200).WriteFile(Bank);
  const std::string Ini = Dir.File("Zorimvel.ini");
  std::ofstream(Ini) << "[Options]\nStart up=0\n[Files]\nDefault SoundFont=" << Bank << "\nCurrent version=9.999\n";
  const std::string Runtime = Dir.File("runtime");
  ASSERT_TRUE(CommandSucceeds("mkdir -m 700 -p '" + Runtime + "'"));
  const std::string NoJack = "JACK_DEFAULT_SERVER=zorimvel-no-such-server";

  const std::string Log = Dir.File("none.log");
  TProgram Without(Ini, Runtime, Log, {NoJack});
  std::string Box;
  ASSERT_TRUE(WaitFor(
      [&] {
        Box = FirstLine("xdotool search --onlyvisible --name '^Zorimvel$' 2>/dev/null");
        return !Box.empty();
      },
      20s))
      << ReadAll(Log);
  EXPECT_NE(ReadAll(Log).find("no MIDI input device: ending"), std::string::npos) << ReadAll(Log);
  Xdotool("windowactivate --sync " + Box + " key Return");
  ASSERT_TRUE(Without.Wait(10s));

  const std::string TestLog = Dir.File("loopback.log");
  TProgram WithTestPort(Ini, Runtime, TestLog, {NoJack, "ZORIMVEL_TEST_LOOPBACK_MIDI=1"});
  std::string Window;
  ASSERT_TRUE(WaitFor(
      [&] {
        Window = FirstLine("xdotool search --onlyvisible --name 'Zorimvel \\(V' 2>/dev/null");
        return !Window.empty();
      },
      20s))
      << ReadAll(TestLog);
  EXPECT_EQ(ReadAll(TestLog).find("no MIDI input device"), std::string::npos);
  Xdotool("windowactivate --sync " + Window + " key --clearmodifiers alt+x");
  ASSERT_TRUE(WithTestPort.Wait(15s)) << ReadAll(TestLog);
  EXPECT_EQ(WithTestPort.Status(), 0);
}

// "SoundFont Overrides" in the File menu: the dialog is driven with the keyboard to give
// "Acoustic Grand" another bank, "Close" saves it into the configuration file, and the
// next note of program 0 plays from that bank (a quarter of the default bank's level).
TEST(DesktopX11, OverrideDialogAssignsABankThatTheNextNotePlays) {
  REQUIRE_TEST_RESOURCE(std::getenv("DISPLAY") != nullptr && CommandSucceeds("xdotool getdisplaygeometry"),
                        "an X server (DISPLAY, xdotool)");
  REQUIRE_TEST_RESOURCE(JackServerAnswers(), "a JACK server (jack_lsp)");

  // Not a first run (no questions), JACK as the output, the sleeping window shown.
  TDesktopRun Run("[Options]\nStart up=0\nUse ASIO=1\nASIOOutputPort=0\n");
  const std::string &Ini = Run.Ini, &Log = Run.Log;
  const std::string Quiet = Run.Dir.File("quiet.sf2");
  ToneBank(2000, -1200).WriteFile(Quiet);

  TProgram Program(Ini, Run.Runtime, Log);
  const std::string Window = WaitForWindow("Zorimvel \\(V");
  ASSERT_FALSE(Window.empty()) << ReadAll(Log);
  Xdotool("windowactivate --sync " + Window + " key --clearmodifiers alt+p");
  ASSERT_TRUE(WaitFor([&] { return CommandSucceeds("jack_lsp | grep -q '^Zorimvel:midi_in$'"); }, 10s))
      << ReadAll(Log);
  TJackProbe Probe;
  ASSERT_TRUE(Probe.Open());
  ASSERT_TRUE(Probe.Connect());
  // The output level of one held note of program 0, measured after its attack.
  const auto NoteLevel = [&] {
    std::this_thread::sleep_for(300ms);
    Probe.Send(0x90, 60, 100);
    std::this_thread::sleep_for(200ms);
    Probe.TakePeak();
    std::this_thread::sleep_for(300ms);
    const float Peak = Probe.TakePeak();
    Probe.Send(0x80, 60, 0);
    std::this_thread::sleep_for(1000ms);  // released over about 0.5 s
    return Peak;
  };
  const float Before = NoteLevel();
  ASSERT_GT(Before, 0.03f) << ReadAll(Log);

  // File menu, second item.
  Xdotool("windowactivate --sync " + Window + " mousemove --window " + Window + " 16 10 click 1");
  std::this_thread::sleep_for(400ms);
  Xdotool("key Down Down Return");
  std::string Dialog;
  ASSERT_TRUE(WaitFor(
      [&] {
        Dialog = FirstLine("xdotool search --onlyvisible --name '^Default SoundFont Replacement$' 2>/dev/null");
        return !Dialog.empty();
      },
      10s))
      << ReadAll(Log);
  // Focus starts on the tabs: Tab to "SoundFont", Tab into the grid, Down and Up select
  // the "Acoustic Grand" row, Shift+Tab back to "SoundFont", which opens the chooser.
  Xdotool("windowactivate --sync " + Dialog + " key --clearmodifiers --delay 150 Tab Tab Down Up shift+Tab space");
  std::string Chooser;
  ASSERT_TRUE(WaitFor(
      [&] {
        Chooser = FirstLine("xdotool search --onlyvisible --name '^Select SoundFont$' 2>/dev/null");
        return !Chooser.empty();
      },
      10s))
      << ReadAll(Log);
  Xdotool("windowactivate --sync " + Chooser + " type --delay 20 '" + Quiet + "'");
  Xdotool("key --clearmodifiers Return");
  ASSERT_TRUE(WaitFor([&] { return FirstLine("xdotool search --onlyvisible --name '^Select SoundFont$'").empty(); },
                      5s));
  // Back on "SoundFont": six Tabs (grid, preset list, check box, two buttons) reach "Close".
  Xdotool("windowactivate --sync " + Dialog + " key --clearmodifiers --delay 150 Tab Tab Tab Tab Tab Tab space");
  ASSERT_TRUE(WaitFor(
      [&] { return FirstLine("xdotool search --onlyvisible --name '^Default SoundFont Replacement$'").empty(); }, 5s))
      << ReadAll(Log);

  EXPECT_TRUE(WaitFor([&] { return ReadAll(Ini).find("0=" + Quiet + "|Tone|000:000") != std::string::npos; }, 5s))
      << ReadAll(Ini);
  // Closing the dialog makes every track select its preset again, and the overriding
  // bank's sample data loads on the loader thread: give it time before the next note.
  std::this_thread::sleep_for(1000ms);
  const float After = NoteLevel();
  EXPECT_GT(After, 0.2f * Before) << ReadAll(Log);
  EXPECT_LT(After, 0.4f * Before) << "program 0 does not play the overriding bank (" << Before << " -> " << After << ")";

  Xdotool("windowactivate --sync " + Window + " key --clearmodifiers alt+x");
  ASSERT_TRUE(Program.Wait(15s)) << ReadAll(Log);
  // Saving the other settings at exit keeps the override.
  EXPECT_NE(ReadAll(Ini).find("0=" + Quiet + "|Tone|000:000"), std::string::npos) << ReadAll(Ini);
}

// Options while playing: the engine stops, the dialog changes a port's mode, the buffer
// size and the reverb preset by keyboard, OK saves them and the engine plays again with
// them (a note on channel 5 now sounds on track 1, as the port's new mode 01 says).
TEST(DesktopX11, OptionsChangePortBufferAndReverbAndTheEngineRestartsWithThem) {
  REQUIRE_TEST_RESOURCE(std::getenv("DISPLAY") != nullptr && CommandSucceeds("xdotool getdisplaygeometry"),
                        "an X server (DISPLAY, xdotool)");
  REQUIRE_TEST_RESOURCE(JackServerAnswers(), "a JACK server (jack_lsp)");
  // The grid's first row must be the JACK port the test plays into.
  if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "an ALSA sequencer puts its ports first in the grid";

  TDesktopRun Run("[Options]\nStart up=0\nUse ASIO=1\nASIOOutputPort=0\nSmall Buffer Size=2\nNum buffers=6\n"
                  "[MIDIInPorts]\nZorimvel JACK In=-1\n[MReveerb]\nPreset=0\n");
  const std::string &Ini = Run.Ini, &Log = Run.Log;
  const auto Plays = [&Log] {
    const std::string Text = ReadAll(Log);
    size_t Count = 0;
    for (size_t At = Text.find(">> TEngineLink.Play"); At != std::string::npos; At = Text.find(">> TEngineLink.Play", At + 1))
      ++Count;
    return Count;
  };

  TProgram Program(Ini, Run.Runtime, Log);
  const std::string Window = WaitForWindow("Zorimvel \\(V");
  ASSERT_FALSE(Window.empty()) << ReadAll(Log);
  Xdotool("windowactivate --sync " + Window + " key --clearmodifiers alt+p");
  ASSERT_TRUE(WaitFor([&] { return CommandSucceeds("jack_lsp | grep -q '^Zorimvel:midi_in$'"); }, 10s)) << ReadAll(Log);
  EXPECT_EQ(Plays(), 1u);

  Xdotool("windowactivate --sync " + Window + " key --clearmodifiers alt+o");
  const std::string Dialog = WaitForWindow("^Setup and Options$", 10s);
  ASSERT_FALSE(Dialog.empty()) << ReadAll(Log);
  // The engine is stopped while the dialog is open.
  EXPECT_TRUE(WaitFor([&] { return !CommandSucceeds("jack_lsp | grep -q '^Zorimvel:midi_in$'"); }, 10s));
  std::this_thread::sleep_for(500ms);
  // Ports: the focus starts on the first port's mode; Down turns Omni into 01.
  Xdotool("windowactivate --sync " + Dialog + " key --clearmodifiers Down");
  // Audio output: Alt+A shows the ALSA tab (JACK is in use), Alt+B is the buffer size;
  // End picks 30 ms (15 ms at 6 blocks before).
  Xdotool("key --clearmodifiers ctrl+Next");
  std::this_thread::sleep_for(300ms);
  Xdotool("key --clearmodifiers alt+a");
  std::this_thread::sleep_for(300ms);
  Xdotool("key --clearmodifiers alt+b End");
  // Reverb and VST effects: Alt+P reaches the presets; Right moves Subtle to Cupboard.
  Xdotool("key --clearmodifiers ctrl+Next ctrl+Next ctrl+Next");
  std::this_thread::sleep_for(300ms);
  Xdotool("key --clearmodifiers alt+p Right");
  std::this_thread::sleep_for(300ms);
  Xdotool("key --clearmodifiers Return");
  ASSERT_TRUE(WaitFor([&] { return FirstLine("xdotool search --onlyvisible --name '^Setup and Options$'").empty(); }, 5s));

  // OK wrote the settings at once; the engine plays again with them.
  const std::string Saved = ReadAll(Ini);
  for (const char* Key : {"Zorimvel JACK In=1", "Small Buffer Size=4", "Num buffers=3"})
    EXPECT_NE(Saved.find(Key), std::string::npos) << Key << " missing from\n" << Saved;
  ASSERT_TRUE(WaitFor([&] { return CommandSucceeds("jack_lsp | grep -q '^Zorimvel:midi_in$'"); }, 10s)) << ReadAll(Log);
  EXPECT_EQ(Plays(), 2u);
  TJackProbe Probe;
  ASSERT_TRUE(Probe.Open());
  ASSERT_TRUE(Probe.Connect());
  std::this_thread::sleep_for(300ms);
  Probe.Send(0x94, 60, 100);
  EXPECT_TRUE(WaitFor([&] { return ReadAll(Log).find("Show_TrackActivity 1 1") != std::string::npos; }, 5s))
      << "a note on channel 5 did not reach track 1\n"
      << ReadAll(Log);
  EXPECT_EQ(ReadAll(Log).find("Show_TrackActivity 5 1"), std::string::npos);

  // The reverb preset is kept at exit.
  Xdotool("windowactivate --sync " + Window + " key --clearmodifiers alt+x");
  ASSERT_TRUE(Program.Wait(15s)) << ReadAll(Log);
  const std::string AtExit = ReadAll(Ini);
  EXPECT_NE(AtExit.find("[MReveerb]\nPreset=1"), std::string::npos) << AtExit;
  EXPECT_NE(AtExit.find("Num buffers=3"), std::string::npos) << AtExit;
}

// The on-screen keyboard plays the engine: Ctrl+K opens it while Zorimvel plays, the PC
// key A sounds while it is held, and a click on the keyboard plays the key under the
// mouse, named in the window's caption; the JACK output carries each of them.
TEST(DesktopX11, OnScreenKeyboardPlaysByPcKeyAndByMouse) {
  REQUIRE_DESKTOP_SERVERS();
  // Not a first run (no questions), JACK as the output, the sleeping window shown.
  TDesktopRun Run("[Options]\nStart up=0\nUse ASIO=1\nASIOOutputPort=0\n");
  TTempDir& Dir = Run.Dir;
  const std::string &Ini = Run.Ini, &Runtime = Run.Runtime;
  const std::string Log = Dir.File("zorimvel.log");

  TProgram Program(Ini, Runtime, Log);
  const std::string Window = WaitForWindow("Zorimvel \\(V", 20s);
  ASSERT_FALSE(Window.empty()) << ReadAll(Log);
  Xdotool("windowactivate --sync " + Window + " key --clearmodifiers alt+p");
  ASSERT_TRUE(WaitFor([&] { return CommandSucceeds("jack_lsp | grep -q '^Zorimvel:out_1$'"); }, 10s)) << ReadAll(Log);
  ASSERT_TRUE(WaitFor([&] { return FirstLine("xdotool getwindowname " + Window).find("Playing") != std::string::npos; },
                      5s));
  TJackProbe Probe;
  ASSERT_TRUE(Probe.Open());
  ASSERT_TRUE(Probe.Connect());

  Xdotool("windowactivate --sync " + Window + " key --clearmodifiers ctrl+k");
  const std::string Keyboard = WaitForWindow("^(Keyboard|Key# )", 10s);
  ASSERT_FALSE(Keyboard.empty()) << ReadAll(Log);
  std::this_thread::sleep_for(300ms);
  Probe.TakePeak();
  EXPECT_LT(Probe.TakePeak(), 0.001f) << "sound before any key";

  Xdotool("windowactivate --sync " + Keyboard + " keydown a");
  std::this_thread::sleep_for(500ms);
  EXPECT_GT(Probe.TakePeak(), 0.01f) << "the PC key A does not sound";
  Xdotool("keyup a");
  std::this_thread::sleep_for(1500ms);
  Probe.TakePeak();
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(Probe.TakePeak(), 0.001f) << "the note of A still sounds after its release";

  // 964 x 80 pixels: x 366 is the white key C4 (note 48); y 70 lies below the black keys
  // and gives 70 x 127 div 77 = 115.
  Xdotool("mousemove --window " + Keyboard + " 366 70 mousedown 1");
  std::this_thread::sleep_for(500ms);
  EXPECT_GT(Probe.TakePeak(), 0.01f) << "the click does not sound";
  EXPECT_EQ(FirstLine("xdotool getwindowname " + Keyboard), "Key# 48 = C, Vel = 115");
  Xdotool("mouseup 1");

  Xdotool("windowactivate --sync " + Keyboard + " key Escape");
  EXPECT_TRUE(WaitFor([&] { return FirstLine("xdotool search --onlyvisible --name '^Key'").empty(); }, 5s));
  Xdotool("windowactivate --sync " + Window + " key --clearmodifiers alt+x");
  ASSERT_TRUE(Program.Wait(15s)) << ReadAll(Log);
  EXPECT_EQ(Program.Status(), 0);
  EXPECT_NE(ReadAll(Ini).find("Velocity control=0"), std::string::npos);
}

// Faults of the real program (the test builds' ZORIMVEL_TEST_CRASH): an exception from an
// event handler and one from a program thread end in the report window while the program
// runs on; a segmentation fault ends the program, and the next start offers its report.
TEST(DesktopX11, EveryKindOfFaultEndsInTheReportWindow) {
  REQUIRE_DESKTOP_SERVERS();
  // Not a first run (no questions), JACK as the output, the sleeping window shown.
  TDesktopRun Run("[Options]\nStart up=0\nUse ASIO=1\nASIOOutputPort=0\n");
  TTempDir& Dir = Run.Dir;
  const std::string &Ini = Run.Ini, &Runtime = Run.Runtime;
  const std::string State = "XDG_STATE_HOME=" + Dir.File("state");
  const std::string ReportTitle = "^Zorimvel - application error$";

  for (const std::string Kind : {"event", "thread"}) {
    const std::string Log = Dir.File(Kind + ".log");
    const std::string Trigger = "ZORIMVEL_TEST_CRASH=" + Kind;
    TProgram Program(Ini, Runtime, Log, {State, Trigger});
    const std::string Report = WaitForWindow(ReportTitle, 20s);
    ASSERT_FALSE(Report.empty()) << Kind << ": no report window\n" << ReadAll(Log);
    EXPECT_TRUE(Program.Running()) << Kind;
    Xdotool("windowactivate --sync " + Report + " key Escape");
    EXPECT_TRUE(WaitFor([&] { return FirstLine("xdotool search --onlyvisible --name '" + ReportTitle + "'").empty(); }, 5s));
    EXPECT_TRUE(Program.Running()) << Kind;
  }

  {
    const std::string Log = Dir.File("signal.log");
    TProgram Program(Ini, Runtime, Log, {State, "ZORIMVEL_TEST_CRASH=signal"});
    ASSERT_TRUE(Program.Wait(20s)) << ReadAll(Log);
    EXPECT_EQ(Program.Status(), 128 + SIGSEGV);
  }
  const std::string Saved = FirstLine("ls '" + Dir.File("state") + "/Quorvanta/' | grep '^zorimvel-crash-'");
  ASSERT_FALSE(Saved.empty());
  EXPECT_NE(ReadAll(Dir.File("state") + "/Quorvanta/" + Saved).find("Exception class: SIGSEGV"), std::string::npos);
  const std::string Log = Dir.File("after.log");
  TProgram Next(Ini, Runtime, Log, {State});
  EXPECT_FALSE(WaitForWindow(ReportTitle, 20s).empty()) << ReadAll(Log);
  EXPECT_TRUE(FirstLine("ls '" + Dir.File("state") + "/Quorvanta/' | grep '^zorimvel-crash-'").empty());
}

// "zorimvel --headless" as a program: usage errors, an unusable bank, the messages that
// name what failed, the first run's complete file and the report of unknown keys. A run
// that does start plays until the test's SIGTERM (sent by timeout after a few seconds), so
// every run is bounded.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/sf2_writer.h"

namespace {

// No JACK server is reachable under this name, whatever runs on the machine.
TRun RunHeadless(const std::string& Arguments, const TTempDir& Dir) {
  return ::RunZorimvel("--headless " + Arguments, Dir.Path(),
                     "JACK_DEFAULT_SERVER=zorimvel-nowhere-" + std::to_string(getpid()) +
                         " timeout --preserve-status -s TERM 4");
}

TEST(Headless, UsageErrorsExitWith2) {
  TTempDir Dir;
  for (const char* Arguments : {"--output oss", "--bogus", "--ini", "--fx1", "--fx2-program 3", "--reverb 6",
                                "--polyphony 0", "--name a:b", "--name"}) {
    const TRun Run = RunHeadless(Arguments, Dir);
    EXPECT_EQ(Run.ExitCode, 2) << Arguments;
    EXPECT_NE(Run.Err.find("usage:"), std::string::npos) << Arguments << ": " << Run.Err;
  }
}

TEST(Headless, AnUnusableBankIsAnErrorBeforeAnythingPlays) {
  TTempDir Dir;
  const TRun Run = RunHeadless("--ini " + Dir.File("Zorimvel.ini") + " --bank " + Dir.File("none.sf2"), Dir);
  EXPECT_EQ(Run.ExitCode, 1);
  EXPECT_EQ(Run.Out.find("zorimvel: playing"), std::string::npos);
  EXPECT_NE(Run.Err.find("none.sf2"), std::string::npos) << Run.Err;
}

TEST(Headless, AMissingConfiguredBankIsSaidBeforeTheFallBackPlays) {
  TTempDir Dir;
  std::ofstream(Dir.File("Zorimvel.ini")) << "[Files]\nDefault SoundFont=" << Dir.File("gone.sf2") << "\n";
  const TRun Run = RunHeadless("--ini " + Dir.File("Zorimvel.ini") + " --output alsa --device 'Null output'", Dir);
  EXPECT_EQ(Run.Err.rfind("zorimvel: warning: the Default SoundFont \"" + Dir.File("gone.sf2") + "\" is missing; playing \"", 0),
            0u)
      << Run.Err;
}

// Each failure names what failed: the output, the device, the server, the file.
TEST(Headless, FailuresNameWhatFailed) {
  TTempDir Dir;
  ToneBank().WriteFile(Dir.File("tone.sf2"));
  const std::string Bank = " --bank " + Dir.File("tone.sf2");
  std::ofstream(Dir.File("port99.ini")) << "[Options]\nUse ASIO=0\nUse WASAPI=0\nAudioOutputPort=99\n";
  std::ofstream(Dir.File("named.ini")) << "[Options]\nUse ASIO=0\nUse WASAPI=0\nStdAudioDevice=Nowhere Card\n";
  struct TCase {
    std::string Arguments;
    std::string Prefix;  // environment for this run
    std::string Message;
  };
  const TCase Cases[] = {
      {"--ini " + Dir.File("a.ini") + " --output jack" + Bank, "",
       "zorimvel: --output jack: no JACK server is running"},
      {"--ini " + Dir.File("b.ini") + " --output alsa --device 'No Such Card'" + Bank, "",
       "no ALSA output device \"No Such Card\" (--device); zorimvel devices lists them"},
      {"--ini " + Dir.File("c.ini") + " --output alsa --device 4711" + Bank, "",
       "no ALSA output device \"4711\" (--device)"},
      {"--ini " + Dir.File("port99.ini") + Bank, "",
       "no ALSA output device 99 (AudioOutputPort in " + Dir.File("port99.ini")},
      {"--ini " + Dir.File("named.ini") + Bank, "",
       "no ALSA output device \"Nowhere Card\" (StdAudioDevice in " + Dir.File("named.ini")},
      {"--ini " + Dir.File("no/such/folder/Zorimvel.ini") + Bank, "",
       "Zorimvel cannot create the configuration file and cannot continue! (" + Dir.File("no/such/folder/Zorimvel.ini") + ")"},
  };
  for (const TCase& Case : Cases) {
    const TRun Run = ::RunZorimvel("--headless " + Case.Arguments, Dir.Path(),
                                   Case.Prefix + "JACK_DEFAULT_SERVER=zorimvel-nowhere-" + std::to_string(getpid()) +
                                       " timeout --preserve-status -s TERM 4");
    EXPECT_EQ(Run.ExitCode, 1) << Case.Arguments << "\n" << Run.Err;
    EXPECT_NE(Run.Err.find(Case.Message), std::string::npos) << Case.Arguments << "\n" << Run.Err;
    EXPECT_EQ(Run.Out.find("zorimvel: playing"), std::string::npos) << Case.Arguments;
  }
}

// Audelin fails for a reason the user can act on: its library, or no sound server.
TEST(Headless, AudelinWithoutASoundServerSaysSo) {
  TTempDir Dir;
  ToneBank().WriteFile(Dir.File("tone.sf2"));
  const TRun Run = ::RunZorimvel("--headless --ini " + Dir.File("a.ini") + " --output audelin --bank " + Dir.File("tone.sf2"),
                                 Dir.Path(), "PULSE_SERVER=unix:/nonexistent/socket timeout --preserve-status -s TERM 4");
  EXPECT_EQ(Run.ExitCode, 1);
  const bool NoServer = Run.Err.find("--output audelin: PulseAudio/PipeWire not reachable") != std::string::npos;
  const bool NoLibrary = Run.Err.find("--output audelin: libaudelin.so is missing") != std::string::npos;
  EXPECT_TRUE(NoServer || NoLibrary) << Run.Err;
}

// The first run writes every setting with its value; a later run reports the keys and
// sections it does not know, with the spelling it reads; the start line names the file.
TEST(Headless, TheFirstRunFileHoldsEveryKeyAndUnknownKeysAreReported) {
  TTempDir Dir;
  ToneBank().WriteFile(Dir.File("tone.sf2"));
  const std::string Ini = Dir.File("Zorimvel.ini");
  RunHeadless("--ini " + Ini + " --output alsa --bank " + Dir.File("tone.sf2"), Dir);
  std::stringstream Text;
  Text << std::ifstream(Ini).rdbuf();
  for (const char* Line :
       {"[Options]", "AudioOutputPort=0", "StdAudioDevice=", "Bank selector=0", "Preload SF2=0", "ASIOOutputPort=-1",
        "Use ASIO=0", "Use WASAPI=0", "WASAPI device=", "MidiInputPort0=-1", "Output volume adjustment=0",
        "LVolLevel=100", "RVolLevel=100", "Start up=0", "Show at Start up=0", "Form left=-1", "Form top=-1",
        "Max polpyphony=500", "Num buffers=6", "Hotkey 1=122", "Hotkey 2=123", "Use multi cores=1",
        "Use Filter NRPN=1", "Language=1", "sync LR=1", "Wasapi Wolume=0", "Small Buffer Size=2",
        "Thread priority level=1", "VST Folder=", "Running=1", "[Files]", "Default SoundFont=GMGSx.SF2",
        "[MIDIInPorts]", "[Tracks]", "1=0,0,0,1,0", "10=9,128,0,1,0", "16=15,0,0,1,0", "[SoundFont folders]",
        "[Reveeerb]", "State=1", "[MReveerb]", "Preset=0", "[Keyboard]", "Velocity control=0"})
    EXPECT_NE(Text.str().find(std::string("\n") + Line + "\n"), std::string::npos) << Line << "\n" << Text.str();

  const std::string Edited = Dir.File("Edited.ini");
  std::ofstream(Edited) << "[Options]\nMax polyphony=4\nMax polpyphony=8\n[Reverb]\nState=0\n[Tracks]\n17=1,0,0,1,0\n";
  const TRun Run =
      RunHeadless("--ini " + Edited + " --output alsa --device 'Null output' --bank " + Dir.File("tone.sf2"), Dir);
  for (const std::string Report :
       {"unknown key 'Max polyphony' in [Options]; the key is 'Max polpyphony'",
        "unknown section [Reverb]; the section is [Reveeerb]", "unknown key '17' in [Tracks]; the keys are 1 to 16"})
    EXPECT_NE(Run.Err.find("zorimvel: warning: " + Report + " (" + Edited + ")"), std::string::npos) << Report << "\n" << Run.Err;
  EXPECT_EQ(Run.Err.find("unknown key 'Max polpyphony'"), std::string::npos) << Run.Err;
  ASSERT_NE(Run.Out.find("zorimvel: playing"), std::string::npos) << Run.Out << Run.Err;
  EXPECT_NE(Run.Out.find("configuration " + Edited), std::string::npos) << Run.Out;
}

// Without a MIDI port nothing can play: the user is told what to do instead of waiting.
TEST(Headless, NoOpenMidiPortIsAWarningSayingWhatToDo) {
  TTempDir Dir;
  ToneBank().WriteFile(Dir.File("tone.sf2"));
  const TRun Run = RunHeadless("--ini " + Dir.File("Zorimvel.ini") + " --output alsa --device 'Null output' --bank " +
                                   Dir.File("tone.sf2"),
                               Dir);
  ASSERT_NE(Run.Out.find("zorimvel: playing"), std::string::npos) << Run.Out << Run.Err;
  const bool NoPorts = Run.Out.find("MIDI ports: none") != std::string::npos;
  const std::string Warning = "zorimvel: warning: no MIDI input port is open, so nothing will play.";
  // No JACK server answers here; whether an ALSA sequencer exists depends on the machine.
  EXPECT_EQ(Run.Err.find(Warning) != std::string::npos, NoPorts) << Run.Out << Run.Err;
  if (NoPorts) {
    EXPECT_NE(Run.Err.find("[MIDIInPorts] of " + Dir.File("Zorimvel.ini")), std::string::npos) << Run.Err;
  }
}

}  // namespace

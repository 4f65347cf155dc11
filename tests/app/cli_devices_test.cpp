// "zorimvel devices" against the servers that run here (scripts/test starts a JACK dummy
// server and a PulseAudio server with the null sink "Zorimvel-Test-Sink"), and an ALSA
// device chosen by the name the list shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/jack_host.h"
#include "platform/pcm_output.h"
#include "tests/support/run_program.h"
#include "tests/support/sf2_writer.h"
#include "tests/support/test_resources.h"

namespace {

TEST(CliDevices, ListsWhatRunsWithTheNamesTheFileUses) {
  TTempDir Dir;
  const TRun Run = ::RunZorimvel("devices", Dir.Path());
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_NE(Run.Out.find("MIDI input devices (keys of [MIDIInPorts]):\n"), std::string::npos) << Run.Out;
  // Every ALSA output device with its AudioOutputPort index.
  for (uint32_t i = 0; i < PcmOutDeviceCount(); ++i) {
    char Line[512];
    std::snprintf(Line, sizeof Line, "\n  %2u  %s\n", i, PcmOutDeviceName(i).c_str());
    EXPECT_NE(Run.Out.find(Line), std::string::npos) << Line << Run.Out;
  }
  // scripts/test's JACK and PulseAudio servers (the latter reached through PULSE_SERVER).
  REQUIRE_TEST_RESOURCE(JackServerAnswers(), "a JACK server (jack_lsp)");
  REQUIRE_TEST_RESOURCE(PulseHasSink("zorimvel_test"), "a PulseAudio server with the sink zorimvel_test");
  uint32_t Rate = 0, Period = 0;
  ASSERT_TRUE(JackServerInfo(Rate, Period)) << "jack_lsp reaches the server, our own probe does not";
  EXPECT_NE(Run.Out.find("JACK server: running, " + std::to_string(Rate) + " Hz, " + std::to_string(Period) +
                         " frames per period"),
            std::string::npos)
      << Run.Out;
  EXPECT_NE(Run.Out.find("\n  Zorimvel JACK In\n"), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("  0  Zorimvel-Test-Sink\n"), std::string::npos) << Run.Out;
}

TEST(CliDevices, WithoutServersItSaysSo) {
  TTempDir Dir;
  const TRun Run = ::RunZorimvel("devices", Dir.Path(),
                                 "JACK_DEFAULT_SERVER=zorimvel-nowhere PULSE_SERVER=unix:/nonexistent/socket");
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_NE(Run.Out.find("JACK server: not running"), std::string::npos) << Run.Out;
  const bool NoPulse = Run.Out.find("Audelin: PulseAudio/PipeWire not reachable") != std::string::npos;
  const bool NoLibrary = Run.Out.find("Audelin: libaudelin.so missing") != std::string::npos;
  EXPECT_TRUE(NoPulse || NoLibrary) << Run.Out;
  EXPECT_EQ(::RunZorimvel("devices --all", Dir.Path()).ExitCode, 2);
}

// The null device plays nothing, at once, on any machine: chosen by the name the list
// shows, the headless synthesizer plays through it.
TEST(CliDevices, AnAlsaDeviceIsChosenByName) {
  TTempDir Dir;
  ToneBank().WriteFile(Dir.File("tone.sf2"));
  const TRun Run = ::RunZorimvel("--headless --ini " + Dir.File("Zorimvel.ini") +
                                     " --output alsa --device 'Null output' --bank " + Dir.File("tone.sf2"),
                                 Dir.Path(), "timeout --preserve-status -s TERM 2");
  EXPECT_NE(Run.Out.find("through alsa (Null output)"), std::string::npos) << Run.Out << Run.Err;
  EXPECT_NE(Run.Out.find("zorimvel: stopped after"), std::string::npos) << Run.Out << Run.Err;
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
}

}  // namespace

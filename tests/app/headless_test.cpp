// "zorimvel --headless" as a program: usage errors, an unusable bank, and the fall-back
// from an unreachable JACK server to the default output. A run that does start plays
// until the test's SIGTERM (sent by timeout after a few seconds), so every run is bounded.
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
  for (const char* Arguments : {"--output oss", "--bogus", "--ini", "--fx1", "--fx2-program 3"}) {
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
  const TRun Run = RunHeadless("--ini " + Dir.File("Zorimvel.ini") + " --output alsa", Dir);
  EXPECT_EQ(Run.Err.rfind("zorimvel: warning: the Default SoundFont \"" + Dir.File("gone.sf2") + "\" is missing; playing \"", 0),
            0u)
      << Run.Err;
}

TEST(Headless, NoJackServerFallsBackToTheDefaultOutput) {
  TTempDir Dir;
  ToneBank().WriteFile(Dir.File("tone.sf2"));

  const TRun Run = RunHeadless("--ini " + Dir.File("Zorimvel.ini") + " --output jack --bank " + Dir.File("tone.sf2"), Dir);
  EXPECT_NE(Run.Err.find("No JACK server is running: playing through the default output."), std::string::npos)
      << Run.Err;
  // Either the default output played until the stop, or (no sound device here) it said
  // it could not open and nothing started.
  if (Run.Out.find("zorimvel: playing") != std::string::npos) {
    EXPECT_NE(Run.Out.find("through alsa"), std::string::npos) << Run.Out;
    EXPECT_NE(Run.Out.find("zorimvel: stopped after"), std::string::npos) << Run.Out;
    EXPECT_EQ(Run.ExitCode, 0);
  } else {
    EXPECT_NE(Run.Err.find("Could not open the audio output"), std::string::npos) << Run.Err;
    EXPECT_EQ(Run.ExitCode, 1);
  }
}

}  // namespace

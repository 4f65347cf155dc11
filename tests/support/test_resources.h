// Servers, devices, packages and tools that some tests need from the machine.
//
// scripts/test (and so CI) provides every one of them, so a missing one fails the test
// that needs it: a green run must never hide a test that did not run. A developer
// without them may turn those failures into skips with ZORIMVEL_ALLOW_SKIP=1, which CI
// (CI=true) ignores.
//
// Whether a resource is there is always decided by a check that does not go through the
// code under test (pactl and jack_lsp, not our own endpoint list or JACK probe), so that
// a fault of ours can never pass as a missing server.
#pragma once

#include <gtest/gtest.h>

#include <string>

// True when ZORIMVEL_ALLOW_SKIP=1 and not in CI.
bool TestSkipsAllowed();

// Runs a shell command with its output discarded; true when it exits 0.
bool CommandSucceeds(const std::string& ShellCommand);
// Runs a shell command and returns its standard output without trailing blanks and line
// ends (empty when it could not run).
std::string CommandOutput(const std::string& ShellCommand);

// The private PulseAudio server of scripts/test (or any reachable one) answers pactl.
bool PulseServerReachable();
// That server has a sink of this name (module-null-sink's sink_name).
bool PulseHasSink(const std::string& SinkName);
// A JACK server answers jack_lsp.
bool JackServerAnswers();
// An X server answers on DISPLAY (xdotool getdisplaygeometry).
bool XServerReachable();
// That X server has a window manager (the root window's _NET_SUPPORTING_WM_CHECK) and a
// notification-area host (scripts/test starts trayer).
bool XDesktopComplete();
// The program is on the PATH.
bool HaveTool(const std::string& Name);

// Fails the current test (or skips it, where skips are allowed) when Condition is false.
// What names the resource, for example "a PulseAudio server (pactl info)".
#define REQUIRE_TEST_RESOURCE(Condition, What)                                                          \
  do {                                                                                                \
    if (!(Condition)) {                                                                               \
      if (TestSkipsAllowed()) GTEST_SKIP() << (What) << " is missing (skipped: ZORIMVEL_ALLOW_SKIP=1)"; \
      FAIL() << (What) << " is missing: scripts/test provides it (ZORIMVEL_ALLOW_SKIP=1 skips instead)"; \
    }                                                                                                 \
  } while (0)

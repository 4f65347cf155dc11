/*
 * Checks for outside resources by running shell commands, mostly judging by the exit status alone.
 */
#include "tests/support/test_resources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool TestSkipsAllowed() {
  const char* Ci = std::getenv("CI");
  // CI is tested first, so it overrides the permission to skip.
  if (Ci != nullptr && std::strcmp(Ci, "true") == 0) return false;
  const char* Allow = std::getenv("ZORIMVEL_ALLOW_SKIP");
  return Allow != nullptr && std::strcmp(Allow, "1") == 0;
}

bool CommandSucceeds(const std::string& ShellCommand) {
  // The parentheses make the redirection cover a whole pipeline, not just its last command.
  return std::system(("(" + ShellCommand + ") >/dev/null 2>&1").c_str()) == 0;
}

std::string CommandOutput(const std::string& ShellCommand) {
  std::string Text;
  if (FILE* Pipe = popen(ShellCommand.c_str(), "r")) {
    char Buffer[512];
    while (std::fgets(Buffer, sizeof Buffer, Pipe) != nullptr) Text += Buffer;
    pclose(Pipe);
  }
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' ')) Text.pop_back();
  return Text;
}

bool PulseServerReachable() { return CommandSucceeds("pactl info"); }

bool PulseHasSink(const std::string& SinkName) {
  // grep -x matches the whole name, so "test" does not match a sink called "test2"; dots and other
  // pattern characters keep their special meaning.
  return CommandSucceeds("pactl list short sinks | cut -f2 | grep -qx '" + SinkName + "'");
}

bool JackServerAnswers() { return CommandSucceeds("jack_lsp"); }

bool XServerReachable() {
  const char* Display = std::getenv("DISPLAY");
  // An unset or empty DISPLAY gives false without starting xdotool.
  return Display != nullptr && Display[0] != 0 && CommandSucceeds("xdotool getdisplaygeometry");
}

bool XDesktopComplete() {
  // The later checks run only once a server has answered.
  return XServerReachable() && CommandSucceeds("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'") &&
         CommandSucceeds("xdotool search --classname trayer");
}

bool HaveTool(const std::string& Name) { return CommandSucceeds("command -v '" + Name + "'"); }

#include "app/command_line.h"
#include "ui/desktop_program.h"

int main(int argc, char** argv) {
  // Only the desktop program creates a window; every command runs without a display.
  if (IsDesktopInvocation(argc, argv)) return RunDesktopProgram(argc, argv);
  return RunCommandLine(argc, argv);
}

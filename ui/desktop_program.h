// The desktop program: "zorimvel" without a command (or with only --ini FILE). Every
// sub-command runs without it, so they need no display.
#pragma once

extern const char* const DesktopUsage;

// True when the arguments ask for the desktop program rather than a sub-command.
bool IsDesktopInvocation(int argc, char** argv);

// Creates the application, the main window and runs it; the exit code.
int RunDesktopProgram(int argc, char** argv);

// The command line: sub-commands that serve the engine without a window.
#pragma once

// Parses argv and runs the sub-command; returns the process exit code.
int RunCommandLine(int argc, char** argv);

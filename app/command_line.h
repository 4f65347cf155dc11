// The command line: sub-commands that serve the engine without a window.
#pragma once

#include <cstdio>

// Writes the usage of the program and its commands to Out.
void PrintCommandLineUsage(std::FILE* Out);

// Parses argv and runs the sub-command; returns the process exit code.
int RunCommandLine(int argc, char** argv);

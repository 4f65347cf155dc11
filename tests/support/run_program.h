// Runs the built program as a user would, from a shell command line, and keeps what it
// printed and its exit status.
#pragma once

#include <string>

struct TRun {
  int ExitCode;     // the program's exit status, -1 when it did not exit normally
  std::string Out;  // standard output
  std::string Err;  // standard error
};

// Runs "<Prefix> <build>/zorimvel <Arguments>" through the shell; standard error goes
// through a file in Folder. Prefix may set variables or wrap the program (for example
// "timeout 4").
TRun RunZorimvel(const std::string& Arguments, const std::string& Folder, const std::string& Prefix = "");

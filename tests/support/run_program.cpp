/*
 * Runs the program through popen, taking standard output from the pipe and standard error from a
 * file.
 */
#include "tests/support/run_program.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

TRun RunZorimvel(const std::string& Arguments, const std::string& Folder, const std::string& Prefix) {
  const std::string ErrFile = Folder + "/stderr.txt";
  // The shell parses the pieces as they stand, so callers do their own quoting.
  const std::string Command =
      Prefix + (Prefix.empty() ? "" : " ") + ZORIMVEL_BINARY_DIR "/zorimvel " + Arguments + " 2>" + ErrFile;
  TRun Run{};
  std::FILE* Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) return {-1, "", "popen failed"};
  char Buffer[4096];
  size_t Got;
  while ((Got = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Run.Out.append(Buffer, Got);
  // pclose waits for the command to end, so the error file is complete when read below.
  const int Status = pclose(Pipe);
  Run.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  std::ifstream Err(ErrFile);
  std::stringstream Text;
  Text << Err.rdbuf();
  Run.Err = Text.str();
  return Run;
}

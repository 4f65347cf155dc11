/*
 * Picks the sub-command from the first word and hands the remaining words to its Run function,
 * whose result becomes the exit code. Help that was asked for goes to stdout with code 0, while a
 * wrong call prints the same usage to stderr and returns 2. The message sink is set before any
 * word is looked at.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/cli_banks.h"
#include "app/cli_devices.h"
#include "app/cli_headless.h"
#include "app/cli_render.h"
#include "platform/message_sink.h"

void PrintCommandLineUsage(std::FILE* Out) {
  std::fputs(
      "usage: zorimvel [--ini FILE]       (the desktop program; needs a display)\n"
      "       zorimvel presets BANK\n"
      "       zorimvel dump BANK [BANK:PROGRAM]\n",
      Out);
  std::fputs(RenderUsage, Out);
  std::fputs(HeadlessUsage, Out);
  std::fputs(DevicesUsage, Out);
}


int RunCommandLine(int argc, char** argv) {
  // Static, so the sink still exists after this function has returned.
  static TStderrMessageSink CommandLineSink;
  SetMessageSink(&CommandLineSink);

  if (argc < 2) {
    PrintCommandLineUsage(stderr);
    return 2;
  }
  const std::string Command = argv[1];
  if (Command == "-h" || Command == "--help" || Command == "help") {
    PrintCommandLineUsage(stdout);
    return 0;
  }
  if (Command == "presets") {
    if (argc != 3) {
      PrintCommandLineUsage(stderr);
      return 2;
    }
    return RunPresetsCommand(argv[2]);
  }
  if (Command == "dump") {
    if (argc != 3 && argc != 4) {
      PrintCommandLineUsage(stderr);
      return 2;
    }
    return RunDumpCommand(argv[2], argc == 4 ? argv[3] : nullptr);
  }
  // The program name and the command word are skipped, so index 0 is the command's own first
  // argument.
  if (Command == "render") return RunRenderCommand(argc - 2, argv + 2);
  if (Command == "devices") return RunDevicesCommand(argc - 2, argv + 2);
  if (Command == "--headless") return RunHeadlessCommand(argc - 2, argv + 2);
  std::fprintf(stderr, "zorimvel: unknown command \"%s\"\n", Command.c_str());
  PrintCommandLineUsage(stderr);
  return 2;
}

// The last words of a process hit by a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT): a handler on its own stack writes a crash report file with the raw stack,
// using only async-signal-safe calls, then lets the signal end the process as it would
// have. No window can be shown at that point; the next start finds the file and offers it.
//
// The report's fixed lines are prepared when the handler is installed, so the handler
// only adds what the fault tells: the time, the signal, the thread, the address and the
// stack.
//
// Thread contract: install and remove on the main thread; the handler runs on whichever
// thread faults, and only the first fault of the process writes a report.
#pragma once

#include <string>

struct TFatalSignalReport {
  std::string ReportFile;    // created when the fault comes (an existing file is kept)
  std::string LinesBefore;   // the report's lines before the fault's date, each ending in '\n'
  std::string LinesAfter;    // the lines between the date and the fault's own lines
  long UtcOffsetSeconds = 0; // local time minus UTC, for the date line
};

// Installs the handlers; false when the alternate stack or a handler cannot be set up.
bool InstallFatalSignalReport(TFatalSignalReport Report);
// Puts the previous handlers back.
void RemoveFatalSignalReport();

// The date line's format: "Exception date : YYYY-MM-DD hh:mm:ss" for a local time that
// is Seconds after the epoch plus UtcOffset. Written into Out (at least 40 bytes), without
// a line end; returns its length. Async-signal-safe.
int FormatReportDate(char* Out, long long Seconds, long UtcOffset);

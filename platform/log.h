// Debug log: one line per call on stderr, written only when ZORIMVEL_DEBUG=1.
//
// Routine entry and exit lines start with ">> " and "<< " followed by the routine's
// name, so a trace of a session reads as a call tree. Any thread may log; lines from
// different threads never interleave within a line. Never call from the per-sample loop.
#pragma once

#include <string_view>

// True when ZORIMVEL_DEBUG=1 was set at start-up (read once).
bool LogEnabled() noexcept;

// Writes Text and a line feed. Thread: any.
void LogLine(std::string_view Text) noexcept;

// printf-style formatting, then LogLine. Thread: any.
void LogInfo(const char* Format, ...) noexcept __attribute__((format(printf, 1, 2)));

// Test hook: redirects log lines to Sink (nullptr restores stderr) and forces the log on
// or back to the environment's setting. Thread: tests only, while nothing else logs.
using TLogSink = void (*)(std::string_view Line);
void SetLogSinkForTesting(TLogSink Sink, bool Enabled) noexcept;

// Writes ">> Name" on construction and "<< Name" on destruction.
class TLogScope {
public:
  explicit TLogScope(const char* Name) noexcept;
  ~TLogScope();
  TLogScope(const TLogScope&) = delete;
  TLogScope& operator=(const TLogScope&) = delete;

private:
  const char* FName;
};

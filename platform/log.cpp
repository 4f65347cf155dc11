/*
 * Writes debug lines when a process-wide flag is on. LogInfo and TLogScope end in LogLine, which
 * sends each line to the test sink if one is set and to stderr otherwise. The flag comes from the
 * environment during static initialisation; afterwards only SetLogSinkForTesting changes it.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

bool EnvironmentWantsLog() noexcept {
  const char* Value = std::getenv("ZORIMVEL_DEBUG");
  return Value != nullptr && std::strcmp(Value, "1") == 0;
}

std::atomic<bool> GEnabled{EnvironmentWantsLog()};
std::atomic<TLogSink> GSink{nullptr};
std::mutex GWriteLock;

}  // namespace

bool LogEnabled() noexcept { return GEnabled.load(std::memory_order_relaxed); }

void LogLine(std::string_view Text) noexcept {
  if (!LogEnabled()) return;
  // One lock covers the text and its line feed, which keeps lines whole. It is also held while the
  // sink runs, so a sink must not log.
  std::lock_guard<std::mutex> Guard(GWriteLock);
  if (TLogSink Sink = GSink.load(std::memory_order_acquire)) {
    Sink(Text);
    return;
  }
  std::fwrite(Text.data(), 1, Text.size(), stderr);
  std::fputc('\n', stderr);
}

void LogInfo(const char* Format, ...) noexcept {
  if (!LogEnabled()) return;
  char Small[512];
  va_list Args;
  va_start(Args, Format);
  va_list Again;
  // The first vsnprintf uses up Args, so a second pass needs this copy, taken beforehand.
  va_copy(Again, Args);
  const int Needed = std::vsnprintf(Small, sizeof Small, Format, Args);
  va_end(Args);
  if (Needed < 0) {
    va_end(Again);
    return;
  }
  // Needed leaves out the terminating zero: 511 characters still fit in Small, 512 take the heap
  // path.
  if (static_cast<size_t>(Needed) < sizeof Small) {
    va_end(Again);
    LogLine(std::string_view(Small, static_cast<size_t>(Needed)));
    return;
  }
  try {
    std::string Large(static_cast<size_t>(Needed) + 1, '\0');
    std::vsnprintf(Large.data(), Large.size(), Format, Again);
    Large.resize(static_cast<size_t>(Needed));
    LogLine(Large);
  } catch (...) {
    // Out of memory while logging: drop the line rather than disturb the caller.
  }
  va_end(Again);
}

void SetLogSinkForTesting(TLogSink Sink, bool Enabled) noexcept {
  GSink.store(Sink, std::memory_order_release);
  GEnabled.store(Sink != nullptr ? Enabled : EnvironmentWantsLog(), std::memory_order_relaxed);
}

TLogScope::TLogScope(const char* Name) noexcept : FName(Name) {
  if (LogEnabled()) LogInfo(">> %s", FName);
}

TLogScope::~TLogScope() {
  if (LogEnabled()) LogInfo("<< %s", FName);
}

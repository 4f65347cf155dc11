#include "platform/fatal_signal.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::array<int, 5> FatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

TFatalSignalReport Report;
std::vector<char> AltStack;
std::array<struct sigaction, FatalSignals.size()> Previous{};
bool Installed = false;
// Set by the first fault: a second one (another thread, or a fault inside the handler)
// writes nothing and goes straight to the default action.
std::atomic<bool> Reporting{false};

void WriteAll(int Fd, const char* Text, size_t Length) {
  while (Length > 0) {
    const ssize_t Done = write(Fd, Text, Length);
    if (Done <= 0) return;
    Text += Done;
    Length -= static_cast<size_t>(Done);
  }
}

void WriteText(int Fd, const char* Text) { WriteAll(Fd, Text, std::strlen(Text)); }

// Unsigned decimal or hexadecimal digits, at least Width of them, into Out; returns the
// count.
int Digits(char* Out, unsigned long long Value, unsigned Base, int Width) {
  char Buffer[24];
  int n = 0;
  do {
    const unsigned Digit = static_cast<unsigned>(Value % Base);
    Buffer[n++] = static_cast<char>(Digit < 10 ? '0' + Digit : 'a' + Digit - 10);
    Value /= Base;
  } while (Value != 0 && n < 24);
  while (n < Width && n < 24) Buffer[n++] = '0';
  for (int i = 0; i < n; ++i) Out[i] = Buffer[n - 1 - i];
  return n;
}

void WriteNumber(int Fd, unsigned long long Value, unsigned Base) {
  char Buffer[24];
  WriteAll(Fd, Buffer, static_cast<size_t>(Digits(Buffer, Value, Base, 1)));
}

const char* SignalName(int Signal) {
  switch (Signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// strsignal is not async-signal-safe: the texts of the five signals we catch.
const char* SignalText(int Signal) {
  switch (Signal) {
    case SIGSEGV: return "Segmentation fault (invalid memory access).";
    case SIGBUS: return "Bus error (misaligned or vanished memory).";
    case SIGFPE: return "Arithmetic exception.";
    case SIGILL: return "Illegal instruction.";
    case SIGABRT: return "Aborted.";
    default: return "Fatal signal.";
  }
}

void OnFatalSignal(int Signal, siginfo_t* Info, void*) {
  bool Expected = false;
  if (Reporting.compare_exchange_strong(Expected, true)) {
    const int Fd = open(Report.ReportFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (Fd >= 0) {
      WriteText(Fd, Report.LinesBefore.c_str());
      timespec Now{};
      clock_gettime(CLOCK_REALTIME, &Now);
      char Date[48];
      WriteAll(Fd, Date, static_cast<size_t>(FormatReportDate(Date, Now.tv_sec, Report.UtcOffsetSeconds)));
      WriteText(Fd, "\n");
      WriteText(Fd, Report.LinesAfter.c_str());
      WriteText(Fd, "Exception class: ");
      WriteText(Fd, SignalName(Signal));
      WriteText(Fd, "\nException message: ");
      WriteText(Fd, SignalText(Signal));
      WriteText(Fd, "\nThread: ");
      WriteNumber(Fd, static_cast<unsigned long long>(syscall(SYS_gettid)), 10);
      WriteText(Fd, "\nException address: 0x");
      WriteNumber(Fd, reinterpret_cast<uintptr_t>(Info != nullptr ? Info->si_addr : nullptr), 16);
      WriteText(Fd, "\nException stack\n");
      void* Frames[64];
      const int Count = backtrace(Frames, 64);
      backtrace_symbols_fd(Frames, Count, Fd);
      WriteText(Fd, "------------------------------------------------------------------------------\n");
      close(Fd);
    }
  }
  // SA_RESETHAND has put the default action back: returning re-runs the faulting
  // instruction (or delivers the raised signal) and the process ends as it would have.
  if (Info == nullptr || Info->si_code <= 0) raise(Signal);
}

}  // namespace

int FormatReportDate(char* Out, long long Seconds, long UtcOffset) {
  long long Local = Seconds + UtcOffset;
  long long Days = Local / 86400;
  long long Rest = Local % 86400;
  if (Rest < 0) {
    Rest += 86400;
    --Days;
  }
  // Civil date from days since 1970-01-01 (the proleptic Gregorian calendar in eras of
  // 400 years).
  Days += 719468;
  const long long Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const long long DayOfEra = Days - Era * 146097;
  const long long YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const long long DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  const long long MonthIndex = (5 * DayOfYear + 2) / 153;
  const long long Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
  const long long Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  const long long Year = YearOfEra + Era * 400 + (Month <= 2 ? 1 : 0);
  const char* Prefix = "Exception date : ";
  int n = 0;
  while (Prefix[n] != '\0') {
    Out[n] = Prefix[n];
    ++n;
  }
  n += Digits(Out + n, static_cast<unsigned long long>(Year), 10, 1);
  Out[n++] = '-';
  n += Digits(Out + n, static_cast<unsigned long long>(Month), 10, 2);
  Out[n++] = '-';
  n += Digits(Out + n, static_cast<unsigned long long>(Day), 10, 2);
  Out[n++] = ' ';
  n += Digits(Out + n, static_cast<unsigned long long>(Rest / 3600), 10, 2);
  Out[n++] = ':';
  n += Digits(Out + n, static_cast<unsigned long long>(Rest / 60 % 60), 10, 2);
  Out[n++] = ':';
  n += Digits(Out + n, static_cast<unsigned long long>(Rest % 60), 10, 2);
  return n;
}

bool InstallFatalSignalReport(TFatalSignalReport NewReport) {
  if (Installed) RemoveFatalSignalReport();
  Report = std::move(NewReport);
  // backtrace loads its unwinder on first use, which is not safe inside a handler.
  void* Warm[2];
  backtrace(Warm, 2);
  // A stack overflow leaves no stack to run the handler on: it gets one of its own.
  AltStack.assign(static_cast<size_t>(SIGSTKSZ) * 4 + 65536, 0);
  stack_t Stack{};
  Stack.ss_sp = AltStack.data();
  Stack.ss_size = AltStack.size();
  if (sigaltstack(&Stack, nullptr) != 0) return false;
  struct sigaction Action {};
  Action.sa_sigaction = OnFatalSignal;
  Action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&Action.sa_mask);
  for (size_t i = 0; i < FatalSignals.size(); ++i)
    if (sigaction(FatalSignals[i], &Action, &Previous[i]) != 0) return false;
  Reporting.store(false);
  Installed = true;
  return true;
}

void RemoveFatalSignalReport() {
  if (!Installed) return;
  for (size_t i = 0; i < FatalSignals.size(); ++i) sigaction(FatalSignals[i], &Previous[i], nullptr);
  Installed = false;
}

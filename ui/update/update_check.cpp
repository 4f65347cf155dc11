/*
 * Asks a server for a version text, compares it with the program's own, and brings a signed
 * release to disk. CheckServerVersion and DownloadRelease each refuse a base address that is not
 * https, then fetch with a size limit suited to the answer expected. Neither calls the other, and
 * no state is kept between them: the caller decides whether a newer version leads to a download.
 */
#include "ui/update/update_check.h"

#include "ui/update/https_fetch.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <unistd.h>

namespace {

// The version text is five characters and a line feed; anything near this size is not one.
constexpr uint64_t MaxVersionTextBytes = 4096;
// Well above the 64 bytes of a real signature, so an answer of 200 bytes is still fetched and
// reported by its length.
constexpr uint64_t MaxSignatureBytes = 1024;
constexpr uint64_t MaxReleaseBytes = uint64_t{512} << 20;

std::string AddressOf(const TUpdateServer& Server, const char* FixedPath) {
  std::string Base = Server.BaseAddress;
  while (!Base.empty() && Base.back() == '/') Base.pop_back();
  return Base + FixedPath;
}

}  // namespace

bool IsHttpsAddress(std::string_view Address) {
  constexpr std::string_view Scheme = "https://";
  if (Address.size() <= Scheme.size()) return false;
  for (size_t i = 0; i < Scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(Address[i])) != Scheme[i]) return false;
  return true;
}

std::string StripTrailingLineFeeds(std::string Text) {
  while (!Text.empty() && Text.back() == '\n') Text.pop_back();
  return Text;
}

// "1.110" gives 1110, but "1.1.0" keeps its second dot and gives 0. The result is no ordered
// version: "1.2" gives 12, below 1110, so compared texts need the same number of digits after the
// dot.
int32_t VersionNumber(std::string_view Text) {
  std::string Digits(Text);
  if (const size_t Dot = Digits.find('.'); Dot != std::string::npos) Digits.erase(Dot, 1);
  size_t i = 0;
  bool Negative = false;
  if (i < Digits.size() && (Digits[i] == '+' || Digits[i] == '-')) Negative = Digits[i++] == '-';
  if (i == Digits.size()) return 0;
  int64_t Value = 0;
  for (; i < Digits.size(); ++i) {
    if (Digits[i] < '0' || Digits[i] > '9') return 0;
    Value = Value * 10 + (Digits[i] - '0');
    // Tested after each digit, so Value cannot overflow its 64 bits however long the text is.
    if (Value > std::numeric_limits<int32_t>::max()) return 0;
  }
  return static_cast<int32_t>(Negative ? -Value : Value);
}

int32_t ProgramVersionNumber(std::string_view ProgramVersion) {
  return VersionNumber(ProgramVersion.substr(0, 5));
}

// Unreadable server text counts as 0, so it is never newer than a program with a positive number.
bool ServerOffersNewerVersion(std::string_view ProgramVersion, std::string_view ServerText) {
  return ProgramVersionNumber(ProgramVersion) < VersionNumber(ServerText);
}

double TodayAsConfigDate() {
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Now, &Local);
  using namespace std::chrono;
  const year_month_day Today{year{Local.tm_year + 1900}, month{static_cast<unsigned>(Local.tm_mon + 1)},
                             day{static_cast<unsigned>(Local.tm_mday)}};
  const year_month_day Epoch{year{1899}, December, day{30}};
  // Counted between calendar days, so neither the hour nor a clock change matters: 1 January 1900
  // gives 2.
  return static_cast<double>((sys_days{Today} - sys_days{Epoch}).count());
}

TVersionCheck CheckServerVersion(const TUpdateServer& Server, std::string_view ProgramVersion) {
  TVersionCheck Check;
  if (!IsHttpsAddress(Server.BaseAddress)) {
    Check.Failure = "not an https address: " + Server.BaseAddress;
    return Check;
  }
  TFetchOptions Options;
  Options.CaFile = Server.CaFile;
  Options.MaxBytes = MaxVersionTextBytes;
  std::string Text;
  if (!FetchToString(AddressOf(Server, UpdateVersionPath), Options, Text, Check.Failure)) return Check;
  // Tested before the line feeds go: a lone line feed counts as an answer, with an empty
  // ServerText that reads as 0.
  if (Text.empty()) {
    Check.Failure = "empty version text";
    return Check;
  }
  Check.Answered = true;
  Check.ServerText = StripTrailingLineFeeds(std::move(Text));
  Check.NewerVersion = ServerOffersNewerVersion(ProgramVersion, Check.ServerText);
  return Check;
}

// The small signature is fetched first, so a server without a usable one costs no large download
// and creates no file.
bool DownloadRelease(const TUpdateServer& Server, const std::string& Destination, const TReleasePublicKey& Key,
                     std::string& Failure) {
  if (!IsHttpsAddress(Server.BaseAddress)) {
    Failure = "not an https address: " + Server.BaseAddress;
    return false;
  }
  TFetchOptions Options;
  Options.CaFile = Server.CaFile;
  Options.MaxBytes = MaxSignatureBytes;
  std::string Signature;
  if (!FetchToString(AddressOf(Server, UpdateSignaturePath), Options, Signature, Failure)) {
    Failure = "signature: " + Failure;
    return false;
  }
  if (Signature.size() != ReleaseSignatureBytes) {
    Failure = "signature of " + std::to_string(Signature.size()) + " bytes";
    return false;
  }

  // Downloaded under a name of its own beside the destination, so the destination is only
  // ever replaced by a verified file and the final rename stays on one file system.
  std::string Partial = Destination + ".XXXXXX";
  // mkstemp fills in the X's within Partial and creates the file. Only the name is needed from
  // here on, so the descriptor is closed.
  const int Descriptor = mkstemp(Partial.data());
  if (Descriptor < 0) {
    Failure = "cannot create a file beside " + Destination;
    return false;
  }
  close(Descriptor);
  Options.MaxBytes = MaxReleaseBytes;
  bool Ok = FetchToFile(AddressOf(Server, UpdateReleasePath), Options, Partial, Failure);
  if (Ok) {
    std::FILE* File = std::fopen(Partial.c_str(), "rb");
    const bool Empty = File == nullptr || std::fgetc(File) == EOF;
    if (File != nullptr) std::fclose(File);
    if (Empty) {
      Failure = "empty download";
      Ok = false;
    }
  }
  if (Ok && !VerifyReleaseFile(Partial, Signature, Key)) {
    Failure = "the signature does not match the release key";
    Ok = false;
  }
  // rename replaces an existing Destination in one step; until then the older file stays whole.
  if (Ok && std::rename(Partial.c_str(), Destination.c_str()) != 0) {
    Failure = "cannot rename the download to " + Destination;
    Ok = false;
  }
  // The one clean-up for every failure after mkstemp, which is why the steps above clear Ok
  // instead of returning.
  if (!Ok) std::remove(Partial.c_str());
  return Ok;
}

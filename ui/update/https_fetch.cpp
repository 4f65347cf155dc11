/*
 * Downloads one HTTPS address into a string or a file with libcurl, within a byte limit.
 * FetchToString and FetchToFile each prepare a TSink and hand it to Fetch, which configures a
 * TCurlTransfer and runs it; libcurl then passes the data to WriteBody piece by piece. Failures
 * come back as false with a text in Error.
 */
#include "ui/update/https_fetch.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

namespace {
// libcurl's set-up for the process, once, before the first transfer of any thread.
void InitialiseCurl() {
  static std::once_flag Once;
  std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
}  // namespace

TCurlTransfer::TCurlTransfer(const std::string& CaFile) {
  InitialiseCurl();
  FCurl = curl_easy_init();
  // Without a handle nothing is configured; Fetch tests for this before going on.
  if (FCurl == nullptr) return;
  curl_easy_setopt(FCurl, CURLOPT_ERRORBUFFER, FErrorText);
  curl_easy_setopt(FCurl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(FCurl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!CaFile.empty()) curl_easy_setopt(FCurl, CURLOPT_CAINFO, CaFile.c_str());
}

TCurlTransfer::~TCurlTransfer() {
  if (FCurl != nullptr) curl_easy_cleanup(FCurl);
}

CURLcode TCurlTransfer::Perform(std::string& Error) {
  const CURLcode Result = curl_easy_perform(FCurl);
  // Prefers libcurl's detailed message and falls back to the general text for the code. Error is
  // untouched on success.
  if (Result != CURLE_OK) Error = FErrorText[0] != 0 ? FErrorText : curl_easy_strerror(Result);
  return Result;
}

namespace {

// Either Body or File is set, and WriteBody uses File only when Body is null.
struct TSink {
  std::string* Body = nullptr;
  std::FILE* File = nullptr;
  uint64_t Received = 0;
  uint64_t MaxBytes = 0;
  bool TooLarge = false;
};

// Returning fewer bytes than were offered makes libcurl abort the transfer, which also covers a
// short fwrite. With a limit of 1000 and 900 received, a piece of 100 still fits, while one of 200
// is refused whole.
size_t WriteBody(char* Data, size_t Size, size_t Count, void* User) {
  TSink& Sink = *static_cast<TSink*>(User);
  const size_t Bytes = Size * Count;
  // A server without Content-Length may still send too much: stop at the limit.
  if (Sink.Received + Bytes > Sink.MaxBytes) {
    Sink.TooLarge = true;
    return 0;
  }
  Sink.Received += Bytes;
  if (Sink.Body != nullptr) {
    Sink.Body->append(Data, Bytes);
    return Bytes;
  }
  return std::fwrite(Data, 1, Bytes, Sink.File);
}

bool Fetch(const std::string& Url, const TFetchOptions& Options, TSink& Sink, std::string& Error) {
  TCurlTransfer Transfer(Options.CaFile);
  CURL* Curl = Transfer.Handle();
  if (Curl == nullptr) {
    Error = "curl_easy_init failed";
    return false;
  }
  curl_easy_setopt(Curl, CURLOPT_URL, Url.c_str());
  // Only HTTPS, also after a redirect: a downgrade to plain HTTP would let anyone on the
  // path answer the version question.
  curl_easy_setopt(Curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(Curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(Curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(Curl, CURLOPT_MAXREDIRS, 5L);
  // An error page is not a version text or a release.
  curl_easy_setopt(Curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT, Options.ConnectTimeoutSeconds);
  // Together with the next option this gives up after StallSeconds below one byte per second; a
  // slow transfer that keeps moving goes on.
  curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_TIME, Options.StallSeconds);
  curl_easy_setopt(Curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(Options.MaxBytes));
  curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);  // called from worker threads
  curl_easy_setopt(Curl, CURLOPT_USERAGENT, "Zorimvel update check");
  curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &Sink);
  // Must precede Perform: the initial limit of 0 would refuse the first byte.
  Sink.MaxBytes = Options.MaxBytes;
  const CURLcode Result = Transfer.Perform(Error);
  if (Result == CURLE_OK) return true;
  // Replaces libcurl's own message, which for a stop by WriteBody would speak only of a failed
  // write.
  if (Sink.TooLarge || Result == CURLE_FILESIZE_EXCEEDED)
    Error = "more than " + std::to_string(Options.MaxBytes) + " bytes";
  return false;
}

}  // namespace

bool FetchToString(const std::string& Url, const TFetchOptions& Options, std::string& Body, std::string& Error) {
  Body.clear();
  TSink Sink;
  Sink.Body = &Body;
  return Fetch(Url, Options, Sink, Error);
}

bool FetchToFile(const std::string& Url, const TFetchOptions& Options, const std::string& Path, std::string& Error) {
  // Opening empties an existing file, even if the transfer then fails.
  std::FILE* File = std::fopen(Path.c_str(), "wb");
  if (File == nullptr) {
    Error = "cannot write " + Path;
    return false;
  }
  TSink Sink;
  Sink.File = File;
  bool Ok = Fetch(Url, Options, Sink, Error);
  // Closing flushes buffered data, so a full disk may show only here. An earlier error from Fetch
  // is kept.
  if (std::fclose(File) != 0 && Ok) {
    Error = "cannot write " + Path;
    Ok = false;
  }
  return Ok;
}

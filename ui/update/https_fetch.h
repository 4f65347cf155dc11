// HTTPS transfers through libcurl, refusing every other protocol (redirects included),
// verifying the server's certificate and host name, with size and stall limits.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

// One libcurl transfer: its handle (libcurl set up for the process first), its error
// text, and the server's certificate and host name checked (against CaFile, else the
// system's trusted certificates). Each user adds the protocols and options of its own
// transfer. Freed with the object. Thread: the one that uses it.
class TCurlTransfer {
public:
  explicit TCurlTransfer(const std::string& CaFile);
  ~TCurlTransfer();
  TCurlTransfer(const TCurlTransfer&) = delete;
  TCurlTransfer& operator=(const TCurlTransfer&) = delete;
  // nullptr when libcurl could not make a handle.
  CURL* Handle() const noexcept { return FCurl; }
  // Runs the transfer (Handle() is not nullptr). Its result code, with libcurl's own
  // text for a failure in Error.
  CURLcode Perform(std::string& Error);

private:
  CURL* FCurl = nullptr;
  char FErrorText[CURL_ERROR_SIZE] = {};
};

struct TFetchOptions {
  std::string CaFile;             // empty: the system's trusted certificates
  uint64_t MaxBytes = 1 << 20;    // a longer body fails the transfer
  long ConnectTimeoutSeconds = 15;
  long StallSeconds = 30;         // a transfer slower than 1 byte/s for this long fails
};

// GET Url into Body. False on any failure (not https, connection, certificate, HTTP status
// of 400 or more, too large), with libcurl's reason in Error. Thread: any.
bool FetchToString(const std::string& Url, const TFetchOptions& Options, std::string& Body, std::string& Error);

// GET Url into the file at Path (created or truncated). On failure the file may hold part
// of the body: the caller deletes it. Thread: any.
bool FetchToFile(const std::string& Url, const TFetchOptions& Options, const std::string& Path, std::string& Error);

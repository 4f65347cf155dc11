// HTTPS transfers through libcurl, refusing every other protocol (redirects included),
// verifying the server's certificate and host name, with size and stall limits.
#pragma once

#include <cstdint>
#include <string>

// Sets libcurl up for the process (once; later calls do nothing). Every user of libcurl
// calls it before its first transfer. Thread: any.
void InitialiseCurl();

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

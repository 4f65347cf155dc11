// The update check without any window: the server's addresses, reading version numbers,
// deciding whether the server offers a newer program, fetching the version text and
// downloading a release whose detached signature must match the release key.
//
// Only HTTPS is ever spoken, and nothing downloaded is ever run: a verified release is
// left in the folder the user chose, for the user to unpack.
//
// Thread contract: every function may run on any thread; the network functions block
// (connect time-out 15 s, a transfer ends when it moves under 1 byte/s for 30 s), so the
// desktop program calls them off its user interface thread.
#pragma once

#include "ui/update/release_signature.h"

#include <cstdint>
#include <string>
#include <string_view>

// The fixed paths under the server's base address.
inline constexpr const char* UpdateVersionPath = "/ZorimvelVersion.txt";
inline constexpr const char* UpdateReleaseName = "ZorimvelLinux.tar.gz";
inline constexpr const char* UpdateReleasePath = "/ZorimvelLinux.tar.gz";
inline constexpr const char* UpdateSignaturePath = "/ZorimvelLinux.tar.gz.sig";

// Where the check goes. BaseAddress is "https://host[:port][/folder]" (a trailing "/" is
// ignored); CaFile, when not empty, replaces the system's trusted certificates (tests
// trust their own server this way).
struct TUpdateServer {
  std::string BaseAddress;
  std::string CaFile;
};

// True for an address of the form "https://host..." (the scheme in any case). Anything
// else, "http://" included, is refused before a connection is made.
bool IsHttpsAddress(std::string_view Address);

// Removes every trailing line feed (character 10). Carriage returns stay, so a text that
// ends in "\r\n" keeps its "\r" and then reads as no number.
std::string StripTrailingLineFeeds(std::string Text);

// Text with its first "." removed, read as a decimal integer with an optional sign and
// nothing else around it; 0 when that is not a number (or does not fit 32 bits).
int32_t VersionNumber(std::string_view Text);

// The program's number: the first five characters of its version text ("1.110" → 1110).
int32_t ProgramVersionNumber(std::string_view ProgramVersion);

// True when the server's text names a newer program than ProgramVersion (the program's
// number is smaller than the server's).
bool ServerOffersNewerVersion(std::string_view ProgramVersion, std::string_view ServerText);

// Today's local date as the configuration file stores dates: whole days since
// 30 December 1899 ("Last version check 2").
double TodayAsConfigDate();

// The outcome of fetching "/ZorimvelVersion.txt".
struct TVersionCheck {
  bool Answered = false;    // the server sent a non-empty text
  std::string ServerText;   // that text with its trailing line feeds removed
  bool NewerVersion = false;
  std::string Failure;      // why there is no answer (for the debug log)
};

// Fetches the version text and compares it with ProgramVersion. A refused address, any
// transfer error, an HTTP error status and an empty text all give Answered = false.
TVersionCheck CheckServerVersion(const TUpdateServer& Server, std::string_view ProgramVersion);

// Downloads the release and its detached signature into Destination. The file is written
// under a temporary name beside Destination and only renamed to it once it is not empty
// and its signature verifies against Key, so Destination never holds an unverified file;
// every failure deletes what was downloaded. False on any failure, with the reason in
// Failure (for the debug log; the user sees one message for all of them).
bool DownloadRelease(const TUpdateServer& Server, const std::string& Destination,
                     const TReleasePublicKey& Key, std::string& Failure);

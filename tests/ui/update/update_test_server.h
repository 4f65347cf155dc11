// An HTTPS server of the update tests' own on 127.0.0.1 (https_server.py), with a
// self-signed certificate trusted only through TUpdateServer::CaFile and a signing key
// made for the run. Each folder on it is one case, reached as its own base address:
//   good      version 1.120, a release signed with Key()
//   badsig    the same release signed by another key
//   tampered  signed with Key(), the file changed afterwards
//   empty     an empty version text and an empty (validly signed) release
//   nosig     a release without a signature file (and no version text)
//   same      version "1.110"; crlf "1.120\r\n"; lines "1.120\n\n\n"
#pragma once

#include "ui/update/update_check.h"

#include <string>

class TUpdateTestServer {
public:
  // Starts the server once per process (later calls return the first result); false when
  // openssl or python3 is missing or the server did not start.
  static bool Start();
  static void Stop();
  static TUpdateServer Server(const std::string& Case);
  static const TReleasePublicKey& Key();
  // The release file served in Case.
  static std::string ReleaseContents(const std::string& Case);
  // A fresh empty folder for downloads.
  static std::string NewFolder(const std::string& Name);
};

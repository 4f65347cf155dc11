// The update check's transfers against the tests' own HTTPS server on 127.0.0.1
// (update_test_server.h): version texts, signed, badly signed, tampered, empty and
// unsigned releases, an untrusted certificate and plain http.
#include "ui/update/update_check.h"

#include "tests/support/test_resources.h"
#include "tests/ui/update/update_test_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with expected contents
// fails without a separate check.
std::string ReadFile(const fs::path& Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

class UpdateServer : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_RESOURCE(HaveTool("openssl") && HaveTool("python3"), "openssl and python3");
    ASSERT_TRUE(TUpdateTestServer::Start()) << "the test HTTPS server did not start";
    Downloads = TUpdateTestServer::NewFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  static TUpdateServer Server(const std::string& Case) { return TUpdateTestServer::Server(Case); }
  // Counts whatever lies directly in the folder under any name, so a partial file is noticed too.
  static size_t FilesIn(const fs::path& Folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()));
  }

  // Bound when the fixture is constructed, which is before SetUp starts the server.
  const TReleasePublicKey& Key = TUpdateTestServer::Key();
  fs::path Downloads;
};

// ServerText is the text after its trailing line feeds are gone, and is empty when there was no
// answer.
struct TVersionCase {
  const char* Case;
  bool Answered;
  const char* ServerText;
  bool Newer;
};

// "crlf" separates the two results: the server has answered, but "1.120\r" converts to 0 and so is
// not newer than 1110.
TEST_F(UpdateServer, VersionTextIsReadAndCompared) {
  const TVersionCase Cases[] = {
      {"good", true, "1.120", true},       {"lines", true, "1.120", true},
      {"same", true, "1.110", false},      {"crlf", true, "1.120\r", false},
      {"empty", false, "", false},         // an empty answer is no answer
      {"nosig", false, "", false},         // 404: no answer
  };
  for (const TVersionCase& Case : Cases) {
    const TVersionCheck Check = CheckServerVersion(Server(Case.Case), "1.110");
    EXPECT_EQ(Check.Answered, Case.Answered) << Case.Case << ": " << Check.Failure;
    EXPECT_EQ(Check.ServerText, Case.ServerText) << Case.Case;
    EXPECT_EQ(Check.NewerVersion, Case.Newer) << Case.Case;
  }
}

TEST_F(UpdateServer, ServerCertificateMustBeTrusted) {
  // The same server without the test's certificate: the system does not trust it.
  TUpdateServer Untrusted = Server("good");
  Untrusted.CaFile.clear();
  const TVersionCheck Check = CheckServerVersion(Untrusted, "1.110");
  EXPECT_FALSE(Check.Answered);
  EXPECT_FALSE(Check.Failure.empty());
}

TEST_F(UpdateServer, PlainHttpToTheSameServerIsRefused) {
  TUpdateServer Plain = Server("good");
  // Replaces the five characters "https" and keeps the rest, so host and port still lead to the
  // running server and only the scheme can be the reason for the refusal.
  Plain.BaseAddress.replace(0, 5, "http");
  EXPECT_FALSE(CheckServerVersion(Plain, "1.110").Answered);
  std::string Failure;
  EXPECT_FALSE(DownloadRelease(Plain, (Downloads / "ZorimvelLinux.tar.gz").string(), Key, Failure));
  EXPECT_EQ(FilesIn(Downloads), 0u);
}

TEST_F(UpdateServer, SignedReleaseIsKeptUnderTheChosenName) {
  const fs::path Destination = Downloads / "ZorimvelLinux.tar.gz";
  std::string Failure;
  // Asserted rather than expected, because the checks below need the file.
  ASSERT_TRUE(DownloadRelease(Server("good"), Destination.string(), Key, Failure)) << Failure;
  EXPECT_EQ(ReadFile(Destination), TUpdateTestServer::ReleaseContents("good"));
  EXPECT_EQ(FilesIn(Downloads), 1u);  // no partial file left beside it
  // The release is stored as plain data: its owner has no right to execute it.
  EXPECT_EQ(fs::status(Destination).permissions() & fs::perms::owner_exec, fs::perms::none);
}

// Each case uses the same destination and expects an empty folder, so neither the final name nor a
// partial file may remain, whether the signature is wrong or the transfer itself fails.
TEST_F(UpdateServer, FailedDownloadsLeaveNothingBehind) {
  for (const char* Case : {"badsig", "tampered", "empty", "nosig", "missing"}) {
    const fs::path Destination = Downloads / "ZorimvelLinux.tar.gz";
    std::string Failure;
    EXPECT_FALSE(DownloadRelease(Server(Case), Destination.string(), Key, Failure)) << Case;
    EXPECT_FALSE(Failure.empty()) << Case;
    EXPECT_EQ(FilesIn(Downloads), 0u) << Case;
  }
}

// The release is fetched before its signature can be judged, so the download must not touch the
// destination until the check has passed. Writing straight to it would already have destroyed the
// earlier file when "badsig" is refused.
TEST_F(UpdateServer, FailedDownloadKeepsAnEarlierFileOfTheSameName) {
  const fs::path Destination = Downloads / "ZorimvelLinux.tar.gz";
  WriteFile(Destination, "the user's own file");
  std::string Failure;
  EXPECT_FALSE(DownloadRelease(Server("badsig"), Destination.string(), Key, Failure));
  EXPECT_EQ(ReadFile(Destination), "the user's own file");
  // The one file is the earlier one; a leftover partial download would make it two.
  EXPECT_EQ(FilesIn(Downloads), 1u);
}

}  // namespace

// The update check against an HTTPS server of the test's own on 127.0.0.1: a self-signed
// certificate trusted for these tests only (TUpdateServer::CaFile) and a signing key made
// here. Each folder on the server is one case, reached as its own base address.
#include "ui/update/update_check.h"

#include "tests/support/test_resources.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& Path, const std::string& Text) {
  fs::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary) << Text;
}

class UpdateServer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_GE(sodium_init(), 0);
    char Template[] = "/tmp/zorimvel-update-test.XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Root = Template;
    crypto_sign_keypair(Key.data(), Secret);
    unsigned char OtherPublic[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(OtherPublic, OtherSecret);

    const fs::path Www = Root / "www";
    const std::string Release = "a release tarball, as far as this test is concerned\n";
    // good: version 1.120, a release signed with the test key.
    WriteFile(Www / "good/ZorimvelVersion.txt", "1.120\n");
    WriteFile(Www / "good/ZorimvelLinux.tar.gz", Release);
    WriteFile(Www / "good/ZorimvelLinux.tar.gz.sig", Sign(Release, Secret));
    // badsig: the same release signed by a key the program does not trust.
    WriteFile(Www / "badsig/ZorimvelVersion.txt", "1.120\n");
    WriteFile(Www / "badsig/ZorimvelLinux.tar.gz", Release);
    WriteFile(Www / "badsig/ZorimvelLinux.tar.gz.sig", Sign(Release, OtherSecret));
    // tampered: signed with the right key, but the file changed afterwards.
    WriteFile(Www / "tampered/ZorimvelLinux.tar.gz", Release + "extra");
    WriteFile(Www / "tampered/ZorimvelLinux.tar.gz.sig", Sign(Release, Secret));
    // empty: an empty release with a valid signature of the empty text.
    WriteFile(Www / "empty/ZorimvelVersion.txt", "");
    WriteFile(Www / "empty/ZorimvelLinux.tar.gz", "");
    WriteFile(Www / "empty/ZorimvelLinux.tar.gz.sig", Sign("", Secret));
    // nosig: no signature file at all.
    WriteFile(Www / "nosig/ZorimvelLinux.tar.gz", Release);
    // Version texts.
    WriteFile(Www / "same/ZorimvelVersion.txt", "1.110");
    WriteFile(Www / "crlf/ZorimvelVersion.txt", "1.120\r\n");
    WriteFile(Www / "lines/ZorimvelVersion.txt", "1.120\n\n\n");

    if (!HaveTool("openssl") || !HaveTool("python3")) return;
    Cert = (Root / "cert.pem").string();
    const std::string MakeCert = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                                 "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                 (Root / "key.pem").string() + "' -out '" + Cert + "'";
    if (!CommandSucceeds(MakeCert)) return;
    StartServer();
  }

  static void StartServer() {
    int Pipe[2];
    if (pipe(Pipe) != 0) return;
    ServerPid = fork();
    if (ServerPid == 0) {
      dup2(Pipe[1], STDOUT_FILENO);
      close(Pipe[0]);
      close(Pipe[1]);
      const std::string Script = ZORIMVEL_UPDATE_TEST_SERVER;
      const std::string Www = (Root / "www").string(), Key = (Root / "key.pem").string();
      execlp("python3", "python3", Script.c_str(), Www.c_str(), Cert.c_str(), Key.c_str(), "300", nullptr);
      _exit(127);
    }
    close(Pipe[1]);
    FILE* Out = fdopen(Pipe[0], "r");
    int PortRead = 0;
    if (Out != nullptr && std::fscanf(Out, "%d", &PortRead) == 1) Port = PortRead;
    if (Out != nullptr) std::fclose(Out);
  }

  static void TearDownTestSuite() {
    if (ServerPid > 0) {
      kill(ServerPid, SIGTERM);
      waitpid(ServerPid, nullptr, 0);
    }
    std::error_code Ignored;
    fs::remove_all(Root, Ignored);
  }

  static std::string Sign(const std::string& Text, const unsigned char* With) {
    std::string Signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(Signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(Text.data()), Text.size(), With);
    return Signature;
  }

  void SetUp() override {
    REQUIRE_TEST_RESOURCE(HaveTool("openssl") && HaveTool("python3"), "openssl and python3");
    ASSERT_GT(Port, 0) << "the test HTTPS server did not start";
    Downloads = Root / ("downloads-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(Downloads);
  }

  static TUpdateServer Server(const std::string& Case) {
    return {"https://127.0.0.1:" + std::to_string(Port) + "/" + Case + "/", Cert};
  }
  static size_t FilesIn(const fs::path& Folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()));
  }

  static inline fs::path Root;
  static inline std::string Cert;
  static inline pid_t ServerPid = -1;
  static inline int Port = 0;
  static inline TReleasePublicKey Key{};
  static inline unsigned char Secret[crypto_sign_SECRETKEYBYTES];
  static inline unsigned char OtherSecret[crypto_sign_SECRETKEYBYTES];
  fs::path Downloads;
};

struct TVersionCase {
  const char* Case;
  bool Answered;
  const char* ServerText;
  bool Newer;
};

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
  Plain.BaseAddress.replace(0, 5, "http");
  EXPECT_FALSE(CheckServerVersion(Plain, "1.110").Answered);
  std::string Failure;
  EXPECT_FALSE(DownloadRelease(Plain, (Downloads / "ZorimvelLinux.tar.gz").string(), Key, Failure));
  EXPECT_EQ(FilesIn(Downloads), 0u);
}

TEST_F(UpdateServer, SignedReleaseIsKeptUnderTheChosenName) {
  const fs::path Destination = Downloads / "ZorimvelLinux.tar.gz";
  std::string Failure;
  ASSERT_TRUE(DownloadRelease(Server("good"), Destination.string(), Key, Failure)) << Failure;
  EXPECT_EQ(ReadFile(Destination), ReadFile(Root / "www/good/ZorimvelLinux.tar.gz"));
  EXPECT_EQ(FilesIn(Downloads), 1u);  // no partial file left beside it
  EXPECT_EQ(fs::status(Destination).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(UpdateServer, FailedDownloadsLeaveNothingBehind) {
  for (const char* Case : {"badsig", "tampered", "empty", "nosig", "missing"}) {
    const fs::path Destination = Downloads / "ZorimvelLinux.tar.gz";
    std::string Failure;
    EXPECT_FALSE(DownloadRelease(Server(Case), Destination.string(), Key, Failure)) << Case;
    EXPECT_FALSE(Failure.empty()) << Case;
    EXPECT_EQ(FilesIn(Downloads), 0u) << Case;
  }
}

TEST_F(UpdateServer, FailedDownloadKeepsAnEarlierFileOfTheSameName) {
  const fs::path Destination = Downloads / "ZorimvelLinux.tar.gz";
  WriteFile(Destination, "the user's own file");
  std::string Failure;
  EXPECT_FALSE(DownloadRelease(Server("badsig"), Destination.string(), Key, Failure));
  EXPECT_EQ(ReadFile(Destination), "the user's own file");
  EXPECT_EQ(FilesIn(Downloads), 1u);
}

}  // namespace

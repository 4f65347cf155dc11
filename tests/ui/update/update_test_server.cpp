/*
 * Runs a throwaway HTTPS server for the update tests, out of one temporary folder that holds the
 * case files, the certificate and the downloads. Start fills the folder, makes the certificate,
 * forks the Python server and reads its port back through a pipe. The other methods build on what
 * Start left in the file-level variables, so it has to run first. Stop ends the child and deletes
 * the folder.
 */
#include "tests/ui/update/update_test_server.h"

#include "tests/support/test_resources.h"

#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path Root;
std::string Cert;
pid_t ServerPid = -1;
int Port = 0;
bool Tried = false;
TReleasePublicKey PublicKey{};

void WriteFile(const fs::path& Path, const std::string& Text) {
  fs::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary) << Text;
}

// Returns the raw detached signature. The string gets its full size first because libsodium writes
// straight into its buffer; the length output is null since crypto_sign_BYTES is already known.
std::string Sign(const std::string& Text, const unsigned char* Secret) {
  std::string Signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(Signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(Text.data()), Text.size(), Secret);
  return Signature;
}

// Needs Root set and sodium_init done. Both secret keys are locals, so nothing can be signed for
// PublicKey once this returns.
void WriteCases() {
  unsigned char Secret[crypto_sign_SECRETKEYBYTES], OtherPublic[crypto_sign_PUBLICKEYBYTES],
      OtherSecret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(PublicKey.data(), Secret);
  crypto_sign_keypair(OtherPublic, OtherSecret);
  const fs::path Www = Root / "www";
  const std::string Release = "a release tarball, as far as this test is concerned\n";
  WriteFile(Www / "good/ZorimvelVersion.txt", "1.120\n");
  WriteFile(Www / "good/ZorimvelLinux.tar.gz", Release);
  WriteFile(Www / "good/ZorimvelLinux.tar.gz.sig", Sign(Release, Secret));
  WriteFile(Www / "badsig/ZorimvelVersion.txt", "1.120\n");
  WriteFile(Www / "badsig/ZorimvelLinux.tar.gz", Release);
  WriteFile(Www / "badsig/ZorimvelLinux.tar.gz.sig", Sign(Release, OtherSecret));
  // The signature beside this file covers Release alone, so the five added bytes make verification
  // fail.
  WriteFile(Www / "tampered/ZorimvelLinux.tar.gz", Release + "extra");
  WriteFile(Www / "tampered/ZorimvelLinux.tar.gz.sig", Sign(Release, Secret));
  WriteFile(Www / "empty/ZorimvelVersion.txt", "");
  WriteFile(Www / "empty/ZorimvelLinux.tar.gz", "");
  WriteFile(Www / "empty/ZorimvelLinux.tar.gz.sig", Sign("", Secret));
  WriteFile(Www / "nosig/ZorimvelLinux.tar.gz", Release);
  WriteFile(Www / "same/ZorimvelVersion.txt", "1.110");
  WriteFile(Www / "crlf/ZorimvelVersion.txt", "1.120\r\n");
  WriteFile(Www / "lines/ZorimvelVersion.txt", "1.120\n\n\n");
}

}  // namespace

bool TUpdateTestServer::Start() {
  if (Tried) return Port > 0;
  Tried = true;
  if (sodium_init() < 0) return false;
  char Template[] = "/tmp/zorimvel-update-test.XXXXXX";
  if (mkdtemp(Template) == nullptr) return false;
  Root = Template;
  WriteCases();
  if (!HaveTool("openssl") || !HaveTool("python3")) return false;
  Cert = (Root / "cert.pem").string();
  const std::string Key = (Root / "key.pem").string();
  if (!CommandSucceeds("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                       "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                       Key + "' -out '" + Cert + "'"))
    return false;
  int Pipe[2];
  if (pipe(Pipe) != 0) return false;
  ServerPid = fork();
  if (ServerPid == 0) {
    dup2(Pipe[1], STDOUT_FILENO);
    close(Pipe[0]);
    close(Pipe[1]);
    const std::string Www = (Root / "www").string();
    // The server stops by itself after five minutes should this process die first.
    execlp("python3", "python3", ZORIMVEL_UPDATE_TEST_SERVER, Www.c_str(), Cert.c_str(), Key.c_str(), "300",
           nullptr);
    // _exit skips the atexit handlers and stdio buffers the child inherited by the fork.
    _exit(127);
  }
  // With the parent's write end closed, a child that dies without printing gives end of file;
  // otherwise the read below would block forever.
  close(Pipe[1]);
  if (FILE* Out = fdopen(Pipe[0], "r")) {
    int Read = 0;
    if (std::fscanf(Out, "%d", &Read) == 1) Port = Read;
    std::fclose(Out);
  }
  std::atexit(Stop);
  return Port > 0;
}

void TUpdateTestServer::Stop() {
  if (ServerPid > 0) {
    kill(ServerPid, SIGTERM);
    // Reaps the child before its folder goes; the -1 then keeps a second Stop from signalling a
    // reused process id.
    waitpid(ServerPid, nullptr, 0);
    ServerPid = -1;
  }
  // The error_code overload reports failure without throwing, which matters in an exit handler.
  std::error_code Ignored;
  if (!Root.empty()) fs::remove_all(Root, Ignored);
}

TUpdateServer TUpdateTestServer::Server(const std::string& Case) {
  return {"https://127.0.0.1:" + std::to_string(Port) + "/" + Case + "/", Cert};
}

const TReleasePublicKey& TUpdateTestServer::Key() { return PublicKey; }

std::string TUpdateTestServer::ReleaseContents(const std::string& Case) {
  // A file that can't be opened reads as an empty string, just like the "empty" case.
  std::ifstream File(Root / "www" / Case / "ZorimvelLinux.tar.gz", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
}

std::string TUpdateTestServer::NewFolder(const std::string& Name) {
  const fs::path Folder = Root / ("downloads-" + Name);
  // Clears what an earlier call with the same name left behind.
  fs::remove_all(Folder);
  fs::create_directories(Folder);
  return Folder.string();
}

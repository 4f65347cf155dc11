// zorimvel_sign_release: the maker's tool for the release key and the signatures the
// update check verifies. Not installed.
//
//   zorimvel_sign_release keygen SECRET-KEY-FILE    makes a key pair; the secret key goes
//                                                   to the file (mode 0600, never into the
//                                                   repository), the public key's 64 hex
//                                                   digits to stdout (ZORIMVEL_UPDATE_PUBLIC_KEY)
//   zorimvel_sign_release sign SECRET-KEY-FILE FILE writes FILE.sig (64 raw bytes)
//   zorimvel_sign_release verify PUBLIC-KEY-HEX FILE checks FILE.sig
#include "ui/update/release_signature.h"

#include <sodium.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// Ok tells only whether the file could be opened: an empty file gives Ok = true and an empty
// string, so callers that need a certain length test the size themselves.
std::string ReadAll(const std::string& Path, bool& Ok) {
  std::ifstream File(Path, std::ios::binary);
  Ok = static_cast<bool>(File);
  return std::string((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
}

// Exit status 2 marks a wrong command line, apart from the 1 of a command that ran and failed.
int Usage() {
  std::fprintf(stderr,
               "usage: zorimvel_sign_release keygen SECRET-KEY-FILE\n"
               "       zorimvel_sign_release sign SECRET-KEY-FILE FILE\n"
               "       zorimvel_sign_release verify PUBLIC-KEY-HEX FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // libsodium must be started before any other call to it, and the count test comes before argv[1]
  // and argv[2] are read.
  if (sodium_init() < 0 || argc < 3) return Usage();
  const std::string Command = argv[1];
  if (Command == "keygen" && argc == 3) {
    unsigned char Public[crypto_sign_PUBLICKEYBYTES], Secret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(Public, Secret);
    // O_EXCL makes open fail on an existing file, so a second keygen cannot overwrite a key
    // already in use. The mode is given at creation, so the file never exists with wider
    // permissions.
    const int Descriptor = open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (Descriptor < 0 || write(Descriptor, Secret, sizeof Secret) != static_cast<ssize_t>(sizeof Secret) ||
        close(Descriptor) != 0) {
      std::fprintf(stderr, "cannot create %s (it must not exist yet)\n", argv[2]);
      return 1;
    }
    sodium_memzero(Secret, sizeof Secret);
    char Hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
    std::printf("%s\n", sodium_bin2hex(Hex, sizeof Hex, Public, sizeof Public));
    return 0;
  }
  if (Command == "sign" && argc == 4) {
    bool Ok = false;
    std::string Secret = ReadAll(argv[2], Ok);
    // crypto_sign_detached reads exactly this many bytes through a bare pointer, so a shorter file
    // would be read past its end.
    if (!Ok || Secret.size() != crypto_sign_SECRETKEYBYTES) {
      std::fprintf(stderr, "%s is not a secret key\n", argv[2]);
      return 1;
    }
    const std::string Contents = ReadAll(argv[3], Ok);
    if (!Ok) {
      std::fprintf(stderr, "cannot read %s\n", argv[3]);
      return 1;
    }
    unsigned char Signature[crypto_sign_BYTES];
    crypto_sign_detached(Signature, nullptr, reinterpret_cast<const unsigned char*>(Contents.data()), Contents.size(),
                         reinterpret_cast<const unsigned char*>(Secret.data()));
    // sodium_memzero is used because a plain memset of memory no longer read may be optimised
    // away.
    sodium_memzero(Secret.data(), Secret.size());
    std::ofstream Out(std::string(argv[3]) + ".sig", std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Signature), sizeof Signature);
    // Flushed here so that a full disk shows in the exit status; the stream's destructor would
    // swallow the error.
    if (!Out.flush()) {
      std::fprintf(stderr, "cannot write %s.sig\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (Command == "verify" && argc == 4) {
    // The same parser and verifier as the update check, so a file that passes here with the
    // program's key passes there too. Key is tested first below because it is dereferenced in the
    // last condition.
    const auto Key = ParseReleaseKeyHex(argv[2]);
    bool Ok = false;
    const std::string Signature = ReadAll(std::string(argv[3]) + ".sig", Ok);
    if (!Key || !Ok || !VerifyReleaseFile(argv[3], Signature, *Key)) {
      std::fprintf(stderr, "%s: signature does not verify\n", argv[3]);
      return 1;
    }
    std::printf("%s: signature verifies\n", argv[3]);
    return 0;
  }
  return Usage();
}

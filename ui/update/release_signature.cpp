/*
 * Turns hexadecimal text into a public key and checks a file's detached signature against such a
 * key. BuiltInReleaseKey sends the build's text through ParseReleaseKeyHex, while
 * VerifyReleaseFile takes whichever key its caller passes. Calls share nothing but the one-time
 * start-up of libsodium.
 */
#include "ui/update/release_signature.h"

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <mutex>

namespace {

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// sodium_init gives 1 when the library was already started, so only a negative result is a
// failure. call_once makes other threads wait until Ready is written.
bool SodiumReady() {
  static std::once_flag Once;
  static bool Ready = false;
  std::call_once(Once, [] { Ready = sodium_init() >= 0; });
  return Ready;
}

}  // namespace

std::optional<TReleasePublicKey> ParseReleaseKeyHex(std::string_view Hex) {
  if (Hex.size() != 2 * ReleaseKeyBytes) return std::nullopt;
  TReleasePublicKey Key{};
  for (size_t i = 0; i < ReleaseKeyBytes; ++i) {
    const int High = HexDigit(Hex[2 * i]), Low = HexDigit(Hex[2 * i + 1]);
    if (High < 0 || Low < 0) return std::nullopt;
    // The first digit of a pair is the high half: "a3" gives 10 * 16 + 3 = 163.
    Key[i] = static_cast<uint8_t>(High * 16 + Low);
  }
  return Key;
}

TReleasePublicKey BuiltInReleaseKey() {
  // CMake checks the setting is 64 hexadecimal digits, so this always parses.
  return *ParseReleaseKeyHex(ZORIMVEL_UPDATE_PUBLIC_KEY);
}

bool VerifyReleaseFile(const std::string& Path, std::string_view Signature, const TReleasePublicKey& Key) {
  if (Signature.size() != ReleaseSignatureBytes || !SodiumReady()) return false;
  std::ifstream File(Path, std::ios::binary);
  if (!File) return false;
  const std::string Contents((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  if (File.bad()) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(Signature.data()),
                                     reinterpret_cast<const unsigned char*>(Contents.data()), Contents.size(),
                                     Key.data()) == 0;
}

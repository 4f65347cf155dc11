// Ed25519 detached signatures of released files (libsodium).
//
// A release is signed with the maker's secret key, kept off this repository; the program
// carries only the public key, set at build time (ZORIMVEL_UPDATE_PUBLIC_KEY) so that a
// packager who publishes releases of their own can put their key in. The signature file is
// the 64 raw bytes of crypto_sign_detached over the whole file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr size_t ReleaseKeyBytes = 32;
inline constexpr size_t ReleaseSignatureBytes = 64;
using TReleasePublicKey = std::array<uint8_t, ReleaseKeyBytes>;

// 64 hexadecimal digits (either case) to a key; nothing for anything else.
std::optional<TReleasePublicKey> ParseReleaseKeyHex(std::string_view Hex);

// The public key this program was built with.
TReleasePublicKey BuiltInReleaseKey();

// True when Signature (exactly 64 bytes) is a valid signature by Key of the whole file at
// Path. A file that cannot be read, or a signature of another length, is not valid.
// Thread: any (libsodium is initialised once, thread-safely).
bool VerifyReleaseFile(const std::string& Path, std::string_view Signature, const TReleasePublicKey& Key);

// Reading the server's version text, comparing it with the program's, the addresses the
// check accepts and the release signature.
#include "ui/update/update_check.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

struct TNumberCase {
  const char* Text;
  int32_t Number;
};

// Only the first dot goes, and what remains must parse as a whole: "1.120" becomes "1120" and
// gives 1120, while "1.1.1" becomes "11.1" and gives 0. A sign is allowed, so "-1.5" gives -15.
// Blanks, letters, an empty text and values beyond 32 bits such as 99999999999 give 0, so 0 stands
// for "no number".
TEST(UpdateVersionNumber, FirstDotRemovedThenWholeTextAnInteger) {
  const TNumberCase Cases[] = {
      {"1.110", 1110}, {"1.120", 1120},  {"1.050", 1050}, {"12", 12},       {"1.1.1", 0},
      {"-1.5", -15},   {"1.120\r", 0},   {"1.120 ", 0},   {" 1.120", 0},    {"", 0},
      {".", 0},        {"abc", 0},       {"1.12a", 0},    {"99999999999", 0}, {"+", 0},
  };
  for (const TNumberCase& Case : Cases) EXPECT_EQ(VersionNumber(Case.Text), Case.Number) << '"' << Case.Text << '"';
}

// The cut comes before the conversion: "1.1109" is shortened to "1.110" and gives 1110, not 11109.
// A shorter text is used whole, so "1.1" gives 11.
TEST(UpdateVersionNumber, ProgramNumberReadsOnlyTheFirstFiveCharacters) {
  EXPECT_EQ(ProgramVersionNumber("1.110"), 1110);
  EXPECT_EQ(ProgramVersionNumber("1.1109"), 1110);
  EXPECT_EQ(ProgramVersionNumber("1.1"), 11);
}

// A carriage return before the line feed survives, and such a text then converts to 0.
TEST(UpdateVersionNumber, OnlyTrailingLineFeedsAreRemoved) {
  EXPECT_EQ(StripTrailingLineFeeds("1.120\n"), "1.120");
  EXPECT_EQ(StripTrailingLineFeeds("1.120\n\n\n"), "1.120");
  EXPECT_EQ(StripTrailingLineFeeds("1.120\r\n"), "1.120\r");
  EXPECT_EQ(StripTrailingLineFeeds("\n1.120"), "\n1.120");
  EXPECT_EQ(StripTrailingLineFeeds("\n\n"), "");
}

struct TCompareCase {
  const char* Program;
  const char* Fetched;  // as the server sent it
  bool Newer;
};

// A text without a number counts as 0, which is below 1110, so "garbage" offers nothing and needs
// no check of its own.
TEST(UpdateVersionNumber, ServerOffersANewerVersionOnlyWhenItsNumberIsLarger) {
  const TCompareCase Cases[] = {
      {"1.110", "1.120\n", true},    {"1.110", "1.110", false},   {"1.110", "1.100\n", false},
      {"1.110", "1.120\r\n", false},  // the carriage return stays: no number
      {"1.110", "1.120\n\n", true},   {"1.110", "garbage", false}, {"1.110", "2.000", true},
      {"1.050", "1.1", false},        // 11 is smaller than 1050: a text is compared as a number
  };
  for (const TCompareCase& Case : Cases)
    EXPECT_EQ(ServerOffersNewerVersion(Case.Program, StripTrailingLineFeeds(Case.Fetched)), Case.Newer)
        << Case.Program << " vs \"" << Case.Fetched << '"';
}

TEST(UpdateServerAddress, OnlyHttpsIsAccepted) {
  EXPECT_TRUE(IsHttpsAddress("https://download.example.org"));
  EXPECT_TRUE(IsHttpsAddress("HTTPS://download.example.org/zorimvel/"));
  for (const char* Refused : {"http://download.example.org", "https://", "ftp://example.org", "file:///tmp",
                              "download.example.org", "", " https://example.org"})
    EXPECT_FALSE(IsHttpsAddress(Refused)) << Refused;
}

TEST(UpdateServerAddress, RefusedAddressIsNeverFetched) {
  // Port 9 on the loopback has nothing listening; a refused address must fail before any
  // connection, with the reason naming the scheme, not a connection error.
  const TVersionCheck Check = CheckServerVersion({"http://127.0.0.1:9", ""}, "1.110");
  EXPECT_FALSE(Check.Answered);
  EXPECT_NE(Check.Failure.find("not an https address"), std::string::npos) << Check.Failure;
  std::string Failure;
  // The folder does not exist either, so the reason checked below also shows that the address is
  // judged before the destination matters.
  EXPECT_FALSE(DownloadRelease({"http://127.0.0.1:9", ""}, "/nonexistent/x", BuiltInReleaseKey(), Failure));
  EXPECT_NE(Failure.find("not an https address"), std::string::npos) << Failure;
}

TEST(UpdateDate, TodayIsWholeDaysSinceTheEndOf1899) {
  const double Today = TodayAsConfigDate();
  // A fraction would mean that a time of day had slipped into the date.
  EXPECT_EQ(Today, std::floor(Today));
  // 25569 is 1 January 1970; local time is at most a day away from UTC.
  const double UtcDays = 25569.0 + static_cast<double>(std::time(nullptr)) / 86400.0;
  EXPECT_LE(std::fabs(Today - std::floor(UtcDays)), 1.0);
}

// Two digits make one byte, so 62 zeros and "aF" give 31 zero bytes and a last byte of 0xAF, with
// upper and lower case mixed.
TEST(ReleaseSignature, KeyHexParsesOnlySixtyFourHexDigits) {
  const auto Key = ParseReleaseKeyHex(std::string(62, '0') + "aF");
  ASSERT_TRUE(Key.has_value());
  EXPECT_EQ((*Key)[31], 0xAF);
  EXPECT_FALSE(ParseReleaseKeyHex(std::string(63, '0')).has_value());
  EXPECT_FALSE(ParseReleaseKeyHex(std::string(62, '0') + "g0").has_value());
  // 66 digits form whole pairs but 33 bytes, one more than the key holds.
  EXPECT_FALSE(ParseReleaseKeyHex(std::string(66, '0')).has_value());
}

class ReleaseSignatureFile : public ::testing::Test {
protected:
  void SetUp() override {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(Public.data(), Secret);
    Path = (std::filesystem::temp_directory_path() / ("zorimvel_sig_" + std::to_string(getpid()))).string();
    Write(Contents);
    // crypto_sign_detached writes into the buffer without growing it, so the string needs its full
    // size first.
    Signature.resize(ReleaseSignatureBytes);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(Signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(Contents.data()), Contents.size(), Secret);
  }
  void TearDown() override { std::filesystem::remove(Path); }
  // The temporary stream is closed at the end of the statement, so the text is on disk before a
  // verification reads it.
  void Write(const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

  const std::string Contents = "release tarball contents";
  TReleasePublicKey Public{};
  unsigned char Secret[crypto_sign_SECRETKEYBYTES];
  std::string Path, Signature;
};

TEST_F(ReleaseSignatureFile, VerifiesOnlyTheSignedFileWithItsKey) {
  EXPECT_TRUE(VerifyReleaseFile(Path, Signature, Public));

  TReleasePublicKey Other{};
  unsigned char OtherSecret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(Other.data(), OtherSecret);
  EXPECT_FALSE(VerifyReleaseFile(Path, Signature, Other));
  // 63 bytes is one short of a full signature.
  EXPECT_FALSE(VerifyReleaseFile(Path, Signature.substr(0, 63), Public));
  EXPECT_FALSE(VerifyReleaseFile(Path + ".missing", Signature, Public));
  std::string Flipped = Signature;
  // One changed bit in byte 10 must be enough to fail.
  Flipped[10] ^= 1;
  EXPECT_FALSE(VerifyReleaseFile(Path, Flipped, Public));
  // Only the case of the last letter differs, so the length stays the same and the contents
  // themselves must be what fails.
  Write("release tarball contentS");
  EXPECT_FALSE(VerifyReleaseFile(Path, Signature, Public));
}

}  // namespace

// The WAV writer: header and data read back (and cross-checked with soxi when it is
// installed), the 4 GB limit, and the errors a user can meet (no folder, full disk).
#include <gtest/gtest.h>

#include "tests/support/test_resources.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/wav_writer.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t At) {
  return b[At] | uint32_t(b[At + 1]) << 8 | uint32_t(b[At + 2]) << 16 | uint32_t(b[At + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t At) { return static_cast<uint16_t>(b[At] | b[At + 1] << 8); }

// Checks the 44-byte header of a 16-bit stereo file and returns its samples.
std::vector<int16_t> ParseWav(const std::string& Path, uint32_t Rate) {
  const std::vector<uint8_t> b = ReadAll(Path);
  EXPECT_GE(b.size(), 44u);
  if (b.size() < 44) return {};
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(b, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(b, 16), 16u);
  EXPECT_EQ(Le16(b, 20), 1);  // PCM
  EXPECT_EQ(Le16(b, 22), 2);
  EXPECT_EQ(Le32(b, 24), Rate);
  EXPECT_EQ(Le32(b, 28), Rate * 4);
  EXPECT_EQ(Le16(b, 32), 4);
  EXPECT_EQ(Le16(b, 34), 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(Le32(b, 40), b.size() - 44);
  std::vector<int16_t> Samples;
  for (size_t i = 44; i + 1 < b.size(); i += 2) Samples.push_back(static_cast<int16_t>(Le16(b, i)));
  return Samples;
}

std::string Output(const std::string& Command) {
  std::string Out;
  if (std::FILE* Pipe = popen(Command.c_str(), "r")) {
    char Line[256];
    while (std::fgets(Line, sizeof Line, Pipe)) Out += Line;
    pclose(Pipe);
  }
  return Out;
}

class WavWriter : public ::testing::Test {
protected:
  // ctest runs each test as its own process, several at once: one file per test.
  std::string Path = ::testing::TempDir() + "/wav_writer_test_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
  void TearDown() override { std::filesystem::remove(Path); }
};

TEST_F(WavWriter, FramesWrittenInBlocksReadBackWithTheRightHeader) {
  std::vector<int16_t> All;
  {
    TWavWriter Writer(Path, 48000);
    for (int Block = 0; Block < 5; ++Block) {
      std::vector<int16_t> Frames;
      for (int i = 0; i < 1000 + Block; ++i) {
        Frames.push_back(static_cast<int16_t>(Block * 7919 + i * 31 - 32768));
        Frames.push_back(static_cast<int16_t>(32767 - i * 13));
      }
      Writer.Write(Frames.data(), Frames.size() / 2);
      All.insert(All.end(), Frames.begin(), Frames.end());
    }
    Writer.Write(nullptr, 0);
    EXPECT_EQ(Writer.FramesWritten(), 5010u);
    Writer.Close();
  }
  EXPECT_EQ(ParseWav(Path, 48000), All);

  REQUIRE_TEST_RESOURCE(HaveTool("soxi"), "soxi (sox)");
  EXPECT_EQ(Output("soxi -r '" + Path + "'"), "48000\n");
  EXPECT_EQ(Output("soxi -c '" + Path + "'"), "2\n");
  EXPECT_EQ(Output("soxi -b '" + Path + "'"), "16\n");
  EXPECT_EQ(Output("soxi -s '" + Path + "'"), "5010\n");
}

TEST_F(WavWriter, OnlyACloseReplacesTheTargetAndNothingElseIsLeftBehind) {
  { TWavWriter Writer(Path, 44100); Writer.Close(); }
  EXPECT_TRUE(ParseWav(Path, 44100).empty());  // an empty file is a valid WAV

  const std::string Folder = std::filesystem::path(Path).parent_path().string();
  const auto Others = [&] {
    size_t N = 0;
    for (const auto& E : std::filesystem::directory_iterator(Folder))
      if (E.path().filename().string().find(std::filesystem::path(Path).filename().string() + ".") != std::string::npos) ++N;
    return N;
  };
  const std::vector<int16_t> Frames{1, -1, 2, -2, 3, -3};
  {
    // Written but never closed (an error or an interruption): the target keeps its
    // previous content and the temporary file goes.
    TWavWriter Writer(Path, 22050);
    Writer.Write(Frames.data(), 3);
    EXPECT_NE(Writer.WorkPath(), Path);
    EXPECT_TRUE(std::filesystem::exists(Writer.WorkPath()));
    EXPECT_EQ(Others(), 1u);
  }
  EXPECT_TRUE(ParseWav(Path, 44100).empty());
  EXPECT_EQ(Others(), 0u);
  {
    TWavWriter Writer(Path, 22050);
    Writer.Write(Frames.data(), 3);
    Writer.Close();
  }
  EXPECT_EQ(ParseWav(Path, 22050), Frames);
  EXPECT_EQ(Others(), 0u);
}

TEST_F(WavWriter, RefusesToGrowPastItsLimitAndKeepsWhatWasWritten) {
  EXPECT_EQ(TWavWriter::MaxDataBytes, 0xFFFFFFD8u);  // 36 + this fits 32 bits; whole frames
  const std::vector<int16_t> Frames(200, 1000);
  TWavWriter Writer(Path, 44100, 400);
  Writer.Write(Frames.data(), 60);
  Writer.Write(Frames.data(), 40);  // exactly at the limit
  try {
    Writer.Write(Frames.data(), 1);
    FAIL() << "no error";
  } catch (const TWavWriterError& Error) {
    EXPECT_EQ(std::string(Error.what()), "cannot write " + Path + ": a WAV file cannot hold more than 4 GB");
  }
  Writer.Close();
  EXPECT_EQ(ParseWav(Path, 44100).size(), 200u);
}

TEST_F(WavWriter, ReportsFilesThatCannotBeCreatedOrWritten) {
  const std::string Missing = ::testing::TempDir() + "/no such folder/out.wav";
  try {
    TWavWriter Writer(Missing, 44100);
    FAIL() << "no error";
  } catch (const TWavWriterError& Error) {
    EXPECT_EQ(std::string(Error.what()), "cannot create " + Missing + ": No such file or directory");
  }

  REQUIRE_TEST_RESOURCE(std::filesystem::exists("/dev/full"), "/dev/full");
  // /dev/full accepts the open and fails every write with "disk full"; buffered output
  // may report it in Write or only in Close.
  const std::vector<int16_t> Frames(2 * 4096, 5);
  std::string Message;
  try {
    TWavWriter Writer("/dev/full", 44100);
    for (int i = 0; i < 4; ++i) Writer.Write(Frames.data(), 4096);
    Writer.Close();
  } catch (const TWavWriterError& Error) {
    Message = Error.what();
  }
  EXPECT_EQ(Message, "cannot write /dev/full: No space left on device");
}

}  // namespace

// Audelin against a real sound server: scripts/test starts a private PulseAudio with a
// null sink described "Zorimvel-Test-Sink"; the tests play through it and record its
// monitor with parec. Without a reachable server (or without that sink, so that nothing
// is ever played through a user's speakers) they skip.
#include "platform/audelin_binding.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_resources.h"

extern char** environ;

namespace {

constexpr const char* TestSinkDescription = "Zorimvel-Test-Sink";
constexpr const char* TestSinkMonitor = "zorimvel_test.monitor";

// Runs a shell command and returns what it printed.
std::string CommandOutput(const std::string& Command) {
  std::string Output;
  std::unique_ptr<FILE, int (*)(FILE*)> Pipe(popen(Command.c_str(), "r"), pclose);
  if (!Pipe) return Output;
  char Chunk[4096];
  size_t Got;
  while ((Got = fread(Chunk, 1, sizeof Chunk, Pipe.get())) > 0) Output.append(Chunk, Got);
  return Output;
}

std::vector<std::string> ListEndpointNames(const TAudelinEntryPoints& Api) {
  std::vector<std::string> Names;
  char Name[AUDELIN_NAME_BYTES];
  const int32_t Count = Api.wasapi_GetEndpointName(0, Name);
  for (int32_t i = 0; i < Count; ++i) {
    EXPECT_EQ(Api.wasapi_GetEndpointName(static_cast<uint32_t>(i), Name), Count);
    Names.emplace_back(Name);
  }
  return Names;
}

// What the callbacks saw; the callback has no user argument, so the record is global.
struct TCallbackLog {
  int Calls = 0;
  int32_t LastCount = 0;
  int32_t MaxCount = 0;
  int32_t LastInstance = -1;
  long long FramesRendered = 0;
  double PhaseLeft = 0, PhaseRight = 0;
};
TCallbackLog Log;

void CountingCallback(int32_t Instance, void* Frames, int32_t Count) {
  ++Log.Calls;
  Log.LastCount = Count;
  Log.MaxCount = std::max(Log.MaxCount, Count);
  Log.LastInstance = Instance;
  memset(Frames, 0, static_cast<size_t>(Count) * 4);
}

// Left 1000 Hz at half scale, right 1500 Hz at a quarter: a swapped or dropped channel,
// a wrong rate or lost blocks all show in the recording.
constexpr double SineRate = 44100, LeftHz = 1000, RightHz = 1500;
constexpr double LeftAmplitude = 16384, RightAmplitude = 8192;

void SineCallback(int32_t Instance, void* Frames, int32_t Count) {
  auto* Samples = static_cast<int16_t*>(Frames);
  for (int32_t i = 0; i < Count; ++i) {
    Samples[2 * i] = static_cast<int16_t>(std::lround(LeftAmplitude * std::sin(Log.PhaseLeft)));
    Samples[2 * i + 1] = static_cast<int16_t>(std::lround(RightAmplitude * std::sin(Log.PhaseRight)));
    Log.PhaseLeft = std::fmod(Log.PhaseLeft + 2 * M_PI * LeftHz / SineRate, 2 * M_PI);
    Log.PhaseRight = std::fmod(Log.PhaseRight + 2 * M_PI * RightHz / SineRate, 2 * M_PI);
  }
  ++Log.Calls;
  Log.MaxCount = std::max(Log.MaxCount, Count);
  Log.LastInstance = Instance;
  Log.FramesRendered += Count;
}

class AudelinTest : public ::testing::Test {
protected:
  void SetUp() override {
    Log = TCallbackLog{};
    ASSERT_TRUE(LoadAudelinLibraryFrom(ZORIMVEL_BINARY_DIR))
        << "libaudelin.so is missing from " << ZORIMVEL_BINARY_DIR;
    Api = AudelinEntryPoints();
    // scripts/test starts a private server with two null sinks and exports PULSE_SERVER.
    REQUIRE_TEST_RESOURCE(PulseServerReachable(), "a PulseAudio server (pactl info)");
    REQUIRE_TEST_RESOURCE(PulseHasSink("zorimvel_test") && PulseHasSink("zorimvel_long"),
                          "the null sinks zorimvel_test and zorimvel_long");
    const std::vector<std::string> Names = ListEndpointNames(Api);
    for (size_t i = 0; i < Names.size(); ++i)
      if (Names[i] == TestSinkDescription) TestSink = static_cast<uint32_t>(i);
    ASSERT_NE(TestSink, NoSink) << "the server has the sink \"" << TestSinkDescription
                                << "\" but the endpoint list lacks it (" << Names.size() << " endpoints)";
    Count = static_cast<int32_t>(Names.size());
  }
  void TearDown() override {
    if (Handle) Api.wasapi_close(Handle);
    FreeAudelinLibrary();
  }

  // Calls wasapi_idle up to Rounds times, 1 ms apart, until the callback ran; the result
  // of the last call.
  int32_t PumpUntilCalled(int Rounds, TAudelinRenderCallback Callback = CountingCallback) {
    int32_t Result = 0;
    for (int i = 0; i < Rounds && Log.Calls == 0; ++i) {
      Result = Api.wasapi_idle(Handle, Callback);
      if (Result == 0) usleep(1000);
    }
    return Result;
  }

  static constexpr uint32_t NoSink = ~0u;
  TAudelinEntryPoints Api;
  uint32_t TestSink = NoSink;
  int32_t Count = 0;
  TAudelinHandle* Handle = nullptr;
};

TEST_F(AudelinTest, EndpointsAreTheSinksInServerOrder) {
  std::vector<std::string> Expected;
  const std::string Listing = CommandOutput("pactl list sinks 2>/dev/null");
  for (size_t At = Listing.find("Description: "); At != std::string::npos;
       At = Listing.find("Description: ", At + 1)) {
    const size_t Start = At + strlen("Description: ");
    Expected.push_back(Listing.substr(Start, Listing.find('\n', Start) - Start));
  }
  ASSERT_FALSE(Expected.empty()) << "pactl could not list the sinks";
  const std::vector<std::string> Names = ListEndpointNames(Api);
  ASSERT_EQ(Names.size(), Expected.size());
  for (size_t i = 0; i < Names.size(); ++i) {
    // Names longer than the buffer are cut; every other name is whole.
    if (Expected[i].size() < AUDELIN_NAME_BYTES) {
      EXPECT_EQ(Names[i], Expected[i]);
    } else {
      EXPECT_EQ(Expected[i].compare(0, Names[i].size(), Names[i]), 0) << Names[i];
    }
  }

  // One past the last endpoint: an empty name, and still the count.
  char Name[AUDELIN_NAME_BYTES];
  for (uint32_t Index : {static_cast<uint32_t>(Count), static_cast<uint32_t>(Count) + 7}) {
    memset(Name, 'x', sizeof Name);
    EXPECT_EQ(Api.wasapi_GetEndpointName(Index, Name), Count);
    EXPECT_STREQ(Name, "");
  }
  EXPECT_EQ(Api.wasapi_GetEndpointName(0, nullptr), Count);
  EXPECT_EQ(Api.wasapi_open(static_cast<uint32_t>(Count), 2, 16, 44100, 50, 1), nullptr);
}

// scripts/test loads a second null sink whose description is 200 two-byte characters
// (400 bytes, more than the 254 that fit); loading it here instead would race with the
// other tests, which ctest runs in parallel.
TEST_F(AudelinTest, LongNameIsCutAtACharacterBoundary) {
  std::string Description;
  for (int i = 0; i < 200; ++i) Description += "\xC3\xA9";
  bool Found = false;
  for (const std::string& Name : ListEndpointNames(Api)) {
    if (Name.rfind("\xC3\xA9", 0) != 0) continue;
    Found = true;
    EXPECT_EQ(Name.size(), 254u) << "127 whole characters fit in 255 bytes with the zero";
    EXPECT_EQ(Description.compare(0, Name.size(), Name), 0);
  }
  EXPECT_TRUE(Found) << "the server has the sink zorimvel_long, the endpoint list lacks it";
}

TEST_F(AudelinTest, OpenRefusesFormatsAndDivisorsItCannotServe) {
  struct TCase {
    const char* What;
    int32_t Channels, Bits, Rate, RateDivisor;
  } const Cases[] = {
      {"divisor 0", 2, 16, 44100, 0},     {"negative divisor", 2, 16, 44100, -50},
      {"12-bit samples", 2, 12, 44100, 50}, {"no channels", 0, 16, 44100, 50},
      {"rate 0", 2, 16, 0, 50},           {"buffer under one frame", 2, 16, 44100, 100000},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TAudelinHandle* Refused =
        Api.wasapi_open(TestSink, Case.Channels, Case.Bits, Case.Rate, Case.RateDivisor, 0);
    EXPECT_EQ(Refused, nullptr);
    if (Refused) Api.wasapi_close(Refused);
  }
}

TEST_F(AudelinTest, BufferStartsFullOfSilenceAndResetFreesIt) {
  Handle = Api.wasapi_open(TestSink, 2, 16, 44100, 50, 1);
  ASSERT_NE(Handle, nullptr);
  EXPECT_EQ(Handle->EndpointIndex, TestSink);
  // 10000000 / 50 = 200000 units of 100 ns = 20 ms = 882 frames at 44100 Hz; the server
  // may round it, but never to a size the callback threshold would swallow.
  EXPECT_GT(Handle->BufferFrames, 64u);

  // Not started: nothing drains the silence, so there is never room for the callback.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(Api.wasapi_idle(Handle, CountingCallback), 0);
    usleep(1000);
  }
  EXPECT_EQ(Log.Calls, 0);

  // Dropping the buffered audio frees the whole buffer, all of it in one callback.
  ASSERT_EQ(Api.wasapi_reset(Handle), AUDELIN_OK);
  EXPECT_EQ(PumpUntilCalled(2000), 1);
  ASSERT_EQ(Log.Calls, 1);
  EXPECT_EQ(Log.LastCount, static_cast<int32_t>(Handle->BufferFrames));
  EXPECT_EQ(Log.LastInstance, static_cast<int32_t>(TestSink));
  // The callback filled the buffer again.
  EXPECT_EQ(Api.wasapi_idle(Handle, CountingCallback), 0);
}

// A buffer of exactly 64 or 65 frames, emptied by a reset: 65 free frames call back for
// 65, 64 never call back.
TEST_F(AudelinTest, CallbackOnlyWhenMoreThan64FramesAreFree) {
  struct TCase {
    int32_t Rate;  // with divisor 1000 (1 ms) the buffer holds Rate / 1000 frames
    int ExpectedCalls;
  } const Cases[] = {{65000, 1}, {64000, 0}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Rate);
    Log = TCallbackLog{};
    Handle = Api.wasapi_open(TestSink, 2, 16, Case.Rate, 1000, 0);
    ASSERT_NE(Handle, nullptr);
    const uint32_t Frames = Handle->BufferFrames;
    if (Frames != static_cast<uint32_t>(Case.Rate / 1000)) {
      Api.wasapi_close(Handle);
      Handle = nullptr;
      GTEST_SKIP() << "the server granted " << Frames << " frames instead of " << Case.Rate / 1000;
    }
    ASSERT_EQ(Api.wasapi_reset(Handle), AUDELIN_OK);
    PumpUntilCalled(300);
    EXPECT_EQ(Log.Calls, Case.ExpectedCalls);
    if (Case.ExpectedCalls) {
      EXPECT_EQ(Log.LastCount, 65);
    }
    Api.wasapi_close(Handle);
    Handle = nullptr;
  }
}

// Records the sink's monitor with parec while a sine plays through Audelin and checks
// the recording's frequency and level on both channels.
class TMonitorRecording {
public:
  explicit TMonitorRecording(const std::string& File) : FFile(File) {
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, File.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string Device = std::string("--device=") + TestSinkMonitor;
    const char* Arguments[] = {"parec", Device.c_str(), "--format=s16le", "--rate=44100",
                               "--channels=2", "--raw", "--latency-msec=10", nullptr};
    if (posix_spawnp(&FPid, "parec", &Actions, nullptr, const_cast<char**>(Arguments), environ) != 0)
      FPid = -1;
    posix_spawn_file_actions_destroy(&Actions);
  }
  ~TMonitorRecording() {
    Stop();
    unlink(FFile.c_str());
  }
  bool Started() const { return FPid > 0; }
  void Stop() {
    if (FPid <= 0) return;
    kill(FPid, SIGINT);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }
  std::vector<int16_t> Samples() const {
    std::ifstream In(FFile, std::ios::binary);
    const std::vector<char> Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    std::vector<int16_t> Result(Bytes.size() / 2);
    memcpy(Result.data(), Bytes.data(), Result.size() * 2);
    return Result;
  }

private:
  std::string FFile;
  pid_t FPid = -1;
};

struct TToneMeasure {
  double Hz;
  double Rms;
};

// Frequency from the rising zero crossings, level as RMS, of one channel over a window.
TToneMeasure MeasureTone(const std::vector<int16_t>& Samples, size_t First, size_t Frames,
                         int Channel) {
  int Rising = 0;
  double Sum = 0;
  size_t FirstRise = 0, LastRise = 0;
  for (size_t f = First; f < First + Frames; ++f) {
    const double Value = Samples[2 * f + Channel];
    Sum += Value * Value;
    if (f > First && Samples[2 * (f - 1) + Channel] < 0 && Value >= 0) {
      if (Rising == 0) FirstRise = f;
      LastRise = f;
      ++Rising;
    }
  }
  const double Periods = Rising - 1;
  return {Periods > 0 ? Periods * SineRate / static_cast<double>(LastRise - FirstRise) : 0,
          std::sqrt(Sum / static_cast<double>(Frames))};
}

TEST_F(AudelinTest, SinePlaysThroughTheSink) {
  char Template[] = "/tmp/audelin-monitor-XXXXXX";
  const int Fd = mkstemp(Template);
  ASSERT_GE(Fd, 0);
  close(Fd);
  TMonitorRecording Recording(Template);
  ASSERT_TRUE(Recording.Started()) << "parec could not be started";
  // Wait until the recorder is attached to the monitor, so the tone's start is recorded.
  bool Attached = false;
  for (int i = 0; i < 500 && !Attached; ++i) {
    Attached = !CommandOutput("pactl list short source-outputs 2>/dev/null").empty();
    if (!Attached) usleep(10000);
  }
  ASSERT_TRUE(Attached) << "parec never attached to " << TestSinkMonitor;

  // A 100 ms buffer: the tests share the machine with others, and a pump that starves
  // would put gaps into the recording.
  Handle = Api.wasapi_open(TestSink, 2, 16, 44100, 10, 1);
  ASSERT_NE(Handle, nullptr);
  ASSERT_EQ(Api.wasapi_start(Handle), AUDELIN_OK);
  // Pump 1.5 s of audio the way the engine does: idle while it calls back, then 1 ms sleep.
  const long long Wanted = 66150;
  for (int Round = 0; Round < 60000 && Log.FramesRendered < Wanted; ++Round) {
    while (Api.wasapi_idle(Handle, SineCallback) == 1 && Log.FramesRendered < Wanted) {
    }
    usleep(1000);
  }
  ASSERT_GE(Log.FramesRendered, Wanted);
  EXPECT_LE(Log.MaxCount, static_cast<int32_t>(Handle->BufferFrames));
  EXPECT_EQ(Log.LastInstance, static_cast<int32_t>(TestSink));
  // Let the buffered tail reach the monitor before the recorder stops.
  usleep(100000);
  EXPECT_EQ(Api.wasapi_stop(Handle), AUDELIN_OK);
  Recording.Stop();

  const std::vector<int16_t> Samples = Recording.Samples();
  size_t Onset = 0;
  while (2 * Onset + 1 < Samples.size() && std::abs(Samples[2 * Onset]) < 2000) ++Onset;
  // Half a second, starting 0.2 s after the tone began.
  const size_t First = Onset + 8820, Frames = 22050;
  ASSERT_LE(2 * (First + Frames), Samples.size())
      << "the recording holds " << Samples.size() / 2 << " frames, the tone starts at " << Onset;
  const TToneMeasure Left = MeasureTone(Samples, First, Frames, 0);
  const TToneMeasure Right = MeasureTone(Samples, First, Frames, 1);
  EXPECT_NEAR(Left.Hz, LeftHz, 2.0);
  EXPECT_NEAR(Right.Hz, RightHz, 2.0);
  EXPECT_NEAR(Left.Rms, LeftAmplitude / std::sqrt(2.0), LeftAmplitude * 0.02);
  EXPECT_NEAR(Right.Rms, RightAmplitude / std::sqrt(2.0), RightAmplitude * 0.02);
}

}  // namespace

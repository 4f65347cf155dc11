// The pro-audio output on the dummy driver: the driver's rate and period become the
// engine's, one block per period reaches the float channels, and after the stop the
// driver calls no more.
#include "engine/asio_output.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/message_sink.h"
#include "tests/engine/engine_harness.h"

using namespace engine_test;

namespace {

// Drives the engine by hand through the dummy driver. SetUp loads a bank and registers the driver,
// Start hands a new output to the engine and waits until the host is active, and each Period call
// then pumps one buffer through the driver on the test thread. Period's result tells whether the
// driver still ran, which is how the stop is checked.
class AsioOutput : public ::testing::Test {
protected:
  void SetUp() override {
    ResetEngineWorld();
    LoadBank(StandardBank(), Dir.File("standard.sf2"));
    DefaultSettings();
    SetDummyAsioDriver(48000, 128);
  }
  void TearDown() override {
    // Engine is still null when a test ends before creating one. After a test that already stopped
    // the engine, Terminate and WaitFor simply run a second time.
    if (Engine != nullptr) {
      Engine->Terminate();
      Engine->WaitFor();
      delete Engine;
    }
    SetDummyAsioDriver(0, 0);
  }
  int DummyIndex() {
    const auto List = Host.DriverList();
    for (size_t i = 0; i < List.size(); ++i)
      if (List[i] == "Dummy") return static_cast<int>(i);
    return -1;
  }
  void Start() {
    auto Output = std::make_unique<TAsioOutput>(Host, DummyIndex());
    // Taken before the move, which leaves Output empty; the pointer is borrowed, so it must not be
    // used once the engine is deleted.
    Out = Output.get();
    Engine = TRender::Create(std::move(Output), {}, false);
    ASSERT_NE(Engine, nullptr);
    // The engine thread activates the driver right after start.
    for (int i = 0; i < 2000 && !Host.Active(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The wait gives up after 2000 sleeps of 1 ms, so a driver that never starts fails here
    // instead of hanging.
    ASSERT_TRUE(Host.Active());
  }
  // One period; returns the two channels.
  bool Period(std::vector<float>& L, std::vector<float>& R, uint32_t Frames = 128) {
    // 99 lies outside -1..1, so a left sample the driver left unwritten fails the checks.
    L.assign(Frames, 99.0f);
    R.assign(Frames, 99.0f);
    float* Outputs[2] = {L.data(), R.data()};
    return PumpDummyAsioDriver(Outputs, 2, Frames);
  }

  TTempDir Dir;
  TASIOHost Host;
  TAsioOutput* Out = nullptr;
  TRender* Engine = nullptr;
};

TEST_F(AsioOutput, FormatComesFromTheDriverAndEachPeriodIsOneBlock) {
  Start();
  EXPECT_EQ(Engine->Format().SampleRate, 48000u);
  EXPECT_EQ(Engine->Format().BlockSize, 128);
  // Integer division: 12000 / 128 = 93.75 gives 93 blocks.
  EXPECT_EQ(Engine->Format().MeterInterval, 48000 / 4 / 128);

  std::vector<float> L, R;
  ASSERT_TRUE(Period(L, R));
  for (size_t i = 0; i < L.size(); ++i) ASSERT_EQ(L[i], 0.0f) << "silence before any note";
  TEngineHarness::NoteOn(0, 60, 127);
  float Peak = 0.0f;
  for (int p = 0; p < 20; ++p) {
    ASSERT_TRUE(Period(L, R));
    for (size_t i = 0; i < L.size(); ++i) {
      // 16-bit samples over 32768: whole multiples of 1/32768 within -1..1.
      ASSERT_LE(std::fabs(L[i]), 1.0f);
      // Scaling by a power of two is exact in float, so equality needs no tolerance.
      ASSERT_EQ(L[i] * 32768.0f, std::round(L[i] * 32768.0f));
      Peak = std::max({Peak, std::fabs(L[i]), std::fabs(R[i])});
    }
  }
  EXPECT_GT(Peak, 0.01f);
  // One silent period plus the 20 of the loop.
  EXPECT_EQ(Out->Periods(), 21u);
  EXPECT_EQ(Out->SilentPeriods(), 0u);
}

TEST_F(AsioOutput, AfterStopTheDriverIsInactive) {
  Start();
  std::vector<float> L, R;
  ASSERT_TRUE(Period(L, R));
  Engine->Terminate();
  Engine->WaitFor();
  EXPECT_FALSE(Period(L, R));
  EXPECT_EQ(Host.DriverIndex(), -1);
}

TEST_F(AsioOutput, NoDriverMeansTheEngineDoesNotStart) {
  SetDummyAsioDriver(0, 0);
  TRecordingMessageSink Messages;
  // The list's size is one past its last valid index.
  auto Output = std::make_unique<TAsioOutput>(Host, static_cast<int>(Host.DriverList().size()));
  Engine = TRender::Create(std::move(Output), {}, false);
  ASSERT_NE(Engine, nullptr);
  EXPECT_FALSE(EngineReady.load());
  ASSERT_EQ(Messages.Texts().size(), 1u);
}

}  // namespace

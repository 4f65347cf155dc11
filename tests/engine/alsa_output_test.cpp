// The default output on the null PCM device: blocks of the configured length reach the
// device in order and in real time, at most NumAlsaBuffers are queued, the stop ends the
// stream, and a device that cannot be opened keeps the engine from starting.
#include "engine/alsa_output.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/message_sink.h"
#include "tests/engine/engine_harness.h"

using namespace engine_test;

namespace {

uint32_t NullDevice() {
  for (uint32_t i = 0; i < PcmOutDeviceCount(); ++i)
    if (PcmOutDeviceName(i) == "Null output") return i;
  ADD_FAILURE() << "no null device";
  return 0;
}

struct TSeen {
  std::mutex Lock;
  std::vector<uint32_t> Sizes;
  int Peak = 0;
};

TEST(AlsaOutput, BlocksReachTheDeviceAtItsPaceUntilTheStop) {
  TEngineWorld World;
  TTempDir Dir;
  LoadBank(World, StandardBank(), Dir.File("standard.sf2"));
  DefaultSettings();
  EngineSettings.BufferLengthMs = 10;
  static TSeen Seen;
  SetNullPcmWatcher([](const int16_t* Frames, uint32_t Count) {
    std::lock_guard Guard(Seen.Lock);
    Seen.Sizes.push_back(Count);
    for (uint32_t i = 0; i < 2 * Count; ++i) Seen.Peak = std::max(Seen.Peak, std::abs(int{Frames[i]}));
  });
  auto Output = std::make_unique<TAlsaOutput>(NullDevice(), 4);
  TRender* Engine = TRender::Create(std::move(Output), World.Links(), false);
  ASSERT_NE(Engine, nullptr);
  ASSERT_TRUE(Engine->EngineReady.load());
  EXPECT_EQ(Engine->Format().BlockSize, 441);
  EXPECT_EQ(Engine->Format().MeterInterval, 25);
  TEngineHarness::NoteOn(0, 60, 120);
  const auto Begin = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Engine->Terminate();
  Engine->WaitFor();
  const double Elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
  delete Engine;
  size_t AfterStop;
  {
    std::lock_guard Guard(Seen.Lock);
    AfterStop = Seen.Sizes.size();
    for (uint32_t Size : Seen.Sizes) EXPECT_EQ(Size, 441u);
    // Real-time pace: about 100 blocks per second; the first 4 go out without waiting.
    EXPECT_LE(static_cast<double>(Seen.Sizes.size()), Elapsed * 100 + 4 + 2);
    EXPECT_GE(Seen.Sizes.size(), 10u);
    EXPECT_GT(Seen.Peak, 1000);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard Guard(Seen.Lock);
  EXPECT_EQ(Seen.Sizes.size(), AfterStop);
  SetNullPcmWatcher({});
}

TEST(AlsaOutput, ADeviceThatCannotOpenIsReportedAndTheEngineDoesNotStart) {
  TEngineWorld World;
  DefaultSettings();
  TRecordingMessageSink Messages;
  auto Output = std::make_unique<TAlsaOutput>(PcmOutDeviceCount(), 4);
  TRender* Engine = TRender::Create(std::move(Output), World.Links(), false);
  ASSERT_NE(Engine, nullptr);
  EXPECT_FALSE(Engine->EngineReady.load());
  Engine->WaitFor();
  delete Engine;
  ASSERT_EQ(Messages.Texts().size(), 1u);
  // The message names the service, the device index and why.
  EXPECT_NE(Messages.Texts()[0].find("Could not open the audio output: ALSA device"), std::string::npos)
      << Messages.Texts()[0];
  EXPECT_NE(Messages.Texts()[0].find("(AudioOutputPort " + std::to_string(PcmOutDeviceCount()) + "): no such device"),
            std::string::npos)
      << Messages.Texts()[0];
}

}  // namespace

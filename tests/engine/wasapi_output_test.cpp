// The Audelin output: without the library there is no output to open (the caller falls
// back to the default output); with it and a reachable sound server the engine thread
// pumps blocks of the size the library asks for until the stop.
#include "engine/wasapi_output.h"

#include <gtest/gtest.h>

#include "tests/engine/engine_harness.h"
#include "tests/support/test_resources.h"

using namespace engine_test;

namespace {

TEST(WasapiOutput, WithoutTheLibraryNothingOpens) {
  FreeWasapiLibrary();
  EXPECT_EQ(TWasapiOutput::TryOpen(0), nullptr);
  // A folder without the library binds nothing either.
  TTempDir Empty;
  EXPECT_FALSE(LoadWasapiLibraryFrom(Empty.Path()));
  EXPECT_EQ(TWasapiOutput::TryOpen(0), nullptr);
}

TEST(WasapiOutput, TheEngineThreadPumpsBlocksUntilTheStop) {
  TEngineWorld World;
  REQUIRE_TEST_RESOURCE(PulseServerReachable(), "a PulseAudio server (pactl info)");
  ASSERT_TRUE(LoadWasapiLibraryFrom(ZORIMVEL_BINARY_DIR));
  auto Output = TWasapiOutput::TryOpen(0);
  if (!Output) FreeWasapiLibrary();
  ASSERT_NE(Output, nullptr) << "the PulseAudio server answers but the output did not open";
  TTempDir Dir;
  LoadBank(World, StandardBank(), Dir.File("standard.sf2"));
  DefaultSettings();
  TRender* Engine = TRender::Create(std::move(Output), World.Links(), false);
  ASSERT_NE(Engine, nullptr);
  ASSERT_TRUE(Engine->EngineReady.load());
  EXPECT_EQ(Engine->Format().SampleRate, 44100u);
  EXPECT_EQ(Engine->Format().MeterInterval, 50);
  EXPECT_GE(Engine->Format().BlockSize, 1);
  EXPECT_LE(Engine->Format().BlockSize, MaxBlockSize);
  const uint64_t Before = TWasapiOutput::Blocks();
  TEngineHarness::NoteOn(0, 60, 100);
  for (int i = 0; i < 300 && TWasapiOutput::Blocks() < Before + 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(TWasapiOutput::Blocks(), Before + 5);
  Engine->Terminate();
  Engine->WaitFor();
  delete Engine;
  const uint64_t AtStop = TWasapiOutput::Blocks();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(TWasapiOutput::Blocks(), AtStop);
  FreeWasapiLibrary();
}

}  // namespace

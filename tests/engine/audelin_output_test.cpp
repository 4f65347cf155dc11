// The Audelin output: without the library there is no output to open (the caller falls
// back to the default output); with it and a reachable sound server the engine thread
// pumps blocks of the size the library asks for until the stop.
#include "engine/audelin_output.h"

#include <gtest/gtest.h>

#include "tests/engine/engine_harness.h"
#include "tests/support/test_resources.h"

using namespace engine_test;

namespace {

TEST(AudelinOutput, WithoutTheLibraryNothingOpens) {
  FreeAudelinLibrary();
  EXPECT_EQ(TAudelinOutput::TryOpen(0), nullptr);
  // A folder without the library binds nothing either.
  TTempDir Empty;
  EXPECT_FALSE(LoadAudelinLibraryFrom(Empty.Path()));
  EXPECT_EQ(TAudelinOutput::TryOpen(0), nullptr);
}

TEST(AudelinOutput, TheEngineThreadPumpsBlocksUntilTheStop) {
  TEngineWorld World;
  REQUIRE_TEST_RESOURCE(PulseServerReachable(), "a PulseAudio server (pactl info)");
  ASSERT_TRUE(LoadAudelinLibraryFrom(ZORIMVEL_BINARY_DIR));
  auto Output = TAudelinOutput::TryOpen(0);
  if (!Output) FreeAudelinLibrary();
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
  const uint64_t Before = TAudelinOutput::Blocks();
  TEngineHarness::NoteOn(0, 60, 100);
  for (int i = 0; i < 300 && TAudelinOutput::Blocks() < Before + 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(TAudelinOutput::Blocks(), Before + 5);
  Engine->Terminate();
  Engine->WaitFor();
  delete Engine;
  const uint64_t AtStop = TAudelinOutput::Blocks();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(TAudelinOutput::Blocks(), AtStop);
  FreeAudelinLibrary();
}

}  // namespace

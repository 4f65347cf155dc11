// A real third-party plug-in: Dragonfly Room Reverb, a Linux VST 2 effect from Debian
// (package dragonfly-reverb-vst, installed by scripts/setup). It loads, answers, runs a
// block in place, lets its tail ring on after the input stops, and takes back its own
// program file.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tests/effects/vst_test_support.h"

namespace {

constexpr char RoomReverb[] = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";

double Energy(const float* L, const float* R, int32_t Frames) {
  double Sum = 0.0;
  for (int32_t i = 0; i < Frames; ++i) Sum += double{L[i]} * L[i] + double{R[i]} * R[i];
  return Sum;
}

class DragonflyTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::filesystem::exists(RoomReverb)) GTEST_SKIP() << RoomReverb << " missing: run scripts/setup";
    Host.SetDefaults();
    ASSERT_EQ(Host.GetDLLType(RoomReverb), T64BIT);
    ASSERT_TRUE(Plugin.Open(RoomReverb, TINVALID));
  }

  TRecordingMessageSink Messages;
  TfVSTHost Host;
  TVSTPlugin Plugin;
};

}  // namespace

TEST_F(DragonflyTest, OpensAndDescribesItself) {
  EXPECT_EQ(Plugin.numInputs(), 2);
  EXPECT_EQ(Plugin.numOutputs(), 2);
  EXPECT_GT(Plugin.numParams(), 0);
  EXPECT_EQ(Plugin.uID().size(), 4u);
  EXPECT_TRUE(Plugin.CanReplacing);
  EXPECT_FALSE(Plugin.isSynth);
  EXPECT_NE(Plugin.GetEffectName().find("Room"), std::string::npos) << Plugin.GetEffectName();
  EXPECT_FALSE(Plugin.GetVendorString().empty());
  EXPECT_EQ(Host.PluginList, std::vector<TVSTPlugin*>{&Plugin});
  EXPECT_TRUE(Messages.Texts().empty());
  std::printf("program chunks: %d, parameters: %d, programs: %d\n", Plugin.hasProgChunks, Plugin.numParams(),
              Plugin.numPrograms());
}

TEST_F(DragonflyTest, ProcessesABlockInPlaceAndItsTailRingsOn) {
  PrepareVstPlugins(44100, 512);
  // No effMainsChanged: the engine never sends it, the plug-in must run without.
  std::vector<float> L(512), R(512);
  float* Channels[2] = {L.data(), R.data()};
  // A burst of a 440 Hz tone at half scale, then silence.
  for (int i = 0; i < 512; ++i) L[i] = R[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * i / 44100.0));
  const double In = Energy(L.data(), R.data(), 512);
  Plugin.ProcessReplacing(Channels, Channels, 512);
  bool AllFinite = true;
  for (int i = 0; i < 512; ++i) AllFinite &= std::isfinite(L[i]) && std::isfinite(R[i]);
  EXPECT_TRUE(AllFinite);

  double Tail = 0.0;
  for (int Block = 0; Block < 20; ++Block) {
    std::fill(L.begin(), L.end(), 0.0f);
    std::fill(R.begin(), R.end(), 0.0f);
    Plugin.ProcessReplacing(Channels, Channels, 512);
    Tail += Energy(L.data(), R.data(), 512);
  }
  // Silence in, reverb out: a quarter of a second after the burst it still sounds.
  EXPECT_GT(Tail, In * 1e-4) << "input energy " << In;
}

TEST_F(DragonflyTest, SavesAndReloadsItsProgram) {
  const int32_t Count = Plugin.numParams();
  std::vector<float> Original(static_cast<size_t>(Count));
  for (int32_t j = 0; j < Count; ++j) Original[static_cast<size_t>(j)] = Plugin.GetParameter(j);
  std::stringstream File;
  Plugin.SavePreset(File);
  const std::string Saved = File.str();
  ASSERT_GE(Saved.size(), 60u);
  EXPECT_EQ(Saved.substr(0, 4), "CcnK");
  EXPECT_EQ(Saved.substr(16, 4), Plugin.uID());

  // Move every parameter away, then load the file back.
  for (int32_t j = 0; j < Count; ++j) {
    const float Was = Original[static_cast<size_t>(j)];
    Plugin.SetParameter(j, Was < 0.5f ? 0.9f : 0.1f);
  }
  int32_t Moved = 0;
  for (int32_t j = 0; j < Count; ++j) Moved += Plugin.GetParameter(j) != Original[static_cast<size_t>(j)];
  ASSERT_GT(Moved, 0);

  std::stringstream Reload(Saved);
  ASSERT_TRUE(Plugin.LoadPreset(Reload));
  for (int32_t j = 0; j < Count; ++j)
    EXPECT_NEAR(Plugin.GetParameter(j), Original[static_cast<size_t>(j)], 1e-4) << Plugin.GetParamName(j);
  EXPECT_TRUE(Messages.Texts().empty());
}

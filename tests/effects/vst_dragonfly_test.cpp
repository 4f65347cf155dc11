// A real third-party plug-in: Dragonfly Room Reverb, a Linux VST 2 effect from Debian
// (package dragonfly-reverb-vst, installed by scripts/setup). It loads, answers, runs a
// block in place, lets its tail ring on after the input stops, and takes back its own
// program file.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/effects/vst_test_support.h"
#include "tests/support/midi_writer.h"
#include "tests/support/sf2_writer.h"
#include "tests/support/test_resources.h"

namespace {

constexpr char RoomReverb[] = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
constexpr char HallReverb[] = "/usr/lib/lxvst/DragonflyHallReverb-vst.so";

double Energy(const float* L, const float* R, int32_t Frames) {
  double Sum = 0.0;
  for (int32_t i = 0; i < Frames; ++i) Sum += double{L[i]} * L[i] + double{R[i]} * R[i];
  return Sum;
}

class DragonflyTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_RESOURCE(std::filesystem::exists(RoomReverb), std::string(RoomReverb) + " (dragonfly-reverb-vst)");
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
  EXPECT_EQ(Host.PluginList, std::vector<TVstHostedPlugin*>{&Plugin});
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

namespace {

// The 16-bit samples (interleaved) of a WAV file the program wrote: data from byte 44.
std::vector<int16_t> WavSamples(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (Bytes.size() < 44) return {};
  std::vector<int16_t> Samples((Bytes.size() - 44) / 2);
  std::memcpy(Samples.data(), &Bytes[44], Samples.size() * 2);
  return Samples;
}

int PeakFrom(const std::vector<int16_t>& Samples, size_t FromFrame) {
  int Peak = 0;
  for (size_t i = FromFrame * 2; i < Samples.size(); ++i) Peak = std::max(Peak, std::abs(int{Samples[i]}));
  return Peak;
}

}  // namespace

// The program itself: "render --fx2" runs the hall reverb in the second slot, and its
// tail sounds on where the dry rendering of the same song has long fallen silent.
TEST(DragonflyRender, ReverbTailIsAudibleInTheRenderedFile) {
  REQUIRE_TEST_RESOURCE(std::filesystem::exists(HallReverb), std::string(HallReverb) + " (dragonfly-reverb-vst)");
  const std::string Dir = std::filesystem::temp_directory_path() / ("vst_render_" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  // A looping tone with a short release (about 0.1 s), one staccato note at 0.5 s.
  ToneBank(12000, -4000).WriteFile(Dir + "/tone.sf2");
  TMidiWriter Song(480);
  Song.AddTrack().Tempo(120);
  Song.AddTrack().At(480).Note(0, 60, 120, 120);
  Song.Save(Dir + "/staccato.mid");

  auto Render = [&](const std::string& Extra, const std::string& Out) {
    const std::string Command = std::string(ZORIMVEL_BINARY_DIR) + "/zorimvel render --bank " + Dir +
                                "/tone.sf2 " + Extra + " -o " + Dir + "/" + Out + " " + Dir +
                                "/staccato.mid >/dev/null 2>" + Dir + "/err.txt";
    const int Status = std::system(Command.c_str());
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  };
  ASSERT_EQ(Render("", "dry.wav"), 0);
  ASSERT_EQ(Render(std::string("--fx2 ") + HallReverb, "wet.wav"), 0);
  std::ifstream Err(Dir + "/err.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Err), std::istreambuf_iterator<char>()), "");

  const std::vector<int16_t> Dry = WavSamples(Dir + "/dry.wav");
  const std::vector<int16_t> Wet = WavSamples(Dir + "/wet.wav");
  ASSERT_FALSE(Dry.empty());
  std::printf("dry %.2f s, wet %.2f s; peaks from 0.8 s: dry %d, wet %d\n", Dry.size() / 2 / 44100.0,
              Wet.size() / 2 / 44100.0, PeakFrom(Dry, 35280), PeakFrom(Wet, 35280));
  // The note ends at 0.625 s and its release is over by 0.8 s: from there the dry file
  // is silent, while the wet one rings on (above -44 dBFS) and runs a second longer.
  const size_t After = static_cast<size_t>(0.8 * 44100);
  EXPECT_LE(PeakFrom(Dry, After), 1);
  EXPECT_GT(PeakFrom(Wet, After), 200);
  EXPECT_GT(Wet.size(), Dry.size() + 2 * 44100);
  std::filesystem::remove_all(Dir);
}

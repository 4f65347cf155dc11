// The plug-ins of the two effect slots in the output stage: order, in-place processing,
// the slot's inUse and process entry, a plug-in that throws or returns garbage, and the
// tails flushed when a running engine stops.
#include <atomic>
#include <cmath>
#include <thread>

#include "engine/engine_settings.h"
#include "engine/output_stage.h"
#include "tests/effects/vst_test_support.h"
#include "tests/engine/engine_harness.h"

using namespace vst_test;

namespace {

constexpr uint32_t Frames = 64;

class VstChainTest : public VstHostTest {
protected:
  VstChainTest() {
    Stage = std::make_unique<TOutputStage>(Settings, Channels);
    Stage->MeterInterval = 1000;
    Stage->Start();
  }
  ~VstChainTest() override {
    ChorusVst.store(nullptr);
    ReverbVst.store(nullptr);
  }

  // An open test plug-in, in use, with its gain parameter (x2) and misbehaviour set.
  std::unique_ptr<TVSTPlugin> Effect(float GainParameter, int32_t Misbehave = TestBehaves) {
    auto Plugin = OpenTestPlugin();
    Plugin->SetParameter(0, GainParameter);
    Plugin->VendorSpecific(TestSetMisbehave, Misbehave, nullptr, 0);
    Plugin->inUse.store(true);
    return Plugin;
  }

  // Puts the slots in and hands the stage those that hold a plug-in, as the command line
  // links them at engine start.
  void Slots(TVSTPlugin* Chorus, TVSTPlugin* Reverb) {
    ChorusVst.store(Chorus);
    ReverbVst.store(Reverb);
    Stage->SetVstSlots(Chorus != nullptr ? &SlotEffect(ChorusBus) : nullptr,
                       Reverb != nullptr ? &SlotEffect(ReverbBus) : nullptr);
  }

  // One block of a constant mix through the final output; returns its first frame.
  TShortStereoSample Block(float Left, float Right) {
    std::fill_n(Stage->ChannelBufL().data(), Frames, Left);
    std::fill_n(Stage->ChannelBufR().data(), Frames, Right);
    std::array<uint8_t, MidiChannels> Tracks{};
    Stage->WriteFinalOutput(Out.data(), Frames, {}, Tracks);
    for (uint32_t i = 1; i < Frames; ++i) {
      EXPECT_EQ(Out[i].Le, Out[0].Le);
      EXPECT_EQ(Out[i].Ri, Out[0].Ri);
    }
    return Out[0];
  }

  std::vector<int32_t> ProcessLog() const {
    return std::vector<int32_t>(Probe->ProcessLog, Probe->ProcessLog + std::min(Probe->ProcessCount, 512));
  }

  TEngineSettings Settings;
  TChannelState Channels;  // at its reset values
  engine_test::TEngineWorld World;
  std::unique_ptr<TOutputStage> Stage;
  std::array<TShortStereoSample, MaxBlockSize> Out{};
};

}  // namespace

TEST_F(VstChainTest, SlotsRunChorusThenReverbInPlace) {
  auto Chorus = Effect(0.75f);  // x1.5
  auto Reverb = Effect(0.25f);  // x0.5
  Slots(Chorus.get(), Reverb.get());
  ASSERT_TRUE(Stage->AnyVstEffect);
  const auto F = Block(1000.0f, -2000.0f);
  EXPECT_EQ(F.Le, 750);
  EXPECT_EQ(F.Ri, -1500);
  EXPECT_EQ(ProcessLog(), (std::vector<int32_t>{1, 2}));

  // Not in use: passed over. The accumulating entry adds to the (shared) buffers.
  Reverb->inUse.store(false);
  Chorus->CanReplacing = false;
  const auto G = Block(1000.0f, 1000.0f);
  EXPECT_EQ(G.Le, 2500);  // 1000 + 1000 x 1.5
  EXPECT_EQ(ProcessLog(), (std::vector<int32_t>{1, 2, 1}));

  // Empty slots: the chain is left out altogether.
  Slots(nullptr, nullptr);
  EXPECT_FALSE(Stage->AnyVstEffect);
  EXPECT_EQ(Block(1000.0f, 1000.0f).Le, 1000);
  EXPECT_EQ(Probe->ProcessCount, 3);
}

TEST_F(VstChainTest, ThrowingChorusSkipsTheReverbAndTheBlockStillPlays) {
  auto Chorus = Effect(0.75f, TestThrowsInProcess);
  auto Reverb = Effect(0.25f);
  Slots(Chorus.get(), Reverb.get());
  const auto F = Block(1000.0f, -1000.0f);
  EXPECT_EQ(F.Le, 1000);
  EXPECT_EQ(F.Ri, -1000);
  EXPECT_EQ(ProcessLog(), (std::vector<int32_t>{1}));

  // A throwing reverb is ignored: the chorus's work plays.
  Chorus->VendorSpecific(TestSetMisbehave, TestBehaves, nullptr, 0);
  Reverb->VendorSpecific(TestSetMisbehave, TestThrowsInProcess, nullptr, 0);
  EXPECT_EQ(Block(1000.0f, -1000.0f).Le, 1500);
  EXPECT_EQ(ProcessLog(), (std::vector<int32_t>{1, 1, 2}));
}

// A plug-in's NaN and infinite output would reach the 16-bit output as silence and
// full-scale noise, and poison the next plug-in's state: the block is silenced instead.
TEST_F(VstChainTest, NonFiniteOutputIsSilencedBeforeItGoesOn) {
  auto Chorus = Effect(0.75f, TestReturnsNaN);
  auto Reverb = Effect(0.5f);
  Reverb->SetParameter(1, 0.5f);  // feedback: garbage fed in would stay in its state
  Slots(Chorus.get(), Reverb.get());
  const auto F = Block(1000.0f, 1000.0f);
  EXPECT_EQ(F.Le, 0);
  EXPECT_EQ(F.Ri, 0);  // the right side was +infinity, not 32767
  EXPECT_EQ(ProcessLog(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Reverb->VendorSpecific(TestTailLevel, 0, nullptr, 0), 0);  // it heard silence

  Chorus->VendorSpecific(TestSetMisbehave, TestBehaves, nullptr, 0);
  Reverb->VendorSpecific(TestSetMisbehave, TestReturnsNaN, nullptr, 0);
  EXPECT_EQ(Block(1000.0f, 1000.0f).Ri, 0);
  // A healthy block leaves the data alone.
  Reverb->VendorSpecific(TestSetMisbehave, TestBehaves, nullptr, 0);
  Reverb->SetParameter(1, 0.0f);
  EXPECT_EQ(Block(1000.0f, 1000.0f).Le, 1500);

  // The mend itself: only a block with a non-finite sample is touched.
  float L[4] = {0.1f, 0.2f, 0.3f, 0.4f}, R[4] = {0.5f, -0.5f, 1e30f, -1e30f};
  float* Channels[2] = {L, R};
  EXPECT_FALSE(MendNonFiniteBlock(Channels, 4));
  EXPECT_EQ(R[2], 1e30f);
  R[3] = -INFINITY;
  EXPECT_TRUE(MendNonFiniteBlock(Channels, 4));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(L[i] == 0.0f && R[i] == 0.0f) << i;
}

// A running engine: the start tells the plug-in the stream format, notes go through it
// with a long feedback tail, then the engine stops, and the stop lets the tail run out.
TEST_F(VstChainTest, EngineStopFlushesThePluginTails) {
  engine_test::DefaultSettings();
  engine_test::LoadBank(World, engine_test::StandardBank(), std::string(ZORIMVEL_BINARY_DIR) + "/vst_chain_bank.sf2");
  auto Reverb = Effect(0.5f);
  Reverb->SetParameter(1, 0.995f);  // per-sample feedback: a tail of a few thousand samples
  ReverbVst.store(Reverb.get());

  Probe->OpcodeCount = 0;
  TEngineLinks Links;
  Links.ReverbVst = &SlotEffect(ReverbBus);
  engine_test::TEngineHarness Engine(World, 256, Links);
  ASSERT_NE(Engine.Engine, nullptr);
  // Engine start told the plug-in the stream format.
  ASSERT_EQ(Probe->OpcodeCount, 2);
  EXPECT_EQ(Probe->Opcodes[0], effSetSampleRate);
  EXPECT_EQ(Probe->Opts[0], 44100.0f);
  EXPECT_EQ(Probe->Opcodes[1], effSetBlockSize);
  EXPECT_EQ(Probe->Values[1], 256);
  EXPECT_EQ(Host.BlockSize, 256);
  engine_test::TEngineHarness::NoteOn(0, 60, 120);
  const int Peak = Engine.Render(0.2);
  EXPECT_GT(Peak, 1000);
  const TVstIntPtr Ringing = Reverb->VendorSpecific(TestTailLevel, 0, nullptr, 0);
  EXPECT_GT(Ringing, 10000);  // 0.01 of full scale and more in its state
  const int Before = Probe->ProcessCount;

  Engine.Stop();
  EXPECT_GE(Probe->ProcessCount - Before, 7);
  EXPECT_LT(Reverb->VendorSpecific(TestTailLevel, 0, nullptr, 0), 100);  // below 0.0001
  std::remove((std::string(ZORIMVEL_BINARY_DIR) + "/vst_chain_bank.sf2").c_str());
}

// "Mix (50/50)" gives half the dry block and half what a replacing plug-in made of it;
// "Replace" gives the plug-in's output untouched. The accumulating entry already adds its
// output to the dry signal, so the mode leaves it alone.
TEST_F(VstChainTest, MixModeBlendsHalfDryHalfWet) {
  const struct {
    uint16_t Instance;
    bool Replacing;
    int16_t Left;  // from a constant 1000 through a gain of x1.5
  } Cases[] = {{1, true, 1500}, {0, true, 1250}, {0, false, 2500}, {1, false, 2500}};
  auto Chorus = Effect(0.75f);
  Slots(Chorus.get(), nullptr);
  for (const auto& C : Cases) {
    Chorus->Instance.store(C.Instance);
    Chorus->CanReplacing = C.Replacing;
    const auto F = Block(1000.0f, -1000.0f);
    EXPECT_EQ(F.Le, C.Left) << "Instance " << C.Instance << ", replacing " << C.Replacing;
    EXPECT_EQ(F.Ri, -C.Left) << "Instance " << C.Instance << ", replacing " << C.Replacing;
  }
}

// The slot may be emptied while the render thread runs it: the plug-in is freed only
// after the render call that took it has returned (AddressSanitizer builds see any use
// after the free).
TEST_F(VstChainTest, SlotEmptiedWhileTheRenderThreadRunsIt) {
  std::atomic<bool> Done{false};
  std::atomic<int> Blocks{0};
  std::thread Render([&] {
    std::array<float, Frames> L{}, R{};
    float* Channels[2] = {L.data(), R.data()};
    TVstChainEffect& Slot = SlotEffect(ChorusBus);
    while (!Done.load()) {
      L.fill(0.25f);
      R.fill(0.25f);
      if (Slot.inUse()) Slot.ProcessReplacing(Channels, Channels, Frames);
      Blocks.fetch_add(1);
    }
  });
  for (int Round = 0; Round < 20; ++Round) {
    ASSERT_TRUE(OpenEffectSlot(PluginPath(), true, ChorusBus, 1, 0));
    const int Seen = Blocks.load();
    while (Blocks.load() < Seen + 3) std::this_thread::yield();
    ClearEffectSlot(ChorusBus);
    EXPECT_EQ(EffectSlot(ChorusBus), nullptr);
  }
  Done.store(true);
  Render.join();
  EXPECT_EQ(Probe->Closed, 20);
  EXPECT_GE(Probe->ProcessCount, 40);
}

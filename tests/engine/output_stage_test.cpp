// The output stage on hand-filled worker and channel buffers (collection, channel gains
// and their ramps, the mix, reverb, the VST chain hook, output gains, 16-bit rounding and
// clipping with the unclipped peak, the level meters handed to a listener), then in a
// running engine playing a fixture bank.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "effects/plate_reverb.h"
#include "engine/channel_state.h"
#include "engine/engine_settings.h"
#include "engine/output_stage.h"
#include "tests/engine/engine_harness.h"
#include "voice/voice_pool.h"
#include "voice/voice_record.h"

namespace {

constexpr uint32_t Frames = 64;

std::array<uint8_t, MidiChannels> DefaultTrackChannels() {
  std::array<uint8_t, MidiChannels> A;
  for (int t = 0; t < MidiChannels; ++t) A[t] = static_cast<uint8_t>(t);
  return A;
}

TChannelFlags OnlyChannels(std::initializer_list<int> Channels) {
  TChannelFlags F{};
  for (int c : Channels) F[c] = true;
  return F;
}

float* Slice(TOutBufferArr& Buf, int Channel) { return Buf.data() + Channel * MaxBlockSize; }

struct TRecordingListener : TMeterListener {
  std::vector<uint16_t> Left, Right;
  std::vector<std::pair<int, int>> Activity;
  std::vector<std::pair<int, int>> Volumes;  // (channel, CC7 value)
  void ShowChannelVolume(int Channel, int Value) noexcept override {
    Volumes.emplace_back(Channel, Value);
  }
  void ShowLMaxLevel(uint16_t Level) noexcept override { Left.push_back(Level); }
  void ShowRMaxLevel(uint16_t Level) noexcept override { Right.push_back(Level); }
  void Show_TrackActivity(int Track, int NumNotes) noexcept override {
    Activity.emplace_back(Track, NumNotes);
  }
};

// A plug-in double: multiplies by Gain, records what it saw, may throw.
struct TFakeEffect : TVstChainEffect {
  bool Active = true;
  bool Replacing = true;
  bool Throws = false;
  float Gain = 1.0f;
  float Tail = 0.0f;  // constant added to every output sample
  int Calls = 0;
  int ReplacingCalls = 0;
  float FirstInput = 0.0f;
  bool SawNonSilentInput = false;
  bool inUse() const noexcept override { return Active; }
  bool CanReplacing() const noexcept override { return Replacing; }
  void ProcessReplacing(float** In, float** Out, int32_t N) override {
    ++ReplacingCalls;
    Run(In, Out, N);
  }
  void Process(float** In, float** Out, int32_t N) override { Run(In, Out, N); }
  void Run(float** In, float** Out, int32_t N) {
    ++Calls;
    FirstInput = In[0][0];
    for (int32_t i = 0; i < N; ++i)
      if (In[0][i] != 0.0f || In[1][i] != 0.0f) SawNonSilentInput = true;
    if (Throws) throw std::runtime_error("plug-in fault");
    for (int s = 0; s < 2; ++s)
      for (int32_t i = 0; i < N; ++i) Out[s][i] = In[s][i] * Gain + Tail;
  }
};

class OutputStage : public ::testing::Test, public TChannelState {
protected:
  void SetUp() override {
    Stage = std::make_unique<TOutputStage>(Settings, *this);
    Stage->MeterInterval = 1000;  // meters only where a test asks for them
    Stage->Start();
    Out.assign(MaxBlockSize, TShortStereoSample{});
  }

  // Puts Value into every sample of the mix (channel 0) and writes the final output.
  void WriteMix(float LeftValue, float RightValue) {
    std::fill_n(Slice(Stage->ChannelBufL(), 0), Frames, LeftValue);
    std::fill_n(Slice(Stage->ChannelBufR(), 0), Frames, RightValue);
    Stage->WriteFinalOutput(Out.data(), Frames, {}, DefaultTrackChannels());
  }

  TEngineSettings Settings;
  std::unique_ptr<TOutputStage> Stage;
  std::vector<TShortStereoSample> Out;
};

TEST_F(OutputStage, CentrePanHalvesAChannelThroughTheWholeStage) {
  // One worker sample of 1000 on channel 3 at full volume and expression leaves as 500.
  auto WL = std::make_unique<TOutBufferArr>();
  auto WR = std::make_unique<TOutBufferArr>();
  WL->fill(0.0f);
  WR->fill(0.0f);
  Slice(*WL, 3)[0] = 1000.0f;
  Slice(*WR, 3)[0] = -1000.0f;
  const TWorkerBuffers Workers[] = {{WL.get(), WR.get()}};
  Stage->ProcessBlock(Workers, OnlyChannels({3}), Frames, Out.data(), {}, DefaultTrackChannels());
  EXPECT_EQ(Out[0].Le, 500);
  EXPECT_EQ(Out[0].Ri, -500);
  EXPECT_EQ(Out[1].Le, 0);
  EXPECT_FLOAT_EQ(Stage->maxLevelL, 500.0f);
  // The worker's buffer was handed over and cleared, the channel buffers zeroed for the
  // next block.
  EXPECT_EQ(Slice(*WL, 3)[0], 0.0f);
  EXPECT_EQ(Slice(Stage->ChannelBufL(), 3)[0], 0.0f);
  EXPECT_EQ(Slice(Stage->ChannelBufL(), 0)[0], 0.0f);
  Stage->ProcessBlock(Workers, OnlyChannels({3}), Frames, Out.data(), {}, DefaultTrackChannels());
  EXPECT_EQ(Out[0].Le, 0);
}

TEST_F(OutputStage, CollectsEveryWorkerAndSkipsChannelsWithoutNotes) {
  auto W1L = std::make_unique<TOutBufferArr>(), W1R = std::make_unique<TOutBufferArr>();
  auto W2L = std::make_unique<TOutBufferArr>(), W2R = std::make_unique<TOutBufferArr>();
  for (auto* B : {W1L.get(), W1R.get(), W2L.get(), W2R.get()}) B->fill(0.0f);
  Slice(*W1L, 0)[5] = 100.0f;
  Slice(*W2L, 0)[5] = 20.0f;
  Slice(*W2R, 9)[7] = 3.0f;
  Slice(*W1L, 4)[1] = 77.0f;  // channel 4 never had a note
  const TWorkerBuffers Workers[] = {{W1L.get(), W1R.get()}, {W2L.get(), W2R.get()}};
  Stage->CollectWorkerBuffers(Workers, OnlyChannels({0, 9}), Frames);
  EXPECT_EQ(Slice(Stage->ChannelBufL(), 0)[5], 120.0f);
  EXPECT_EQ(Slice(Stage->ChannelBufR(), 9)[7], 3.0f);
  EXPECT_EQ(Slice(*W1L, 0)[5], 0.0f);
  EXPECT_EQ(Slice(*W2R, 9)[7], 0.0f);
  EXPECT_EQ(Slice(Stage->ChannelBufL(), 4)[1], 0.0f);
  EXPECT_EQ(Slice(*W1L, 4)[1], 77.0f);

  // The mix adds channels 1..15 into channel 0.
  Stage->MixChannels(OnlyChannels({0, 9}), Frames);
  EXPECT_EQ(Slice(Stage->ChannelBufL(), 0)[5], 120.0f);
  EXPECT_EQ(Slice(Stage->ChannelBufR(), 0)[7], 3.0f);
}

TEST_F(OutputStage, VolumeRampFadesAChannelOverOneThousandSamples) {
  // CC7 = 0 on a sounding channel: from 1.0 to silence at 0.001 per sample, the sample
  // taking the gain before the step.
  TSmoothedValue Volume, Expression;
  TChannelPan Pan;
  SetSmoothedValue(Volume, false, true, 0.0f, 0);
  ASSERT_TRUE(Volume.Ramping);
  std::vector<float> L(1200, 1000.0f), R(1200, 1000.0f);
  ApplyChannelGain(L.data(), R.data(), 1200, Volume, Expression, Pan);
  EXPECT_FLOAT_EQ(L[0], 500.0f);
  EXPECT_NEAR(L[1], 499.5f, 1e-3);
  EXPECT_NEAR(L[500], 250.0f, 0.01);
  EXPECT_NEAR(L[999], 0.5f, 0.01);
  EXPECT_NEAR(L[1000], 0.0f, 0.01);
  EXPECT_NEAR(L[1199], 0.0f, 0.01);
  EXPECT_EQ(L, R);
  EXPECT_FALSE(Volume.Ramping);
  EXPECT_NEAR(Volume.Value, 0.0f, 1e-4);
}

TEST_F(OutputStage, PanRampStepsWhileTheChannelKeepsTheCentreGain) {
  // The voices take the pan position; the channel stage applies the centre gain on both
  // sides and moves the ramp on, one step per sample.
  TSmoothedValue Volume, Expression;
  TChannelPan Pan;
  SetChannelPan(Pan, false, true, 0);  // hard left, 500 samples away
  ASSERT_TRUE(Pan.Ramping);
  EXPECT_EQ(Pan.Steps, 500);
  std::vector<float> L(600, 1000.0f), R(600, 1000.0f);
  ApplyChannelGain(L.data(), R.data(), 600, Volume, Expression, Pan);
  for (int i : {0, 250, 599}) {
    EXPECT_FLOAT_EQ(L[i], 500.0f) << i;
    EXPECT_FLOAT_EQ(R[i], 500.0f) << i;
  }
  EXPECT_FALSE(Pan.Ramping);
  EXPECT_NEAR(Pan.Pan, -0.5f, 1e-4);
}

TEST_F(OutputStage, ChannelGainsUseVolumeTimesExpressionAndLeaveZerosAlone) {
  // CC7 = 100 and CC11 = 64 on a silent channel apply at once: (100/127)^2 x (64/127)^2.
  SetSmoothedValue(ChnlVolume[2], false, false, (100.0f / 127) * (100.0f / 127), 100);
  SetSmoothedValue(ChnlExpression[2], false, false, (64.0f / 127) * (64.0f / 127), 64);
  EXPECT_NEAR(ChnlVolume[2].Value, 0.62f, 0.005f);
  Slice(Stage->ChannelBufL(), 2)[0] = 1000.0f;
  Slice(Stage->ChannelBufR(), 2)[0] = 0.0f;
  Slice(Stage->ChannelBufL(), 5)[0] = 1000.0f;  // channel 5 is not flagged: untouched
  Stage->ApplyChannelGains(OnlyChannels({2}), Frames);
  const float Expected = 1000.0f * ChnlVolume[2].Value * ChnlExpression[2].Value * 0.5f;
  EXPECT_NEAR(Slice(Stage->ChannelBufL(), 2)[0], Expected, 1e-3);
  EXPECT_EQ(Slice(Stage->ChannelBufR(), 2)[0], 0.0f);
  EXPECT_EQ(Slice(Stage->ChannelBufL(), 5)[0], 1000.0f);
}

TEST(OutputRounding, RoundsTiesToEvenAndSaturates) {
  struct TCase {
    float In;
    int32_t Rounded;
    int16_t Clipped;
  };
  const TCase Cases[] = {
      {0.5f, 0, 0},          {1.5f, 2, 2},          {2.5f, 2, 2},
      {-2.5f, -2, -2},       {32767.4f, 32767, 32767}, {40000.0f, 40000, 32767},
      {-40000.0f, -40000, -32768}, {-32768.0f, -32768, -32768},
      {1e10f, std::numeric_limits<int32_t>::max(), 32767},
      {-1e10f, std::numeric_limits<int32_t>::min(), -32768},
      {std::numeric_limits<float>::quiet_NaN(), 0, 0},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(RoundOutputSample(C.In), C.Rounded) << C.In;
    EXPECT_EQ(ClipToShort(RoundOutputSample(C.In)), C.Clipped) << C.In;
  }
}

TEST_F(OutputStage, ClipsToSixteenBitsAndKeepsTheUnclippedPeak) {
  WriteMix(40000.0f, -40000.0f);
  EXPECT_EQ(Out[0].Le, 32767);
  EXPECT_EQ(Out[0].Ri, -32768);
  EXPECT_EQ(Out[Frames - 1].Le, 32767);
  EXPECT_FLOAT_EQ(Stage->maxLevelL, 40000.0f);
  EXPECT_FLOAT_EQ(Stage->maxLevelR, 40000.0f);
  // The peak belongs to the block last written.
  WriteMix(100.0f, 0.0f);
  EXPECT_FLOAT_EQ(Stage->maxLevelL, 100.0f);
  EXPECT_FLOAT_EQ(Stage->maxLevelR, 0.0f);
}

TEST_F(OutputStage, OutputGainsMultiplyAndActOnTheNextBlock) {
  // "LVolLevel" 50, "RVolLevel" 100: the left side is 6 dB lower.
  Settings.VolLeft = 0.5f;
  Settings.VolRight = 1.0f;
  WriteMix(20000.0f, 20000.0f);
  EXPECT_EQ(Out[0].Le, 10000);
  EXPECT_EQ(Out[0].Ri, 20000);
  EXPECT_NEAR(20.0 * std::log10(double(Out[0].Le) / Out[0].Ri), -6.02, 0.01);

  // Master gain (-6 dB as a factor) and the device trim multiply both sides.
  Settings.MasterGain = 0.5f;
  Stage->DeviceGain = 1.5f;
  WriteMix(20000.0f, 20000.0f);
  EXPECT_EQ(Out[0].Le, 7500);
  EXPECT_EQ(Out[0].Ri, 15000);
}

TEST_F(OutputStage, ReverbRunsOverTheMixOnlyWhenSwitchedOn) {
  TMVerb Reverb;
  Reverb.SetRate(44100);
  Reverb.SelectProgram(3);  // "Club"
  Stage->Reverb = &Reverb;

  // Off: an impulse leaves dry and the following blocks are silent.
  Stage->ReverbOn = false;
  std::fill_n(Slice(Stage->ChannelBufL(), 0), Frames, 0.0f);
  Slice(Stage->ChannelBufL(), 0)[0] = 10000.0f;
  Stage->WriteFinalOutput(Out.data(), Frames, {}, DefaultTrackChannels());
  EXPECT_EQ(Out[0].Le, 10000);
  EXPECT_EQ(Out[1].Le, 0);

  // On: the same impulse is mixed with the wet signal and leaves a tail in later blocks.
  Stage->ReverbOn = true;
  std::fill_n(Slice(Stage->ChannelBufL(), 0), Frames, 0.0f);
  Slice(Stage->ChannelBufL(), 0)[0] = 10000.0f;
  Stage->WriteFinalOutput(Out.data(), Frames, {}, DefaultTrackChannels());
  EXPECT_NE(Out[0].Le, 10000);
  float Tail = 0.0f;
  for (int Block = 0; Block < 100; ++Block) {
    WriteMix(0.0f, 0.0f);
    Tail = std::max({Tail, Stage->maxLevelL, Stage->maxLevelR});
  }
  EXPECT_GT(Tail, 10.0f);
}

TEST_F(OutputStage, ReverbWithMixZeroPassesTheMixButGatesBelowOneUnit) {
  TMVerb Reverb;
  Reverb.SetRate(44100);
  Reverb.SelectProgram(99);  // outside the presets: Mix 0
  ASSERT_EQ(Reverb.GetMix(), 0.0f);
  Stage->Reverb = &Reverb;
  Stage->ReverbOn = true;
  WriteMix(1234.0f, -0.9f);
  EXPECT_EQ(Out[0].Le, 1234);
  EXPECT_EQ(Out[0].Ri, 0);  // -0.9 would round to -1 without the reverb's gate
  Stage->ReverbOn = false;
  WriteMix(1234.0f, -0.9f);
  EXPECT_EQ(Out[0].Ri, -1);
}

TEST_F(OutputStage, EmptyVstSlotsLeaveTheChainOut) {
  TFakeEffect Chorus;
  Stage->ChorusVst = &Chorus;  // set behind the stage's back: AnyVstEffect stays false
  WriteMix(1000.0f, 1000.0f);
  EXPECT_EQ(Chorus.Calls, 0);
  Stage->SetVstSlots(nullptr, nullptr);
  EXPECT_FALSE(Stage->AnyVstEffect);
  WriteMix(1000.0f, 1000.0f);
  EXPECT_EQ(Out[0].Le, 1000);
  Stage->FlushVstTails(Frames);  // nothing to flush, nothing to call
  EXPECT_EQ(Chorus.Calls, 0);
}

TEST_F(OutputStage, VstChainScalesToUnitFullScaleAndRunsBothSlotsInOrder) {
  TFakeEffect Chorus, Reverb;
  Chorus.Gain = 0.5f;
  Reverb.Gain = 3.0f;
  Reverb.Replacing = false;  // accumulating plug-ins get Process
  Stage->SetVstSlots(&Chorus, &Reverb);
  EXPECT_TRUE(Stage->AnyVstEffect);
  WriteMix(32767.0f, 1000.0f);
  EXPECT_FLOAT_EQ(Chorus.FirstInput, 1.0f);
  EXPECT_FLOAT_EQ(Reverb.FirstInput, 0.5f);  // the second slot hears the first
  EXPECT_EQ(Chorus.ReplacingCalls, 1);
  EXPECT_EQ(Reverb.ReplacingCalls, 0);
  EXPECT_EQ(Reverb.Calls, 1);
  EXPECT_EQ(Out[0].Le, 32767);  // 32767 x 1.5 clipped
  EXPECT_FLOAT_EQ(Stage->maxLevelL, 49150.0f);  // 49150.5, ties to even
  EXPECT_EQ(Out[0].Ri, 1500);

  // A slot whose plug-in is not in use is passed over.
  Reverb.Active = false;
  WriteMix(1000.0f, 1000.0f);
  EXPECT_EQ(Reverb.Calls, 1);
  EXPECT_EQ(Out[0].Le, 500);
}

TEST_F(OutputStage, FaultInTheChorusSlotSkipsTheReverbSlotButTheBlockPlays) {
  TFakeEffect Chorus, Reverb;
  Chorus.Throws = true;
  Reverb.Gain = 2.0f;
  Stage->SetVstSlots(&Chorus, &Reverb);
  WriteMix(1000.0f, -1000.0f);
  EXPECT_EQ(Chorus.Calls, 1);
  EXPECT_EQ(Reverb.Calls, 0);
  EXPECT_EQ(Out[0].Le, 1000);
  EXPECT_EQ(Out[0].Ri, -1000);

  // A fault in the second slot is ignored as well.
  Chorus.Throws = false;
  Reverb.Throws = true;
  WriteMix(1000.0f, -1000.0f);
  EXPECT_EQ(Reverb.Calls, 1);
  EXPECT_EQ(Out[0].Le, 1000);
}

TEST_F(OutputStage, FlushingRunsEachPluginUntilItsTailIsSilent) {
  TFakeEffect Quiet, Ringing;
  Ringing.Tail = 0.01f;  // never falls silent
  Stage->SetVstSlots(&Quiet, &Ringing);
  Stage->FlushVstTails(Frames);
  EXPECT_EQ(Quiet.Calls, 7);       // at least seven rounds even when silent at once
  EXPECT_EQ(Ringing.Calls, 301);   // at most 301 rounds
  // Every round is fed silence, not the previous round's output.
  EXPECT_FALSE(Ringing.SawNonSilentInput);

  // A plug-in fault ends the whole flush.
  TFakeEffect Faulty, After;
  Faulty.Throws = true;
  Stage->SetVstSlots(&Faulty, &After);
  Stage->FlushVstTails(Frames);
  EXPECT_EQ(Faulty.Calls, 1);
  EXPECT_EQ(After.Calls, 0);
}

TEST_F(OutputStage, MetersAverageTheLastFourPeaksEveryIntervalAndCountNotes) {
  TRecordingListener Listener;
  Stage->Listener = &Listener;
  Stage->MeterInterval = 2;
  Stage->Start();

  // Two sounding notes on channel 2, one on channel 0, one finished note on channel 2.
  TVoicePool Voices;
  std::vector<std::unique_ptr<TrackDataRec>> Owned;
  auto MakeNote = [&](int Channel, bool WithVoice) {
    Owned.push_back(std::make_unique<TrackDataRec>());
    Owned.back()->Chnl = static_cast<int8_t>(Channel);
    if (WithVoice) Owned.back()->WTRz.push_back(Voices.Acquire());
    return Owned.back().get();
  };
  TNoteList Worker0{MakeNote(2, true), nullptr, MakeNote(2, false)};
  TNoteList Worker1{MakeNote(2, true), MakeNote(0, true)};
  const TNoteList* Lists[] = {&Worker0, &Worker1};
  auto Tracks = DefaultTrackChannels();
  Tracks[15] = 2;  // track 16 also listens to channel 2

  Stage->WriteFinalOutput(Out.data(), Frames, Lists, Tracks);  // silent block
  EXPECT_TRUE(Listener.Left.empty());
  std::fill_n(Slice(Stage->ChannelBufL(), 0), Frames, 32767.0f);
  std::fill_n(Slice(Stage->ChannelBufR(), 0), Frames, 65534.0f);
  Stage->WriteFinalOutput(Out.data(), Frames, Lists, Tracks);  // second block: update
  ASSERT_EQ(Listener.Left.size(), 1u);
  // History {32767, 0, 0, 0}: 8191 on average, 24 % of full scale; the right side shows
  // its unclipped peak.
  EXPECT_EQ(Listener.Left[0], 24);
  EXPECT_EQ(Listener.Right[0], 49);
  ASSERT_EQ(Listener.Activity.size(), 16u);
  EXPECT_EQ(Listener.Activity[0], std::make_pair(1, 1));
  EXPECT_EQ(Listener.Activity[2], std::make_pair(3, 2));
  EXPECT_EQ(Listener.Activity[4], std::make_pair(5, 0));
  EXPECT_EQ(Listener.Activity[15], std::make_pair(16, 2));

  // Four more loud blocks fill the history: full scale on the left.
  for (int Block = 0; Block < 8; ++Block) {
    std::fill_n(Slice(Stage->ChannelBufL(), 0), Frames, 32767.0f);
    Stage->WriteFinalOutput(Out.data(), Frames, Lists, Tracks);
  }
  ASSERT_EQ(Listener.Left.size(), 5u);
  EXPECT_EQ(Listener.Left.back(), 100);

  // A new start clears the history and restarts the countdown.
  Stage->Start();
  Stage->WriteFinalOutput(Out.data(), Frames, Lists, Tracks);
  EXPECT_EQ(Listener.Left.size(), 5u);
  Stage->WriteFinalOutput(Out.data(), Frames, Lists, Tracks);
  ASSERT_EQ(Listener.Left.size(), 6u);
  EXPECT_EQ(Listener.Left.back(), 0);
}

// ---------------------------------------------------------------------------------------
// In a running engine: one held note on channel 2 (a centred square wave), rendered by the
// test thread through the offline output.

using engine_test::TEngineHarness;

constexpr int Ch = 2;
constexpr uint16_t EngineFrames = 256;

class EngineOutput : public ::testing::Test {
protected:
  engine_test::TEngineWorld World;  // first made, last dropped
  void SetUp() override {
    engine_test::DefaultSettings();
    engine_test::LoadBank(World, engine_test::StandardBank(), Dir.File("output.sf2"));
  }
  void TearDown() override {
    if (Engine != nullptr) {
      Engine->Terminate();
      Engine->WaitFor();
      delete Engine;
    }
    engine_test::DefaultSettings();
  }
  // Starts an engine with Links; the test thread renders through Output.
  void Start(TEngineLinks Links = {}) {
    Links.Banks = &World.Banks;
    Links.Tracks = &World.Tracks;
    auto Owned = std::make_unique<TFileOutput>(44100, EngineFrames);
    Output = Owned.get();
    Engine = TRender::Create(std::move(Owned), Links, false);
    ASSERT_NE(Engine, nullptr);
  }
  std::vector<TShortStereoSample> Block() {
    const TShortStereoSample* F = Output->RenderBlock(*Engine, EngineFrames);
    EXPECT_NE(F, nullptr);
    if (F == nullptr) return std::vector<TShortStereoSample>(EngineFrames);
    return std::vector<TShortStereoSample>(F, F + EngineFrames);
  }
  // The frames of Blocks blocks, one after the other.
  std::vector<TShortStereoSample> Blocks(int Count) {
    std::vector<TShortStereoSample> All;
    for (int b = 0; b < Count; ++b) {
      auto One = Block();
      All.insert(All.end(), One.begin(), One.end());
    }
    return All;
  }
  static int Peak(const std::vector<TShortStereoSample>& Frames, bool Left) {
    int P = 0;
    for (const auto& F : Frames) P = std::max(P, std::abs(int{Left ? F.Le : F.Ri}));
    return P;
  }

  TTempDir Dir;
  TRender* Engine = nullptr;
  TFileOutput* Output = nullptr;
};

TEST_F(EngineOutput, LeftVolumeLevelFiftyIsSixDecibelsBelowTheRight) {
  EngineSettings.LVolLevel = 50;
  EngineSettings.RVolLevel = 100;
  Start();
  TEngineHarness::NoteOn(Ch, 60);
  const auto Frames = Blocks(4);
  const int PeakR = Peak(Frames, false);
  ASSERT_GT(PeakR, 1000);
  for (const auto& F : Frames) ASSERT_LE(std::abs(2 * F.Le - F.Ri), 1);
  EXPECT_NEAR(20 * std::log10(double(Peak(Frames, true)) / PeakR), -6.02, 0.01);
}

TEST_F(EngineOutput, PanAndGainsActOnTheNextBlock) {
  Start();
  TEngineHarness::NoteOn(Ch, 60);
  const int Centre = Peak(Blocks(2), true);
  ASSERT_GT(Centre, 1000);

  // Hard left: the left side doubles (linear pan law), the right falls silent.
  TEngineHarness::Control(Ch, 10, 0);
  Blocks(3);  // 500 ramp samples
  const auto Left = Blocks(2);
  EXPECT_NEAR(Peak(Left, true), 2 * Centre, 2);
  EXPECT_EQ(Peak(Left, false), 0);

  // The master gain from the user interface applies from the next block on.
  EngineSettings.MasterGain.store(0.25f);
  EXPECT_NEAR(Peak(Block(), true), Centre / 2, 1);
}

TEST_F(EngineOutput, ReverbLeavesATailWhenSwitchedOnAtStart) {
  TMVerb Reverb;
  Reverb.SelectProgram(4);  // "Stadium"
  auto TailAfterANote = [&](bool On) {
    EngineSettings.ReverbOn = On;
    Start({&Reverb, nullptr, nullptr, nullptr});
    TEngineHarness::NoteOn(Ch, 60);
    Blocks(4);
    Engine->AllChnlNotesOff(Ch);  // fades out within 0.2 s
    Blocks(50);                   // 0.29 s
    const int Tail = std::max(Peak(Blocks(4), true), Peak(Blocks(4), false));
    Engine->Terminate();
    Engine->WaitFor();
    delete Engine;
    Engine = nullptr;
    return Tail;
  };
  EXPECT_EQ(TailAfterANote(false), 0);
  EXPECT_GT(TailAfterANote(true), 0);
}

TEST_F(EngineOutput, MetersTrackActivityAndChannelVolumeReachTheListener) {
  TRecordingListener Listener;
  Start({nullptr, nullptr, nullptr, &Listener});
  TEngineHarness::Control(Ch, 7, 100);
  TEngineHarness::NoteOn(Ch, 60);
  TEngineHarness::NoteOn(Ch, 64);
  // A quarter second of blocks between updates: 43 blocks of 256 frames.
  Blocks(42);
  EXPECT_TRUE(Listener.Left.empty());
  ASSERT_EQ(Listener.Volumes.size(), 1u);
  EXPECT_EQ(Listener.Volumes[0], std::make_pair(Ch, 100));
  const int BlockPeak = Peak(Block(), true);
  ASSERT_EQ(Listener.Left.size(), 1u);
  // One of four history entries holds the peak so far.
  EXPECT_EQ(Listener.Left[0], BlockPeak / 4 * 100 / 32767);
  EXPECT_GT(Listener.Left[0], 0);
  ASSERT_EQ(Listener.Activity.size(), 16u);
  EXPECT_EQ(Listener.Activity[Ch], std::make_pair(Ch + 1, 2));
  EXPECT_EQ(Listener.Activity[0], std::make_pair(1, 0));
}

}  // namespace

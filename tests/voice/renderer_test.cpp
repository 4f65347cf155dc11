// The voice renderer on small hand-built voices: envelope stages, loops and interpolation,
// modulation, key pressure, voice and note ending, and samples whose zone data points
// outside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "voice/engine_shared.h"
#include "voice/lowpass_filter.h"
#include "voice/renderer.h"
#include "voice/voice_pool.h"
#include "voice/voice_tables.h"
#include "tests/voice/reference_renderer.h"

namespace {

constexpr int Channel = 2;
constexpr int Key = 60;

class Renderer : public ::testing::Test, public TVoiceContext {
protected:
  static void SetUpTestSuite() {
    SampleRate = 44100;
    InitVoiceTables();
  }

  void SetUp() override {
    BlockSize = 64;
    SilenceThreshold = 0.0005f;
    ResetKeyPressure();
    Left = std::make_unique<TOutBufferArr>();
    Right = std::make_unique<TOutBufferArr>();
    auto N = NewNote();
    N->Note = Key;
    N->Chnl = Channel;
    N->AllowNewFilter = true;
    Notes.push_back(N);
  }

  TrackDataRec& Note() { return *Notes[0]; }

  // A voice playing Data at its recorded rate, full volume on the left only, with an
  // instant attack, no decay and a long linear release; the sample loops over all of
  // Data when Loop is set.
  WNoteWaveRec& AddVoice(const std::vector<int16_t>& Data, bool Loop = true) { return AddVoiceTo(Note(), Data, Loop); }
  WNoteWaveRec& AddVoiceTo(TrackDataRec& Into, const std::vector<int16_t>& Data, bool Loop = true) {
    TVoicePtr V = Pool.Acquire();
    V->Wave.L = Data.data();
    V->Wave.Frames = static_cast<uint32_t>(Data.size());
    V->WSize = static_cast<uint32_t>(Data.size());
    V->WSLoop = 0;
    V->WELoop = static_cast<int32_t>(Data.size()) - 1;
    V->WLoopType = Loop ? 1 : 0;
    V->WShiftFactor0 = V->WShiftFactorPW = 1.0f;
    V->WShiftFactorOld = 1.0f;
    V->WcShiftFactor = 32768;
    V->WVolumeModLFOValue = 1.0f;
    V->WVolumeL = 1.0f;
    V->WFilterFc = V->WFilterFcNew = FilterFcMax;
    V->WFilter_c = FilterCoefC[0];
    V->WFilter_r = FilterCoefR[0];
    V->WlpFilter.gain = 1.0f;
    TEnvelope& E = V->WVolEnv;
    E.Sustain = 1.0f;
    E.Release = 100000;
    E.ReleaseStep = -1;
    E.ReleaseStepS = 1.0f / 100000;
    V->WModEnv.Sustain = 1.0f;
    Into.WTRz.push_back(std::move(V));
    return *Into.WTRz.back();
  }

  // Renders Blocks blocks and returns the left output of all of them.
  std::vector<float> Render(int Blocks = 1) {
    std::vector<float> Out;
    for (int B = 0; B < Blocks; ++B) {
      Left->fill(0);
      Right->fill(0);
      RenderNotes(*this, Notes, *Left, *Right, Finished);
      const float* Slice = Left->data() + Channel * MaxBlockSize;
      Out.insert(Out.end(), Slice, Slice + BlockSize);
    }
    return Out;
  }

  float RightAt(int N) const { return (*Right)[Channel * MaxBlockSize + N]; }

  // A new note, owned by the fixture (the renderer never frees one: it hands a note whose
  // voices have all ended to Finished).
  PTrackDataRec NewNote() {
    Owned.push_back(std::make_unique<TrackDataRec>());
    return Owned.back().get();
  }

  TVoicePool Pool;  // before the notes, which give their voices back to it
  std::vector<std::unique_ptr<TrackDataRec>> Owned;
  TNoteList Finished;
  TNoteList Notes;
  std::unique_ptr<TOutBufferArr> Left, Right;
};

const std::vector<int16_t> Constant(int Length, int16_t Value = 1000) {
  return std::vector<int16_t>(Length, Value);
}

TEST_F(Renderer, DelayThenLinearAttackThenHold) {
  const auto Data = Constant(16);
  WNoteWaveRec& V = AddVoice(Data);
  V.WVolEnv.Delay = 10;
  V.WVolEnv.Attack = 20;
  V.WVolEnv.Hold = 40;
  V.WVolEnv.AttackStep = -1;
  V.WVolEnv.AttackStepS = 0.1f;
  const auto Out = Render();
  for (int N = 0; N < 10; ++N) EXPECT_EQ(Out[N], 0.0f) << N;
  EXPECT_FLOAT_EQ(Out[10], 100.0f);
  EXPECT_FLOAT_EQ(Out[14], 500.0f);
  EXPECT_NEAR(Out[19], 1000.0f, 1e-3);
  for (int N = 20; N < 64; ++N) EXPECT_EQ(Out[N], 1000.0f) << N;
  EXPECT_EQ(Note().WCount, 64u);
}

TEST_F(Renderer, TableAttackWalksAttackCurveThenJumpsToFull) {
  // 1500 samples of attack: one AttackCurve entry per trunc(1500/500) + 1 = 4 samples.
  BlockSize = 1600;
  const auto Data = Constant(16);
  WNoteWaveRec& V = AddVoice(Data);
  V.WVolEnv.Attack = 1500;
  V.WVolEnv.Hold = 1500;
  V.WVolEnv.AttackStep = 3;
  V.WVolEnv.CountStep = 3;
  const auto Out = Render();
  EXPECT_EQ(Out[2], 0.0f);
  EXPECT_FLOAT_EQ(Out[7], AttackCurve[1] * 1000);
  EXPECT_FLOAT_EQ(Out[403], AttackCurve[100] * 1000);
  EXPECT_FLOAT_EQ(Out[1499], AttackCurve[374] * 1000);
  EXPECT_EQ(Out[1500], 1000.0f);
}

TEST_F(Renderer, DecayStartsAfterHoldAtNextBlockAndStopsAtSustain) {
  const auto Data = Constant(16);
  WNoteWaveRec& V = AddVoice(Data);
  TEnvelope& E = V.WVolEnv;
  E.Hold = 100;
  E.DecayStep = 2;  // one DecayCurve entry per 3 samples
  E.Sustain = 0.5f;
  auto Out = Render(2);
  // The first block starts at level 0 (not above the sustain), so the decay is enabled
  // only from the second block; the hold keeps the peak until sample 100.
  EXPECT_EQ(Out[0], 1000.0f);
  EXPECT_EQ(Out[100], 1000.0f);
  EXPECT_EQ(Out[102], 1000.0f);
  EXPECT_FLOAT_EQ(Out[103], DecayCurve[1] * 1000);
  EXPECT_FLOAT_EQ(Out[106], DecayCurve[2] * 1000);
  Out = Render(4);
  // DecayCurve[87] is the first entry at or below 0.5; the level stays there.
  const float Level = DecayCurve[87] * 1000;
  EXPECT_FLOAT_EQ(Out.back(), Level);
  EXPECT_EQ(V.WVolEnv.Sustain, 1.0f);
  Out = Render(2);
  EXPECT_FLOAT_EQ(Out.front(), Level);
  EXPECT_FLOAT_EQ(Out.back(), Level);
}

TEST_F(Renderer, MultiStepDecaySkipsEntriesEverySample) {
  BlockSize = 8;
  const auto Data = Constant(16);
  WNoteWaveRec& V = AddVoice(Data);
  V.WVolEnv.Envelope = 1.0f;
  V.WVolEnv.DecayStep = -3;
  V.WVolEnv.Sustain = 0.001f;
  const auto Out = Render();
  // c = 0 is the attack end (level 1, position 0); then entries 0, 3, 6, ...
  EXPECT_EQ(Out[0], 1000.0f);
  EXPECT_FLOAT_EQ(Out[1], DecayCurve[0] * 1000);
  EXPECT_FLOAT_EQ(Out[2], DecayCurve[3] * 1000);
  EXPECT_FLOAT_EQ(Out[7], DecayCurve[18] * 1000);
}

TEST_F(Renderer, TableReleaseContinuesFromCurrentLevel) {
  const auto Data = Constant(16);
  WNoteWaveRec& V = AddVoice(Data);
  V.WVolEnv.ReleaseStep = 5;
  Render();
  V.WVolEnv.Envelope = 0.3f;  // wherever the envelope happened to be
  Note().WKeyState = KEY_UP;
  PrepareVoiceRelease(V, true);
  const int P = V.WVolEnvIx;
  ASSERT_LE(DecayCurve[P], 0.3f);
  ASSERT_GT(DecayCurve[P - 1], 0.3f);
  const auto Out = Render();
  // The level holds until the first table step, then one entry per ReleaseStep + 1.
  EXPECT_FLOAT_EQ(Out[0], 300.0f);
  EXPECT_FLOAT_EQ(Out[4], 300.0f);
  EXPECT_FLOAT_EQ(Out[5], DecayCurve[P + 1] * 1000);
  EXPECT_FLOAT_EQ(Out[10], DecayCurve[P + 1] * 1000);
  EXPECT_FLOAT_EQ(Out[11], DecayCurve[P + 2] * 1000);
}

TEST_F(Renderer, ReleaseBeforeFirstSampleStartsFromFullLevel) {
  const auto Data = Constant(16);
  WNoteWaveRec& V = AddVoice(Data);
  V.WVolEnv.Attack = 1000;  // still far from the peak: the level would be 0
  V.WVolEnv.AttackStep = -1;
  V.WVolEnv.AttackStepS = 0.001f;
  V.WVolEnv.ReleaseStepS = 0.01f;
  Note().WKeyState = KEY_UP;
  PrepareVoiceRelease(V, false);
  const auto Out = Render();
  EXPECT_FLOAT_EQ(Out[0], 990.0f);
  EXPECT_NEAR(Out[9], 900.0f, 1e-3);
}

TEST_F(Renderer, LinearReleaseEndsVoiceAndNote) {
  const auto Data = Constant(16);
  WNoteWaveRec& V = AddVoice(Data);
  V.WVolEnv.Envelope = 1.0f;
  V.WVolEnv.Release = 40;
  V.WVolEnv.ReleaseStepS = 1.0f / 40;
  Note().WKeyState = KEY_CUT;
  const auto Out = Render();
  EXPECT_FLOAT_EQ(Out[0], 975.0f);
  EXPECT_GT(Out[38], 0.0f);
  // The release counter reaches 0 on the 40th sample: nothing more is heard, the voice
  // and then the note are freed.
  for (int N = 39; N < 64; ++N) EXPECT_EQ(Out[N], 0.0f) << N;
  EXPECT_EQ(Notes[0], nullptr);
}

TEST_F(Renderer, SilenceThresholdEndsDecayingVoiceButNotOthers) {
  SilenceThreshold = 0.2f;
  const auto Data = Constant(16);
  WNoteWaveRec& Quiet = AddVoice(Data);
  Quiet.WVolEnv.Envelope = 1.0f;
  Quiet.WVolEnv.DecayStep = -20;
  Quiet.WVolEnv.Sustain = 0.0001f;
  AddVoice(Data);
  const auto Out = Render();
  // Entries 0, 20, ..., 200 (0.2019) are heard; the next one (0.1703) is below the
  // threshold, so on the sample after it the voice ends.
  EXPECT_FLOAT_EQ(Out[12], 1000 + DecayCurve[220] * 1000);
  EXPECT_EQ(Out[13], 1000.0f);
  ASSERT_NE(Notes[0], nullptr);
  EXPECT_EQ(Note().WTRz.size(), 1u);
  EXPECT_EQ(Note().WTRz[0]->WVolEnv.DecayStep, 0);
}

TEST_F(Renderer, LoopWrapsAndInterpolatesAcrossTheLoopEnd) {
  BlockSize = 12;
  std::vector<int16_t> Data{0, 100, 200, 300, 400, 500, 600, 700};
  WNoteWaveRec& V = AddVoice(Data);
  V.WSLoop = 4;
  V.WELoop = 7;
  auto Out = Render();
  const float Expected[] = {0, 100, 200, 300, 400, 500, 600, 700, 400, 500, 600, 700};
  for (int N = 0; N < 12; ++N) EXPECT_EQ(Out[N], Expected[N]) << N;
  // Half way between the last loop sample and the loop start.
  V.Wf = (7 << 15) + 16384;
  BlockSize = 1;
  Out = Render();
  EXPECT_EQ(Out[0], 550.0f);
}

TEST_F(Renderer, OvershootBeyondALoopLengthRestartsOneBeforeLoopStart) {
  BlockSize = 3;
  std::vector<int16_t> Data{0, 100, 200, 300, 400, 500, 600, 700, 800, 900};
  WNoteWaveRec& V = AddVoice(Data);
  V.WSLoop = 4;
  V.WELoop = 7;
  V.Wf = 5 << 15;
  V.WcShiftFactor = 9 << 15;  // nine samples per output sample
  V.WShiftFactorOld = V.WShiftFactorPW = 9;
  const auto Out = Render();
  // 5, then 14 - 4 = 10 is still past the loop end: restart at 3 (next = loop start 4),
  // then 12 - 4 = 8 -> 3 again.
  EXPECT_EQ(Out[0], 500.0f);
  EXPECT_EQ(Out[1], 300.0f);
  EXPECT_EQ(Out[2], 300.0f);
}

TEST_F(Renderer, LoopUntilReleaseStopsLoopingOnceKeyIsUp) {
  BlockSize = 16;
  std::vector<int16_t> Data{10, 20, 30, 40, 50, 60};
  WNoteWaveRec& V = AddVoice(Data);
  V.WLoopType = 3;
  V.WSLoop = 2;
  V.WELoop = 3;
  auto Out = Render();
  EXPECT_EQ(Out[15], 40.0f);  // 10 20 | 30 40 30 40 ...
  Note().WKeyState = KEY_UP;
  V.WVolEnv.Envelope = 1.0f;
  V.WVolEnv.ReleaseStepS = 0;
  Out = Render();
  // The position left the loop at its end (index 4): 50, then the next sample would be
  // past the end and the voice ends.
  EXPECT_EQ(Out[0], 50.0f);
  EXPECT_EQ(Out[1], 0.0f);
  EXPECT_EQ(Notes[0], nullptr);
}

TEST_F(Renderer, InterpolationSnapsNearEitherSample) {
  BlockSize = 1;
  std::vector<int16_t> Data{1000, -1000, 0};
  WNoteWaveRec& V = AddVoice(Data);
  V.WcShiftFactor = 0;
  V.WShiftFactorPW = V.WShiftFactorOld = 0;
  struct TCase {
    int Fraction;
    float Out;
  };
  // Integer interpolation truncating toward zero: 1000 + (-2000 * 51) / 32768 = 997.
  const TCase Cases[] = {{0, 1000}, {50, 1000}, {51, 997}, {16384, 0}, {32717, -996}, {32718, -1000}};
  for (const TCase& Case : Cases) {
    V.Wf = Case.Fraction;
    EXPECT_EQ(Render()[0], Case.Out) << Case.Fraction;
  }
}

TEST_F(Renderer, LevelIsCollectedOnlyWhileTheKeyIsUp) {
  BlockSize = 4;
  const std::vector<int16_t> Data{100, -100, 100, -100};
  WNoteWaveRec& V = AddVoice(Data);
  V.WVolumeL = 0.25f;
  V.WVolumeR = 0.75f;
  Render();
  EXPECT_EQ(V.WLevel, 0.0f);
  EXPECT_EQ(RightAt(0), 75.0f);
  Note().WKeyState = KEY_UP;
  V.WVolEnv.ReleaseStepS = 0;
  Render();
  // Two positive samples, each 25 + 75.
  EXPECT_FLOAT_EQ(V.WLevel, 200.0f);
  Note().WKeyState = KEY_CUT;
  Render();
  EXPECT_EQ(V.WLevel, 0.0f);
}

TEST_F(Renderer, KeyPressureRampsPerSampleAndAdvancesPerBlock) {
  BlockSize = 4;
  const auto Data = Constant(16);
  AddVoice(Data);
  TKeyPressure& K = KeyPressure[Channel][Key];
  K.Gain = 1.0f;
  K.Step = -0.1f;
  K.Count = 6;
  auto Out = Render();
  EXPECT_FLOAT_EQ(Out[0], 900.0f);
  EXPECT_FLOAT_EQ(Out[3], 600.0f);
  AdvanceKeyPressure(*this, 4);
  EXPECT_FLOAT_EQ(K.Gain, 0.6f);
  EXPECT_EQ(K.Count, 2);
  Out = Render();
  EXPECT_FLOAT_EQ(Out[0], 500.0f);
  EXPECT_FLOAT_EQ(Out[1], 400.0f);
  EXPECT_FLOAT_EQ(Out[3], 400.0f);  // the ramp has ended at its target
  AdvanceKeyPressure(*this, 4);
  EXPECT_EQ(K.Count, 0);
  // Other keys are untouched.
  EXPECT_EQ(KeyPressure[Channel][Key + 1].Gain, 1.0f);
}

TEST_F(Renderer, ModulationLfoVolumeAndVibratoPitch) {
  BlockSize = 2;
  const auto Data = Constant(64);
  WNoteWaveRec& V = AddVoice(Data);
  // Both LFOs held at the sine's peak (entry 500) with a zero rate.
  V.WModLFOTick = V.WVibLFOTick = 500u << 16;
  V.WModLFOToVolume = 100;  // +100 cB at +1: 10^0.5 louder
  V.WVibLFOToPitch = 1200;  // one octave up at +1
  const auto Out = Render();
  EXPECT_NEAR(Out[0], 1000 * std::pow(10.0, 0.5 * LfoSine[500]), 1e-2);
  EXPECT_EQ(V.WcShiftFactor, static_cast<uint32_t>(std::llrint(32768.0 * std::exp2(LfoSine[500]))));
  EXPECT_EQ(V.Wf, 2 * V.WcShiftFactor);  // the new step applies from the first sample
}

TEST_F(Renderer, PortamentoGlidesTheStep) {
  BlockSize = 4;
  const auto Data = Constant(64);
  WNoteWaveRec& V = AddVoice(Data);
  V.WPortamentoCount0 = 2;
  V.WPortamentoShift = 0.25f;
  Render();
  EXPECT_EQ(V.WShiftFactorPW, 1.5f);
  EXPECT_EQ(V.WPortamentoCount0, 0u);
  EXPECT_EQ(V.WcShiftFactor, 49152u);
  EXPECT_EQ(V.Wf, 32768 * 1.25 + 49152 * 3);
}

TEST_F(Renderer, EnvelopeModulationSwitchesOnAnOpenFilterOnlyWhenAllowed) {
  BlockSize = 8;
  const auto Data = Constant(64);
  for (bool Allow : {true, false}) {
    SCOPED_TRACE(Allow);
    Note().WTRz.clear();
    Note().WCount = 0;
    Note().AllowNewFilter = Allow;
    WNoteWaveRec& V = AddVoice(Data);
    V.WFilterFc = 13450;  // bypassed at creation
    V.WModEnvToFilterFc = -100;
    V.WModEnv.Envelope = 1.0f;
    V.WModEnv.Attack = 0;
    const auto Out = Render();
    EXPECT_EQ(V.WlpFilter.defined, Allow);
    if (Allow) {
      EXPECT_EQ(V.WFilterFcNew, 13350);
      EXPECT_EQ(V.WlpFilter.c, FilterCoefC[0][13350 - FilterFcMin]);
      EXPECT_NE(Out[0], 1000.0f);
    } else {
      EXPECT_EQ(Out[7], 1000.0f);
    }
  }
}

TEST_F(Renderer, ModulationEnvelopeDecaysLinearlyAfterHold) {
  BlockSize = 8;
  const auto Data = Constant(64);
  WNoteWaveRec& V = AddVoice(Data);
  V.WModEnvToPitch = 1200;
  TModEnvelope& M = V.WModEnv;
  M.Hold = 2;
  M.Sustain = 0.5f;
  M.DecayDec = 0.125f;
  Render();
  // The hold clears the decay for the rest of the first block.
  EXPECT_EQ(M.Envelope, 1.0f);
  Render();
  // Second block: 1 - 4 x 0.125 reaches the sustain and stops there.
  EXPECT_EQ(M.Envelope, 0.5f);
  EXPECT_EQ(V.WcShiftFactor, static_cast<uint32_t>(std::llrint(32768.0 * std::exp2(0.5))));
}

TEST_F(Renderer, SamplesWithBadZoneDataEndCleanly) {
  // Every voice reads a sample exactly as long as the data; the sanitizer builds would
  // flag a read outside it.
  struct TCase {
    const char* Name;
    int Frames;
    int32_t SLoop, ELoop;
    uint8_t LoopType;
    int64_t StartFrame;
    uint32_t Size;
    bool Heard;
  };
  const TCase Cases[] = {
      {"zero-length sample", 0, 0, -1, 1, 0, 0, false},
      {"start offset past the end", 8, 0, 7, 0, 20, 8, false},
      {"start offset past the end of a loop", 8, 2, 5, 1, 1000, 8, true},
      {"end offset beyond the data", 8, 0, 0, 0, 0, 50, true},
      {"loop of length 0", 8, 5, 4, 1, 0, 8, true},
      {"loop end past the data", 8, 2, 40, 1, 0, 8, true},
      {"negative loop start", 8, -3, 4, 1, 0, 8, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Notes.assign(1, NewNote());
    Note().Chnl = Channel;
    const auto Data = Constant(Case.Frames);
    WNoteWaveRec& V = AddVoice(Data);
    V.Wave.L = Case.Frames ? Data.data() : nullptr;
    V.WSLoop = Case.SLoop;
    V.WELoop = Case.ELoop;
    V.WLoopType = Case.LoopType;
    V.Wf = Case.StartFrame << 15;
    V.WSize = Case.Size;
    V.WcShiftFactor = 3 << 15;
    V.WShiftFactorPW = V.WShiftFactorOld = 3;
    const auto Out = Render(4);
    EXPECT_EQ(Out[0] == 1000.0f, Case.Heard);
    for (float X : Out) ASSERT_TRUE(X == 0.0f || X == 1000.0f);
  }
}

TEST_F(Renderer, LoopLengthOneHoldsItsSample) {
  BlockSize = 6;
  std::vector<int16_t> Data{10, 20, 30};
  WNoteWaveRec& V = AddVoice(Data);
  V.WSLoop = V.WELoop = 2;
  V.WcShiftFactor = 40000;  // a little over one sample per output sample
  V.WShiftFactorPW = V.WShiftFactorOld = 40000 / 32768.0f;
  // Overshooting the one-sample loop by more than its length restarts one before it, so
  // the voice keeps playing between the last two samples.
  const auto Out = Render(4);
  EXPECT_EQ(Out[2], 30.0f);
  for (size_t N = 1; N < Out.size(); ++N) {
    EXPECT_GE(Out[N], 20.0f) << N;
    EXPECT_LE(Out[N], 30.0f) << N;
  }
  EXPECT_NE(Notes[0], nullptr);
}

// A voice with every kind of modulation, on a looping sample with some shape to it.
void MakeRichVoice(WNoteWaveRec& V, const std::vector<int16_t>& Data) {
  V.WSLoop = 20;
  V.WELoop = static_cast<int32_t>(Data.size()) - 1;
  V.WcShiftFactor = 42598;  // 1.3 samples per output sample
  V.WShiftFactor0 = V.WShiftFactorPW = V.WShiftFactorOld = 1.3f;
  V.WVolumeR = 0.4f;
  V.WFilterFc = V.WFilterFcNew = 9000;
  V.WFilter_c = FilterCoefC[20];
  V.WFilter_r = FilterCoefR[20];
  LoadFilterCoefficients(V, 9000);
  V.WlpFilter.defined = true;
  V.WlpFilter.gain = 0.9f;
  TEnvelope& E = V.WVolEnv;
  E.Delay = 20;
  E.Attack = 620;
  E.Hold = 720;
  E.AttackStep = 1;
  E.CountStep = 1;
  E.DecayStep = 3;
  E.Sustain = 0.3f;
  E.ReleaseStep = 2;
  TModEnvelope& M = V.WModEnv;
  M.Delay = 50;
  M.Attack = 250;
  M.Hold = 550;
  M.AttackStep = -1;
  M.AttackStepS = 1.0f / 200;
  M.Sustain = 0.6f;
  M.DecayDec = 1.0f / 3000;
  M.ReleaseDec = 1.0f / 2000;
  V.WModEnvToFilterFc = -1200;
  V.WModEnvToPitch = 20;
  V.WVibLFOToPitch = 50;
  V.WVibLFOfactor = 14861;
  V.WdelayVibLFO = 300;
  V.WModLFOToVolume = 30;
  V.WModLFOToFilterFc = 300;
  V.WModLFOToPitch = 10;
  V.WModLFOfactor = 20000;
  V.WdelayModLFO = 100;
}

// Leaves the vibrato as the only LFO on the pitch, over no modulation-envelope offset.
void VibratoAlone(WNoteWaveRec& V) {
  V.WModLFOToPitch = 0;
  V.WModEnvToPitch = 0;
}

// Variations of the rich voice: which modulations move, and how the sample ends. Cases
// without key pressure let steady vibrato stretches run eight samples at a time.
struct TRichCase {
  const char* Name;
  void (*Adjust)(WNoteWaveRec&);
  bool Pressure = true;
  bool RunsOut = false;  // plays its sample to the end instead of being released
};
const TRichCase RichCases[] = {
    {"every modulation", [](WNoteWaveRec&) {}},
    // The modulation envelope's decay ends a few samples after a block starts (sample
    // 1633 of the block sizes below; it starts at the first block after the hold, 1326).
    {"decay ending early in a block", [](WNoteWaveRec& V) { V.WModEnv.DecayDec = 1.0f / 785; }},
    // The vibrato as the only pitch source that moves (slow, one entry per sample, and
    // faster than that), over a constant modulation-envelope pitch offset.
    {"vibrato alone", [](WNoteWaveRec& V) { V.WModLFOToPitch = 0; V.WModEnvToPitch = 0; }},
    {"vibrato, one entry per sample",
     [](WNoteWaveRec& V) {
       V.WModLFOToPitch = 0;
       V.WVibLFOfactor = 65536;
     }},
    {"vibrato skipping entries",
     [](WNoteWaveRec& V) {
       VibratoAlone(V);
       V.WVibLFOfactor = 70001;
     }},
    // Vibrato stretches: with a falling cutoff and an LFO on volume and cutoff; with a
    // tremolo alone; over a loop shorter than a group of eight; to the sample's end.
    {"vibrato, falling cutoff, no key pressure",
     [](WNoteWaveRec& V) {
       VibratoAlone(V);
       V.WModLFOfactor = 5000;  // a new LFO entry every 13 samples
     },
     false},
    // A running vibrato without depth walks its table like any other.
    {"vibrato without depth",
     [](WNoteWaveRec& V) {
       VibratoAlone(V);
       V.WVibLFOToPitch = 0;
       V.WModLFOfactor = 5000;
     },
     false},
    {"vibrato and tremolo",
     [](WNoteWaveRec& V) {
       V.WModLFOToPitch = 0;
       V.WModLFOToFilterFc = 0;
       V.WModEnvToPitch = 0;
       V.WModLFOfactor = 9000;
     },
     false},
    {"vibrato over a five-sample loop",
     [](WNoteWaveRec& V) {
       VibratoAlone(V);
       V.WSLoop = V.WELoop - 4;
     },
     false},
    {"vibrato to the sample's end",
     [](WNoteWaveRec& V) {
       VibratoAlone(V);
       V.WModLFOToVolume = 0;
       V.WModLFOToFilterFc = 0;
       V.WLoopType = 0;
       V.WdelayVibLFO = 0;
       V.WcShiftFactor = 8192;
       V.WShiftFactor0 = V.WShiftFactorPW = V.WShiftFactorOld = 0.25f;
     },
     false, true},
};

TEST_F(Renderer, SteadyStretchesRenderExactlyAsTheFullStep) {
  // Each case renders the same voice twice; the second copy carries a glide of zero, which
  // keeps it on the full per-sample step all the time while changing nothing it computes.
  // Cases without key pressure let steady vibrato stretches run eight samples at a time;
  // every case runs with that on (where the processor allows) and off.
  std::vector<int16_t> Data(300);
  for (size_t I = 0; I < Data.size(); ++I)
    Data[I] = static_cast<int16_t>(9000 * std::sin(I * 0.37) + 3000 * std::sin(I * 0.05));
  const bool Vectors = UseVectorSpans(true);
  std::vector<float> Scalar;  // the lean copy's output with the vector code off
  for (const TRichCase& Case : RichCases)
    for (bool Vector : {false, true}) {
    if (Vector && !Vectors) continue;
    UseVectorSpans(Vector);
    SCOPED_TRACE(std::string(Case.Name) + (Vector ? ", vector stretches" : ", scalar"));
    Notes.clear();
    Notes.push_back(NewNote());
    Notes[0]->Note = Key;
    Notes[0]->Chnl = Channel;
    Notes[0]->AllowNewFilter = true;
    for (int Copy = 0; Copy < 2; ++Copy) {
      if (Copy == 1) {
        Notes.push_back(NewNote());
        Notes[1]->Note = Key;
        Notes[1]->Chnl = Channel + 1;
        Notes[1]->AllowNewFilter = true;
        std::swap(Notes[0], Notes[1]);
      }
      WNoteWaveRec& V = AddVoice(Data);
      MakeRichVoice(V, Data);
      Case.Adjust(V);
    }
    std::swap(Notes[0], Notes[1]);  // Notes[0] on Channel, Notes[1] on Channel + 1
    WNoteWaveRec& Lean = *Notes[0]->WTRz[0];
    WNoteWaveRec& Full = *Notes[1]->WTRz[0];
    Full.WPortamentoCount0 = 1u << 30;
    if (Case.Pressure) KeyPressure[Channel][Key] = TKeyPressure{1, 1, -0.0002f, 1500};
    KeyPressure[Channel + 1][Key] = KeyPressure[Channel][Key];
    const uint16_t Sizes[] = {64, 1, 200, 37, 1024, 5};
    size_t Compared = 0;
    for (int Block = 0; Block < 120; ++Block) {
      BlockSize = Sizes[Block % 6];
      if (Block == 80) {
        for (PTrackDataRec N : Notes) {
          N->WKeyState = KEY_UP;
          PrepareVoiceRelease(*N->WTRz[0], true);
        }
      }
      Left->fill(0);
      Right->fill(0);
      RenderNotes(*this, Notes, *Left, *Right, Finished);
      AdvanceKeyPressure(*this, BlockSize);
      KeyPressure[Channel + 1][Key] = KeyPressure[Channel][Key];
      ASSERT_EQ(Notes[0] == nullptr, Notes[1] == nullptr) << Block;
      if (!Notes[0]) {
        if (!Case.RunsOut) {
          EXPECT_GT(Block, 80);  // the release ran its course in both at once
        }
        break;
      }
      for (int N = 0; N < BlockSize; ++N) {
        ASSERT_EQ((*Left)[Channel * MaxBlockSize + N], (*Left)[(Channel + 1) * MaxBlockSize + N]) << Block << " " << N;
        ASSERT_EQ((*Right)[Channel * MaxBlockSize + N], (*Right)[(Channel + 1) * MaxBlockSize + N]) << Block << " " << N;
      }
      // With the vector code on, the output must also match the run with it off (a fault
      // there could hit both copies alike).
      if (!Vector) {
        if (Block == 0) Scalar.clear();
        Scalar.insert(Scalar.end(), Left->begin() + Channel * MaxBlockSize, Left->begin() + Channel * MaxBlockSize + BlockSize);
      } else {
        ASSERT_LE(Compared + BlockSize, Scalar.size()) << Block;
        ASSERT_TRUE(std::equal(Left->begin() + Channel * MaxBlockSize, Left->begin() + Channel * MaxBlockSize + BlockSize,
                               Scalar.begin() + Compared, Scalar.begin() + Compared + BlockSize))
            << Block;
        Compared += BlockSize;
      }
      ASSERT_EQ(Lean.Wf, Full.Wf) << Block;
      ASSERT_EQ(Lean.WcShiftFactor, Full.WcShiftFactor) << Block;
      ASSERT_EQ(Lean.WShiftFactorOld, Full.WShiftFactorOld) << Block;
      ASSERT_EQ(Lean.WVolEnv.Envelope, Full.WVolEnv.Envelope) << Block;
      ASSERT_EQ(Lean.WVolEnv.CountStep, Full.WVolEnv.CountStep) << Block;
      ASSERT_EQ(Lean.WVolEnv.Release, Full.WVolEnv.Release) << Block;
      ASSERT_EQ(Lean.WVolEnvIx, Full.WVolEnvIx) << Block;
      ASSERT_EQ(Lean.WModEnv.Envelope, Full.WModEnv.Envelope) << Block;
      ASSERT_EQ(Lean.WVibLFOTick, Full.WVibLFOTick) << Block;
      ASSERT_EQ(Lean.WVibLFO, Full.WVibLFO) << Block;
      ASSERT_EQ(Lean.WModLFOTick, Full.WModLFOTick) << Block;
      ASSERT_EQ(Lean.WVolumeModLFOValue, Full.WVolumeModLFOValue) << Block;
      ASSERT_EQ(Lean.WFilterFcNew, Full.WFilterFcNew) << Block;
      ASSERT_EQ(Lean.WlpFilter.c, Full.WlpFilter.c) << Block;
      ASSERT_EQ(Lean.WlpFilter.history_1, Full.WlpFilter.history_1) << Block;
      ASSERT_EQ(Lean.WLevel, Full.WLevel) << Block;
      if (Block >= 80) {
        // The voice is alone on its channel, so its outputs are the channel's samples: the
        // level is their positive part summed in order, left then right per sample.
        float Level = 0;
        for (int N = 0; N < BlockSize; ++N) {
          const float L = (*Left)[Channel * MaxBlockSize + N], R = (*Right)[Channel * MaxBlockSize + N];
          if (L > 0) Level += L;
          if (R > 0) Level += R;
        }
        ASSERT_EQ(Lean.WLevel, Level) << Block;
      }
    }
    EXPECT_EQ(Notes[0], nullptr);
    ResetKeyPressure();
  }
  UseVectorSpans(true);
}

TEST_F(Renderer, OutputEqualsThePlainPerSampleReferenceBitForBit) {
  // Every rich case, with the 256-bit code on (where the processor has it) and off, beside
  // a second voice of the same note and a plain note on the same channel, against the
  // per-sample reference (tests/voice/reference_renderer.h) run on copies of the same
  // notes: each block's channel samples, left and right, must have the same bits, the
  // surviving voices the same state, and the notes must end in the same block.
  std::vector<int16_t> Data(300);
  for (size_t I = 0; I < Data.size(); ++I)
    Data[I] = static_cast<int16_t>(9000 * std::sin(I * 0.37) + 3000 * std::sin(I * 0.05));
  const std::vector<int16_t> Flat = Constant(40, 1200);
  auto MakeNotes = [&](const TRichCase& Case) {
    TNoteList List;
    for (int K = 0; K < 2; ++K) {
      PTrackDataRec N = NewNote();
      N->Note = Key + 4 * K;
      N->Chnl = Channel;
      N->AllowNewFilter = true;
      List.push_back(N);
    }
    WNoteWaveRec& Rich = AddVoiceTo(*List[0], Data);
    MakeRichVoice(Rich, Data);
    Case.Adjust(Rich);
    WNoteWaveRec& Second = AddVoiceTo(*List[0], Data);
    MakeRichVoice(Second, Data);
    VibratoAlone(Second);
    Second.WVolumeL = 0.7f;
    Second.WVolumeR = 0.2f;
    Second.WVibLFOfactor = 23000;
    Second.WModEnvToFilterFc = 900;  // a rising cutoff that reaches the top
    WNoteWaveRec& Plain = AddVoiceTo(*List[1], Flat);
    Plain.WVolumeR = 0.5f;
    Plain.WVolEnv.Attack = 300;
    Plain.WVolEnv.AttackStep = -1;
    Plain.WVolEnv.AttackStepS = 1.0f / 300;
    Plain.WVolEnv.Release = 3000;
    Plain.WVolEnv.ReleaseStepS = 1.0f / 3000;
    return List;
  };
  auto Release = [](TNoteList& List) {
    for (PTrackDataRec N : List) {
      if (!N) continue;
      N->WKeyState = KEY_UP;
      for (auto& V : N->WTRz) PrepareVoiceRelease(*V, true);
    }
  };
  auto SameBits = [](const float* A, const float* B, int Count) {
    for (int N = 0; N < Count; ++N)
      if (std::memcmp(A + N, B + N, sizeof(float)) != 0) return N;
    return -1;
  };
  const bool Vectors = UseVectorSpans(true);
  auto RefLeft = std::make_unique<TOutBufferArr>(), RefRight = std::make_unique<TOutBufferArr>();
  // ZORIMVEL_RENDER_DUMP=FILE writes the four-lane run's channel samples (left then right,
  // block after block, case after case) to FILE, so that builds for different processors
  // can be compared byte for byte (scripts/test-arm64 compares x86 with arm64).
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> Dump(nullptr, std::fclose);
  if (const char* Path = std::getenv("ZORIMVEL_RENDER_DUMP")) {
    Dump.reset(std::fopen(Path, "wb"));
    ASSERT_NE(Dump, nullptr) << Path;
  }
  for (const TRichCase& Case : RichCases)
    for (bool Vector : {false, true}) {
      if (Vector && !Vectors) continue;
      UseVectorSpans(Vector);
      SCOPED_TRACE(std::string(Case.Name) + (Vector ? ", 256-bit code" : ", four lanes"));
      Notes = MakeNotes(Case);
      TNoteList Ref = MakeNotes(Case);
      ResetKeyPressure();
      if (Case.Pressure) KeyPressure[Channel][Key] = TKeyPressure{1, 1, -0.0002f, 1500};
      const uint16_t Sizes[] = {64, 1, 200, 37, 1024, 5};
      int Block = 0;
      for (; Block < 120; ++Block) {
        BlockSize = Sizes[Block % 6];
        if (Block == 80) {
          Release(Notes);
          Release(Ref);
        }
        Left->fill(0);
        Right->fill(0);
        RefLeft->fill(0);
        RefRight->fill(0);
        RenderNotes(*this, Notes, *Left, *Right, Finished);
        reference_render::RenderNotes(*this, Ref, *RefLeft, *RefRight, Finished);
        AdvanceKeyPressure(*this, BlockSize);
        const size_t Slice = Channel * MaxBlockSize;
        ASSERT_EQ(SameBits(Left->data() + Slice, RefLeft->data() + Slice, BlockSize), -1) << "left, block " << Block;
        ASSERT_EQ(SameBits(Right->data() + Slice, RefRight->data() + Slice, BlockSize), -1) << "right, block " << Block;
        if (Dump && !Vector) {
          ASSERT_EQ(std::fwrite(Left->data() + Slice, sizeof(float), BlockSize, Dump.get()), size_t{BlockSize});
          ASSERT_EQ(std::fwrite(Right->data() + Slice, sizeof(float), BlockSize, Dump.get()), size_t{BlockSize});
        }
        for (size_t K = 0; K < Notes.size(); ++K) {
          ASSERT_EQ(Notes[K] == nullptr, Ref[K] == nullptr) << "note " << K << ", block " << Block;
          if (!Notes[K]) continue;
          ASSERT_EQ(Notes[K]->WCount, Ref[K]->WCount);
          ASSERT_EQ(Notes[K]->WTRz.size(), Ref[K]->WTRz.size()) << "note " << K << ", block " << Block;
          for (size_t J = 0; J < Notes[K]->WTRz.size(); ++J) {
            const WNoteWaveRec &F = *Notes[K]->WTRz[J], &R = *Ref[K]->WTRz[J];
            ASSERT_EQ(F.Wf, R.Wf) << Block;
            ASSERT_EQ(F.WcShiftFactor, R.WcShiftFactor) << Block;
            ASSERT_EQ(F.WVolEnv.Envelope, R.WVolEnv.Envelope) << Block;
            ASSERT_EQ(F.WVolEnvIx, R.WVolEnvIx) << Block;
            ASSERT_EQ(F.WModEnv.Envelope, R.WModEnv.Envelope) << Block;
            ASSERT_EQ(F.WFilterFcNew, R.WFilterFcNew) << Block;
            ASSERT_EQ(F.WlpFilter.defined, R.WlpFilter.defined) << Block;
            ASSERT_EQ(F.WlpFilter.history_1, R.WlpFilter.history_1) << Block;
            ASSERT_EQ(F.WLevel, R.WLevel) << Block;
          }
        }
        if (!Notes[0] && !Notes[1]) break;
      }
      if (!Case.RunsOut) {
        EXPECT_GT(Block, 80);  // the release ran its course in both
      }
      EXPECT_LT(Block, 120);
    }
  ResetKeyPressure();
  UseVectorSpans(true);
}

TEST_F(Renderer, NotesRenderedTogetherSumAsRenderedOneByOne) {
  // Seven notes of one to three voices each on two channels, so that filter groups of four
  // and eight voices span notes (a lasting filtered voice sits in the second four lanes).
  // Some voices run out of sample inside the block; some switch their filter on part-way
  // through (or from the first sample on, where unfiltered voices share a group with
  // filtered ones). Rendering all notes in one call must give exactly what rendering them
  // one call each gives (the voices are added in the same order), and what the narrower
  // code without 256-bit vectors gives, also in the next block.
  for (const uint32_t SwitchOn : {5u, 0u}) {
    SCOPED_TRACE(SwitchOn);
    BlockSize = 32;
    std::vector<int16_t> Data(64), Short(10);
    for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<int16_t>(5000 * std::sin(I * 0.3));
    for (size_t I = 0; I < Short.size(); ++I) Short[I] = static_cast<int16_t>(700 * I);
    const int VoicesPerNote[] = {2, 3, 2, 1, 2, 3, 1};
    auto Build = [&] {
      TNoteList List;
      for (int I = 0; I < 7; ++I) {
        auto N = NewNote();
        N->Note = static_cast<uint8_t>(40 + I);
        N->Chnl = static_cast<int8_t>(I % 2);
        N->AllowNewFilter = true;
        for (int J = 0; J < VoicesPerNote[I]; ++J) {
          const bool Ends = (I + J) % 3 == 0;  // plays its 9 samples, then runs out
          std::swap(Notes[0], N);
          WNoteWaveRec& V = AddVoice(Ends ? Short : Data, !Ends);
          std::swap(Notes[0], N);
          V.WVolumeR = 0.5f;
          if (J >= 1) {  // filter switched on by the modulation envelope at sample SwitchOn
            V.WFilterFc = 13450;
            V.WModEnvToFilterFc = -2000;
            V.WModEnv.Delay = SwitchOn;
            V.WModEnv.Attack = 5;
            V.WModEnv.Hold = 5;
          }
        }
        List.push_back(N);
      }
      return List;
    };
    TNoteList Together = Build(), Apart = Build();
    Left->fill(0);
    Right->fill(0);
    RenderNotes(*this, Together, *Left, *Right, Finished);
    const auto TogetherL = std::make_unique<TOutBufferArr>(*Left);
    const auto TogetherR = std::make_unique<TOutBufferArr>(*Right);
    Left->fill(0);
    Right->fill(0);
    for (PTrackDataRec& N : Apart) {
      TNoteList One{N};
      RenderNotes(*this, One, *Left, *Right, Finished);
      N = One[0];
    }
    for (int I = 0; I < 2 * MaxBlockSize; ++I) {
      ASSERT_EQ((*TogetherL)[I], (*Left)[I]) << I;
      ASSERT_EQ((*TogetherR)[I], (*Right)[I]) << I;
    }
    // And the same with the vector code off, which filters in narrower vectors.
    const bool Vectors = UseVectorSpans(false);
    TNoteList Plain = Build();
    Left->fill(0);
    Right->fill(0);
    RenderNotes(*this, Plain, *Left, *Right, Finished);
    UseVectorSpans(Vectors);
    for (int I = 0; I < 2 * MaxBlockSize; ++I) {
      ASSERT_EQ((*TogetherL)[I], (*Left)[I]) << I;
      ASSERT_EQ((*TogetherR)[I], (*Right)[I]) << I;
    }
    EXPECT_NE((*Left)[31], 0.0f);
    // Notes 3 and 6 had only a voice that ran out and are freed; the others keep their
    // looping voices.
    size_t Remaining = 0;
    for (int I = 0; I < 7; ++I) {
      ASSERT_EQ(Together[I] == nullptr, Apart[I] == nullptr) << I;
      EXPECT_EQ(Together[I] == nullptr, I == 3 || I == 6) << I;
      if (!Together[I]) continue;
      ASSERT_EQ(Together[I]->WTRz.size(), Apart[I]->WTRz.size());
      for (size_t J = 0; J < Together[I]->WTRz.size(); ++J) {
        const WNoteWaveRec& A = *Together[I]->WTRz[J];
        const WNoteWaveRec& B = *Apart[I]->WTRz[J];
        EXPECT_NE(A.WSize, 0u);
        EXPECT_EQ(A.WlpFilter.defined, B.WlpFilter.defined);
        EXPECT_EQ(A.WlpFilter.history_1, B.WlpFilter.history_1);
      }
      Remaining += Together[I]->WTRz.size();
      EXPECT_EQ(Together[I]->WCount, 32u);
    }
    EXPECT_EQ(Remaining, 8u);
    // A second block starts from the filter states the first one left, in both.
    Left->fill(0);
    Right->fill(0);
    RenderNotes(*this, Together, *Left, *Right, Finished);
    const auto SecondL = std::make_unique<TOutBufferArr>(*Left);
    UseVectorSpans(false);
    Left->fill(0);
    Right->fill(0);
    RenderNotes(*this, Plain, *Left, *Right, Finished);
    UseVectorSpans(Vectors);
    for (int I = 0; I < 2 * MaxBlockSize; ++I) ASSERT_EQ((*SecondL)[I], (*Left)[I]) << I;
  }
}

TEST_F(Renderer, NullEntriesAreSkippedAndPacked) {
  const auto Data = Constant(16);
  AddVoice(Data);
  Note().WTRz.insert(Note().WTRz.begin(), nullptr);
  Notes.insert(Notes.begin(), nullptr);
  Render();
  ASSERT_NE(Notes[1], nullptr);
  EXPECT_EQ(Notes[1]->WTRz.size(), 1u);
  EXPECT_NE(Notes[1]->WTRz[0], nullptr);
}

TEST_F(Renderer, TerminationStopsBeforeTheNextVoice) {
  const auto Data = Constant(16);
  AddVoice(Data);
  std::atomic<bool> Terminate{true};
  Left->fill(0);
  RenderNotes(*this, Notes, *Left, *Right, Finished, &Terminate);
  EXPECT_EQ((*Left)[Channel * MaxBlockSize], 0.0f);
  EXPECT_EQ(Note().WCount, 0u);
}

}  // namespace

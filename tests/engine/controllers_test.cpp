// Controllers: the channel state on its own (smoothed values and their ramps, pan, RPN
// data entry, portamento and release times, key pressure, the reset), then the whole road
// from MIDI message through the event queue to the sounding voices of a running engine.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/channel_state.h"
#include "tests/engine/engine_harness.h"

namespace {

constexpr int Chnl = 4;

class ChannelState : public ::testing::Test, public TChannelState {
protected:
  void SetUp() override {
    for (int c = 0; c < MidiChannels; ++c) ResetChannelControllers(c, true);
  }
};

TEST(SmoothedValue, SilentChannelTakesAValueAtOnceAndASoundingOneRamps) {
  TSmoothedValue V;
  V.Value = 0.25f;
  V.Raw = 64;
  // CC7 = 127 on a silent channel: full volume at once.
  SetSmoothedValue(V, false, false, 1.0f, 127);
  EXPECT_FALSE(V.Ramping);
  EXPECT_EQ(V.Value, 1.0f);
  EXPECT_EQ(V.Raw, 127);

  // CC7 = 0 while a note sounds: 1000 samples at 0.001 per sample.
  SetSmoothedValue(V, false, true, 0.0f, 0);
  EXPECT_TRUE(V.Ramping);
  EXPECT_EQ(V.Value, 1.0f);
  EXPECT_EQ(V.Steps, 1000);
  EXPECT_FLOAT_EQ(V.Step, 0.001f);
  EXPECT_EQ(V.Raw, 0);
  for (int i = 0; i < 999; ++i) StepSmoothedValue(V);
  EXPECT_TRUE(V.Ramping);
  EXPECT_NEAR(V.Value, 0.001f, 1e-4);
  StepSmoothedValue(V);
  EXPECT_FALSE(V.Ramping);
  EXPECT_NEAR(V.Value, 0.0f, 1e-4);
  EXPECT_GE(V.Value, 0.0f);
}

TEST(SmoothedValue, RepeatedRawIsIgnoredUnlessImmediate) {
  TSmoothedValue V;
  SetSmoothedValue(V, false, true, 0.5f, 127);  // same raw as the reset value
  EXPECT_EQ(V.Value, 1.0f);
  EXPECT_FALSE(V.Ramping);
  SetSmoothedValue(V, true, true, 0.5f, 127);  // immediate: always, never ramps
  EXPECT_EQ(V.Value, 0.5f);
  EXPECT_FALSE(V.Ramping);
}

TEST(SmoothedValue, RampsRiseAndRestartFromTheCurrentLevel) {
  TSmoothedValue V;
  V.Value = 0.0f;
  V.Raw = 0;
  SetSmoothedValue(V, false, true, 0.5f, 90);
  EXPECT_EQ(V.Steps, 500);
  EXPECT_FLOAT_EQ(V.Step, -0.001f);  // a negative step rises
  for (int i = 0; i < 100; ++i) StepSmoothedValue(V);
  EXPECT_NEAR(V.Value, 0.1f, 1e-5);
  // A new target mid-ramp starts from where the ramp is.
  SetSmoothedValue(V, false, true, 0.0f, 0);
  EXPECT_EQ(V.Steps, 100);
  for (int i = 0; i < 100; ++i) StepSmoothedValue(V);
  EXPECT_FALSE(V.Ramping);
  EXPECT_NEAR(V.Value, 0.0f, 1e-5);

  // A change of one ramp step or less jumps.
  V.Value = 0.5f;
  SetSmoothedValue(V, false, true, 0.5008f, 91);
  EXPECT_FALSE(V.Ramping);
  EXPECT_EQ(V.Value, 0.5008f);
}

TEST(ChannelPanState, PositionsGainsAndLimits) {
  struct TCase {
    int Value;
    uint8_t Effective;
    float Left;
  };
  const TCase Cases[] = {{64, 64, 0.5f}, {0, 0, 1.0f}, {127, 127, 0.0078125f},
                         {32, 32, 0.75f}, {200, 127, 0.0078125f}, {-3, 0, 1.0f}};
  for (const TCase& C : Cases) {
    TChannelPan P;
    P.EffectivePan = 10;  // not the value, so nothing is skipped
    SetChannelPan(P, false, false, C.Value);
    EXPECT_EQ(P.EffectivePan, C.Effective) << C.Value;
    EXPECT_EQ(P.BasePan, C.Effective) << C.Value;
    EXPECT_FLOAT_EQ(P.LeftGain, C.Left) << C.Value;
    EXPECT_FLOAT_EQ(P.LeftGain + P.RightGain, 1.0f) << C.Value;
    EXPECT_FALSE(P.Ramping);
  }
}

TEST(ChannelPanState, SoundingChannelRampsAndOffsetKeepsTheBase) {
  TChannelPan P;
  SetChannelPan(P, false, true, 127);
  EXPECT_TRUE(P.Ramping);
  EXPECT_EQ(P.EffectivePan, 127);
  EXPECT_EQ(P.Steps, 492);  // 0.4921875 / 0.001, rounded
  EXPECT_FLOAT_EQ(P.LeftGain, 0.5f);  // the gains move with the ramp
  for (int i = 0; i < 492; ++i) StepChannelPan(P);
  EXPECT_FALSE(P.Ramping);
  EXPECT_NEAR(P.Pan, 0.4921875f, 1e-4);
  EXPECT_NEAR(P.LeftGain, 0.0078125f, 1e-4);

  // The same value again is no change at all.
  P.Pan = 0.1f;
  SetChannelPan(P, false, true, 127);
  EXPECT_EQ(P.Pan, 0.1f);

  // The pan offset moves around the last controller value and is limited to 0..127.
  TChannelPan Q;
  SetChannelPan(Q, true, false, 100);
  OffsetChannelPan(Q, 20);
  EXPECT_EQ(Q.EffectivePan, 120);
  EXPECT_EQ(Q.BasePan, 100);
  EXPECT_FLOAT_EQ(Q.Pan, 56.0f / 128.0f);
  OffsetChannelPan(Q, 100);
  EXPECT_EQ(Q.EffectivePan, 127);
  OffsetChannelPan(Q, -128);
  EXPECT_EQ(Q.EffectivePan, 0);
  EXPECT_FLOAT_EQ(Q.LeftGain, 1.0f);
}

TEST(ControllerCurves, PortamentoAndReleaseTimes) {
  EXPECT_EQ(PortamentoSecondsPerSemitone(0), 0.0f);
  EXPECT_NEAR(PortamentoSecondsPerSemitone(1), 0.0031f, 0.00005f);
  EXPECT_NEAR(PortamentoSecondsPerSemitone(64), 0.052f, 0.0005f);
  EXPECT_NEAR(PortamentoSecondsPerSemitone(127), 1.31f, 0.005f);
  EXPECT_EQ(ReleaseScaleFor(0), 1.0f);
  EXPECT_FLOAT_EQ(ReleaseScaleFor(127), 2.0f);
  EXPECT_FLOAT_EQ(ReleaseScaleFor(32), 64.0f / 127.0f);
}

// Data entry for an RPN selected by MSB/LSB: the expected bend range (semitones), fine
// tune (cents) and coarse tune (semitones) afterwards.
struct TRpnCase {
  const char* Name;
  uint8_t Msb, Lsb;        // RPN MSB (CC101) and LSB (CC100)
  uint8_t DataMsb, DataLsb;  // CC6, CC38 (255 = not sent)
  float Bend;
  float Fine;
  int Coarse;
};

class Rpn : public ChannelState, public ::testing::WithParamInterface<TRpnCase> {};

TEST_P(Rpn, DataEntryChangesTheSelectedParameter) {
  const TRpnCase& C = GetParam();
  RpnMsb[Chnl] = C.Msb;
  RpnLsb[Chnl] = C.Lsb;
  DataEntryMsb[Chnl] = C.DataMsb;
  DataEntryLsb[Chnl] = C.DataLsb;
  ApplyRpn(Chnl);
  EXPECT_FLOAT_EQ(BendRange[Chnl] * 127.0f, C.Bend);
  EXPECT_NEAR(FineTune[Chnl], C.Fine, 1e-3);
  EXPECT_EQ(CoarseTune[Chnl], C.Coarse);
  // Other channels keep their defaults.
  EXPECT_FLOAT_EQ(BendRange[Chnl + 1], DefaultBendRange);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rpn,
    ::testing::Values(
        TRpnCase{"BendTwelve", 0, 0, 12, 255, 12, 0, 0},
        TRpnCase{"BendZero", 0, 0, 0, 255, 0, 0, 0},
        TRpnCase{"BendAbove24Ignored", 0, 0, 30, 255, 2, 0, 0},
        TRpnCase{"BendLsbNotUsed", 0, 0, 7, 99, 7, 0, 0},
        TRpnCase{"LsbZeroSelectsBendWhateverTheMsb", 5, 0, 12, 255, 12, 0, 0},
        TRpnCase{"FineCentre", 0, 1, 64, 0, 2, 0, 0},
        TRpnCase{"FinePlusFifty", 0, 1, 96, 0, 2, 50, 0},
        TRpnCase{"FineLowest", 0, 1, 0, 0, 2, -100, 0},
        TRpnCase{"FineHighest", 0, 1, 127, 127, 2, 99.9878f, 0},
        TRpnCase{"FineWithoutLsb", 0, 1, 80, 255, 2, 25, 0},
        TRpnCase{"FineWithoutMsbIgnored", 0, 1, 255, 10, 2, 0, 0},
        TRpnCase{"CoarseUp", 0, 2, 76, 255, 2, 0, 12},
        TRpnCase{"CoarseLowestAllowed", 0, 2, 40, 255, 2, 0, -24},
        TRpnCase{"CoarseHighestAllowed", 0, 2, 88, 255, 2, 0, 24},
        TRpnCase{"CoarseBelowRangeIgnored", 0, 2, 39, 255, 2, 0, 0},
        TRpnCase{"CoarseAboveRangeIgnored", 0, 2, 89, 255, 2, 0, 0},
        TRpnCase{"ResetSelectionSelectsNothing", 127, 127, 12, 0, 2, 0, 0},
        TRpnCase{"OtherParameterIgnored", 0, 3, 12, 0, 2, 0, 0},
        TRpnCase{"MsbAndLsbCombine", 1, 1, 12, 0, 2, 0, 0}),
    [](const ::testing::TestParamInfo<TRpnCase>& Info) { return std::string(Info.param.Name); });

TEST_F(ChannelState, RpnSelectionNeedsANonZeroLsbToCombine) {
  RpnMsb[Chnl] = 3;
  RpnLsb[Chnl] = 0;
  EXPECT_EQ(SelectedRpn(Chnl), 0);
  RpnLsb[Chnl] = 2;
  EXPECT_EQ(SelectedRpn(Chnl), 3 * 128 + 2);
  RpnMsb[Chnl] = 0;
  EXPECT_EQ(SelectedRpn(Chnl), 2);
}

TEST(KeyPressureRecord, SquareLawAtOnceOrRampedWhileTheKeySounds) {
  // Silent key: the gain jumps.
  TKeyPressure R;
  SetKeyPressureRecord(R, 64, false);
  EXPECT_FLOAT_EQ(R.Target, (64.0f / 127) * (64.0f / 127));
  EXPECT_EQ(R.Gain, R.Target);
  EXPECT_EQ(R.Count, 0);

  // Sounding key: a ramp from the gain in use, 0.001 per sample.
  TKeyPressure S;
  SetKeyPressureRecord(S, 0, true);
  EXPECT_EQ(S.Target, 0.0f);
  EXPECT_EQ(S.Gain, 1.0f);
  EXPECT_EQ(S.Count, 1000);
  EXPECT_FLOAT_EQ(S.Step, -0.001f);

  // A new message replaces the ramp; a change of two steps or less jumps even while
  // sounding.
  S.Gain = 0.5f;
  SetKeyPressureRecord(S, 90, true);  // (90/127)^2 = 0.5022: two steps away
  EXPECT_EQ(S.Count, 0);
  EXPECT_EQ(S.Step, 0.0f);
  EXPECT_EQ(S.Gain, S.Target);

  // Full pressure on a key at full gain changes nothing.
  TKeyPressure T;
  SetKeyPressureRecord(T, 127, true);
  EXPECT_EQ(T.Gain, 1.0f);
  EXPECT_EQ(T.Count, 0);
}

TEST_F(ChannelState, ResetRestoresTheChannelAndKeepsVolumeAndPanOnRequest) {
  auto Dirty = [this](int c) {
    SetSmoothedValue(ChnlVolume[c], true, false, 0.2f, 50);
    SetSmoothedValue(ChnlExpression[c], true, false, 0.3f, 60);
    SetChannelPan(ChnlPan[c], true, false, 10);
    SustainOn[c] = LegatoOn[c] = PortamentoOn[c] = true;
    PortamentoTime[c] = 0.5f;
    PortamentoCtrlNote[c] = 60;
    PitchWheel[c] = 0.7f;
    BendRange[c] = 12.0f / 127;
    FineTune[c] = 30.0f;
    CoarseTune[c] = -5;
    ReleaseScale[c] = 1.5f;
    RpnLsb[c] = RpnMsb[c] = 0;
    NrpnLsb[c] = 21;
    NrpnMsb[c] = 127;
    DataEntryMsb[c] = DataEntryLsb[c] = 12;
    FilterFcOverride[c] = 64;
    FilterQOverride[c] = 10;
    KeyPressure[c][60] = TKeyPressure{0.0f, 0.4f, -0.001f, 400};
  };
  auto ExpectReset = [this](int c) {
    EXPECT_EQ(ChnlExpression[c].Value, 1.0f);
    EXPECT_EQ(ChnlExpression[c].Raw, 127);
    EXPECT_FALSE(SustainOn[c] || LegatoOn[c] || PortamentoOn[c]);
    EXPECT_EQ(PortamentoTime[c], 0.0f);
    EXPECT_EQ(PortamentoCtrlNote[c], 0);
    EXPECT_EQ(PitchWheel[c], 0.0f);
    EXPECT_EQ(BendRange[c], DefaultBendRange);
    EXPECT_EQ(FineTune[c], 0.0f);
    EXPECT_EQ(CoarseTune[c], 0);
    EXPECT_EQ(ReleaseScale[c], 1.0f);
    EXPECT_EQ(RpnLsb[c], 127);
    EXPECT_EQ(RpnMsb[c], 127);
    EXPECT_EQ(NrpnLsb[c], 0);
    EXPECT_EQ(NrpnMsb[c], 0);
    EXPECT_EQ(DataEntryMsb[c], 255);
    EXPECT_EQ(DataEntryLsb[c], 255);
    EXPECT_EQ(FilterFcOverride[c], 255);
    EXPECT_EQ(FilterQOverride[c], 255);
    EXPECT_EQ(KeyPressure[c][60].Gain, 1.0f);
    EXPECT_EQ(KeyPressure[c][60].Target, 1.0f);
    EXPECT_EQ(KeyPressure[c][60].Count, 0);
  };

  // Without volume and pan (the reset from the user interface and CC121).
  Dirty(Chnl);
  Dirty(Chnl + 1);
  ResetChannelControllers(Chnl, false);
  ExpectReset(Chnl);
  EXPECT_EQ(ChnlVolume[Chnl].Value, 0.2f);
  EXPECT_EQ(ChnlVolume[Chnl].Raw, 50);
  EXPECT_EQ(ChnlPan[Chnl].EffectivePan, 10);
  EXPECT_EQ(SustainOn[Chnl + 1], true);  // another channel is left alone

  // The full reset also centres the pan and restores full volume.
  ResetChannelControllers(Chnl, true);
  EXPECT_EQ(ChnlVolume[Chnl].Value, 1.0f);
  EXPECT_EQ(ChnlVolume[Chnl].Raw, 127);
  EXPECT_EQ(ChnlPan[Chnl].EffectivePan, 64);
  EXPECT_EQ(ChnlPan[Chnl].BasePan, 64);
  EXPECT_EQ(ChnlPan[Chnl].LeftGain, 0.5f);
  EXPECT_FALSE(ChnlPan[Chnl].Ramping);
}

// ---------------------------------------------------------------------------------------
// Through a running engine: messages go through the MIDI input callback and the queue and
// act at the start of the next block; the test thread renders and then looks at the
// channel state and the voices.

using engine_test::TEngineHarness;

constexpr int Ch = 2;            // a plain channel playing preset 0:0
constexpr int ModulatedCh = 3;   // track 4 plays preset 0:1, whose voices map CC72
constexpr uint32_t Frames = 64;  // frames per block

// The standard bank plus preset 0:1 whose tone turns CC72 into attenuation.
TSf2Writer BankWithControllerModulator() {
  TSf2Writer W = engine_test::StandardBank();
  TSf2Zone Zone = engine_test::ToneSplit();
  Zone.Mods.push_back(TSf2Mod{0x00C8, TGenerator::InitialAttenuation, 960});  // CC72, unipolar linear -> attenuation
  W.AddInstrument({"Modulated", {Zone}});
  W.AddPreset({"Modulated", 1, 0, {engine_test::InstrumentLayer(2)}});
  return W;
}

class EngineControllers : public ::testing::Test {
protected:
  engine_test::TEngineWorld World;  // first made, last dropped
  void SetUp() override {
    engine_test::DefaultSettings();
    engine_test::LoadBank(World, BankWithControllerModulator(), Dir.File("controllers.sf2"));
    World.Track(ModulatedCh + 1).Program.store(1);
  }
  void TearDown() override {
    H.reset();
  }
  TEngineHarness& Start() {
    H = std::make_unique<TEngineHarness>(World, Frames);
    EXPECT_NE(H->Engine, nullptr);
    return *H;
  }
  // The first voice of the single note on Key; fails the test when there is none.
  WNoteWaveRec& VoiceOf(int Key) {
    const auto Found = H->NotesOn(Key);
    EXPECT_EQ(Found.size(), 1u) << "key " << Key;
    if (Found.empty()) throw std::runtime_error("no note");
    return *Found[0]->WTRz.front();
  }
  // Playback step relative to the note's own pitch: wheel, tuning and glide.
  double PitchRatio(int Key) {
    const WNoteWaveRec& V = VoiceOf(Key);
    return static_cast<double>(V.WShiftFactorPW) / V.WShiftFactor0;
  }
  static void Wheel(int Chnl, int Value14) {
    TEngineHarness::Send(0xE0 | Chnl, Value14 & 127, Value14 >> 7);
  }
  static void Rpn(int Chnl, int Msb, int Lsb, int DataMsb) {
    TEngineHarness::Control(Chnl, 101, Msb);
    TEngineHarness::Control(Chnl, 100, Lsb);
    TEngineHarness::Control(Chnl, 6, DataMsb);
  }

  TTempDir Dir;
  std::unique_ptr<TEngineHarness> H;
};

TEST_F(EngineControllers, Cc84GlidesOneNoteFromTheControlKey) {
  auto& E = Start();
  E.Control(Ch, 5, 64);
  E.Block();
  EXPECT_NEAR(H->Engine->PortamentoTime[Ch], 0.052f, 0.0005f);

  // Seconds per semitone: a glide from key 60 to 64 at 0.05 takes 0.2 s.
  H->Engine->PortamentoTime[Ch] = 0.05f;
  E.Control(Ch, 84, 60);
  E.NoteOn(Ch, 64);
  E.Block();
  // The sample's root key is 60 at the engine rate: key 60 plays at step 1.0, key 64 at
  // 2^(4/12). The glide starts at key 60's pitch and reaches key 64's after 8820 samples.
  const double Key64Step = std::exp2(4.0 / 12);
  EXPECT_EQ(VoiceOf(64).WPortamentoCount0, 8820u - Frames);
  EXPECT_NEAR(VoiceOf(64).WShiftFactorPW, 1.0 + (Key64Step - 1.0) * Frames / 8820, 1e-4);
  EXPECT_EQ(H->Engine->PortamentoCtrlNote[Ch], 0);
  E.Render(0.2);
  EXPECT_EQ(VoiceOf(64).WPortamentoCount0, 0u);
  EXPECT_NEAR(VoiceOf(64).WShiftFactorPW, Key64Step, 1e-3);

  // The control key served one note-on: the next note does not glide.
  E.NoteOn(Ch, 67);
  E.Block();
  EXPECT_EQ(VoiceOf(67).WPortamentoCount0, 0u);
  EXPECT_NEAR(VoiceOf(67).WShiftFactorPW, std::exp2(7.0 / 12), 1e-5);
}

TEST_F(EngineControllers, BendRangeFromRpnZeroScalesThePitchWheel) {
  auto& E = Start();
  E.NoteOn(Ch, 60);
  E.Block();
  Wheel(Ch, 16383);
  E.Block();
  EXPECT_NEAR(PitchRatio(60), std::exp2(200.0 / 1200), 1e-3);  // default: two semitones

  Rpn(Ch, 0, 0, 12);
  Wheel(Ch, 16383);
  E.Block();
  EXPECT_FLOAT_EQ(H->Engine->BendRange[Ch] * 127, 12.0f);
  EXPECT_NEAR(PitchRatio(60), 2.0, 1e-3);
  Wheel(Ch, 0);
  E.Block();
  EXPECT_NEAR(PitchRatio(60), 0.5, 1e-3);

  // Data entry above 24 semitones is ignored; the selected RPN stays selected.
  E.Control(Ch, 6, 30);
  E.Block();
  EXPECT_FLOAT_EQ(H->Engine->BendRange[Ch] * 127, 12.0f);
  E.Control(Ch, 6, 24);
  E.Block();
  EXPECT_FLOAT_EQ(H->Engine->BendRange[Ch] * 127, 24.0f);

  // A note started while the wheel is down sounds unbent until the wheel moves again.
  E.NoteOn(Ch, 62);
  E.Block();
  EXPECT_DOUBLE_EQ(PitchRatio(62), 1.0);
  Wheel(Ch, 8192);  // centre
  E.Block();
  EXPECT_NEAR(PitchRatio(60), 1.0, 1e-6);
}

TEST_F(EngineControllers, FineAndCoarseTuningFromRpnReachNewNotes) {
  auto& E = Start();
  Rpn(Ch, 0, 1, 96);  // MSB 96, LSB 0: +50 cents
  E.Control(Ch, 38, 0);
  E.Block();
  EXPECT_NEAR(H->Engine->FineTune[Ch], 50.0f, 1e-4);
  E.NoteOn(Ch, 60);
  E.Block();
  EXPECT_NEAR(PitchRatio(60), std::exp2(50.0 / 1200), 1e-5);

  Rpn(Ch, 0, 2, 76);  // +12 semitones
  E.NoteOn(Ch, 61);
  E.Block();
  EXPECT_EQ(H->Engine->CoarseTune[Ch], 12);
  EXPECT_NEAR(H->Engine->FineTune[Ch], 50.0f, 1e-4);  // selecting RPN 2 left the fine tuning alone
  EXPECT_NEAR(PitchRatio(61), 2.0 * std::exp2(50.0 / 1200), 1e-5);
  // The sounding note is not re-tuned.
  EXPECT_NEAR(PitchRatio(60), std::exp2(50.0 / 1200), 1e-5);
}

TEST_F(EngineControllers, Cc121LaterInTheBlockStillResetsBeforeTheNoteStarts) {
  auto& E = Start();
  Rpn(Ch, 0, 2, 76);
  E.Block();
  ASSERT_EQ(H->Engine->CoarseTune[Ch], 12);
  E.NoteOn(Ch, 60);
  E.Control(Ch, 121, 0);
  E.Block();
  EXPECT_EQ(H->Engine->CoarseTune[Ch], 0);
  EXPECT_DOUBLE_EQ(PitchRatio(60), 1.0);
}

class FilterNrpn : public EngineControllers, public ::testing::WithParamInterface<bool> {};

TEST_P(FilterNrpn, CutoffOverrideActsOnlyWithTheSetting) {
  const bool UseNrpn = GetParam();
  EngineSettings.UseFilterNrpn = UseNrpn;
  auto& E = Start();
  E.NoteOn(Ch, 60);
  E.Block();
  const uint16_t OpenFc = VoiceOf(60).WFilterFc;
  E.Control(Ch, 99, 127);
  E.Control(Ch, 98, 21);
  E.Control(Ch, 38, 64);
  E.NoteOn(Ch, 62);
  E.Block();
  EXPECT_EQ(H->Engine->DataEntryLsb[Ch], 255);
  if (UseNrpn) {
    EXPECT_EQ(H->Engine->FilterFcOverride[Ch], 64);
    // About 4418 + 58.13 x 64 absolute cents, on the sounding and on the new note.
    EXPECT_NEAR(VoiceOf(60).WFilterFc, 8138, 5);
    EXPECT_NEAR(VoiceOf(62).WFilterFc, 8138, 5);
    EXPECT_TRUE(VoiceOf(60).WlpFilter.defined);
  } else {
    EXPECT_EQ(H->Engine->FilterFcOverride[Ch], 255);
    EXPECT_EQ(VoiceOf(60).WFilterFc, OpenFc);
    EXPECT_EQ(VoiceOf(62).WFilterFc, OpenFc);
  }
  // The resonance NRPN only stores its override where the cutoff is not touched.
  E.Control(Ch, 98, 22);
  E.Control(Ch, 38, 100);
  E.Block();
  EXPECT_EQ(H->Engine->FilterQOverride[Ch], UseNrpn ? 100 : 255);
  EXPECT_EQ(H->Engine->FilterFcOverride[Ch], UseNrpn ? 64 : 255);
}

INSTANTIATE_TEST_SUITE_P(Setting, FilterNrpn, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "On" : "Off");
                         });

TEST_F(EngineControllers, SustainHoldsReleasedNotesUntilThePedalGoesUp) {
  auto& E = Start();
  E.NoteOn(Ch, 60);
  E.Control(Ch, 64, 64);  // on above 63
  E.NoteOff(Ch, 60);
  E.NoteOn(Ch + 1, 60);  // another channel's pedal is up
  E.NoteOff(Ch + 1, 60);
  E.Block();
  ASSERT_EQ(E.NotesOn(60).size(), 2u);
  for (PTrackDataRec Note : E.NotesOn(60))
    EXPECT_EQ(Note->WKeyState, Note->Chnl == Ch ? KEY_HOLD : KEY_UP);
  EXPECT_FALSE(E.Engine->IsNotePlaying(60));

  // The controller reset clears the pedal but leaves held notes held.
  E.Engine->PostAllControllersOff(Ch);
  E.Block();
  EXPECT_FALSE(H->Engine->SustainOn[Ch]);
  for (PTrackDataRec Note : E.NotesOn(60))
    EXPECT_EQ(Note->WKeyState, Note->Chnl == Ch ? KEY_HOLD : KEY_UP);

  E.Control(Ch, 64, 63);
  E.Block();
  for (PTrackDataRec Note : E.NotesOn(60)) EXPECT_EQ(Note->WKeyState, KEY_UP);
}

TEST_F(EngineControllers, VolumeJumpsOnASilentChannelAndFadesASoundingOne) {
  auto& E = Start();
  E.Control(Ch, 7, 100);
  E.Block();
  EXPECT_FALSE(H->Engine->ChnlVolume[Ch].Ramping);
  EXPECT_NEAR(H->Engine->ChnlVolume[Ch].Value, 0.62f, 0.005f);  // (100/127)^2

  E.Control(Ch, 7, 127);
  E.NoteOn(Ch, 60);
  E.Block();
  EXPECT_EQ(H->Engine->ChnlVolume[Ch].Value, 1.0f);  // applied before the note started
  const int Loud = TEngineHarness::PeakOf(E.Block());
  ASSERT_GT(Loud, 1000);

  E.Control(Ch, 7, 0);
  E.Block();
  EXPECT_TRUE(H->Engine->ChnlVolume[Ch].Ramping);
  EXPECT_NEAR(H->Engine->ChnlVolume[Ch].Value, 1.0f - Frames * 0.001f, 1e-4);
  // 1000 samples after the message the channel is silent, not before.
  int Peak = 0;
  for (uint32_t Done = Frames; Done + Frames <= 896; Done += Frames) Peak = TEngineHarness::PeakOf(E.Block());
  EXPECT_GT(Peak, 0);
  E.Block(1000 - 896);
  EXPECT_EQ(TEngineHarness::PeakOf(E.Block()), 0);
  EXPECT_FALSE(H->Engine->ChnlVolume[Ch].Ramping);
}

TEST_F(EngineControllers, SoundFontModulatorTakesTheControllerWhileItSounds) {
  // Preset 0:1 maps CC72 (release time) onto attenuation, so while one of its voices
  // sounds CC72 only moves that voice and the channel's release scale stays.
  auto& E = Start();
  E.NoteOn(ModulatedCh, 60);
  E.Block();
  const float Before = VoiceOf(60).WAttenuation;
  E.Control(ModulatedCh, 72, 127);
  E.Block();
  EXPECT_EQ(H->Engine->ReleaseScale[ModulatedCh], 1.0f);
  EXPECT_LT(VoiceOf(60).WAttenuation, Before);
  EXPECT_EQ(E.Engine->CCHistory[72].channel, ModulatedCh);
  EXPECT_EQ(E.Engine->CCHistory[72].value, 127);

  // Another channel without such voices keeps the controller's own meaning.
  E.Control(Ch, 72, 127);
  E.Block();
  EXPECT_FLOAT_EQ(H->Engine->ReleaseScale[Ch], 2.0f);

  // Once the channel is silent, its own meaning returns.
  E.Engine->AllChnlNotesOff(ModulatedCh);
  E.Render(0.5);
  ASSERT_TRUE(E.Notes().empty());
  E.Control(ModulatedCh, 72, 127);
  E.Block();
  EXPECT_FLOAT_EQ(H->Engine->ReleaseScale[ModulatedCh], 2.0f);
}

TEST_F(EngineControllers, ResetKeepsOrRestoresVolumeAndPanByItsArgument) {
  struct TCase {
    int Arg;
    bool ResetsVolumeAndPan;
    bool ResetsOtherChannel;
    bool ClearsHistory;
  };
  const TCase Cases[] = {{-2, false, true, true}, {-1, true, true, true}, {Ch, false, false, false}};
  auto& E = Start();
  for (const TCase& C : Cases) {
    for (int Chnl : {Ch, Ch + 3}) {
      E.Control(Chnl, 7, 50);
      E.Control(Chnl, 10, 0);
      E.Control(Chnl, 11, 20);
      E.Control(Chnl, 64, 127);
    }
    E.Block();
    E.Engine->PostAllControllersOff(C.Arg);
    E.Block();
    SCOPED_TRACE(C.Arg);
    EXPECT_EQ(H->Engine->ChnlExpression[Ch].Raw, 127);
    EXPECT_FALSE(H->Engine->SustainOn[Ch]);
    EXPECT_EQ(H->Engine->ChnlVolume[Ch].Raw, C.ResetsVolumeAndPan ? 127 : 50);
    EXPECT_EQ(H->Engine->ChnlPan[Ch].EffectivePan, C.ResetsVolumeAndPan ? 64 : 0);
    EXPECT_EQ(H->Engine->SustainOn[Ch + 3], !C.ResetsOtherChannel);
    EXPECT_EQ(E.Engine->CCHistory[64].channel, C.ClearsHistory ? 255 : Ch + 3);
  }
}

TEST_F(EngineControllers, KeyPressureRampsASoundingKeyAndSetsASilentOne) {
  auto& E = Start();
  E.NoteOn(Ch, 60);
  E.Block();
  E.Send(0xA0 | Ch, 60, 0);
  E.Send(0xA0 | Ch, 70, 0);
  E.Block();
  EXPECT_EQ(H->Engine->KeyPressure[Ch][60].Target, 0.0f);
  EXPECT_EQ(H->Engine->KeyPressure[Ch][60].Count, 1000 - static_cast<int>(Frames));
  EXPECT_EQ(H->Engine->KeyPressure[Ch][70].Gain, 0.0f);
  EXPECT_EQ(H->Engine->KeyPressure[Ch][70].Count, 0);
  E.Render(0.05);
  EXPECT_EQ(TEngineHarness::PeakOf(E.Block()), 0);  // pressure 0 silences the key
}

TEST_F(EngineControllers, AllNotesOffCutsTheChannel) {
  auto& E = Start();
  for (int Controller : {120, 123}) {
    E.NoteOn(Ch, 60);
    E.NoteOn(Ch + 1, 61);
    E.Block();
    E.Control(Ch, Controller, 0);
    E.Block();
    EXPECT_EQ(E.NotesOn(60).front()->WKeyState, KEY_CUT) << Controller;
    EXPECT_EQ(E.NotesOn(61).front()->WKeyState, KEY_DOWN) << Controller;
    E.Engine->AllChnlNotesOff(-1);
    E.Render(0.3);
    EXPECT_TRUE(E.Notes().empty()) << Controller;
  }
}

}  // namespace

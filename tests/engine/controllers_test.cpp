// Controller state on its own: smoothed values and their ramps, pan, RPN data entry,
// portamento and release times, key pressure and the controller reset.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/channel_state.h"

namespace {

constexpr int Chnl = 4;

class ChannelState : public ::testing::Test {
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
  auto Dirty = [](int c) {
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
  auto ExpectReset = [](int c) {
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

}  // namespace

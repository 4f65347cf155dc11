// Modulators: the curve functions, note-on evaluation while a voice is built, controller
// modulators at note start and on controller messages, and the pitch-wheel bend.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/log.h"
#include "voice/lowpass_filter.h"
#include "voice/modulators.h"
#include "voice/voice_creation.h"
#include "voice/voice_tables.h"

namespace {

constexpr uint8_t CC(int Controller) { return static_cast<uint8_t>(ModSourceController + Controller); }

float X(int Value) { return static_cast<float>(Value / 127.0); }

// A voice as creation leaves it before modulation: unfiltered at 13508 cents, resonance
// 0, one-second envelopes, LFO depths at the given bases.
TVoicePtr PlainVoice() {
  static TVoicePool Pool;  // outlives every note of the tests
  TVoicePtr V = Pool.Acquire();
  V->WSize = 1000;
  V->WFilterFc = V->WFilterFc0 = 13508;
  V->WFilter_c = FilterCoefC[0];
  V->WFilter_r = FilterCoefR[0];
  V->WlpFilter.gain = 1.0f;
  V->WAttenuation0 = V->WAttenuation = 1.0f;
  V->WShiftFactor0 = V->WShiftFactorPW = 1.0f;
  V->WVolEnv.iAttack = V->WModEnv.iAttack = -12000;
  V->WVolEnv.iHold = V->WModEnv.iHold = -12000;
  ModifyVolEnvAttack(*V, 0, -12000);
  return V;
}

class Modulators : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    SampleRate = 44100;
    InitVoiceTables();
  }
  void SetUp() override { History.fill(TCCHistoryEntry{}); }

  // A note on Channel owning Voice, in a one-worker note list.
  PTrackDataRec AddNote(int Channel, TVoicePtr Voice) {
    auto Note = std::make_unique<TrackDataRec>();
    Note->Chnl = static_cast<int8_t>(Channel);
    Note->WTRz.push_back(std::move(Voice));
    Notes.push_back(std::move(Note));
    Worker.push_back(Notes.back().get());
    return Notes.back().get();
  }
  bool Change(int Channel, int Controller, int Value) {
    History[Controller] = {static_cast<uint8_t>(Channel), static_cast<uint8_t>(Value)};
    const TNoteList* Lists[] = {&Worker};
    return EvaluateControllerChange(Channel, Controller, Value, History, Lists);
  }

  TCCHistory History;
  std::vector<std::unique_ptr<TrackDataRec>> Notes;
  TNoteList Worker;
};

TEST_F(Modulators, CurveValues) {
  struct TCase {
    uint8_t Curve;
    int16_t Amount;
    float X;
    int32_t Expected;
  };
  const TCase Cases[] = {
      {0, 1000, X(64), 504},   {1, 1000, X(64), 496},     {2, 1000, 0.0f, -1000},
      {3, 1000, 0.0f, 1000},   {2, 1000, 0.5f, 0},
      // Concave: -0.18 ln(1 - x), exactly 1 at the top.
      {4, 1000, X(126), 872},  {4, 1000, 1.0f, 1000},     {4, 1000, 0.0f, 0},
      // Velocity to attenuation (960 cB, concave falling).
      {5, 960, 1.0f, 0},       {5, 960, X(64), 118},      {5, 960, 0.0f, 960},
      {6, 1000, 0.5f, 0},      {6, 1000, 1.0f, 1000},     {7, 1000, 0.0f, 1000},
      {8, 1000, 1.0f, 1000},   {8, 1000, 0.0f, 0},        {9, 1000, 0.0f, 1000},
      {9, 1000, 1.0f, 0},      {10, 1000, 0.0f, -1000},   {11, 1000, 0.0f, 1000},
      // Switches flip just above the middle.
      {12, 1000, X(64), 1000}, {12, 1000, X(63), 0},      {13, 1000, X(64), 0},
      {14, 1000, X(63), -1000}, {15, 1000, X(64), -1000},
      // Unknown curve codes act as linear.
      {16, 1000, 0.25f, 250},  {200, 1000, 0.25f, 250},
      // Ties go to the even neighbour.
      {0, 5, 0.5f, 2},         {0, 3, 0.5f, 2},           {0, -5, 0.5f, -2},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(ModulatorCurve(C.Curve, C.Amount, C.X), C.Expected)
        << "curve " << int(C.Curve) << " amount " << C.Amount << " x " << C.X;

  // Curve 6 is odd around the middle; a sample value well inside the curve.
  EXPECT_EQ(ModulatorCurve(6, 10000, 0.75f),
            std::lround(10000.0 * static_cast<float>(std::sinh(1.25) / std::sinh(2.5))));
}

TEST_F(Modulators, ZeroAmountGivesZeroForEveryCurve) {
  for (int Curve = 0; Curve <= 16; ++Curve)
    for (float Value : {0.0f, 0.3f, 0.5f, 0.9f, 1.0f})
      EXPECT_EQ(ModulatorCurve(static_cast<uint8_t>(Curve), 0, Value), 0);
}

TEST_F(Modulators, NoteOnModulatorsChangeGainDepthsAndTimes) {
  auto V = PlainVoice();
  V->WiVibLFOToPitch = V->WVibLFOToPitch = 10;
  const TCCModulator VelToAtt{960, TGenerator::InitialAttenuation, ModSourceVelocity, 5, 0, 0};
  const TCCModulator KeyToVibrato{100, TGenerator::VibLfoToPitch, ModSourceKey, 0, 0, 0};
  // Velocity scaled by key: at key 127 the full amount moves the attack up by 1200 tc.
  const TCCModulator VelToAttackByKey{1200, TGenerator::AttackVolEnv, ModSourceVelocity, 0, ModSourceKey, 0};
  const TCCModulator NotASource{500, TGenerator::InitialFilterFc, CC(74), 0, 0, 0};  // controllers do nothing here
  const PCCModulator List[] = {&VelToAtt, &KeyToVibrato, &VelToAttackByKey, &NotASource};
  double Gain = 1.0;
  ApplyNoteModulators(*V, 127, 64, List, Gain);

  EXPECT_NEAR(Gain, std::pow(10.0, -118 / 200.0), 1e-12);
  EXPECT_EQ(V->WVibLFOToPitch, 110);
  EXPECT_EQ(V->WiVibLFOToPitch, 110);  // note-on changes are the voice's new base
  const int Attack = -12000 + ModulatorCurve(0, 1200, X(64));
  EXPECT_EQ(V->WVolEnv.iAttack, Attack);
  EXPECT_EQ(V->WFilterFc, 13508);

  // The same modulators at key 0: the key-scaled attack and the vibrato contribute nothing.
  auto W = PlainVoice();
  Gain = 1.0;
  ApplyNoteModulators(*W, 0, 127, List, Gain);
  EXPECT_EQ(Gain, 1.0);
  EXPECT_EQ(W->WVibLFOToPitch, 0);
  EXPECT_EQ(W->WVolEnv.iAttack, -12000);
}

TEST_F(Modulators, NoteOnDepthsAreClampedToTheGeneratorLimits) {
  auto V = PlainVoice();
  const TCCModulator Huge{32767, TGenerator::VibLfoToPitch, ModSourceVelocity, 0, 0, 0};
  const PCCModulator List[] = {&Huge, &Huge, &Huge};
  double Gain = 1.0;
  ApplyNoteModulators(*V, 60, 127, List, Gain);
  EXPECT_EQ(V->WVibLFOToPitch, 1200);
  EXPECT_EQ(V->WiVibLFOToPitch, 1200);
}

std::vector<std::string> LoggedLines;
void RecordLine(std::string_view Line) { LoggedLines.emplace_back(Line); }

TEST_F(Modulators, NoteOnFineTuneOnlyLogs) {
  auto V = PlainVoice();
  const TCCModulator VelToFine{50, TGenerator::FineTune, ModSourceVelocity, 0, 0, 0};
  const PCCModulator List[] = {&VelToFine};
  LoggedLines.clear();
  SetLogSinkForTesting(RecordLine, true);
  double Gain = 1.0;
  ApplyNoteModulators(*V, 60, 127, List, Gain);
  ApplyNoteModulators(*V, 60, 0, List, Gain);  // output 0: nothing to report
  SetLogSinkForTesting(nullptr, false);
  EXPECT_EQ(LoggedLines, std::vector<std::string>{"finetune error!"});
  EXPECT_EQ(V->WShiftFactor0, 1.0f);
}

TEST_F(Modulators, ControllerModulatorKeepsItsLastNonZeroValue) {
  const TCCModulator BrightnessToCutoff{-500, TGenerator::InitialFilterFc, CC(74), 0, 0, 0};
  auto Voice = PlainVoice();
  Voice->WFilterFc = Voice->WFilterFc0 = 10000;
  Voice->CCModulatorArr = {&BrightnessToCutoff};
  WNoteWaveRec& V = *Voice;
  AddNote(0, std::move(Voice));

  EXPECT_TRUE(Change(0, 74, 127));
  EXPECT_EQ(V.WFilterFc, 9500);
  EXPECT_TRUE(V.WlpFilter.defined);
  EXPECT_TRUE(Change(0, 74, 0));  // contributes 0: the cutoff stays where it was
  EXPECT_EQ(V.WFilterFc, 9500);
  EXPECT_TRUE(Change(0, 74, 64));
  EXPECT_EQ(V.WFilterFc, 10000 - 252);  // from the base, not from the last value
  EXPECT_EQ(V.WFilterFc0, 10000);
}

TEST_F(Modulators, ReservedSecondarySourceLeavesTheAmountUnscaled) {
  const TCCModulator ScaledByVolume{1000, TGenerator::InitialFilterFc, CC(1), 0, CC(7), 0};  // 7 is reserved
  const TCCModulator ScaledByBreath{1000, TGenerator::InitialFilterFc, CC(1), 0, CC(2), 0};  // 2 is not
  const TCCModulator ScaledBySelf{1000, TGenerator::InitialFilterFc, CC(1), 0, CC(1), 0};
  History[7] = {0, 0};
  History[2] = {0, 0};
  EXPECT_EQ(EvaluateControllerModulator(ScaledByVolume, 1, 127, 0, History), 1000);
  EXPECT_EQ(EvaluateControllerModulator(ScaledByBreath, 1, 127, 0, History), 0);
  History[2] = {0, 64};
  EXPECT_EQ(EvaluateControllerModulator(ScaledByBreath, 1, 127, 0, History),
            ModulatorCurve(0, 1000, X(64)));
  // A secondary controller last sent on another channel counts as absent.
  History[2] = {3, 0};
  EXPECT_EQ(EvaluateControllerModulator(ScaledByBreath, 1, 127, 0, History), 1000);
  // The primary controller as its own amount source reads the new value.
  EXPECT_EQ(EvaluateControllerModulator(ScaledBySelf, 1, 64, 0, History),
            ModulatorCurve(0, ModulatorCurve(0, 1000, X(64)), X(64)));
}

TEST_F(Modulators, NoteStartReadsOnlyThisChannelsHistory) {
  const TCCModulator ModWheelToVibrato{50, TGenerator::VibLfoToPitch, CC(1), 0, 0, 0};
  const TCCModulator ExpressionToAttenuation{200, TGenerator::InitialAttenuation, CC(2), 0, 0, 0};
  const TCCModulator PanByController{500, TGenerator::Pan, CC(3), 0, 0, 0};
  const TCCModulator VelocityInControllerList{500, TGenerator::InitialFilterFc, ModSourceVelocity, 0, 0, 0};
  auto V = PlainVoice();
  V->CCModulatorArr = {&ModWheelToVibrato, &ExpressionToAttenuation, &PanByController,
                       &VelocityInControllerList};
  History[1] = {2, 127};  // another channel
  History[2] = {0, 127};
  History[3] = {0, 127};
  EvaluateControllersAtNoteStart(0, *V, History);
  EXPECT_EQ(V->WVibLFOToPitch, 0);
  EXPECT_NEAR(V->WAttenuation, std::pow(10.0, -200 / 200.0), 1e-7);
  EXPECT_EQ(V->WAttenuation0, 1.0f);
  EXPECT_EQ(V->WFilterFc, 13508);

  History[1] = {0, 127};
  EvaluateControllersAtNoteStart(0, *V, History);
  EXPECT_EQ(V->WVibLFOToPitch, 50);
  EXPECT_EQ(V->WiVibLFOToPitch, 0);  // the base stays
}

TEST_F(Modulators, ControllerChangeReportsWhetherAVoiceTookIt) {
  const TCCModulator ModWheelToVibrato{50, TGenerator::VibLfoToPitch, CC(1), 0, 0, 0};
  auto OnZero = PlainVoice();
  OnZero->CCModulatorArr = {&ModWheelToVibrato};
  WNoteWaveRec& V0 = *OnZero;
  auto OnOne = PlainVoice();
  OnOne->CCModulatorArr = {&ModWheelToVibrato};
  WNoteWaveRec& V1 = *OnOne;
  AddNote(0, std::move(OnZero));
  AddNote(1, std::move(OnOne));

  EXPECT_TRUE(Change(0, 1, 127));
  EXPECT_EQ(V0.WVibLFOToPitch, 50);
  EXPECT_EQ(V1.WVibLFOToPitch, 0);  // other channel untouched
  EXPECT_FALSE(Change(0, 7, 100));  // no voice maps the volume controller
  EXPECT_FALSE(Change(5, 1, 127));  // no note on that channel
  // A finished voice is not sounding and takes nothing.
  V1.WSize = 0;
  EXPECT_FALSE(Change(1, 1, 127));
  EXPECT_EQ(V1.WVibLFOToPitch, 0);
}

TEST_F(Modulators, OtherControllersDoNotResetADepth) {
  // The modulation wheel's vibrato must survive a volume or pedal message, also on a voice
  // that maps that other controller itself.
  const TCCModulator ModWheelToVibrato{50, TGenerator::VibLfoToPitch, CC(1), 0, 0, 0};
  const TCCModulator VolumeToAttenuation{960, TGenerator::InitialAttenuation, CC(7), 5, 0, 0};
  auto Voice = PlainVoice();
  Voice->CCModulatorArr = {&ModWheelToVibrato, &VolumeToAttenuation};
  WNoteWaveRec& V = *Voice;
  AddNote(0, std::move(Voice));

  EXPECT_TRUE(Change(0, 1, 127));
  EXPECT_EQ(V.WVibLFOToPitch, 50);
  EXPECT_FALSE(Change(0, 64, 127));
  EXPECT_EQ(V.WVibLFOToPitch, 50);
  EXPECT_TRUE(Change(0, 7, 64));
  EXPECT_EQ(V.WVibLFOToPitch, 50);
  EXPECT_NEAR(V.WAttenuation, std::pow(10.0, -ModulatorCurve(5, 960, X(64)) / 200.0), 1e-6);
  EXPECT_TRUE(Change(0, 1, 0));
  EXPECT_EQ(V.WVibLFOToPitch, 0);  // its own controller returns it to the base
}

TEST_F(Modulators, EachControllerRecomputesAnEnvelopeTimeFromItsBase) {
  const TCCModulator FirstToAttack{1200, TGenerator::AttackVolEnv, CC(2), 0, 0, 0};
  const TCCModulator SecondToAttack{2400, TGenerator::AttackVolEnv, CC(3), 0, 0, 0};
  auto Voice = PlainVoice();
  Voice->CCModulatorArr = {&FirstToAttack, &SecondToAttack};
  WNoteWaveRec& V = *Voice;
  AddNote(0, std::move(Voice));

  auto AttackFor = [](int Tc) {
    WNoteWaveRec Probe{};
    ModifyVolEnvAttack(Probe, Tc, 0);
    return Probe.WVolEnv.Attack;
  };
  Change(0, 2, 127);
  EXPECT_EQ(V.WVolEnv.Attack, AttackFor(-12000 + 1200));
  Change(0, 3, 127);
  EXPECT_EQ(V.WVolEnv.Attack, AttackFor(-12000 + 2400));  // not 1200 + 2400
  EXPECT_EQ(V.WVolEnv.iAttack, -12000);
}

TEST_F(Modulators, ControllerValuesApplyPerModulatorEntry) {
  const TCCModulator ToReverbSend{500, TGenerator::ReverbEffectsSend, CC(91), 0, 0, 0};  // unsupported: no effect
  const TCCModulator ToResonance{20, TGenerator::InitialFilterQ, CC(71), 0, 0, 0};
  auto V = PlainVoice();
  V->WFilterFc = V->WFilterFc0 = 8000;
  V->CCModulatorArr = {&ToReverbSend, &ToResonance};
  const int32_t Values[] = {500, 20};
  ApplyControllerModulators(Values, *V);
  // Resonance offsets count in 10 cB; gain and rows follow the 10 cB row.
  EXPECT_EQ(V->WlpFilterQ, 200);
  EXPECT_EQ(V->WFilter_c, FilterCoefC[20]);
  EXPECT_NEAR(V->WlpFilter.gain, std::pow(10.0, -20 / 500.0), 1e-7);
  EXPECT_EQ(V->WlpFilter.c, FilterCoefC[20][8000 - 1500]);
  EXPECT_EQ(V->WlpFilterQ0, 0);
}

TEST_F(Modulators, PitchWheelBendsByTheBendRange) {
  auto V = PlainVoice();
  V->WShiftFactor0 = 0.5f;
  V->CCModulatorArr = {&DefaultModPitchWheelToFineTune};
  const float Range = 2.0f / 127.0f;
  EXPECT_FLOAT_EQ(PitchWheelShiftFactor(*V, Range, 1.0f), 0.5f * std::exp2(200.0f / 1200.0f));
  EXPECT_FLOAT_EQ(PitchWheelShiftFactor(*V, Range, 0.0f), 0.5f * std::exp2(-200.0f / 1200.0f));
  EXPECT_EQ(PitchWheelShiftFactor(*V, Range, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(PitchWheelShiftFactor(*V, 12.0f / 127.0f, 1.0f), 1.0f);  // an octave up

  auto Unbendable = PlainVoice();
  Unbendable->WShiftFactor0 = 0.5f;
  Unbendable->CCModulatorArr = {&DefaultModWheelToVibrato};
  EXPECT_EQ(PitchWheelShiftFactor(*Unbendable, Range, 1.0f), 0.5f);
}

}  // namespace

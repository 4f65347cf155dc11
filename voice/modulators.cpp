// Modulator evaluation. Contributions are summed per destination generator in 64-bit
// integers (a hostile bank may stack thousands of modulators on one destination) and the
// sums reach the voice only through the modify family, which clamps every result to the
// generator's limits.
#include "voice/modulators.h"

#include <array>
#include <cmath>
#include <limits>

#include "platform/log.h"
#include "voice/voice_creation.h"
#include "voice/voice_tables.h"

namespace {

// X is expected in 0..1, which ScaledCurve ensures before calling. Cases 0, 1, 4, 5 and 12, 13
// return values from 0 to 1, while 2, 3, 14 and 15 run from -1 to 1 and so can turn the sign of
// the amount. A curve number outside the table acts as the linear case 0.
double CurveValue(uint8_t Curve, double X) noexcept {
  switch (Curve) {
    case 0: return X;
    case 1: return 1.0 - X;
    case 2: return 2.0 * X - 1.0;
    case 3: return 1.0 - 2.0 * X;
    case 4:  // concave, rising: steep near the top, exactly 0 and 1 at the ends
      // The ends are tested first because log(0) is minus infinity, which the formula would turn
      // into an infinite result. The formula does not reach 1 by itself: at X = 126/127 it gives
      // 0.18 * ln 127, about 0.87, and the last step jumps to 1.
      if (X == 1.0) return 1.0;
      if (X == 0.0) return 0.0;
      return -0.18 * std::log(1.0 - X);
    case 5:  // concave, falling
      if (X == 1.0) return 0.0;
      if (X == 0.0) return 1.0;
      return -0.18 * std::log(X);
    case 6: return std::sinh(5.0 * X - 2.5) * CurveSinhScale;
    case 7: return std::sinh(2.5 - 5.0 * X) * CurveSinhScale;
    case 8: return std::tanh(2.5 * X) * CurveTanhScale;
    case 9: return 1.0 - std::sinh(2.5 * X) * CurveSinhScale;
    case 10: return std::tanh(2.5 * (2.0 * X - 1.0)) * CurveTanhScale;
    case 11: return std::tanh(-2.5 * (2.0 * X - 1.0)) * CurveTanhScale;
    // With seven-bit sources the switch falls between 63 and 64: 63/127 is 0.496 and gives 0,
    // 64/127 is 0.504 and gives 1. Exactly 0.5 counts as the lower half.
    case 12: return X > 0.5 ? 1.0 : 0.0;
    case 13: return X > 0.5 ? 0.0 : 1.0;
    case 14: return X > 0.5 ? 1.0 : -1.0;
    case 15: return X > 0.5 ? -1.0 : 1.0;
    default: return X;
  }
}

// The curve product for any 32-bit amount: an amount already scaled by a secondary source
// can reach 32768 (-32768 x -1), which must not wrap through a 16-bit parameter.
int32_t ScaledCurve(uint8_t Curve, int32_t Amount, float X) noexcept {
  if (Amount == 0) return 0;
  double Source = X;
  // The test is written as a negated comparison since every comparison with NaN is false; X < 0.0
  // would let NaN through to the curve and then into the integer conversion.
  if (!(Source >= 0.0)) Source = 0.0;  // also catches NaN
  if (Source > 1.0) Source = 1.0;
  // The curve value is narrowed to single precision before the double product, so the rounding of
  // the final integer depends on this step. For a linear curve with amount 1200 and source 64/127
  // the product is about 604.7, which becomes 605.
  const float F = static_cast<float>(CurveValue(Curve, Source));
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(Amount) * F));
}

// Brings a 64-bit sum into the 32-bit parameter of the modify functions. Stopping at the limits
// keeps the sign of a huge sum, where a plain cast could turn a large positive offset into a
// negative one.
int32_t Saturate32(int64_t Value) noexcept {
  if (Value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (Value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(Value);
}

// Value 127 gives exactly 1.0 and 0 exactly 0.0, which the equality tests for the curve ends rely
// on. Values outside 0..127 are clamped later, in ScaledCurve.
float SourceValue(int Value) noexcept { return static_cast<float>(Value / 127.0); }

// Destinations a modulator may drive; everything else is ignored.
bool IsSupportedDestination(int Gen) noexcept {
  // This test also guards the arrays indexed by generator: callers make it before using GenOp as
  // an index into the sums. Each generator listed is consumed by ApplySums or, for attenuation, by
  // ApplyControllerSums; one added here without such a consumer would be summed and then dropped.
  switch (Gen) {
    case TGenerator::ModLfoToPitch: case TGenerator::VibLfoToPitch: case TGenerator::ModEnvToPitch:
    case TGenerator::InitialFilterFc: case TGenerator::InitialFilterQ:
    case TGenerator::ModLfoToFilterFc: case TGenerator::ModEnvToFilterFc: case TGenerator::ModLfoToVolume:
    case TGenerator::DelayModLFO: case TGenerator::FreqModLFO: case TGenerator::DelayVibLFO: case TGenerator::FreqVibLFO:
    case TGenerator::DelayModEnv: case TGenerator::AttackModEnv: case TGenerator::HoldModEnv:
    case TGenerator::DecayModEnv: case TGenerator::SustainModEnv: case TGenerator::ReleaseModEnv:
    case TGenerator::DelayVolEnv: case TGenerator::AttackVolEnv: case TGenerator::HoldVolEnv:
    case TGenerator::DecayVolEnv: case TGenerator::SustainVolEnv: case TGenerator::ReleaseVolEnv:
    case TGenerator::InitialAttenuation:
      return true;
    default:
      return false;
  }
}

using TSums = std::array<int64_t, GeneratorCount>;
using TTouched = std::array<bool, GeneratorCount>;

// The six LFO and envelope depths keep a live value and a base (i-field); their sums start
// from the base, so a sum equal to the base means "no modulation".
struct TDepth {
  int Gen;
  // Member pointers let one loop handle every depth. Live is the modulated value, and Base is what
  // a later evaluation starts from.
  int16_t WNoteWaveRec::*Live;
  int16_t WNoteWaveRec::*Base;
};
// The depths are split into two lists because ApplySums applies the LFO times between them.
constexpr std::array<TDepth, 3> LfoDepths{{
    {TGenerator::ModLfoToPitch, &WNoteWaveRec::WModLFOToPitch, &WNoteWaveRec::WiModLFOToPitch},
    {TGenerator::ModLfoToFilterFc, &WNoteWaveRec::WModLFOToFilterFc, &WNoteWaveRec::WiModLFOToFilterFc},
    {TGenerator::ModLfoToVolume, &WNoteWaveRec::WModLFOToVolume, &WNoteWaveRec::WiModLFOToVolume},
}};
constexpr std::array<TDepth, 3> VibAndEnvDepths{{
    {TGenerator::VibLfoToPitch, &WNoteWaveRec::WVibLFOToPitch, &WNoteWaveRec::WiVibLFOToPitch},
    {TGenerator::ModEnvToFilterFc, &WNoteWaveRec::WModEnvToFilterFc, &WNoteWaveRec::WiModEnvToFilterFc},
    {TGenerator::ModEnvToPitch, &WNoteWaveRec::WModEnvToPitch, &WNoteWaveRec::WiModEnvToPitch},
}};

// The two kinds of sum differ in meaning: a depth's entry is an absolute value, base plus
// contributions, while every other entry starts at 0 and is an offset. ApplySums therefore
// compares depths with the live value but tests the others against 0.
TSums SumsFromBases(const WNoteWaveRec& Voice) noexcept {
  TSums Sums{};
  for (const auto& D : LfoDepths) Sums[D.Gen] = Voice.*D.Base;
  for (const auto& D : VibAndEnvDepths) Sums[D.Gen] = Voice.*D.Base;
  return Sums;
}

using TModify = int32_t (*)(WNoteWaveRec&, int32_t, int32_t) noexcept;
// Pairs a timing generator with the function that applies an offset to it and with the field
// holding its base.
struct TTimed {
  int Gen;
  TModify Modify;
  // A function rather than a member pointer, because the envelope bases sit inside the nested
  // WModEnv and WVolEnv, which a single pointer to member of the voice cannot reach.
  int16_t* (*Base)(WNoteWaveRec&);
};
constexpr std::array<TTimed, 4> LfoTimes{{
    {TGenerator::DelayModLFO, ModifyModLfoDelay, [](WNoteWaveRec& V) { return &V.WidelayModLFO; }},
    {TGenerator::FreqModLFO, ModifyModLfoRate, [](WNoteWaveRec& V) { return &V.WiModLFOfactor; }},
    {TGenerator::DelayVibLFO, ModifyVibLfoDelay, [](WNoteWaveRec& V) { return &V.WidelayVibLFO; }},
    {TGenerator::FreqVibLFO, ModifyVibLfoRate, [](WNoteWaveRec& V) { return &V.WiVibLFOfactor; }},
}};
constexpr std::array<TTimed, 12> EnvelopeTimes{{
    {TGenerator::DelayModEnv, ModifyModEnvDelay, [](WNoteWaveRec& V) { return &V.WModEnv.iDelay; }},
    {TGenerator::AttackModEnv, ModifyModEnvAttack, [](WNoteWaveRec& V) { return &V.WModEnv.iAttack; }},
    {TGenerator::HoldModEnv, ModifyModEnvHold, [](WNoteWaveRec& V) { return &V.WModEnv.iHold; }},
    {TGenerator::DecayModEnv, ModifyModEnvDecay, [](WNoteWaveRec& V) { return &V.WModEnv.iDecay; }},
    {TGenerator::SustainModEnv, ModifyModEnvSustain, [](WNoteWaveRec& V) { return &V.WModEnv.iSustain; }},
    {TGenerator::ReleaseModEnv, ModifyModEnvRelease, [](WNoteWaveRec& V) { return &V.WModEnv.iRelease; }},
    {TGenerator::DelayVolEnv, ModifyVolEnvDelay, [](WNoteWaveRec& V) { return &V.WVolEnv.iDelay; }},
    {TGenerator::AttackVolEnv, ModifyVolEnvAttack, [](WNoteWaveRec& V) { return &V.WVolEnv.iAttack; }},
    {TGenerator::HoldVolEnv, ModifyVolEnvHold, [](WNoteWaveRec& V) { return &V.WVolEnv.iHold; }},
    {TGenerator::DecayVolEnv, ModifyVolEnvDecay, [](WNoteWaveRec& V) { return &V.WVolEnv.iDecay; }},
    {TGenerator::SustainVolEnv, ModifyVolEnvSustain, [](WNoteWaveRec& V) { return &V.WVolEnv.iSustain; }},
    {TGenerator::ReleaseVolEnv, ModifyVolEnvRelease, [](WNoteWaveRec& V) { return &V.WVolEnv.iRelease; }},
}};

enum class TApplyMode {
  NoteOn,      // changes are permanent: the results become the voice's bases
  Controller,  // changes are offsets from the bases, which stay
};

// Applies per-destination sums to a voice, in the order that keeps dependent fields
// consistent (filter, LFO depths, LFO times, envelope depths, envelope times). Touched
// limits which depths may return to their bases; null means all of them.
void ApplySums(WNoteWaveRec& Voice, const TSums& Sums, TApplyMode Mode,
               const TTouched* Touched) noexcept {
  // The mode also picks the starting point for the filter: at note-on the offset is added to the
  // current cutoff or resonance, while a controller's offset is added to the WFilterFc0 or
  // WlpFilterQ0 value, so that repeated messages do not pile up.
  const bool NoteOn = Mode == TApplyMode::NoteOn;
  if (Sums[TGenerator::InitialFilterFc] != 0)
    ModifyFilterCutoff(Voice, Saturate32(Sums[TGenerator::InitialFilterFc]), NoteOn ? Voice.WFilterFc : Voice.WFilterFc0);
  if (Sums[TGenerator::InitialFilterQ] != 0)
    ModifyFilterQ(Voice, Saturate32(Sums[TGenerator::InitialFilterQ]), NoteOn ? Voice.WlpFilterQ : Voice.WlpFilterQ0);

  auto ApplyDepths = [&](const auto& Depths) {
    for (const auto& D : Depths) {
      // An untouched depth's sum is just its base, so writing it would wipe out what another
      // controller has set.
      if (Touched && !(*Touched)[D.Gen]) continue;
      // The comparison is with the live value, not the base, so that a depth can return. With base
      // 50 and live 80, a controller moved back to 0 gives the sum 50, which differs from 80 and
      // is written.
      if (Sums[D.Gen] == Voice.*D.Live) continue;
      int32_t Value = Saturate32(Sums[D.Gen]);
      // The clamp has to come before the narrowing to 16 bits below, which would otherwise wrap a
      // large sum.
      ClampToGeneratorLimits(D.Gen, Value);
      Voice.*D.Live = static_cast<int16_t>(Value);
      if (NoteOn) Voice.*D.Base = static_cast<int16_t>(Value);
    }
  };
  auto ApplyTimes = [&](const auto& Times) {
    for (const auto& T : Times) {
      if (Sums[T.Gen] == 0) continue;
      int16_t* Base = T.Base(Voice);
      // The offset is applied to the stored base, not to the last result. In controller mode the
      // base stays as it was, so the next message starts from the same point.
      const int32_t Value = T.Modify(Voice, Saturate32(Sums[T.Gen]), *Base);
      if (NoteOn) *Base = static_cast<int16_t>(Value);
    }
  };
  ApplyDepths(LfoDepths);
  ApplyTimes(LfoTimes);
  ApplyDepths(VibAndEnvDepths);
  ApplyTimes(EnvelopeTimes);
}

// Adds attenuation to what ApplySums does. The sum is in centibels and becomes an amplitude factor
// on WAttenuation0: 60 gives 10^(-0.3), about 0.5. Working from WAttenuation0 keeps successive
// messages from multiplying up. Note-on attenuation does not pass here; it goes into NoteGain.
void ApplyControllerSums(WNoteWaveRec& Voice, const TSums& Sums, const TTouched* Touched) noexcept {
  ApplySums(Voice, Sums, TApplyMode::Controller, Touched);
  if (Sums[TGenerator::InitialAttenuation] != 0)
    Voice.WAttenuation = static_cast<float>(
        Voice.WAttenuation0 * std::pow(10.0, -static_cast<double>(Sums[TGenerator::InitialAttenuation]) / 200.0));
}

}  // namespace

int32_t ModulatorCurve(uint8_t Curve, int16_t Amount, float X) noexcept {
  return ScaledCurve(Curve, Amount, X);
}

// Evaluates the modulators driven by velocity or key and makes the results the voice's new bases,
// from which the controller functions below then start. Calling it twice on one voice would add
// the offsets twice.
void ApplyNoteModulators(WNoteWaveRec& Voice, int Key, int Velocity,
                         std::span<const PCCModulator> Modulators, double& NoteGain) noexcept {
  TSums Sums = SumsFromBases(Voice);
  const float VelocityX = SourceValue(Velocity);
  const float KeyX = SourceValue(Key);
  for (PCCModulator Mod : Modulators) {
    if (!Mod) continue;
    int32_t Amount = Mod->Amount;
    // The secondary source scales the amount first, and the primary curve then works on the scaled
    // amount. A secondary source other than velocity or key leaves the amount whole.
    if (Mod->Source2 == ModSourceVelocity)
      Amount = ModulatorCurve(Mod->Curve2, Mod->Amount, VelocityX);
    else if (Mod->Source2 == ModSourceKey)
      Amount = ModulatorCurve(Mod->Curve2, Mod->Amount, KeyX);
    // Out stays 0 when the primary source is neither velocity nor key, so such modulators are
    // skipped below.
    int32_t Out = 0;
    if (Mod->Source1 == ModSourceVelocity)
      Out = ScaledCurve(Mod->Curve1, Amount, VelocityX);
    else if (Mod->Source1 == ModSourceKey)
      Out = ScaledCurve(Mod->Curve1, Amount, KeyX);
    if (Out == 0) continue;
    // Attenuation multiplies the caller's gain instead of entering the sums; multiplying the
    // factors equals adding the centibels. An Out of 200 scales the gain by 0.1, a negative one
    // raises it.
    if (Mod->GenOp == TGenerator::InitialAttenuation)
      NoteGain *= std::pow(10.0, -Out / 200.0);
    else if (Mod->GenOp == TGenerator::FineTune)
      LogLine("finetune error!");
    else if (IsSupportedDestination(Mod->GenOp))
      Sums[Mod->GenOp] += Out;
  }
  ApplySums(Voice, Sums, TApplyMode::NoteOn, nullptr);
}

// Returns one modulator's contribution for a controller value, without touching the voice. With
// linear curves, amount 100, secondary value 64 and primary value 64, the amount first becomes 50
// and the result 25; rounding takes place at both stages.
int32_t EvaluateControllerModulator(const TCCModulator& Mod, int Controller, int Value,
                                    int Channel, const TCCHistory& History) noexcept {
  int32_t Amount = Mod.Amount;
  if (Mod.Source2 > ModSourceController) {
    const int Secondary = Mod.Source2 - ModSourceController;
    if (!IsReservedController(Secondary)) {
      // When one controller is both sources, the value passed in is used for both, so the result
      // does not depend on whether History already holds it.
      if (Secondary == Controller)
        Amount = ModulatorCurve(Mod.Curve2, Mod.Amount, SourceValue(Value));
      else if (History[Secondary].channel == Channel)
        Amount = ModulatorCurve(Mod.Curve2, Mod.Amount, SourceValue(History[Secondary].value));
    }
  }
  return ScaledCurve(Mod.Curve1, Amount, SourceValue(Value));
}

void ApplyControllerModulators(std::span<const int32_t> Values, WNoteWaveRec& Voice) noexcept {
  TSums Sums = SumsFromBases(Voice);
  const auto& Mods = Voice.CCModulatorArr;
  // The shorter of the two lists ends the loop; modulators beyond it contribute nothing.
  for (size_t I = 0; I < Mods.size() && I < Values.size(); ++I) {
    if (Mods[I] && Values[I] != 0 && IsSupportedDestination(Mods[I]->GenOp))
      Sums[Mods[I]->GenOp] += Values[I];
  }
  ApplyControllerSums(Voice, Sums, nullptr);
}

// Gives a new voice the controller positions already in force, taken from History. It starts from
// the bases, so note modulators have to be applied before it to be included.
void EvaluateControllersAtNoteStart(int Channel, WNoteWaveRec& Voice,
                                    const TCCHistory& History) noexcept {
  TSums Sums = SumsFromBases(Voice);
  for (PCCModulator Mod : Voice.CCModulatorArr) {
    if (!Mod || Mod->GenOp == TGenerator::Pan || Mod->Source1 < ModSourceController) continue;
    if (!IsSupportedDestination(Mod->GenOp)) continue;
    const int Controller = Mod->Source1 - ModSourceController;
    // The history entry names the channel its value belongs to; a value from another channel must
    // not shape this note.
    if (History[Controller].channel != Channel) continue;
    Sums[Mod->GenOp] +=
        EvaluateControllerModulator(*Mod, Controller, History[Controller].value, Channel, History);
  }
  ApplyControllerSums(Voice, Sums, nullptr);
}

// Re-evaluates the modulators of one moved controller on the channel's playing voices. Returns
// true if at least one of them has a modulator with this controller as primary source.
bool EvaluateControllerChange(int Channel, int Controller, int Value, const TCCHistory& History,
                              std::span<const TNoteList* const> NoteLists) noexcept {
  if (Controller < 0 || Controller > 127) return false;
  const int Source = ModSourceController + Controller;
  bool Taken = false;
  for (const TNoteList* Notes : NoteLists) {
    if (!Notes) continue;
    for (PTrackDataRec Note : *Notes) {
      if (!Note || Note->Chnl != Channel) continue;
      for (const auto& Voice : Note->WTRz) {
        if (!Voice || Voice->WSize == 0) continue;
        TSums Sums = SumsFromBases(*Voice);
        // Only the destinations this controller drives are recomputed: a volume or pedal
        // message must not drop the vibrato depth that the modulation wheel has set.
        TTouched Touched{};
        bool Any = false;
        for (PCCModulator Mod : Voice->CCModulatorArr) {
          if (!Mod || Mod->Source1 != Source) continue;
          // Set before the destination is checked, so a modulator with an unsupported destination
          // still makes the function report the controller as taken.
          Any = true;
          if (!IsSupportedDestination(Mod->GenOp)) continue;
          Touched[Mod->GenOp] = true;
          Sums[Mod->GenOp] += EvaluateControllerModulator(*Mod, Controller, Value, Channel, History);
        }
        if (!Any) continue;
        Taken = true;
        ApplyControllerSums(*Voice, Sums, &Touched);
      }
    }
  }
  return Taken;
}

// Starts from the unbent WShiftFactor0, so successive wheel positions do not accumulate, and
// leaves storing the result to the caller. With curve 2, amount 100 and range 2, a full wheel of
// 1.0 gives 200 cents, a factor of about 1.122, and 0.5 gives no shift. Several matching
// modulators multiply, which adds their cents.
float PitchWheelShiftFactor(const WNoteWaveRec& Voice, float BendRange, float PitchWheel) noexcept {
  double Factor = Voice.WShiftFactor0;
  for (PCCModulator Mod : Voice.CCModulatorArr) {
    if (!Mod || Mod->Source1 != ModSourcePitchWheel || Mod->GenOp != TGenerator::FineTune) continue;
    const double Cents =
        static_cast<double>(BendRange) * ModulatorCurve(Mod->Curve1, Mod->Amount, PitchWheel);
    if (Cents != 0.0) Factor *= std::exp2(Cents / 1200.0);
  }
  return static_cast<float>(Factor);
}

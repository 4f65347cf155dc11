// Voice creation and the modify family.
//
// Conversions: timecents become seconds as TimecentBase^tc (exactly 1 s at 0 tc), cents
// become ratios 2^(cents/1200), centibels become amplitudes 10^(-cB/200). Intermediate
// values are doubles; a value stored into a float field is rounded there, and later steps
// read the stored value. "Nearest" rounds half to even.
#include "voice/voice_creation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "voice/lowpass_filter.h"
#include "voice/modulators.h"
#include "voice/voice_tables.h"

namespace {

double SR() noexcept { return SampleRate.load(std::memory_order_relaxed); }

// TimecentBase^Value: seconds for timecents, a frequency ratio for absolute cents.
double TimecentPower(int32_t Value) noexcept {
  return std::pow(static_cast<double>(TimecentBase), static_cast<double>(Value));
}

// Nearest integer (ties to even) as a sample count, saturated to the counter's range.
uint32_t NearestCount(double X) noexcept {
  if (!(X > 0.0)) return 0;  // also NaN
  const double R = std::nearbyint(X);
  if (R >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(R);
}

int32_t NearestInt(double X) noexcept {
  if (X != X) return 0;
  const double R = std::nearbyint(X);
  if (R >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (R <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(R);
}

// Start + Length for the absolute envelope counts, saturated.
uint32_t AddCounts(uint32_t Start, uint32_t Length) noexcept {
  const uint64_t Sum = static_cast<uint64_t>(Start) + Length;
  return Sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(Sum);
}

int32_t Clamped(int Generator, int64_t Value) noexcept {
  int32_t V = static_cast<int32_t>(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max()));
  ClampToGeneratorLimits(Generator, V);
  return V;
}

int32_t DecayEnd() noexcept { return std::max<int32_t>(DecayCurveEnd, 1); }

// Short attacks rise linearly (AttackStepS per sample); longer ones walk AttackCurve,
// holding each entry AttackStep + 1 samples. A is the attack length in samples.
template <class TEnv>
void SetAttackStep(TEnv& Env, float A) noexcept {
  if (A <= SR() * 0.05) {
    Env.AttackStep = -1;
    Env.AttackStepS = A > 0.0f ? static_cast<float>(1.0 / A) : 1.0f;
  } else {
    Env.AttackStep = static_cast<int32_t>(std::trunc(A / 500.0));
    Env.AttackStepS = 0.0f;
  }
}

// Attack length in samples for the modify family (shortest 1 ms).
float ModifiedAttackLength(int32_t V) noexcept {
  if (V <= -12000) return static_cast<float>(SR() * 0.001);
  if (V == 0) return static_cast<float>(SR());
  return static_cast<float>(SR() * std::max(TimecentPower(V), 0.001));
}

// Delay in samples: exactly one second at 0 tc, nothing below MinSeconds.
uint32_t DelayLength(int32_t V, double MinSeconds) noexcept {
  if (V == 0) return static_cast<uint32_t>(SR());
  const double S = TimecentPower(V);
  return S >= MinSeconds ? NearestCount(SR() * S) : 0;
}

// Hold length in samples (holds below 1 ms count as none).
uint32_t HoldLength(int32_t V) noexcept {
  double S = V == 0 ? 1.0 : TimecentPower(V);
  if (S < 0.001) S = 0.0;
  return S > 0.0 ? NearestCount(S * SR()) : 0;
}

// Volume decay: DecayCurve is walked from 1.0 to 0 over DecayCurveEnd entries, each held
// DecayStep + 1 samples, or several entries per sample (negative DecayStep) when fast.
int32_t SetVolDecay(TEnvelope& Env, int32_t V) noexcept {
  double S;
  if (V <= -12000) {
    S = 0.005;
    V = -12000;
  } else {
    S = std::max(TimecentPower(V), 0.005);
  }
  S = std::min(S, 40.0);
  const float F = static_cast<float>(SR() * S / DecayEnd());
  Env.DecayStep = F >= 1.0f ? NearestInt(F) : -NearestInt(1.0 / F);
  return V;
}

int32_t LfoFactor(int32_t V) noexcept {
  const double Hz = V == 0 ? 8.176 : 8.176 * TimecentPower(V);
  return static_cast<int32_t>(NearestCount(Hz * 65536.0 * 2000.0 / SR()));
}

void SetFilterRows(WNoteWaveRec& Voice, int32_t Q) noexcept {
  const int32_t Row = FilterRowForQ(Q);
  Voice.WFilter_c = FilterCoefC[Row];
  Voice.WFilter_r = FilterCoefR[Row];
}

// A playback step far beyond any audible pitch (more than 17 octaves up) is capped so the
// 1/32768-sample step stays a valid 32-bit count.
constexpr double MaxShiftFactor = 131071.0;

// ---- The two generator levels of the zone being built ----

struct TGenValue {
  int32_t Value;
  bool Defined;
};

class TZoneGenerators {
public:
  TZoneGenerators(const RPresetLayersData& Global, const RPresetLayersData& Layer) noexcept {
    FPreset = Global.pgens;
    for (int G = 0; G < GeneratorCount; ++G)
      if (Layer.pgens[G].defined) FPreset[G] = Layer.pgens[G];
  }
  void SetSplit(const RInstGenList& Split) noexcept { FInst = Split.igens; }
  const sfInstGenListArr& Inst() const noexcept { return FInst; }

  // The instrument value (or the generator's default) plus the preset value, clamped.
  TGenValue ZoneGenValue(int Gen) const noexcept {
    const sfInstGenListX& I = FInst[Gen];
    const sfInstGenListX& P = FPreset[Gen];
    int64_t V = I.defined ? I.genAmount.shAmount : GeneratorLimits[Gen].Default;
    if (P.defined) V += P.genAmount.shAmount;
    return {Clamped(Gen, V), I.defined || P.defined};
  }
  int32_t Value(int Gen) const noexcept { return ZoneGenValue(Gen).Value; }

  // Value of Gen, shortened or lengthened by KeyGen per key away from middle C.
  int32_t KeyScaled(int Gen, int KeyGen, int Key) const noexcept {
    int32_t V = Value(Gen);
    const TGenValue K = ZoneGenValue(KeyGen);
    if (K.Defined) V = Clamped(Gen, static_cast<int64_t>(V) + static_cast<int64_t>(60 - Key) * K.Value);
    return V;
  }

private:
  sfInstGenListArr FPreset{};
  sfInstGenListArr FInst{};
};

bool InRange(int Value, rangesType Range) noexcept { return Value >= Range.byLo && Value <= Range.byHi; }

rangesType SplitRange(const sfInstGenListArr& Gens, int Gen) noexcept {
  return Gens[Gen].defined ? Gens[Gen].genAmount.ranges : rangesType{0, 127};
}

// Where a split may play within its sample's loaded frames. The bank builder bounds most
// of this already; what still escapes it (an end offset past the data, a loop point taken
// from the sample header, a start offset beyond a shortened end) is settled here.
struct TPlayRange {
  uint32_t Size = 0;    // playable frames
  int64_t Start = 0;    // first frame
  uint8_t LoopType = 0;
  int32_t LoopStart = 0;
  int32_t LoopEnd = 0;  // one past the last loop frame
};

bool PlayRange(const RInstGenList& Split, const RSampleData& Sample, TPlayRange& R) noexcept {
  const int64_t Frames = Sample.NumSamples;
  const int64_t Size = std::min<int64_t>(Frames + Split.EndOffs, Frames);
  // Interpolation reads a frame and its successor: fewer than two frames cannot sound.
  if (Size < 2) return false;
  R.Size = static_cast<uint32_t>(Size);
  R.Start = Split.StartOffs > 0 ? Split.StartOffs : 0;
  if (R.Start >= Size - 1) return false;
  R.LoopType = Split.LoopType;
  R.LoopStart = Split.StartLoop;
  R.LoopEnd = Split.EndLoop;
  if (R.LoopType & 1) {
    const int64_t LoopStart = std::max<int64_t>(R.LoopStart, 0);
    const int64_t LoopEnd = std::min<int64_t>(R.LoopEnd, Frames);
    if (LoopEnd - LoopStart < 2) {
      // A loop of fewer than two frames has nothing to repeat: play the sample once.
      R.LoopType = 0;
    } else {
      R.LoopStart = static_cast<int32_t>(LoopStart);
      R.LoopEnd = static_cast<int32_t>(LoopEnd);
    }
  }
  return true;
}

struct TNoteContext {
  TrackDataRec& Note;
  int Key;        // Note.Note, at least 1
  bool Dls;       // the bank came from a DLS file
  TVoicePool& Voices;  // where the voice records come from
};

// Builds one voice of a matching split, in the order in which its fields depend on each
// other. Returns null when the split cannot sound within its sample.
TVoicePtr BuildVoice(TNoteContext& Ctx, const TZoneGenerators& Z,
                                         const RPresetLayersData& Layer, const RInstData& Inst,
                                         const RInstGenList& Split, const RSampleData& Sample,
                                         std::span<const PCCModulator> PresetMods,
                                         std::vector<PCCModulator>& Scratch) {
  TrackDataRec& Note = Ctx.Note;
  const sfInstGenListArr& IGens = Z.Inst();
  const double Rate = SR();

  // The velocity generator replaces the note's velocity for this zone and every later one.
  if (IGens[TGenerator::Velocity].defined)
    Note.Vel = static_cast<uint8_t>(Clamped(TGenerator::Velocity, IGens[TGenerator::Velocity].genAmount.shAmount));

  TPlayRange Range;
  if (!PlayRange(Split, Sample, Range)) return nullptr;

  TVoicePtr Voice = Ctx.Voices.Acquire();
  if (!Voice) throw std::bad_alloc();
  WNoteWaveRec& V = *Voice;
  V.Wave.L = Sample.Wave();
  V.Wave.Frames = Sample.NumSamples;

  const int32_t Pan = Z.Value(TGenerator::Pan);
  V.WLpan = V.WRpan = 0.5f;
  if (Pan != 0) {
    V.WLpan = static_cast<float>(std::clamp(0.5 - Pan / 1000.0, 0.0, 1.0));
    V.WRpan = 1.0f - V.WLpan;
  }

  V.Wf = Range.Start * 32768;
  V.WSize = Range.Size;

  // Scale tuning: cents per key / 100, taken from the instrument level only.
  double Tuning = 1.0;
  V.WscaleTuning = 1.0f;
  if (IGens[TGenerator::ScaleTuning].defined) {
    Tuning = IGens[TGenerator::ScaleTuning].genAmount.shAmount / 100.0;
    V.WscaleTuning = Tuning > 0.0 ? static_cast<float>(1.0 / Tuning) : 1.0f;
  }

  V.WOriginKey = Split.RootKey;
  V.WiCorrection = static_cast<float>(Sample.Correction + Z.Value(TGenerator::FineTune));
  V.WLoopType = Range.LoopType;
  V.WELoop = Range.LoopEnd - 1;
  V.WSLoop = Range.LoopStart;

  // Merged identical preset layers sound as one voice Dup times as loud.
  // The two levels' attenuations add up (their gains multiply), and like any generator
  // the sum stays within 0..1440 cB: a preset may lower an instrument's attenuation, but
  // never turn it into a gain.
  const double LevelGain = std::min(1.0, static_cast<double>(Layer.InitAttenuationF) * Split.InitAttenuation);
  V.WAttenuation0 = static_cast<float>(LevelGain * Layer.Dup);

  // ---- Volume envelope ----
  TEnvelope& E = V.WVolEnv;
  int32_t Val = Z.Value(TGenerator::DelayVolEnv);
  E.iDelay = static_cast<int16_t>(Val);
  E.Delay = DelayLength(Val, 0.005);

  Val = Z.Value(TGenerator::AttackVolEnv);
  if (Ctx.Dls && IGens[TGenerator::DlsVelocityToVolEnvAttack].defined)  // DLS velocity-to-attack, not clamped again
    Val += IGens[TGenerator::DlsVelocityToVolEnvAttack].genAmount.shAmount * static_cast<int32_t>(Note.Vel) / 127;
  E.iAttack = -12000;
  float A;
  if (Val <= -12000) {
    A = static_cast<float>(Rate * 0.001);
    E.Attack = AddCounts(E.Delay, NearestCount(A));
  } else {
    E.iAttack = static_cast<int16_t>(Val);
    if (Val == 0) {
      A = static_cast<float>(Rate);
      E.Attack = AddCounts(E.Delay, static_cast<uint32_t>(Rate));
    } else {
      A = static_cast<float>(Rate * std::max(TimecentPower(Val), 0.005));
      E.Attack = AddCounts(E.Delay, NearestCount(A));
    }
  }
  SetAttackStep(E, A);

  Val = Z.Value(TGenerator::SustainVolEnv);
  E.iSustain = static_cast<int16_t>(Val);
  E.Sustain = Val == 0 ? 1.0f : static_cast<float>(std::pow(10.0, -Val / 200.0));

  Val = Z.KeyScaled(TGenerator::HoldVolEnv, TGenerator::KeynumToVolEnvHold, Ctx.Key);
  E.Hold = Val <= -12000 ? E.Attack : AddCounts(E.Attack, HoldLength(Val));
  E.iHold = static_cast<int16_t>(Val);

  Val = SetVolDecay(E, Z.KeyScaled(TGenerator::DecayVolEnv, TGenerator::KeynumToVolEnvDecay, Ctx.Key));
  E.iDecay = static_cast<int16_t>(Val);

  Val = Z.Value(TGenerator::ReleaseVolEnv);
  {
    double S = Val == -12000 ? 0.01 : (Val == 0 ? 1.0 : TimecentPower(Val));
    S = std::clamp(S, 0.01, 10.0);
    E.iRelease = static_cast<int16_t>(Val);
    const float R = static_cast<float>(Rate * S);
    E.Release = NearestCount(R);
    E.ReleaseStepS = std::trunc(R / DecayEnd()) < 3 ? static_cast<float>(1.0 / R) : 0.0f;
    const float F = static_cast<float>(static_cast<double>(R) / DecayEnd());
    E.ReleaseStep = F >= 1.0f ? static_cast<int32_t>(std::trunc(F))
                              : -static_cast<int32_t>(std::trunc(1.0 / F));
  }

  // ---- LFOs ----
  V.WVibLFOToPitch = V.WiVibLFOToPitch = static_cast<int16_t>(Z.Value(TGenerator::VibLfoToPitch));
  Val = Z.Value(TGenerator::DelayVibLFO);
  V.WidelayVibLFO = static_cast<int16_t>(Val);
  V.WdelayVibLFO = Val == -12000 ? 0 : NearestCount(TimecentPower(Val) * Rate);
  Val = Z.Value(TGenerator::FreqVibLFO);
  V.WVibLFOfactor = static_cast<uint32_t>(LfoFactor(Val));
  V.WiVibLFOfactor = static_cast<int16_t>(Val);

  Val = Z.Value(TGenerator::FreqModLFO);
  V.WModLFOfactor = static_cast<uint32_t>(LfoFactor(Val));
  V.WiModLFOfactor = static_cast<int16_t>(Val);
  V.WiModLFOToFilterFc = V.WModLFOToFilterFc = static_cast<int16_t>(Z.Value(TGenerator::ModLfoToFilterFc));
  V.WiModLFOToPitch = V.WModLFOToPitch = static_cast<int16_t>(Z.Value(TGenerator::ModLfoToPitch));
  V.WiModLFOToVolume = V.WModLFOToVolume = static_cast<int16_t>(Z.Value(TGenerator::ModLfoToVolume));
  Val = Z.Value(TGenerator::DelayModLFO);
  V.WidelayModLFO = static_cast<int16_t>(Val);
  if (Val > -12000) V.WdelayModLFO = NearestCount(TimecentPower(Val) * Rate);

  // ---- Modulation envelope ----
  TModEnvelope& M = V.WModEnv;
  Val = Z.Value(TGenerator::DelayModEnv);
  M.iDelay = static_cast<int16_t>(Val);
  M.Delay = DelayLength(Val, 0.001);

  Val = Z.Value(TGenerator::AttackModEnv);
  if (Ctx.Dls) {
    const TGenValue VelToAttack = Z.ZoneGenValue(TGenerator::DlsVelocityToModEnvAttack);
    if (VelToAttack.Defined)
      Val = Clamped(TGenerator::AttackModEnv,
                    static_cast<int64_t>(Val) + static_cast<int64_t>(Note.Vel) * VelToAttack.Value / 127);
  }
  {
    const double S = Val <= -12000 ? 0.005 : (Val == 0 ? 1.0 : std::max(TimecentPower(Val), 0.005));
    M.iAttack = static_cast<int16_t>(Val);
    const float MA = static_cast<float>(Rate * S);
    M.Attack = AddCounts(M.Delay, NearestCount(MA));
    SetAttackStep(M, MA);
    if (M.AttackStep >= 0) M.CountStep = M.AttackStep;
  }
  E.CountStep = E.AttackStep;

  Val = Z.KeyScaled(TGenerator::HoldModEnv, TGenerator::KeynumToModEnvHold, Ctx.Key);
  M.iHold = static_cast<int16_t>(Val);
  M.Hold = M.Attack;
  if (Val > -12000) {
    if (Val == 0)
      M.Hold = AddCounts(M.Attack, static_cast<uint32_t>(Rate));
    else
      M.Hold = AddCounts(M.Attack, NearestCount(TimecentPower(Val) * Rate));
  }

  Val = Z.Value(TGenerator::SustainModEnv);
  M.iSustain = static_cast<int16_t>(Val);
  M.Sustain = Val <= 0 ? 1.0f : (Val >= 1000 ? 0.0f : static_cast<float>(1.0 - Val / 1000.0));

  Val = Z.KeyScaled(TGenerator::DecayModEnv, TGenerator::KeynumToModEnvDecay, Ctx.Key);
  {
    const double S = Val <= -12000 ? 0.005 : std::max(TimecentPower(Val), 0.005);
    M.iDecay = static_cast<int16_t>(Val);
    M.DecayDec = static_cast<float>(1.0 / (Rate * S));
  }

  Val = Z.Value(TGenerator::ReleaseModEnv);
  {
    const double S = Val == -12000 ? 0.005 : (Val == 0 ? 1.0 : TimecentPower(Val));
    M.iRelease = static_cast<int16_t>(Val);
    M.ReleaseDec = static_cast<float>(1.0 / (Rate * S));
  }

  V.WiModEnvToFilterFc = V.WModEnvToFilterFc = static_cast<int16_t>(Z.Value(TGenerator::ModEnvToFilterFc));
  V.WiModEnvToPitch = V.WModEnvToPitch = static_cast<int16_t>(Z.Value(TGenerator::ModEnvToPitch));

  // ---- Filter ----
  Val = Z.Value(TGenerator::InitialFilterQ);
  if (Val <= 0) {
    V.WlpFilterQ = 0;
    V.WlpFilter.gain = 1.0f;
  } else {
    V.WlpFilterQ = V.WlpFilterQ0 = static_cast<uint16_t>(Val);
    V.WlpFilter.gain = static_cast<float>(std::pow(10.0, -Val / 500.0));
  }
  V.WFilterFc = static_cast<uint16_t>(Z.Value(TGenerator::InitialFilterFc));
  SetFilterRows(V, V.WlpFilterQ);

  // ---- Pitch ----
  V.WKeyShift = static_cast<int16_t>(Z.Value(TGenerator::CoarseTune));
  const double Semis = (Ctx.Key - V.WOriginKey) * Tuning + V.WKeyShift;
  const double Correction = V.WiCorrection;
  V.WCorrection = Correction == 0.0 ? 1.0f : static_cast<float>(std::exp2(Correction / 1200.0));
  const double Ratio =
      (Semis == 0.0 && Correction == 0.0) ? 1.0 : std::exp2(-(100.0 * Semis + Correction) / 1200.0);
  V.WfSampleRate = static_cast<float>(Rate / Sample.SampleRate);
  double Shift = 1.0 / (static_cast<double>(V.WfSampleRate) * Ratio);
  if (!(Shift <= MaxShiftFactor)) Shift = MaxShiftFactor;  // also inf and NaN
  V.WShiftFactor0 = static_cast<float>(Shift);
  V.WShiftFactorOld = 1000000.0f;

  // A gliding note holds its level instead of decaying towards the sustain.
  if (Note.PortaNote > 0) E.Sustain = 1.0f;

  V.WVolumeModLFOValue = 1.0f;
  V.WcShiftFactor = NearestCount(32768.0 * V.WShiftFactor0);

  // ---- Note-on modulators ----
  double Gain = 1.0;
  CollectNoteModulators(Split, Scratch, Inst.SplitIGENs[0]);
  ApplyNoteModulators(V, Note.Note, Note.Vel, Scratch, Gain);
  Gain = std::clamp(Gain, 0.0, 1.0);
  V.WAttenuation0 = static_cast<float>(V.WAttenuation0 * Gain);
  V.WAttenuation = V.WAttenuation0;

  V.WFilterFc = static_cast<uint16_t>(std::clamp<int32_t>(V.WFilterFc, FilterFcMin, FilterFcMax));
  V.WFilterFc0 = V.WFilterFc;
  V.WlpFilterQ0 = V.WlpFilterQ;
  V.WVolEnvIx = V.WModEnvIx = 0;
  V.WShiftFactorPW = V.WShiftFactor0;

  // Near the top of the range a filter without resonance would change nothing: bypassed.
  V.WlpFilter.defined = FilterRuns(V.WFilterFc, V.WlpFilterQ, 13400);
  LoadFilterCoefficients(V, V.WFilterFc);

  // ---- Controller modulators: the split's, then the preset layer's ----
  CollectControllerModulators(Split, Scratch, Inst.SplitIGENs[0]);
  V.CCModulatorArr.reserve(Scratch.size() + PresetMods.size());
  V.CCModulatorArr.assign(Scratch.begin(), Scratch.end());
  V.CCModulatorArr.insert(V.CCModulatorArr.end(), PresetMods.begin(), PresetMods.end());
  return Voice;
}

void BuildNoteVoices(TrackDataRec& Note, RPresetData* Preset, TVoicePool& Pool, TVoiceList& Voices,
                     bool LoadSampleData) {
  if (!Preset || Preset->Layers.empty()) return;
  const auto& Layers = Preset->Layers;
  for (size_t I = 1; I < Layers.size(); ++I)
    if (!Layers[I].instData) return;

  TSf2Riff* Bank = Preset->Sf2;
  TNoteContext Ctx{Note, std::max<int>(Note.Note, 1), Bank && Bank->FileType == BankFileDls, Pool};
  const RPresetLayersData& Global = Layers[0];
  // The modulator lists keep their room from note to note: a note start on the render
  // thread takes nothing from the heap once the first notes have sounded.
  thread_local std::vector<PCCModulator> PresetMods;
  thread_local std::vector<PCCModulator> Scratch;
  PresetMods.clear();
  Scratch.clear();

  for (size_t I = 1; I < Layers.size(); ++I) {
    const RPresetLayersData& Layer = Layers[I];
    genAmountType KeyRange{}, VelRange{};
    GetLayerGenerator(Layer, TGenerator::KeyRange, KeyRange);
    GetLayerGenerator(Layer, TGenerator::VelRange, VelRange);
    if (!InRange(Ctx.Key, KeyRange.ranges) || !InRange(Note.Vel, VelRange.ranges)) continue;

    TZoneGenerators Zone(Global, Layer);
    CollectPresetModulators(Layer, PresetMods, Global);
    const RInstData& Inst = *Layer.instData;
    for (size_t J = 1; J < Inst.SplitIGENs.size(); ++J) {
      const RInstGenList& Split = Inst.SplitIGENs[J];
      RSampleData* Sample = Split.iSampleData;
      if (!Sample || Sample->SampleType > 100 || Sample->SampleRate == 0) continue;
      if (!InRange(Ctx.Key, SplitRange(Split.igens, TGenerator::KeyRange)) ||
          !InRange(Note.Vel, SplitRange(Split.igens, TGenerator::VelRange)))
        continue;
      if (Split.igens[TGenerator::ExclusiveClass].defined)
        Note.WExclusiveClass =
            static_cast<uint8_t>(Clamped(TGenerator::ExclusiveClass, Split.igens[TGenerator::ExclusiveClass].genAmount.shAmount));

      if (LoadSampleData && !Sample->Wave() && !Sample->DataOutOfRange) {
        TSf2Riff* Owner = Inst.Sf2 ? Inst.Sf2 : Bank;
        if (Owner) Owner->GetRSampleDataWav(Sample);
      }
      if (!Sample->Wave() || Sample->NumSamples == 0) continue;

      Zone.SetSplit(Split);
      auto Voice = BuildVoice(Ctx, Zone, Layer, Inst, Split, *Sample, PresetMods, Scratch);
      if (Voice) Voices.push_back(std::move(Voice));
    }
  }
}

}  // namespace

int32_t CreateNoteVoices(PTrackDataRec Note, RPresetData* Preset, TVoicePool& Voices,
                         bool LoadSampleData) noexcept {
  if (!Note) return 0;
  try {
    // Built in place: the note's list keeps its room from its last use.
    Note->WTRz.clear();
    BuildNoteVoices(*Note, Preset, Voices, Note->WTRz, LoadSampleData);
  } catch (...) {
    // Typically an allocation failure: the note stays silent rather than half-built.
    Note->WTRz.clear();
    return 0;
  }
  return static_cast<int32_t>(Note->WTRz.size());
}

// ---- Modify family ----

int32_t ModifyVolEnvDelay(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::DelayVolEnv, static_cast<int64_t>(Offset) + Base);
  TEnvelope& E = Voice.WVolEnv;
  const uint32_t NewDelay = DelayLength(V, 0.001);
  // The attack keeps its length; the hold end stays where it was.
  const int64_t Attack = static_cast<int64_t>(E.Attack) + NewDelay - E.Delay;
  E.Attack = static_cast<uint32_t>(std::clamp<int64_t>(Attack, NewDelay, std::numeric_limits<uint32_t>::max()));
  E.Delay = NewDelay;
  return V;
}

int32_t ModifyVolEnvAttack(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::AttackVolEnv, static_cast<int64_t>(Offset) + Base);
  TEnvelope& E = Voice.WVolEnv;
  const float A = ModifiedAttackLength(V);
  SetAttackStep(E, A);
  E.Attack = AddCounts(E.Delay, NearestCount(A));
  ModifyVolEnvHold(Voice, 0, E.iHold);
  return V;
}

int32_t ModifyVolEnvHold(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::HoldVolEnv, static_cast<int64_t>(Offset) + Base);
  TEnvelope& E = Voice.WVolEnv;
  E.Hold = V <= -12000 ? E.Attack : AddCounts(E.Attack, HoldLength(V));
  return V;
}

int32_t ModifyVolEnvDecay(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::DecayVolEnv, static_cast<int64_t>(Offset) + Base);
  SetVolDecay(Voice.WVolEnv, V);
  return V;
}

int32_t ModifyVolEnvSustain(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::SustainVolEnv, static_cast<int64_t>(Offset) + Base);
  float& Sustain = Voice.WVolEnv.Sustain;
  if (V == 0)
    Sustain = 1.0f;
  else if (V < 1000)
    Sustain = static_cast<float>(std::max(std::pow(10.0, -V / 200.0), 0.001));
  else
    Sustain = 0.001f;
  return V;
}

int32_t ModifyVolEnvRelease(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::ReleaseVolEnv, static_cast<int64_t>(Offset) + Base);
  TEnvelope& E = Voice.WVolEnv;
  double S = V <= -12000 ? 0.1 : (V == 0 ? 1.0 : TimecentPower(V));
  S = std::min(S, 10.0);
  const float R = static_cast<float>(SR() * S);
  E.Release = NearestCount(R);
  E.ReleaseStep = static_cast<int32_t>(std::trunc(R / DecayEnd()));
  if (E.ReleaseStep < 3) {
    E.ReleaseStepS = static_cast<float>(1.0 / R);
    E.ReleaseStep = -1;
  } else {
    E.ReleaseStepS = 0.0f;
  }
  return V;
}

int32_t ModifyModEnvDelay(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::DelayModEnv, static_cast<int64_t>(Offset) + Base);
  Voice.WModEnv.Delay = DelayLength(V, 0.001);
  return V;
}

int32_t ModifyModEnvAttack(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::AttackModEnv, static_cast<int64_t>(Offset) + Base);
  TModEnvelope& M = Voice.WModEnv;
  const float A = ModifiedAttackLength(V);
  SetAttackStep(M, A);
  M.Attack = AddCounts(M.Delay, NearestCount(A));
  ModifyModEnvHold(Voice, 0, M.iHold);
  return V;
}

int32_t ModifyModEnvHold(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::HoldModEnv, static_cast<int64_t>(Offset) + Base);
  TModEnvelope& M = Voice.WModEnv;
  M.Hold = AddCounts(M.Attack, HoldLength(V));
  return V;
}

int32_t ModifyModEnvDecay(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::DecayModEnv, static_cast<int64_t>(Offset) + Base);
  const double S = V <= -12000 ? 0.005 : std::max(TimecentPower(V), 0.005);
  Voice.WModEnv.DecayDec = static_cast<float>(1.0 / (SR() * S));
  return V;
}

int32_t ModifyModEnvSustain(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::SustainModEnv, static_cast<int64_t>(Offset) + Base);
  Voice.WModEnv.Sustain = V <= 0 ? 1.0f : (V >= 1000 ? 0.0f : static_cast<float>(1.0 - V / 1000.0));
  return V;
}

int32_t ModifyModEnvRelease(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::ReleaseModEnv, static_cast<int64_t>(Offset) + Base);
  TModEnvelope& M = Voice.WModEnv;
  double S = V <= -12000 ? 0.1 : (V == 0 ? 1.0 : TimecentPower(V));
  S = std::min(S, 10.0);
  const float R = static_cast<float>(SR() * S);
  M.Release = NearestCount(R);
  M.ReleaseDec = static_cast<float>(1.0 / R);
  return V;
}

int32_t ModifyModLfoDelay(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::DelayModLFO, static_cast<int64_t>(Offset) + Base);
  Voice.WdelayModLFO = DelayLength(V, 0.001);
  return V;
}

int32_t ModifyModLfoRate(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::FreqModLFO, static_cast<int64_t>(Offset) + Base);
  Voice.WModLFOfactor = static_cast<uint32_t>(LfoFactor(V));
  return V;
}

int32_t ModifyVibLfoDelay(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::DelayVibLFO, static_cast<int64_t>(Offset) + Base);
  Voice.WdelayVibLFO = DelayLength(V, 0.001);
  return V;
}

int32_t ModifyVibLfoRate(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t V = Clamped(TGenerator::FreqVibLFO, static_cast<int64_t>(Offset) + Base);
  Voice.WVibLFOfactor = static_cast<uint32_t>(LfoFactor(V));
  return V;
}

int32_t ModifyFilterCutoff(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t Fc = static_cast<int32_t>(
      std::clamp<int64_t>(static_cast<int64_t>(Offset) + Base, FilterFcMin, FilterFcMax));
  Voice.WFilterFc = Voice.WFilterFcNew = static_cast<uint16_t>(Fc);
  Voice.WlpFilter.defined = FilterRuns(Fc, Voice.WlpFilterQ, FilterFcMax);
  LoadFilterCoefficients(Voice, Fc);
  return Fc;
}

int32_t ModifyFilterQ(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept {
  const int32_t Q =
      static_cast<int32_t>(std::clamp<int64_t>(10 * static_cast<int64_t>(Offset) + Base, 0, 960));
  Voice.WlpFilterQ = static_cast<uint16_t>(Q);
  SetFilterRows(Voice, Q);
  Voice.WlpFilter.gain = static_cast<float>(std::pow(10.0, -(Q / 10) / 500.0));
  Voice.WlpFilter.defined = FilterRuns(Voice.WFilterFc, Q, FilterFcMax);
  LoadFilterCoefficients(Voice, Voice.WFilterFc);
  return Q;
}

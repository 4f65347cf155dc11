// The per-voice renderer.
//
// Signal flow of one voice, per output sample:
//   volume envelope, modulation envelope, vibrato LFO, modulation LFO
//     -> playback step (pitch) and filter cutoff
//   sample at the 15-bit fixed-point position (integer linear interpolation)
//     -> two-pole low-pass -> x envelope x LFO volume x key pressure
//     -> left/right gains -> the note's channel slice
//
// A block is rendered in two passes:
// 1. Control (per voice, scalar): envelopes, LFOs, pitch, cutoff, position and the
//    interpolated sample. It writes, per sample, the sample value and the amplitude (and
//    the filter coefficients when they move) into one lane of a scratch block. While the
//    volume envelope stands still or only counts down to its next table step, the
//    modulation envelope stands still or falls linearly and no glide runs, a lean loop
//    takes over: it advances the LFOs, the envelope and the position, recomputes pitch
//    and cutoff only when their inputs move (the vibrato's steps can come from a list
//    worked out for the span), and ends in exactly the state the full per-sample step
//    would reach.
// 2. Filter and mix (eight voices at a time): the filters' recursion is a chain of
//    dependent operations per sample, so four voices run side by side in the lanes of one
//    vector, then each lane is added into its note's channel slice in voice order.
//
// A voice's state is held in locals for the whole block (the output buffers are float too,
// so working on the record's fields would force a reload after every store). Decisions
// that cannot change inside a block are taken once at the voice's block start.
#include "voice/renderer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "voice/lowpass_filter.h"
#include "voice/voice_tables.h"

namespace {

constexpr int32_t AttackLast = AttackCurveLength - 1;  // 499
constexpr int32_t DecayLast = DecayCurveLength - 1;    // 1499
constexpr uint32_t LfoWrap = LfoSineLength;            // table entries per LFO cycle
constexpr int Lanes = 8;                               // voices filtered side by side
constexpr int Quads = Lanes / 4;                       // vectors of four lanes

// Nearest integer, ties to even (the processor's default rounding mode).
inline int64_t Nearest(double X) noexcept { return _mm_cvtsd_si64(_mm_set_sd(X)); }

// The next float towards +infinity (std::nextafter is a library call).
inline float NextUp(float X) noexcept {
  if (!(X < std::numeric_limits<float>::infinity())) return X;  // +infinity or NaN
  if (X == 0.0f) return std::numeric_limits<float>::denorm_min();
  uint32_t B;
  std::memcpy(&B, &X, sizeof B);
  B = X > 0.0f ? B + 1 : B - 1;
  std::memcpy(&X, &B, sizeof X);
  return X;
}

// The playback step in 1/32768 sample for a rate of P source samples per output sample.
inline uint32_t StepFor(double P) noexcept {
  const double Units = 32768.0 * P;
  if (!(Units > 0.0)) return 0;
  if (Units >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(Nearest(Units));
}

// Phase rule of both LFOs: the entry used is the one before the increment; the phase
// restarts once it has passed the table's end.
inline float LfoStep(uint32_t& Tick, uint32_t Factor) noexcept {
  uint32_t Index = Tick >> 16;
  if (Index >= LfoWrap) {
    Tick = 0;
    Index = 0;
  } else {
    Tick += Factor;
  }
  return LfoSine[Index];
}

// The key pressure factor at sample N of the block.
inline float KeyPressureGain(const TKeyPressure& K, uint32_t N) noexcept {
  return K.Gain + K.Step * static_cast<float>(std::min<int32_t>(static_cast<int32_t>(N) + 1, K.Count));
}

// Remembers results of an expensive power function of one argument. Voices of a worker
// share it: many carry the same vibrato or tremolo depth and walk the same LFO table, so
// the same arguments recur across voices and blocks. A hit returns the very value the
// function gave before. Direct-mapped on the argument's bits.
template <int Bits>
struct TPowerMemo {
  static constexpr uint32_t Size = 1u << Bits;
  struct TEntry {  // argument and value side by side: one cache line per look-up
    uint64_t Key = ~0ull;  // a NaN no argument equals
    double Value = 0;
  };
  TEntry Entries[Size];
  template <typename TFunction>
  double Get(double X, TFunction Function) noexcept {
    uint64_t B;
    std::memcpy(&B, &X, sizeof B);
    return GetAt(X, static_cast<uint32_t>((B * 0x9E3779B97F4A7C15ull) >> (64 - Bits)), Function);
  }
  // The same with the caller's choice of slot (any slot gives the right value; a slot that
  // follows the argument's source keeps neighbouring look-ups in neighbouring memory).
  template <typename TFunction>
  double GetAt(double X, uint32_t Slot, TFunction Function) noexcept {
    uint64_t B;
    std::memcpy(&B, &X, sizeof B);
    TEntry& E = Entries[Slot & (Size - 1)];
    if (E.Key != B) {
      E.Key = B;
      E.Value = Function(X);
    }
    return E.Value;
  }
};

// 2^(cents/1200) for the pitch modulation sum in cents.
using TPitchMemo = TPowerMemo<14>;
// 10^(cB/200) for the modulation LFO's volume in cB.
using TVolumeMemo = TPowerMemo<14>;

// Calls Fn.template operator()<B...>() with the run-time flags turned into template
// arguments, so that per-block decisions become separate loops without tests inside.
template <bool... Fixed, typename TFn>
bool Specialise(TFn&& Fn) noexcept {
  return Fn.template operator()<Fixed...>();
}
template <bool... Fixed, typename TFn, typename... TFlags>
bool Specialise(TFn&& Fn, bool Flag, TFlags... Rest) noexcept {
  return Flag ? Specialise<Fixed..., true>(Fn, Rest...) : Specialise<Fixed..., false>(Fn, Rest...);
}

// The playback step a vibrato table entry gives, and the pitch it leaves behind.
struct TVibStep {
  uint32_t Step;
  float ShiftOld;
};

// One worker's scratch block: per sample, the lanes side by side (index N * Lanes + lane).
struct TScratch {
  alignas(16) int32_t X[MaxBlockSize * Lanes];  // interpolated sample
  alignas(16) float Amp[MaxBlockSize * Lanes];  // envelope x LFO volume x key pressure
  alignas(16) float C[MaxBlockSize * Lanes];    // filter coefficients while filtering
  alignas(16) float R[MaxBlockSize * Lanes];
  alignas(16) float Out[MaxBlockSize * Lanes];  // filtered sample x amplitude
  TPitchMemo PitchMemo;
  TPitchMemo VibratoMemo;  // by vibrato depth and table entry
  TVibStep VibSteps[MaxBlockSize + 2];  // a span's vibrato entries, in the order they come
  TVolumeMemo VolumeMemo;
};

TScratch& Scratch() {
  thread_local const std::unique_ptr<TScratch> S = std::make_unique<TScratch>();
  return *S;
}

// A voice whose control pass is done, waiting for its filter and mix.
struct TLane {
  WNoteWaveRec* Voice;
  float* OutL;
  float* OutR;
  uint32_t End;          // samples it plays in this block
  uint32_t FilterStart;  // first sample that is filtered; >= End when none
  bool KeyUp;            // collect WLevel
  // The filter coefficients change inside the block: the scratch block holds them per
  // sample from FilterStart on. Otherwise C and R hold for the whole block.
  bool CoefVarying;
  float C, R;
};

// The control pass of one voice for Frames samples (see the file comment). Writes lane
// Lane of S for samples 0 .. Out.End - 1, fills Out but for its voice, buffers and key
// flag, and returns false when the voice ended in this block.
bool ControlPass(WNoteWaveRec& V, const TrackDataRec& Note, const TKeyPressure* Pressure,
                 uint32_t Frames, float Threshold, TScratch& S, int Lane, TLane& Out) noexcept {
  V.WLevel = 0;
  Out.End = 0;
  Out.FilterStart = Frames;
  Out.CoefVarying = false;
  const int16_t* const Data = V.Wave.L;
  const uint32_t DataFrames = V.Wave.Frames;
  if (!Data || DataFrames == 0 || V.WSize == 0) return false;
  int32_t* const OutX = S.X + Lane;
  float* const OutAmp = S.Amp + Lane;
  float* const OutC = S.C + Lane;
  float* const OutR = S.R + Lane;

  const TKeyStates Key = Note.WKeyState;
  const bool Released = Key == KEY_UP || Key == KEY_CUT;

  // Loop points come from the bank: a loop that does not lie inside the data is not
  // played as a loop, so every read stays inside the sample.
  const int64_t SLoop = V.WSLoop, ELoop = V.WELoop;
  const bool LoopUsable = SLoop >= 0 && SLoop <= ELoop && ELoop < static_cast<int64_t>(DataFrames);
  bool Looping = (V.WLoopType & 1) != 0;
  if ((V.WLoopType & 3) == 3 && Released) Looping = false;
  Looping = Looping && LoopUsable;
  const int64_t LoopLength = ELoop + 1 - SLoop;
  // Where a position that overshot the loop end by more than a loop length restarts: one
  // before the loop start, so the next sample is the loop start.
  const int64_t Restart = SLoop >= 1 ? SLoop - 1 : ELoop;
  // Not looping: the voice ends when the next sample would reach this index.
  const int64_t Limit = std::min<int64_t>(V.WSize, DataFrames);

  TEnvelope& VE = V.WVolEnv;
  TModEnvelope& ME = V.WModEnv;
  const bool LinearAttack = VE.AttackStep < 0;
  const bool LinearRelease = VE.ReleaseStep < 0;
  bool DecayActive = VE.Sustain < 1.0f && VE.Sustain < VE.Envelope;
  const bool MultiStepDecay = DecayActive && VE.DecayStep < 0;
  const bool ModLinearAttack = ME.AttackStep < 0;
  const bool ModEnvUsed = V.WModEnvToPitch != 0 || V.WModEnvToFilterFc != 0;
  bool ModDecayActive = ME.Sustain < 1.0f;
  const bool VibToPitch = V.WVibLFOToPitch != 0;
  const bool ModLfoUsed = V.WModLFOToVolume != 0 || V.WModLFOToPitch != 0 || V.WModLFOToFilterFc != 0;
  const bool AllowNewFilter = Note.AllowNewFilter;
  const bool HaveRows = V.WFilter_c && V.WFilter_r;

  // Working state.
  uint32_t C = Note.WCount;
  int32_t P = V.WVolEnvIx;
  int32_t M = V.WModEnvIx;
  float Env = VE.Envelope;
  float Sustain = VE.Sustain;
  int32_t CountStep = VE.CountStep;
  uint32_t Release = VE.Release;
  float ModEnv = ME.Envelope;
  int32_t ModCountStep = ME.CountStep;
  uint32_t VibTick = V.WVibLFOTick, ModTick = V.WModLFOTick;
  float VibLfo = V.WVibLFO, ModLfo = V.WModLFO;
  float VolumeModLfo = V.WVolumeModLFOValue;
  float ShiftPW = V.WShiftFactorPW;
  uint32_t PortaCount = V.WPortamentoCount0;
  float ShiftOld = V.WShiftFactorOld;
  uint32_t Step = V.WcShiftFactor;
  int32_t FcNew = V.WFilterFcNew;
  bool FilterOn = V.WlpFilter.defined;
  float FilterC = V.WlpFilter.c, FilterR = V.WlpFilter.r;
  uint32_t FilterStart = FilterOn ? 0 : Frames;
  bool CoefVarying = false;
  int64_t Wf = std::max<int64_t>(V.Wf, 0);
  bool Alive = true;
  auto PitchRatio = [&S](double Cents) noexcept __attribute__((always_inline)) {
    return S.PitchMemo.Get(Cents, [](double X) { return std::exp2(X / 1200.0); });
  };
  auto LfoVolume = [&S](double Centibels) noexcept __attribute__((always_inline)) {
    return static_cast<float>(S.VolumeMemo.Get(Centibels, [](double X) { return std::pow(10.0, X / 200.0); }));
  };

  const uint32_t Delay = VE.Delay, Attack = VE.Attack, Hold = VE.Hold;
  const float AttackStepS = VE.AttackStepS, ReleaseStepS = VE.ReleaseStepS;
  const int32_t AttackStep = VE.AttackStep, DecayStep = VE.DecayStep, ReleaseStep = VE.ReleaseStep;
  const uint32_t MDelay = ME.Delay, MAttack = ME.Attack, MHold = ME.Hold;
  const float MSustain = ME.Sustain, MAttackStepS = ME.AttackStepS;
  const float MDecayDec = ME.DecayDec, MReleaseDec = ME.ReleaseDec;
  const int32_t MAttackStep = ME.AttackStep;
  const uint32_t VibDelay = V.WdelayVibLFO, ModDelay = V.WdelayModLFO;
  const uint32_t VibFactor = V.WVibLFOfactor, ModFactor = V.WModLFOfactor;
  const double ModEnvToPitch = V.WModEnvToPitch, VibLfoToPitch = V.WVibLFOToPitch;
  const double ModLfoToPitch = V.WModLFOToPitch;
  const double ModLfoToFc = V.WModLFOToFilterFc, ModEnvToFc = V.WModEnvToFilterFc;
  const int16_t ModLfoToVolume = V.WModLFOToVolume;
  const int32_t BaseFc = V.WFilterFc;
  const float PortaShift = V.WPortamentoShift;

  // The cutoff under envelope and LFO modulation at sample N; modulation switches an open
  // filter on below the table's top, never an active one off.
  auto MoveCutoff = [&](uint32_t N) noexcept __attribute__((always_inline)) {
    const int32_t Fc = std::clamp<int32_t>(
        static_cast<int32_t>(Nearest(ModLfoToFc * ModLfo + ModEnvToFc * ModEnv)) + BaseFc,
        FilterFcMin, FilterFcMax);
    if (Fc == FcNew) return;
    FcNew = Fc;
    if (!HaveRows) return;
    if (!FilterOn) {
      if (Fc >= FilterFcMax) return;
      FilterOn = true;
      FilterStart = N;
    } else if (!CoefVarying && N > FilterStart) {
      // The first change inside the block: the samples filtered so far used the old pair.
      for (uint32_t K = FilterStart; K < N; ++K) {
        OutC[K * Lanes] = FilterC;
        OutR[K * Lanes] = FilterR;
      }
      CoefVarying = true;
    }
    FilterC = V.WFilter_c[Fc - FilterFcMin];
    FilterR = V.WFilter_r[Fc - FilterFcMin];
  };

  // Position, sample fetch and the per-sample outputs; false when the sample ran out.
  // Loop and Press are Looping and (Pressure != nullptr), fixed for the block.
  auto Emit = [&]<bool Loop, bool Press>(uint32_t N, float Amp) noexcept __attribute__((always_inline)) {
    int64_t I = Wf >> 15;
    int64_t Next = I + 1;
    if constexpr (Loop) {
      if (I >= ELoop) [[unlikely]] {
        if (I == ELoop) {
          Next = SLoop;
        } else {
          I -= LoopLength;
          if (I > ELoop) I = Restart;
          Next = I == ELoop ? SLoop : I + 1;
          Wf = (I << 15) | (Wf & 32767);
        }
      }
    } else {
      if (Next >= Limit) return false;
    }
    // Integer linear interpolation, snapped to the nearer sample within 50/32768 of it.
    const int32_t F = static_cast<int32_t>(Wf & 32767);
    const int32_t A = Data[I];
    int32_t Sample;
    if (static_cast<uint32_t>(F - 51) < 32718u - 51u) Sample = A + ((Data[Next] - A) * F) / 32768;
    else if (F <= 50) Sample = A;
    else Sample = Data[Next];
    OutX[N * Lanes] = Sample;
    if constexpr (Press) Amp *= KeyPressureGain(*Pressure, N);
    OutAmp[N * Lanes] = Amp;
    if (CoefVarying) {
      OutC[N * Lanes] = FilterC;
      OutR[N * Lanes] = FilterR;
    }
    ++C;
    Wf += Step;
    return true;
  };
  auto EmitAny = [&](uint32_t N, float Amp) noexcept {
    if (Looping) {
      return Pressure ? Emit.template operator()<true, true>(N, Amp) : Emit.template operator()<true, false>(N, Amp);
    }
    return Pressure ? Emit.template operator()<false, true>(N, Amp) : Emit.template operator()<false, false>(N, Amp);
  };

  // The lean loop over samples N .. SpanEnd - 1 (see below); false when the sample ran out.
  // The LFO phases advance as in LfoStep; the table is read, and pitch and cutoff are
  // recomputed, only when an LFO's table entry moves: the full step would recompute the
  // same values.
  bool ModMarks = false, VibRunning = false, ModLfoRunning = false;
  auto Lean = [&]<bool Loop, bool Press, bool Vib, bool ModLfoOn, bool Slope, bool VibTable>(uint32_t& NOut, uint32_t SpanEnd) noexcept __attribute__((always_inline)) {
    const bool PitchFromModEnv = ModMarks && ModEnvToPitch != 0;
    const bool PitchFromVib = VibRunning && VibToPitch;
    const bool PitchFromModLfo = ModLfoRunning && ModLfoToPitch != 0;
    // The full step moves the cutoff on every sample while the modulation envelope
    // drives it, else when the modulation LFO value changes.
    const bool CutoffEverySample = AllowNewFilter && ModMarks && ModEnvToFc != 0;
    const bool CutoffOnLfo = AllowNewFilter && (CutoffEverySample || ModLfoToFc != 0);
    // Slope: the modulation envelope falls by a fixed amount per sample (its decay, or its
    // release), as the full step moves it; a decay stops at the sustain level.
    float Mod = ModEnv;
    bool Falling = Slope;
    const bool FallToZero = Released;
    const float Fall = Released ? MReleaseDec : MDecayDec, Floor = MSustain;
    // While it falls, the cutoff it drives moves with it; the filter coefficients move
    // only when the cutoff's integer value does.
    const double LfoToFc = ModLfoToFc, EnvToFc = ModEnvToFc;
    const int32_t FcBase = BaseFc;
    int32_t FcNow = FcNew;
    // A falling envelope moves the unrounded cutoff steadily in one direction, so its
    // rounded value cannot change while the envelope stays above CutCheck: the level at
    // which the unrounded cutoff comes within 0.001 cent of the next rounding boundary
    // (far wider than the arithmetic's error). Below it the cutoff is computed every
    // sample until it changes. Infinity: compute it on the next move; minus infinity: the
    // envelope does not drive the cutoff. Kept in single precision, rounded upwards.
    constexpr float Everywhere = std::numeric_limits<float>::infinity();
    const float Unknown = CutoffEverySample ? Everywhere : -Everywhere;
    float CutCheck = Unknown;
    auto NextCutCheck = [&](int64_t Rounded) noexcept __attribute__((always_inline)) {
      if (!(Fall > 0.0f)) return Everywhere;
      const double Boundary = EnvToFc > 0 ? Rounded - 0.499 : Rounded + 0.499;
      const double Level = (Boundary - LfoToFc * ModLfo) / EnvToFc;
      return NextUp(static_cast<float>(Level));
    };
    float Amp = Env * VolumeModLfo;
    // The hot state and the constants in plain locals for the loop (the state is written
    // back at its end), so that they stay in registers.
    const int16_t* const Wave = Data;
    int32_t* const X = OutX;
    float* const AmpOut = OutAmp;
    float* const COut = OutC;
    float* const ROut = OutR;
    const int64_t LoopEnd = ELoop, LoopStart = SLoop, Length = LoopLength, Back = Restart;
    const int64_t End = Limit;
    const uint32_t VFactor = VibFactor, MFactor = ModFactor;
    int64_t Pos = Wf;
    uint32_t Inc = Step;
    uint32_t VTick = VibTick, MTick = ModTick;
    uint32_t VibIndex = UINT32_MAX, ModIndex = UINT32_MAX;
    // An LFO's table entry can move only once its phase reaches the start of the next
    // entry (the span excludes rates whose phase could wrap around); until then the phase
    // just accumulates. A phase past the table's end restarts at 0 without advancing on
    // that sample, as in LfoStep.
    uint32_t VNext = 0, MNext = 0;
    const uint32_t TremoloSlot = static_cast<uint32_t>(((ModLfoToVolume + 32768ull) * 0x9E3779B97F4A7C15ull) >> 40);
    // VibTable: the vibrato is the only pitch source that moves and it visits its table
    // entries one after the other (at most one entry per sample), starting inside the
    // table. The step each entry gives is worked out for the whole span first, in the
    // order the entries will come, with the same comparison against the last pitch; the
    // samples then just look their step up, and the position never waits on the pitch
    // arithmetic. Entry K of the list is table entry (first + K) mod LfoWrap; TableOffset
    // turns a table entry into its place in the list and grows by LfoWrap at each wrap.
    uint32_t TableOffset = 0, LastVibIndex = 0;
    if constexpr (VibTable) {
      const uint32_t FirstIndex = VTick >> 16;
      // Sample n of the span reads entry FirstIndex + ((low bits + n x rate) >> 16), or
      // less after a wrap, which drops the phase's fraction.
      const uint32_t Entries = static_cast<uint32_t>(
          ((VTick & 0xFFFFu) + static_cast<uint64_t>(SpanEnd - NOut - 1) * VFactor) >> 16) + 1;
      uint64_t DepthBits;
      std::memcpy(&DepthBits, &VibLfoToPitch, sizeof DepthBits);
      // A voice walks the table entry by entry: its look-ups go to consecutive slots of
      // the memo, from a place set by its depth. (With a modulation-envelope offset the
      // argument no longer follows the table alone.)
      const uint32_t VibSlot = static_cast<uint32_t>((DepthBits * 0x9E3779B97F4A7C15ull) >> 40);
      const double ShiftNow = ShiftPW;
      uint32_t IncNow = Inc;
      float OldNow = ShiftOld;
      uint32_t Index = FirstIndex;
      for (uint32_t K = 0; K < Entries; ++K) {
        double Cents = 0;
        if (PitchFromModEnv) Cents += ModEnvToPitch * Mod;
        Cents += VibLfoToPitch * LfoSine[Index];
        double Pitch = ShiftNow;
        if (Cents != 0)
          Pitch *= PitchFromModEnv ? PitchRatio(Cents)
                                   : S.VibratoMemo.GetAt(Cents, VibSlot + Index,
                                                         [](double X) { return std::exp2(X / 1200.0); });
        if (Pitch != OldNow) {
          IncNow = StepFor(Pitch);
          OldNow = static_cast<float>(Pitch);
        }
        S.VibSteps[K] = TVibStep{IncNow, OldNow};
        if (++Index >= LfoWrap) Index = 0;
      }
      TableOffset = 0u - FirstIndex;
      LastVibIndex = FirstIndex;
    }
    bool Varying = CoefVarying;
    float CoefC = FilterC, CoefR = FilterR;
    const uint32_t First = NOut;
    uint32_t N = First;
    bool Ok = true, Fresh = true;
    for (; N < SpanEnd; ++N) {
      bool Moved = Fresh && !VibTable, ModChanged = false, ModEnvMoved = false;
      if constexpr (Slope) {
        if (Falling) {
          if (FallToZero) {
            const float Before = Mod;
            Mod = Mod <= Fall ? 0.0f : Mod - Fall;
            ModEnvMoved = Mod != Before;
          } else if (Mod <= Floor || Mod <= Fall) {
            Falling = false;
            ModDecayActive = false;
          } else {
            Mod -= Fall;
            ModEnvMoved = true;  // or it moved by less than its precision: computing again is harmless
          }
          if (PitchFromModEnv && ModEnvMoved) Moved = true;
        }
      }
      if constexpr (Vib) {
        if (VTick >= VNext) [[unlikely]] {
          uint32_t Index = VTick >> 16;
          if (Index >= LfoWrap) {
            VTick = 0u - VFactor;
            Index = 0;
          }
          VNext = (Index + 1) << 16;
          if (Index != VibIndex) {
            VibIndex = Index;
            VibLfo = LfoSine[Index];
            if (PitchFromVib) Moved = true;
          }
        }
        VTick += VFactor;
      }
      if constexpr (VibTable) {
        uint32_t Index = VTick >> 16;
        if (Index >= LfoWrap) [[unlikely]] {
          VTick = 0u - VFactor;
          Index = 0;
          TableOffset += LfoWrap;
        }
        VTick += VFactor;
        Inc = S.VibSteps[Index + TableOffset].Step;
        LastVibIndex = Index;
      }
      if constexpr (ModLfoOn) {
        uint32_t Index = ModIndex;
        if (MTick >= MNext) [[unlikely]] {
          Index = MTick >> 16;
          if (Index >= LfoWrap) {
            MTick = 0u - MFactor;
            Index = 0;
          }
          MNext = (Index + 1) << 16;
        }
        MTick += MFactor;
        if (Index != ModIndex) [[unlikely]] {
          ModIndex = Index;
          const float Value = LfoSine[Index];
          if (Value != ModLfo) {
            ModChanged = true;
            if (PitchFromModLfo) Moved = true;
            if (ModLfoToVolume != 0) {
              // Slots that follow the table, as for the vibrato's pitch.
              VolumeModLfo = static_cast<float>(S.VolumeMemo.GetAt(
                  ModLfoToVolume * static_cast<double>(Value), TremoloSlot + Index,
                  [](double X) { return std::pow(10.0, X / 200.0); }));
              Amp = Env * VolumeModLfo;
            }
          }
          ModLfo = Value;
        }
      }
      const bool CutoffNear = Slope && ModEnvMoved && Mod <= CutCheck;
      if (Moved || CutoffNear || ModChanged) [[unlikely]] {
        if (Moved) {
          double Cents = 0;
          if (PitchFromModEnv) Cents += ModEnvToPitch * Mod;
          if (PitchFromVib) Cents += VibLfoToPitch * VibLfo;
          if (PitchFromModLfo) Cents += ModLfoToPitch * ModLfo;
          double Pitch = ShiftPW;
          if (Cents != 0) Pitch *= PitchRatio(Cents);
          if (Pitch != ShiftOld) {
            Inc = StepFor(Pitch);
            ShiftOld = static_cast<float>(Pitch);
          }
        }
        bool Cut = (Fresh && CutoffEverySample) || (ModChanged && CutoffOnLfo);
        if (ModChanged) CutCheck = Unknown;
        if (Slope && !Cut && CutoffNear && CutoffEverySample) {
          const int64_t Rounded = Nearest(LfoToFc * ModLfo + EnvToFc * Mod);
          const int32_t Fc = std::clamp<int32_t>(static_cast<int32_t>(Rounded) + FcBase, FilterFcMin, FilterFcMax);
          Cut = Fc != FcNow;
          CutCheck = NextCutCheck(Rounded);
        }
        if (Cut) {
          ModEnv = Mod;  // the cutoff reads it
          MoveCutoff(N);
          FcNow = FcNew;
          Varying = CoefVarying;
          CoefC = FilterC;
          CoefR = FilterR;
        }
      }

      int64_t I = Pos >> 15;
      int64_t Next = I + 1;
      if constexpr (Loop) {
        if (I >= LoopEnd) [[unlikely]] {
          if (I == LoopEnd) {
            Next = LoopStart;
          } else {
            I -= Length;
            if (I > LoopEnd) I = Back;
            Next = I == LoopEnd ? LoopStart : I + 1;
            Pos = (I << 15) | (Pos & 32767);
          }
        }
      } else {
        if (Next >= End) [[unlikely]] {
          Ok = false;
          break;
        }
      }
      const int32_t F = static_cast<int32_t>(Pos & 32767);
      const int32_t A = Wave[I];
      int32_t Sample;
      if (static_cast<uint32_t>(F - 51) < 32718u - 51u) [[likely]] Sample = A + ((Wave[Next] - A) * F) / 32768;
      else if (F <= 50) Sample = A;
      else Sample = Wave[Next];
      X[N * Lanes] = Sample;
      AmpOut[N * Lanes] = Press ? Amp * KeyPressureGain(*Pressure, N) : Amp;
      if (Varying) {
        COut[N * Lanes] = CoefC;
        ROut[N * Lanes] = CoefR;
      }
      Pos += Inc;
      Fresh = false;
    }
    C += N - First;
    ModEnv = Mod;
    if constexpr (VibTable) {
      if (N > First) {
        VibLfo = LfoSine[LastVibIndex];
        ShiftOld = S.VibSteps[LastVibIndex + TableOffset].ShiftOld;
      }
    }
    NOut = N;
    Wf = Pos;
    Step = Inc;
    VibTick = VTick;
    ModTick = MTick;
    return Ok;
  };

  uint32_t N = 0;
  while (N < Frames) {
    // The lean loop: no glide, a volume envelope that only counts down to its next table
    // step (or stands still), a modulation envelope and modulation LFO that stand still
    // and a cutoff already in place; then only the vibrato and the position move. Span is
    // how long that lasts.
    if (PortaCount == 0) {
      uint32_t Span = Frames - N;
      bool CountDown = false;  // CountStep falls by one per sample
      if (Released) {
        if (!LinearRelease && Env >= Threshold && CountStep > 0 && Release > 1) {
          Span = std::min({Span, static_cast<uint32_t>(CountStep), Release - 1});
          CountDown = true;
        } else {
          Span = 0;
        }
      } else if (C < Delay) {
        Span = std::min(Span, Delay - C);
      } else if (C < Attack) {
        if (!LinearAttack && CountStep > 0) {
          Span = std::min({Span, static_cast<uint32_t>(CountStep), Attack - C});
          CountDown = true;
        } else {
          Span = 0;
        }
      } else if (C == Attack) {
        Span = 0;
      } else if (DecayActive && C > Hold) {
        if (!MultiStepDecay && Env >= Threshold && Env > Sustain && CountStep > 0) {
          Span = std::min(Span, static_cast<uint32_t>(CountStep));
          CountDown = true;
        } else {
          Span = 0;
        }
      } else if (DecayActive) {
        Span = std::min(Span, Hold - C + 1);
      }
      ModMarks = false;
      bool ModSlope = false;
      if (ModEnvUsed && Span > 0) {
        if (Released) {
          // Falling at its release rate; once released to 0, it stays there.
          ModMarks = true;
          ModSlope = !(ModEnv == 0.0f && MReleaseDec >= 0.0f);
        } else if (C < MDelay) {
          Span = std::min(Span, MDelay - C);
        } else if (C > MAttack && (!ModDecayActive || C <= MHold)) {
          ModMarks = true;
        } else if (C > MAttack) {
          // In its decay, unless that is already over: then the first sample ends it without
          // a move, and it stands still.
          ModMarks = true;
          ModSlope = !(ModEnv <= MSustain || ModEnv <= MDecayDec);
        } else {
          Span = 0;
        }
      }
      ModLfoRunning = ModLfoUsed && C >= ModDelay;
      if (ModLfoUsed && !ModLfoRunning) Span = std::min(Span, ModDelay - C);
      VibRunning = C >= VibDelay;
      if (!VibRunning) Span = std::min(Span, VibDelay - C);
      // The lean loop needs LFO phases that cannot wrap around within one step.
      constexpr uint32_t MaxLeanFactor = UINT32_MAX - (LfoWrap << 16);
      if ((VibRunning && VibFactor > MaxLeanFactor) || (ModLfoRunning && ModFactor > MaxLeanFactor)) Span = 0;
      if (Span > 0) {
        // Held past its attack, the modulation envelope's decay is either over or held off
        // for the rest of the block, as the full step would decide on this sample.
        if (ModMarks && !ModSlope && !Released) ModDecayActive = false;
        const uint32_t SpanEnd = N + Span;
        // The vibrato's steps from a list (see Lean): it alone moves the pitch, visits
        // every entry and does not start on a wrap.
        const bool VibTable = VibRunning && VibToPitch && !(ModLfoRunning && ModLfoToPitch != 0) &&
                              !(ModSlope && ModEnvToPitch != 0) && VibFactor <= 65536 &&
                              (VibTick >> 16) < LfoWrap;
        const bool More = Specialise(
            [&]<bool Loop, bool Press, bool Vib, bool ModLfoOn, bool Slope, bool Table>() noexcept {
              return Lean.template operator()<Loop, Press, Vib, ModLfoOn, Slope, Table>(N, SpanEnd);
            },
            Looping, Pressure != nullptr, VibRunning && !VibTable, ModLfoRunning, ModSlope, VibTable);
        if (!More) {
          Alive = false;
          break;
        }
        if (CountDown) CountStep -= static_cast<int32_t>(Span);
        if (Released) Release -= Span;
        continue;
      }
    }

    // The full step of one sample.
    bool PitchFromModEnv = false, PitchFromVib = false, PitchFromModLfo = false;
    bool FilterChanged = false;

    // Volume envelope.
    if (!Released) {
      if (C < Delay) {
      } else if (C < Attack) {
        if (LinearAttack) {
          Env += AttackStepS;
        } else if (CountStep != 0) {
          --CountStep;
        } else {
          if (P < AttackLast) Env = AttackCurve[P++];
          CountStep = AttackStep;
        }
      } else if (C == Attack) {
        Env = 1.0f;
        P = 0;
        CountStep = DecayStep;
      } else if (DecayActive && C > Hold) {
        if (Env < Threshold) {
          Alive = false;
          break;
        } else if (Env <= Sustain) {
          DecayActive = false;
          Sustain = 1.0f;
        } else if (MultiStepDecay) {
          // Entries from DecayCurveEnd on are all 0, so stopping at the table's end reads
          // the same values as running past it would.
          Env = DecayCurve[std::min(P, DecayLast)];
          P = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(P) - DecayStep, DecayCurveLength));
        } else if (CountStep == 0) {
          if (++P > DecayLast) {
            Alive = false;
            break;
          }
          Env = DecayCurve[P];
          CountStep = DecayStep;
        } else {
          --CountStep;
        }
      }
    } else {
      if (Release <= 1) {  // counts down to 0, then the voice ends
        Release = 0;
        Alive = false;
        break;
      }
      --Release;
      if (Env < Threshold) {
        Alive = false;
        break;
      }
      if (LinearRelease) {
        Env -= ReleaseStepS;
      } else if (CountStep == 0) {
        if (++P > DecayLast) {
          Alive = false;
          break;
        }
        Env = DecayCurve[P];
        CountStep = ReleaseStep;
      } else {
        --CountStep;
      }
      if (Env < Threshold) {
        Alive = false;
        break;
      }
    }

    // Modulation envelope: linear decay and release; it never ends the voice.
    if (ModEnvUsed) {
      bool Marks = true;
      if (!Released) {
        if (C < MDelay) {
          Marks = false;
        } else if (C < MAttack) {
          if (ModLinearAttack) {
            ModEnv += MAttackStepS;
          } else if (ModCountStep != 0) {
            --ModCountStep;
          } else {
            if (M < AttackLast) ModEnv = AttackCurve[++M];
            ModCountStep = MAttackStep;
          }
        } else if (C == MAttack) {
          ModEnv = 1.0f;
          M = 0;
        } else if (ModDecayActive && C > MHold) {
          if (ModEnv <= MSustain || ModEnv <= MDecayDec) ModDecayActive = false;
          else ModEnv -= MDecayDec;
        } else {
          // Also during the hold: the decay starts no earlier than the next block.
          ModDecayActive = false;
        }
      } else {
        ModEnv = ModEnv <= MReleaseDec ? 0.0f : ModEnv - MReleaseDec;
      }
      if (Marks) {
        PitchFromModEnv = ModEnvToPitch != 0;
        FilterChanged = ModEnvToFc != 0;
      }
    }

    // Vibrato LFO.
    if (C >= VibDelay) {
      VibLfo = LfoStep(VibTick, VibFactor);
      PitchFromVib = VibToPitch;
    }

    // Modulation LFO.
    if (ModLfoUsed && C >= ModDelay) {
      const float Value = LfoStep(ModTick, ModFactor);
      PitchFromModLfo = ModLfoToPitch != 0;
      if (Value != ModLfo) {
        if (ModLfoToFc != 0) FilterChanged = true;
        if (ModLfoToVolume != 0)
          VolumeModLfo = LfoVolume(ModLfoToVolume * static_cast<double>(Value));
      }
      ModLfo = Value;
    }

    // Pitch: the step is recomputed only when the playback rate changes.
    double Pitch = ShiftPW;
    if (PortaCount > 0) {
      --PortaCount;
      ShiftPW = static_cast<float>(Pitch + PortaShift);
      Pitch = ShiftPW;
    }
    double Cents = 0;
    if (PitchFromModEnv) Cents += ModEnvToPitch * ModEnv;
    if (PitchFromVib) Cents += VibLfoToPitch * VibLfo;
    if (PitchFromModLfo) Cents += ModLfoToPitch * ModLfo;
    if (Cents != 0) Pitch *= PitchRatio(Cents);
    if (Pitch != ShiftOld) {
      Step = StepFor(Pitch);
      ShiftOld = static_cast<float>(Pitch);
    }

    // Filter cutoff.
    if (AllowNewFilter && FilterChanged) MoveCutoff(N);

    if (!EmitAny(N, Env * VolumeModLfo)) {
      Alive = false;
      break;
    }
    ++N;
  }

  Out.End = N;
  Out.FilterStart = FilterStart;
  Out.CoefVarying = CoefVarying;
  Out.C = FilterC;
  Out.R = FilterR;
  if (!Alive) return false;

  VE.Envelope = Env;
  VE.Sustain = Sustain;
  VE.CountStep = CountStep;
  VE.Release = Release;
  ME.Envelope = ModEnv;
  ME.CountStep = ModCountStep;
  V.WVibLFOTick = VibTick;
  V.WModLFOTick = ModTick;
  V.WVibLFO = VibLfo;
  V.WModLFO = ModLfo;
  V.WVolumeModLFOValue = VolumeModLfo;
  V.WShiftFactorPW = ShiftPW;
  V.WPortamentoCount0 = PortaCount;
  V.WShiftFactorOld = ShiftOld;
  V.WcShiftFactor = Step;
  V.WFilterFcNew = static_cast<uint16_t>(FcNew);
  V.WlpFilter.defined = FilterOn;
  V.WlpFilter.c = FilterC;
  V.WlpFilter.r = FilterR;
  V.Wf = Wf;
  V.WVolEnvIx = static_cast<uint16_t>(P);
  V.WModEnvIx = static_cast<uint16_t>(M);
  return true;
}

// The filter and mix pass over Count (1..Lanes) lanes whose control pass is done.
void FilterAndMix(TLane* Group, int Count, TScratch& S) noexcept {
  alignas(16) float V0[Lanes] = {}, Y0[Lanes] = {}, Gain[Lanes] = {};
  alignas(16) int32_t StartBefore[Lanes], EndAt[Lanes];
  uint32_t Longest = 0;
  bool AnyFilter = false;
  for (int L = 0; L < Lanes; ++L) {
    StartBefore[L] = 0;
    EndAt[L] = 0;
    if (L >= Count) continue;
    const TLane& Lane = Group[L];
    const LP_FILTER& F = Lane.Voice->WlpFilter;
    V0[L] = F.history_0;
    Y0[L] = F.history_1;
    Gain[L] = F.gain;
    StartBefore[L] = static_cast<int32_t>(Lane.FilterStart) - 1;
    EndAt[L] = static_cast<int32_t>(Lane.End);
    Longest = std::max(Longest, Lane.End);
    AnyFilter = AnyFilter || Lane.FilterStart < Lane.End;
  }

  if (AnyFilter) {
    bool AnyVarying = false, AllFiltered = Count == Lanes;
    alignas(16) float C0[Lanes] = {}, R0[Lanes] = {};
    for (int L = 0; L < Count; ++L) {
      const TLane& Lane = Group[L];
      C0[L] = Lane.C;
      R0[L] = Lane.R;
      AnyVarying = AnyVarying || Lane.CoefVarying;
      AllFiltered = AllFiltered && Lane.FilterStart == 0 && Lane.End == Longest;
    }
    if (AnyVarying) {
      // Lanes with one pair for the block get it written out per sample as well.
      for (int L = 0; L < Count; ++L) {
        const TLane& Lane = Group[L];
        if (Lane.CoefVarying) continue;
        for (uint32_t N = Lane.FilterStart; N < Lane.End; ++N) {
          S.C[N * Lanes + L] = Lane.C;
          S.R[N * Lanes + L] = Lane.R;
        }
      }
    }
    // Two-pole step on four voices per vector; a lane outside its filtered samples keeps
    // its state and passes its input. Each step waits on the one before, so the vectors
    // of the group run side by side to keep the processor busy while they wait.
    __m128 Vv[Quads], Yv[Quads], GainV[Quads], CV[Quads], RV[Quads];
    __m128i StartV[Quads], EndV[Quads];
    for (int Q = 0; Q < Quads; ++Q) {
      Vv[Q] = _mm_load_ps(V0 + 4 * Q);
      Yv[Q] = _mm_load_ps(Y0 + 4 * Q);
      GainV[Q] = _mm_load_ps(Gain + 4 * Q);
      CV[Q] = _mm_load_ps(C0 + 4 * Q);
      RV[Q] = _mm_load_ps(R0 + 4 * Q);
      StartV[Q] = _mm_load_si128(reinterpret_cast<const __m128i*>(StartBefore + 4 * Q));
      EndV[Q] = _mm_load_si128(reinterpret_cast<const __m128i*>(EndAt + 4 * Q));
    }
    auto Run = [&]<bool Varying, bool Masked>() noexcept __attribute__((always_inline)) {
      for (uint32_t N = 0; N < Longest; ++N) {
        for (int Q = 0; Q < Quads; ++Q) {
          const uint32_t At = N * Lanes + 4 * Q;
          const __m128 X = _mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(S.X + At)));
          const __m128 Cn = Varying ? _mm_load_ps(S.C + At) : CV[Q];
          const __m128 Rn = Varying ? _mm_load_ps(S.R + At) : RV[Q];
          const __m128 V1 = _mm_add_ps(Vv[Q], _mm_mul_ps(_mm_sub_ps(X, Yv[Q]), Cn));
          const __m128 Y1 = _mm_add_ps(Yv[Q], V1);
          const __m128 V2 = _mm_mul_ps(V1, Rn);
          __m128 Out = _mm_mul_ps(GainV[Q], Y1);
          if constexpr (Masked) {
            const __m128i NV = _mm_set1_epi32(static_cast<int32_t>(N));
            const __m128 On = _mm_castsi128_ps(
                _mm_and_si128(_mm_cmpgt_epi32(NV, StartV[Q]), _mm_cmpgt_epi32(EndV[Q], NV)));
            Vv[Q] = _mm_or_ps(_mm_and_ps(On, V2), _mm_andnot_ps(On, Vv[Q]));
            Yv[Q] = _mm_or_ps(_mm_and_ps(On, Y1), _mm_andnot_ps(On, Yv[Q]));
            Out = _mm_or_ps(_mm_and_ps(On, Out), _mm_andnot_ps(On, X));
          } else {
            Vv[Q] = V2;
            Yv[Q] = Y1;
          }
          _mm_store_ps(S.Out + At, _mm_mul_ps(Out, _mm_load_ps(S.Amp + At)));
        }
      }
    };
    if (AnyVarying) {
      if (AllFiltered) Run.operator()<true, false>();
      else Run.operator()<true, true>();
    } else {
      if (AllFiltered) Run.operator()<false, false>();
      else Run.operator()<false, true>();
    }
    for (int Q = 0; Q < Quads; ++Q) {
      _mm_store_ps(V0 + 4 * Q, Vv[Q]);
      _mm_store_ps(Y0 + 4 * Q, Yv[Q]);
    }
  } else {
    for (uint32_t N = 0; N < Longest * Lanes; N += 4)
      _mm_store_ps(S.Out + N, _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(S.X + N))),
                                         _mm_load_ps(S.Amp + N)));
  }

  // The mix, four samples at a time: each four lanes' outputs are turned from one vector per
  // sample into one vector per lane, which is added into the lane's channel slice. Within
  // each group of samples the lanes are added in voice order, so every output sample sums
  // its voices in the same order as one sample at a time would.
  float VolumeL[Lanes], VolumeR[Lanes], Level[Lanes] = {};
  for (int L = 0; L < Count; ++L) {
    const TLane& Lane = Group[L];
    WNoteWaveRec& V = *Lane.Voice;
    V.WlpFilter.history_0 = V0[L];
    V.WlpFilter.history_1 = Y0[L];
    VolumeL[L] = V.WVolumeL;
    VolumeR[L] = V.WVolumeR;
  }
  for (uint32_t N0 = 0; N0 < Longest; N0 += 4) {
    __m128 PerLane[Lanes];
    for (int Q = 0; Q < Quads && 4 * Q < Count; ++Q) {
      const float* const From = S.Out + N0 * Lanes + 4 * Q;
      __m128 Sample0 = _mm_load_ps(From), Sample1 = _mm_load_ps(From + Lanes);
      __m128 Sample2 = _mm_load_ps(From + 2 * Lanes), Sample3 = _mm_load_ps(From + 3 * Lanes);
      _MM_TRANSPOSE4_PS(Sample0, Sample1, Sample2, Sample3);
      PerLane[4 * Q] = Sample0;
      PerLane[4 * Q + 1] = Sample1;
      PerLane[4 * Q + 2] = Sample2;
      PerLane[4 * Q + 3] = Sample3;
    }
    for (int L = 0; L < Count; ++L) {
      const TLane& Lane = Group[L];
      if (N0 >= Lane.End) continue;
      if (Lane.KeyUp || N0 + 4 > Lane.End) {
        // One sample at a time; while the key is up this also sums the voice's positive
        // output, left then right per sample as it is added.
        const uint32_t Stop = std::min(N0 + 4, Lane.End);
        for (uint32_t N = N0; N < Stop; ++N) {
          const float X = S.Out[N * Lanes + L];
          if (VolumeL[L] > 0) {
            const float O = VolumeL[L] * X;
            Lane.OutL[N] += O;
            if (X > 0) Level[L] += O;
          }
          if (VolumeR[L] > 0) {
            const float O = VolumeR[L] * X;
            Lane.OutR[N] += O;
            if (X > 0) Level[L] += O;
          }
        }
        continue;
      }
      if (VolumeL[L] > 0)
        _mm_storeu_ps(Lane.OutL + N0,
                      _mm_add_ps(_mm_loadu_ps(Lane.OutL + N0), _mm_mul_ps(_mm_set1_ps(VolumeL[L]), PerLane[L])));
      if (VolumeR[L] > 0)
        _mm_storeu_ps(Lane.OutR + N0,
                      _mm_add_ps(_mm_loadu_ps(Lane.OutR + N0), _mm_mul_ps(_mm_set1_ps(VolumeR[L]), PerLane[L])));
    }
  }
  for (int L = 0; L < Count; ++L)
    if (Group[L].KeyUp) Group[L].Voice->WLevel = Level[L];
}

// A voice that has ended: its modulators are let go and WSize = 0 marks it for freeing.
void EndVoice(WNoteWaveRec& V) noexcept {
  TPCCModulatorArray().swap(V.CCModulatorArr);
  V.WSize = 0;
}

// After all of a note's voices have been mixed: advance its count, free ended voices,
// pack the list and free the note once it has no voice left.
void FinishNote(PTrackDataRec& Note, bool Pack, uint32_t Frames) noexcept {
  Note->WCount += Frames;
  if (Pack) {
    for (auto& Voice : Note->WTRz)
      if (Voice && Voice->WSize == 0) Voice.reset();
    std::erase(Note->WTRz, nullptr);
  }
  if (Note->WTRz.empty()) {
    delete Note;
    Note = nullptr;
  }
}

}  // namespace

void RenderNotes(TNoteList& NoteInfo, TOutBufferArr& chnlBufXL, TOutBufferArr& chnlBufXR,
                 const std::atomic<bool>* Terminate) noexcept {
  const uint32_t Frames = std::min<uint32_t>(BlockSize.load(std::memory_order_relaxed), MaxBlockSize);
  const float Threshold = SilenceThreshold.load(std::memory_order_relaxed);
  TScratch& S = Scratch();

  // Voices wait in Group until Lanes are ready; notes whose voices wait there are finished
  // after the group has been mixed.
  TLane Group[Lanes];
  int GroupCount = 0;
  struct TPendingNote {
    PTrackDataRec* Slot;
    bool Pack;
  };
  TPendingNote Pending[Lanes];
  int PendingCount = 0;
  auto Flush = [&] {
    if (GroupCount > 0) FilterAndMix(Group, GroupCount, S);
    GroupCount = 0;
    for (int I = 0; I < PendingCount; ++I) FinishNote(*Pending[I].Slot, Pending[I].Pack, Frames);
    PendingCount = 0;
  };

  // Voice records are scattered over the heap: the next one is fetched into the cache
  // while the current one renders.
  auto PrefetchVoice = [](const WNoteWaveRec* V) noexcept {
    const char* const P = reinterpret_cast<const char*>(V);
    for (size_t Offset = 0; Offset < sizeof(WNoteWaveRec); Offset += 64) __builtin_prefetch(P + Offset);
  };
  auto NextVoiceOf = [&](size_t NoteIndex) noexcept -> const WNoteWaveRec* {
    for (size_t K = NoteIndex; K < NoteInfo.size() && K < NoteIndex + 4; ++K) {
      const PTrackDataRec Next = NoteInfo[K];
      if (Next && !Next->WTRz.empty()) return Next->WTRz.front().get();
    }
    return nullptr;
  };

  for (size_t NoteIndex = 0; NoteIndex < NoteInfo.size(); ++NoteIndex) {
    PTrackDataRec& Note = NoteInfo[NoteIndex];
    if (NoteIndex + 1 < NoteInfo.size() && NoteInfo[NoteIndex + 1]) __builtin_prefetch(NoteInfo[NoteIndex + 1]);
    if (!Note || Note->WTRz.empty()) continue;
    const int Channel = static_cast<uint8_t>(Note->Chnl) % MidiChannels;
    const TKeyPressure& KP = KeyPressure[Channel][Note->Note & 127];
    const TKeyPressure* Pressure = KP.Gain == 1.0f && KP.Count == 0 ? nullptr : &KP;
    float* const OutL = chnlBufXL.data() + Channel * MaxBlockSize;
    float* const OutR = chnlBufXR.data() + Channel * MaxBlockSize;
    const bool KeyUp = Note->WKeyState == KEY_UP;
    bool Pack = false;
    int Waiting = 0;  // this note's voices in Group
    auto& Voices = Note->WTRz;
    for (size_t VoiceIndex = 0; VoiceIndex < Voices.size(); ++VoiceIndex) {
      auto& Voice = Voices[VoiceIndex];
      if (Terminate && Terminate->load(std::memory_order_relaxed)) return;
      if (!Voice) {
        Pack = true;
        continue;
      }
      const WNoteWaveRec* const Next =
          VoiceIndex + 1 < Voices.size() ? Voices[VoiceIndex + 1].get() : NextVoiceOf(NoteIndex + 1);
      if (Next) PrefetchVoice(Next);
      TLane& Lane = Group[GroupCount];
      if (!ControlPass(*Voice, *Note, Pressure, Frames, Threshold, S, GroupCount, Lane)) {
        EndVoice(*Voice);
        Pack = true;
      }
      if (Lane.End == 0) continue;
      Lane.Voice = Voice.get();
      Lane.OutL = OutL;
      Lane.OutR = OutR;
      Lane.KeyUp = KeyUp;
      ++GroupCount;
      ++Waiting;
      if (GroupCount == Lanes) {
        Flush();
        Waiting = 0;
      }
    }
    if (Waiting == 0) FinishNote(Note, Pack, Frames);
    else Pending[PendingCount++] = TPendingNote{&Note, Pack};
  }
  Flush();
}

void PrepareRenderThread() { Scratch(); }

void AdvanceKeyPressure(uint32_t Frames) noexcept {
  for (auto& Channel : KeyPressure)
    for (TKeyPressure& K : Channel) {
      if (K.Count <= 0) continue;
      const int32_t Steps = std::min<int32_t>(static_cast<int32_t>(Frames), K.Count);
      K.Gain = static_cast<float>(K.Gain + static_cast<double>(K.Step) * Steps);
      K.Count = static_cast<int16_t>(K.Count - Steps);
    }
}

void PrepareVoiceRelease(WNoteWaveRec& Voice, bool NoteStarted) noexcept {
  TEnvelope& E = Voice.WVolEnv;
  if (!NoteStarted) E.Envelope = 1.0f;
  if (E.ReleaseStep > 0) {
    E.CountStep = E.ReleaseStep;
    // DecayCurve falls monotonically: the first entry at or below the level.
    const float* First = std::partition_point(
        DecayCurve, DecayCurve + DecayLast, [&](float Value) { return Value > E.Envelope; });
    Voice.WVolEnvIx = static_cast<uint16_t>(First - DecayCurve);
  }
}

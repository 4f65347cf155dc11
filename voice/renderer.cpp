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
//    interpolated sample. It writes, per sample, the sample value and the amplitude into
//    one lane of a scratch block, and lists the filter coefficients' changes. While the
//    volume envelope stands still or counts down along its curve table, the
//    modulation envelope stands still or falls linearly and no glide runs, a lean loop
//    takes over: it advances the LFOs, the envelope and the position, recomputes pitch
//    and cutoff only when their inputs move (the vibrato's steps can come from a list
//    worked out for the span), and ends in exactly the state the full per-sample step
//    would reach. Where the processor has 256-bit vectors, the vibrato's stretches run
//    eight samples at a time (RunVibSpan).
// 2. Filter and mix (eight voices at a time): the filters' recursion is a chain of
//    dependent operations per sample, so four voices (eight with 256-bit vectors) run side
//    by side in the lanes of one vector; then each lane is added into its note's channel
//    slice in voice order, and released voices' levels are summed.
//
// A voice's state is held in locals for the whole block (the output buffers are float too,
// so working on the record's fields would force a reload after every store). Decisions
// that cannot change inside a block are taken once at the voice's block start.
#include "voice/renderer.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "platform/large_memory.h"
#include "voice/lowpass_filter.h"
#include "voice/voice_tables.h"

namespace {

// GCC takes a lambda's GNU attributes after its noexcept, clang only before it.
#if defined(__clang__)
#define ZV_NOEXCEPT_ATTR(...) __attribute__((__VA_ARGS__)) noexcept
#else
#define ZV_NOEXCEPT_ATTR(...) noexcept __attribute__((__VA_ARGS__))
#endif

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

// The loop rule for a position Pos at sample index I >= End (the loop's last sample): the
// sample after End is Start; a position that overshot End moves back by a loop length, or
// to Restart when that is not enough. Sets Next, the sample interpolated towards.
struct TLoopPoints {
  int64_t Start, End, Length, Restart;
};
inline void WrapLoop(const TLoopPoints& L, int64_t& Pos, int64_t& I, int64_t& Next) noexcept {
  if (I == L.End) {
    Next = L.Start;
    return;
  }
  I -= L.Length;
  if (I > L.End) I = L.Restart;
  Next = I == L.End ? L.Start : I + 1;
  Pos = (I << 15) | (Pos & 32767);
}

// Integer linear interpolation between samples I and Next at fraction F / 32768, snapped to
// the nearer sample within 50/32768 of it.
inline int32_t Interpolate(const int16_t* Wave, int64_t I, int64_t Next, int32_t F) noexcept {
  const int32_t A = Wave[I];
  if (static_cast<uint32_t>(F - 51) < 32718u - 51u) [[likely]] return A + ((Wave[Next] - A) * F) / 32768;
  return F <= 50 ? A : Wave[Next];
}

// The pitch ratio of a shift in cents, and the gain of a level in centibels.
inline double CentsRatio(double Cents) noexcept { return std::exp2(Cents / 1200.0); }
inline double CentibelGain(double Centibels) noexcept { return std::pow(10.0, Centibels / 200.0); }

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
// The vibrato's ratios and the tremolo's gains are kept by depth and table entry: each
// depth takes a run of one slot per entry (2000), so these hold the runs of some thirty
// depths; with a quarter of that, busy songs recomputed most of them every cycle.
using TVibratoMemo = TPowerMemo<16>;  // 2^(cents/1200)
using TVolumeMemo = TPowerMemo<16>;   // 10^(cB/200) for the modulation LFO's volume in cB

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

// A filter coefficient pair that takes effect at sample N.
struct TCoefChange {
  uint32_t N;
  float C, R;
};

// One worker's scratch block: per lane, the block's samples one after the other (lane L's
// sample N at L * LaneStride + N). The pad puts the lanes' rows in different cache sets.
constexpr uint32_t LaneStride = MaxBlockSize + 16;
struct TScratch {
  alignas(64) int32_t X[Lanes * LaneStride];  // interpolated sample
  alignas(64) float Amp[Lanes * LaneStride];  // envelope x LFO volume x key pressure
  // Per lane, the filter coefficient changes inside the block, in sample order.
  TCoefChange Changes[Lanes][MaxBlockSize];
  TPitchMemo PitchMemo;
  TVibratoMemo VibratoMemo;  // by vibrato depth and table entry
  // A span's vibrato entries and modulation LFO entries, in the order they come (+ 8: read
  // in groups of eight).
  uint32_t VibIncs[MaxBlockSize + 2 + 8];  // the playback step each entry gives
  float VibOlds[MaxBlockSize + 2 + 8];     // and the pitch it leaves behind
  float ModVolumes[MaxBlockSize + 2 + 8];  // the LFO volume after each entry
  TVolumeMemo VolumeMemo;
};

TScratch& Scratch() {
  thread_local const TLargeBlockPtr<TScratch> S = MakeLargeBlock<TScratch>();
  return *S;
}

// The processor has the 256-bit vectors that the vibrato span loop and the wide filter pass
// below need.
bool HaveVectors() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
std::atomic<bool> VectorSpans{HaveVectors()};

// The vibrato's step list for a span (see Lean in ControlPass): entry K of the list is the
// step and the pitch left behind after table entry (First + K) mod LfoWrap, worked out in
// order with the sample loop's rule (the step changes when the pitch differs from the last).
struct TVibStepList {
  double Offset, Depth, Shift;  // cents = Offset + Depth x LFO value; pitch = Shift x ratio
  uint32_t Slot;                // where the entries' ratios lie in the vibrato memo
  uint32_t IncNow;
  float OldNow;
};
inline void VibStepAt(TScratch& S, TVibStepList& L, uint32_t K, uint32_t Index) noexcept {
  const double Cents = L.Offset + L.Depth * LfoSine[Index];
  double Pitch = L.Shift;
  if (Cents != 0) Pitch *= S.VibratoMemo.GetAt(Cents, L.Slot + Index, CentsRatio);
  if (Pitch != L.OldNow) {
    L.IncNow = StepFor(Pitch);
    L.OldNow = static_cast<float>(Pitch);
  }
  S.VibIncs[K] = L.IncNow;
  S.VibOlds[K] = L.OldNow;
}
void BuildVibSteps(TScratch& S, TVibStepList& L, uint32_t First, uint32_t Entries) noexcept {
  uint32_t Index = First;
  for (uint32_t K = 0; K < Entries; ++K) {
    VibStepAt(S, L, K, Index);
    if (++Index >= LfoWrap) Index = 0;
  }
}
// The same four entries at a time where all four ratios are in the memo, every entry
// changes the pitch and the steps lie below 2^31; other entries one by one.
__attribute__((target("avx2"))) void BuildVibStepsVector(TScratch& S, TVibStepList& L, uint32_t First,
                                                         uint32_t Entries) noexcept {
  constexpr uint32_t MemoSize = TVibratoMemo::Size;
  const __m256d Offset = _mm256_set1_pd(L.Offset), Depth = _mm256_set1_pd(L.Depth), Shift = _mm256_set1_pd(L.Shift);
  const __m256d One = _mm256_set1_pd(1.0), Zero = _mm256_setzero_pd(), Scale = _mm256_set1_pd(32768.0);
  const __m256d Top = _mm256_set1_pd(2147483647.0);
  uint32_t Index = First, K = 0;
  while (K < Entries) {
    const uint32_t Slot = (L.Slot + Index) & (MemoSize - 1);
    if (Entries - K >= 4 && Index + 4 <= LfoWrap && Slot + 4 <= MemoSize) {
      const __m256d Cents = _mm256_add_pd(Offset, _mm256_mul_pd(Depth, _mm256_cvtps_pd(_mm_loadu_ps(LfoSine + Index))));
      const double* const Memo = reinterpret_cast<const double*>(&S.VibratoMemo.Entries[Slot]);
      const __m256d E01 = _mm256_loadu_pd(Memo), E23 = _mm256_loadu_pd(Memo + 4);
      const __m256d Keys = _mm256_permute4x64_pd(_mm256_unpacklo_pd(E01, E23), 0xD8);
      const __m256d Ratios = _mm256_permute4x64_pd(_mm256_unpackhi_pd(E01, E23), 0xD8);
      const __m256d NoShift = _mm256_cmp_pd(Cents, Zero, _CMP_EQ_OQ);  // the pitch stays Shift
      const __m256d Known = _mm256_or_pd(
          NoShift, _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_castpd_si256(Keys), _mm256_castpd_si256(Cents))));
      if (_mm256_movemask_pd(Known) == 0xF) {
        const __m256d Pitch = _mm256_mul_pd(Shift, _mm256_blendv_pd(Ratios, One, NoShift));
        const __m128 Old = _mm256_cvtpd_ps(Pitch);
        // Each entry compares with the pitch the one before it left (all of them change it).
        const __m256d Last = _mm256_cvtps_pd(_mm_move_ss(_mm_shuffle_ps(Old, Old, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(L.OldNow)));
        const __m256d Units = _mm256_mul_pd(Scale, Pitch);
        const int Changes = _mm256_movemask_pd(_mm256_cmp_pd(Pitch, Last, _CMP_NEQ_UQ));
        const int InRange = _mm256_movemask_pd(
            _mm256_and_pd(_mm256_cmp_pd(Units, Zero, _CMP_GT_OQ), _mm256_cmp_pd(Units, Top, _CMP_LT_OQ)));
        if (Changes == 0xF && InRange == 0xF) {
          const __m128i Inc = _mm256_cvtpd_epi32(Units);  // nearest, ties to even
          _mm_storeu_si128(reinterpret_cast<__m128i*>(S.VibIncs + K), Inc);
          _mm_storeu_ps(S.VibOlds + K, Old);
          L.IncNow = static_cast<uint32_t>(_mm_extract_epi32(Inc, 3));
          L.OldNow = _mm_cvtss_f32(_mm_shuffle_ps(Old, Old, _MM_SHUFFLE(3, 3, 3, 3)));
          K += 4;
          Index += 4;
          if (Index >= LfoWrap) Index = 0;
          continue;
        }
      }
    }
    VibStepAt(S, L, K, Index);
    ++K;
    if (++Index >= LfoWrap) Index = 0;
  }
}

// A lean span whose playback steps come from the vibrato's step list, eight samples at a
// time (see Lean in ControlPass): what the loop advances, and what holds for the span.
struct TVibSpan {
  int64_t Pos;
  uint32_t VTick, MTick;
  float Mod;
  uint32_t Inc;        // the step of the last sample done
  uint32_t LastIndex;  // its vibrato table entry
  bool Blocked;        // stopped for a reason that lasts (try again later)
  int32_t Fc;          // the cutoff in place (with CutInside)
  uint32_t Changes;    // filter coefficient changes listed so far (with CutInside)
};
struct TVibSpanSetup {
  const int16_t* Data;
  int64_t IndexLimit;  // every sample's index below this reads the sample and the next one
  int64_t Frames;      // the sample data's length
  bool Loop;
  TLoopPoints LoopPoints;
  const uint32_t* Steps;
  uint32_t TableOffset;
  uint32_t VFactor, MFactor, MNext;
  bool ModLfoOn;
  // The modulation LFO's entries are followed here (it moves nothing but the volume): the
  // LFO volume after each of entries ModFirst .. ModLast.
  bool ModMoves;
  const float* ModVolumes;
  uint32_t ModFirst, ModLast;
  float Env;
  bool Falling, FallToZero;
  float Fall, Floor, CutCheck;
  int32_t* X;
  float* AmpOut;
  float Amp;
  uint32_t EnvStepAt;  // the volume envelope's next step (done by the sample loop)
  // CutInside: the falling envelope drives the cutoff of a filter that is on, and the
  // groups follow it as the full step does, on every sample: cutoff = Nearest(LfoPart +
  // EnvToFc x level) + FcBase within the table's range; each change is listed with its
  // coefficients (rows indexed by cutoff - FilterFcMin).
  bool CutInside;
  double LfoPart, EnvToFc;
  int32_t FcBase;
  const float* RowC;
  const float* RowR;
  TCoefChange* Changes;
};

// The LFO table entry of each of a group's samples, counted from the first sample's: Tick
// is the phase at the first sample, Ticks8 the phase steps 0 .. 7 x rate.
__attribute__((target("avx2"), always_inline)) inline __m256i EntriesFrom(uint32_t Tick, __m256i Ticks8) noexcept {
  return _mm256_sub_epi32(_mm256_srli_epi32(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(Tick)), Ticks8), 16),
                          _mm256_set1_epi32(static_cast<int32_t>(Tick >> 16)));
}

// Renders samples N, N + 1, ... of such a span in groups of eight, up to the first sample
// the sample loop must do itself: a vibrato wrap, a modulation LFO entry (unless the LFO
// moves only the volume, which the groups follow), the volume envelope's next step, the
// falling modulation envelope's end or its cutoff check (unless CutInside: then the groups
// move the cutoff themselves), the end of an unlooped sample. A group that reaches the loop
// end takes its samples one by one. Each group gives exactly what the sample loop gives;
// returns the first sample not done (R.Blocked: stopped for a reason that lasts).
__attribute__((target("avx2"))) uint32_t RunVibSpan(TVibSpan& R, const TVibSpanSetup& U, uint32_t N,
                                                    uint32_t SpanEnd) noexcept {
  const __m256i Iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i Ticks8 = _mm256_mullo_epi32(Iota, _mm256_set1_epi32(static_cast<int32_t>(U.VFactor)));
  const __m256i FracMask = _mm256_set1_epi32(32767);
  const __m256i Seven = _mm256_set1_epi32(7);
  const __m256i SnapLow = _mm256_set1_epi32(50), SnapHigh = _mm256_set1_epi32(32717);
  const __m256i Whole = _mm256_set1_epi32(32768);
  const __m256i StepTooLarge = _mm256_set1_epi32(static_cast<int32_t>(0xF8000000u));  // >= 2^27
  const __m256 EnvV = _mm256_set1_ps(U.Env);
  const __m256i ModTicks8 = _mm256_mullo_epi32(Iota, _mm256_set1_epi32(static_cast<int32_t>(U.MFactor)));
  __m256 AmpV = _mm256_set1_ps(U.Amp);
  constexpr uint64_t WrapTick = static_cast<uint64_t>(LfoWrap) << 16;
  int64_t Pos = R.Pos;
  uint32_t VTick = R.VTick, MTick = R.MTick;
  float Mod = R.Mod;
  __m256i LastIncV = _mm256_setzero_si256(), LastGroupLane = _mm256_setzero_si256();
  const uint32_t First = N;
  R.Blocked = false;
  // The first sample the sample loop must do itself for a reason known now: the span's end,
  // the volume envelope's step, the vibrato's wrap, a modulation LFO entry. A phase reaches
  // Limit at the first sample whose phase is not below it (the rates are at most
  // 2^32 - 2^27, so 64 bits hold the sums).
  uint32_t StopAt = std::min(SpanEnd, U.EnvStepAt);
  auto StopBefore = [&](uint64_t Tick, uint64_t Factor, uint64_t Limit) noexcept {
    if (Tick >= Limit) StopAt = N;
    else if (Factor > 0) StopAt = static_cast<uint32_t>(std::min<uint64_t>(StopAt, N + (Limit - 1 - Tick) / Factor + 1));
  };
  StopBefore(VTick, U.VFactor, WrapTick);
  if (U.ModMoves) StopBefore(MTick, U.MFactor, static_cast<uint64_t>(U.ModLast + 1) << 16);
  else if (U.ModLfoOn) StopBefore(MTick, U.MFactor, U.MNext);
  alignas(32) float Levels[8] = {};  // the falling envelope after each sample of a group
  float FallStep = 0, FallLow = std::numeric_limits<float>::infinity();
  while (N < StopAt) {
    // How many of the next eight samples come before such a stop, the decay's end or a
    // cutoff check. A shorter group computes and stores all eight lanes (the rows have
    // room), but only its first Count count.
    uint32_t Count = std::min<uint32_t>(8, StopAt - N);
    float NewMod = Mod;
    if (U.Falling && Count > 0) {
      if (!(U.Fall > 0.0f)) {
        R.Blocked = true;
        break;
      }
      float Level = Mod, Previous = Mod;
      // Each sample subtracts Fall in single precision: a chain of roundings. While the
      // level stays within one binade (ulp u), subtracting Fall from a multiple of u gives
      // exactly that multiple minus Fall rounded to a multiple of u (FallStep), unless
      // Fall lies exactly halfway between two (where the even result depends on the
      // level); so the group's levels are Mod - k x FallStep, all exact. FallLow: the
      // lowest last level for which that holds.
      if (!(Mod - 8.0f * FallStep >= FallLow)) {
        FallLow = std::numeric_limits<float>::infinity();
        uint32_t Bits;
        std::memcpy(&Bits, &Mod, sizeof Bits);
        if ((Bits >> 23) > 24 && (Bits >> 23) < 255) {
          const uint32_t BaseBits = Bits & 0x7F800000u;
          float Base;
          std::memcpy(&Base, &BaseBits, sizeof Base);
          const float Ulp = Base * 0x1p-23f;
          const float Rest = Mod - U.Fall;
          const float Step = Mod - Rest;
          const bool Tie = std::fabs(static_cast<double>(U.Fall) - static_cast<double>(Step)) == 0.5 * Ulp;
          if (!Tie && Rest >= Base) {
            FallStep = Step;
            FallLow = Base + Ulp;
          }
        }
      }
      if (Mod - 8.0f * FallStep >= FallLow) {
        const __m256 Ks = _mm256_setr_ps(1, 2, 3, 4, 5, 6, 7, 8);
        _mm256_store_ps(Levels, _mm256_sub_ps(_mm256_set1_ps(Mod), _mm256_mul_ps(Ks, _mm256_set1_ps(FallStep))));
        Level = Levels[Count - 1];
        Previous = Count >= 2 ? Levels[Count - 2] : Mod;
      } else {
        for (uint32_t K = 0; K < Count; ++K) {
          Previous = Level;
          Level = U.FallToZero && Level <= U.Fall ? 0.0f : Level - U.Fall;
          Levels[K] = Level;
        }
      }
      // A positive fall makes the level fall monotonically (rounding keeps the order), so
      // the group's last levels tell whether any of its samples stops the decay or comes
      // near the cutoff check; only then is the first such sample looked for.
      const bool Stop = U.FallToZero ? Level != Mod && Level <= U.CutCheck
                                     : Previous <= U.Floor || Previous <= U.Fall || Level <= U.CutCheck;
      if (Stop) {
        uint32_t Free = 0;
        Level = Mod;
        for (; Free < Count; ++Free) {
          if (!U.FallToZero && (Level <= U.Floor || Level <= U.Fall)) break;
          const float Next = U.FallToZero && Level <= U.Fall ? 0.0f : Level - U.Fall;
          if ((!U.FallToZero || Next != Level) && Next <= U.CutCheck) break;
          Level = Next;
        }
        Count = Free;
      }
      NewMod = Level;
    }
    if (Count == 0) break;
    uint32_t Last = Count - 1;
    __m256i LastLane = _mm256_set1_epi32(static_cast<int32_t>(Last));
    if (U.ModMoves) {
      // Envelope x the LFO volume of each sample's entry (eight consecutive entries at most).
      AmpV = _mm256_mul_ps(EnvV, _mm256_permutevar8x32_ps(_mm256_loadu_ps(U.ModVolumes + ((MTick >> 16) - U.ModFirst)),
                                                         EntriesFrom(MTick, ModTicks8)));
    }
    // The steps: the samples visit at most eight consecutive entries of the step list.
    const __m256i Entry = EntriesFrom(VTick, Ticks8);
    const uint32_t* const List = U.Steps + static_cast<uint32_t>((VTick >> 16) + U.TableOffset);
    const __m256i Inc = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(List)), Entry);
    if (!_mm256_testz_si256(Inc, StepTooLarge)) {
      R.Blocked = true;
      break;
    }
    // Positions: running sums of the steps (below 2^30, so 32 bits hold them).
    __m256i Sum = _mm256_add_epi32(Inc, _mm256_slli_si256(Inc, 4));
    Sum = _mm256_add_epi32(Sum, _mm256_slli_si256(Sum, 8));
    Sum = _mm256_add_epi32(Sum, _mm256_permute2x128_si256(_mm256_shuffle_epi32(Sum, 0xFF), Sum, 0x08));
    const int64_t Base = Pos >> 15;
    const __m256i Local = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(Pos & 32767)),
                                           _mm256_sub_epi32(Sum, Inc));
    const __m256i Index = _mm256_srli_epi32(Local, 15);
    int32_t LastIndex = _mm256_cvtsi256_si32(_mm256_permutevar8x32_epi32(Index, LastLane));
    if (Base + LastIndex >= U.IndexLimit && !U.Loop) {
      // The sample's end: the samples before it, then the sample loop ends the voice.
      const int64_t Room = U.IndexLimit - Base;
      const uint32_t Before = static_cast<uint32_t>(__builtin_popcount(static_cast<uint32_t>(_mm256_movemask_ps(
          _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(std::min<int64_t>(Room, 1 << 30))), Index))))));
      Count = std::min(Count, Before);
      if (Count == 0) break;
      Last = Count - 1;
      LastLane = _mm256_set1_epi32(static_cast<int32_t>(Last));
      LastIndex = _mm256_cvtsi256_si32(_mm256_permutevar8x32_epi32(Index, LastLane));
    }
    if (Base + LastIndex >= U.IndexLimit) {
      // The group reaches the loop end: its samples one at a time, as the sample loop does.
      alignas(32) uint32_t Steps[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(Steps), Inc);
      const int16_t* const Wave = U.Data;
      for (uint32_t K = 0; K < Count; ++K) {
        int64_t I = Pos >> 15;
        int64_t Next = I + 1;
        if (I >= U.LoopPoints.End) WrapLoop(U.LoopPoints, Pos, I, Next);
        U.X[N + K] = Interpolate(Wave, I, Next, static_cast<int32_t>(Pos & 32767));
        Pos += Steps[K];
      }
    } else {
      Pos += static_cast<uint32_t>(_mm256_cvtsi256_si32(_mm256_permutevar8x32_epi32(Sum, LastLane)));
      __m256i A, B;
      if (LastIndex < 15 && Base + 16 <= U.Frames) {
        // The eight samples read within sixteen: pick them out of the sixteen in registers.
        const __m256i W0 = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(U.Data + Base)));
        const __m256i W1 = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(U.Data + Base + 8)));
        const __m256i NextIndex = _mm256_add_epi32(Index, _mm256_set1_epi32(1));
        A = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(W0, Index), _mm256_permutevar8x32_epi32(W1, Index),
                               _mm256_cmpgt_epi32(Index, Seven));
        B = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(W0, NextIndex), _mm256_permutevar8x32_epi32(W1, NextIndex),
                               _mm256_cmpgt_epi32(NextIndex, Seven));
      } else {
        // Each gathered word is a sample and the one after it.
        const __m256i Pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(U.Data + Base),
                                                    _mm256_min_epu32(Index, _mm256_set1_epi32(LastIndex)), 2);
        A = _mm256_srai_epi32(_mm256_slli_epi32(Pair, 16), 16);
        B = _mm256_srai_epi32(Pair, 16);
      }
      // Snapping: a fraction within 50 of either sample weighs it fully.
      const __m256i F = _mm256_and_si256(Local, FracMask);
      __m256i Weight = _mm256_and_si256(F, _mm256_cmpgt_epi32(F, SnapLow));
      Weight = _mm256_blendv_epi8(Weight, Whole, _mm256_cmpgt_epi32(F, SnapHigh));
      const __m256i T = _mm256_mullo_epi32(_mm256_sub_epi32(B, A), Weight);
      // Division by 32768 rounding towards zero.
      const __m256i Q = _mm256_srai_epi32(_mm256_add_epi32(T, _mm256_and_si256(_mm256_srai_epi32(T, 31), FracMask)), 15);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(U.X + N), _mm256_add_epi32(A, Q));
    }
    _mm256_storeu_ps(U.AmpOut + N, AmpV);
    if (U.CutInside && U.Falling) {
      // The cutoff after each sample, and where it differs from the sample before's.
      const __m256d LfoPart = _mm256_set1_pd(U.LfoPart), EnvToFc = _mm256_set1_pd(U.EnvToFc);
      const __m128i Low = _mm256_cvtpd_epi32(_mm256_add_pd(LfoPart, _mm256_mul_pd(EnvToFc, _mm256_cvtps_pd(_mm_load_ps(Levels)))));
      const __m128i High = _mm256_cvtpd_epi32(_mm256_add_pd(LfoPart, _mm256_mul_pd(EnvToFc, _mm256_cvtps_pd(_mm_load_ps(Levels + 4)))));
      const __m256i Fc = _mm256_min_epi32(
          _mm256_max_epi32(_mm256_add_epi32(_mm256_set_m128i(High, Low), _mm256_set1_epi32(U.FcBase)),
                           _mm256_set1_epi32(FilterFcMin)),
          _mm256_set1_epi32(FilterFcMax));
      const __m256i Before = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(Fc, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)),
                                                _mm256_set1_epi32(R.Fc), 0x01);
      uint32_t Moves = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(Fc, Before)))) ^ 0xFFu;
      Moves &= (1u << Count) - 1;
      if (Moves != 0) {
        alignas(32) int32_t Cutoffs[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(Cutoffs), Fc);
        for (; Moves != 0; Moves &= Moves - 1) {
          const uint32_t K = static_cast<uint32_t>(__builtin_ctz(Moves));
          const int32_t Row = Cutoffs[K] - FilterFcMin;
          U.Changes[R.Changes++] = TCoefChange{N + K, U.RowC[Row], U.RowR[Row]};
        }
        R.Fc = Cutoffs[Last];
      }
    }
    LastIncV = Inc;
    LastGroupLane = LastLane;
    VTick += Count * U.VFactor;
    if (U.ModLfoOn) MTick += Count * U.MFactor;
    Mod = NewMod;
    N += Count;
  }
  R.Pos = Pos;
  if (N != First) {
    // The last sample done: its step, and its vibrato entry (the phase does not wrap inside
    // the call, so the phase before its step is its own).
    R.Inc = static_cast<uint32_t>(_mm256_cvtsi256_si32(_mm256_permutevar8x32_epi32(LastIncV, LastGroupLane)));
    R.LastIndex = (VTick - U.VFactor) >> 16;
  }
  R.VTick = VTick;
  R.MTick = MTick;
  R.Mod = Mod;
  return N;
}

// A voice whose control pass is done, waiting for its filter and mix.
struct TLane {
  WNoteWaveRec* Voice;
  float* OutL;
  float* OutR;
  uint32_t End;          // samples it plays in this block
  uint32_t FilterStart;  // first sample that is filtered; >= End when none
  bool KeyUp;            // collect WLevel
  float C, R;            // the filter coefficients at FilterStart
  uint32_t Changes;      // and how many changes of them follow in the scratch block
};

// The control pass of one voice for Frames samples (see the file comment). Writes lane
// Lane of S for samples 0 .. Out.End - 1, fills Out but for its voice, buffers and key
// flag, and returns false when the voice ended in this block.
bool ControlPass(WNoteWaveRec& V, const TrackDataRec& Note, const TKeyPressure* Pressure,
                 uint32_t Frames, float Threshold, TScratch& S, int Lane, TLane& Out) noexcept {
  V.WLevel = 0;
  Out.End = 0;
  Out.FilterStart = Frames;
  Out.Changes = 0;
  const int16_t* const Data = V.Wave.L;
  const uint32_t DataFrames = V.Wave.Frames;
  if (!Data || DataFrames == 0 || V.WSize == 0) return false;
  int32_t* const OutX = S.X + Lane * LaneStride;
  float* const OutAmp = S.Amp + Lane * LaneStride;
  TCoefChange* const Changes = S.Changes[Lane];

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
  const TLoopPoints LoopPoints{SLoop, ELoop, LoopLength, Restart};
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
  uint32_t ChangeCount = 0;
  float StartC = FilterC, StartR = FilterR;
  int64_t Wf = std::max<int64_t>(V.Wf, 0);
  bool Alive = true;
  auto PitchRatio = [&S](double Cents) ZV_NOEXCEPT_ATTR(always_inline) {
    return S.PitchMemo.Get(Cents, CentsRatio);
  };
  auto LfoVolume = [&S](double Centibels) ZV_NOEXCEPT_ATTR(always_inline) {
    return static_cast<float>(S.VolumeMemo.Get(Centibels, CentibelGain));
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
  auto MoveCutoff = [&](uint32_t N) ZV_NOEXCEPT_ATTR(always_inline) {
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
    }
    FilterC = V.WFilter_c[Fc - FilterFcMin];
    FilterR = V.WFilter_r[Fc - FilterFcMin];
    if (N == FilterStart) {
      StartC = FilterC;
      StartR = FilterR;
    } else {
      Changes[ChangeCount++] = TCoefChange{N, FilterC, FilterR};
    }
  };

  // Position, sample fetch and the per-sample outputs; false when the sample ran out.
  // Loop and Press are Looping and (Pressure != nullptr), fixed for the block.
  auto Emit = [&]<bool Loop, bool Press>(uint32_t N, float Amp) ZV_NOEXCEPT_ATTR(always_inline) {
    int64_t I = Wf >> 15;
    int64_t Next = I + 1;
    if constexpr (Loop) {
      if (I >= ELoop) [[unlikely]] WrapLoop(LoopPoints, Wf, I, Next);
    } else {
      if (Next >= Limit) return false;
    }
    OutX[N] = Interpolate(Data, I, Next, static_cast<int32_t>(Wf & 32767));
    if constexpr (Press) Amp *= KeyPressureGain(*Pressure, N);
    OutAmp[N] = Amp;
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
  uint32_t EnvStepAt = UINT32_MAX, EnvEvery = 0;
  auto Lean = [&]<bool Loop, bool Press, bool Vib, bool ModLfoOn, bool Slope, bool VibTable>(uint32_t& NOut, uint32_t SpanEnd) ZV_NOEXCEPT_ATTR(always_inline) {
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
    auto NextCutCheck = [&](int64_t Rounded) ZV_NOEXCEPT_ATTR(always_inline) {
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
    const TLoopPoints Points = LoopPoints;
    const int64_t LoopEnd = ELoop;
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
      // A voice walks the table entry by entry: its look-ups go to consecutive slots of
      // the memo, from a place set by its depth and its (steady) modulation-envelope offset.
      TVibStepList List{PitchFromModEnv ? 0.0 + ModEnvToPitch * Mod : 0.0, VibLfoToPitch, ShiftPW, 0, Inc, ShiftOld};
      uint64_t DepthBits, OffsetBits;
      std::memcpy(&DepthBits, &List.Depth, sizeof DepthBits);
      std::memcpy(&OffsetBits, &List.Offset, sizeof OffsetBits);
      List.Slot = static_cast<uint32_t>(((DepthBits ^ (OffsetBits >> 17 | OffsetBits << 47)) * 0x9E3779B97F4A7C15ull) >> 40);
      if (List.Depth == 0) {
        // A vibrato without depth: every entry gives what the first gives.
        VibStepAt(S, List, 0, FirstIndex);
        std::fill_n(S.VibIncs + 1, Entries - 1, S.VibIncs[0]);
        std::fill_n(S.VibOlds + 1, Entries - 1, S.VibOlds[0]);
      } else if (VectorSpans.load(std::memory_order_relaxed)) {
        BuildVibStepsVector(S, List, FirstIndex, Entries);
      } else {
        BuildVibSteps(S, List, FirstIndex, Entries);
      }
      TableOffset = 0u - FirstIndex;
      LastVibIndex = FirstIndex;
    }
    const uint32_t First = NOut;
    uint32_t N = First;
    bool Ok = true, Fresh = true;
    // Groups of eight samples where the processor allows (see RunVibSpan); after a stop for a
    // reason that lasts, the next try waits eight samples, after any other stop one. Not when
    // a modulation LFO that moves the cutoff changes entry more often than every eight
    // samples: the groups would be cut too short to pay.
    const bool ModLfoCuts = ModLfoOn && MFactor > 65536 / 8 && ModLfoToFc != 0 && AllowNewFilter;
    const bool Vector = VibTable && !Press && !ModLfoCuts && VectorSpans.load(std::memory_order_relaxed);
    // The first sample may set the cutoff up or meet a modulation LFO entry.
    uint32_t VectorFrom = ModLfoOn || CutoffEverySample ? First + 1 : First;
    // The modulation LFO's entries are followed in groups when it moves only the volume.
    const bool ModMoves = ModLfoOn && MFactor <= 65536 && (ModLfoToFc == 0 || !AllowNewFilter);
    TVibSpanSetup Setup{Wave, Loop ? LoopEnd : End - 1, DataFrames, Loop, Points, S.VibIncs, 0,
                        VFactor, MFactor, 0, ModLfoOn, ModMoves, S.ModVolumes, 0, 0, Env, false, FallToZero, Fall, Floor,
                        0, X, AmpOut, 0, UINT32_MAX, false, 0, EnvToFc, FcBase, V.WFilter_c, V.WFilter_r,
                        Changes};
    bool ModListValid = false;
    // The LFO volume after each entry from the current one to the span's last (or the
    // table's end), by the same rule as the sample loop: it changes with the entry's value.
    auto BuildModList = [&](uint32_t From) noexcept {
      const uint64_t LastTick = MTick + static_cast<uint64_t>(SpanEnd - From - 1) * MFactor;
      const uint32_t Last = static_cast<uint32_t>(std::min<uint64_t>(LfoWrap - 1, LastTick >> 16));
      float Value = ModLfo, Volume = VolumeModLfo;
      S.ModVolumes[0] = Volume;
      for (uint32_t E = ModIndex + 1; E <= Last; ++E) {
        const float Next = LfoSine[E];
        if (Next != Value && ModLfoToVolume != 0)
          Volume = static_cast<float>(S.VolumeMemo.GetAt(ModLfoToVolume * static_cast<double>(Next), TremoloSlot + E,
                                                         CentibelGain));
        Value = Next;
        S.ModVolumes[E - ModIndex] = Volume;
      }
      Setup.ModFirst = ModIndex;
      Setup.ModLast = Last;
      ModListValid = true;
    };
    for (; N < SpanEnd; ++N) {
      if constexpr (VibTable && !Press) {
        if (Vector && N >= VectorFrom) {
          TVibSpan Run{Pos, VTick, MTick, Mod, Inc, LastVibIndex, false, FcNow, ChangeCount};
          Setup.TableOffset = TableOffset;
          Setup.MNext = MNext;
          Setup.Falling = Slope && Falling;
          // A falling envelope's cutoff moves inside the groups where the filter is already
          // on (switching it on is left to the sample loop) and the sums stay far inside
          // 32 bits; the groups then need not stop near its rounding boundaries.
          Setup.CutInside = Slope && Falling && CutoffEverySample && FilterOn && HaveRows &&
                            std::fabs(LfoToFc * ModLfo) + std::fabs(EnvToFc) < 1e9;
          Setup.LfoPart = LfoToFc * ModLfo;
          Setup.CutCheck = Setup.CutInside ? -Everywhere : CutCheck;
          Setup.Env = Env;
          Setup.Amp = Amp;
          Setup.EnvStepAt = EnvStepAt;
          if (ModMoves && (!ModListValid || ModIndex < Setup.ModFirst || ModIndex > Setup.ModLast)) BuildModList(N);
          const uint32_t Done = RunVibSpan(Run, Setup, N, SpanEnd);
          VectorFrom = Done + (Run.Blocked ? 8 : 1);
          if (Done != N) {
            Pos = Run.Pos;
            VTick = Run.VTick;
            MTick = Run.MTick;
            Mod = Run.Mod;
            Inc = Run.Inc;
            LastVibIndex = Run.LastIndex;
            if (Run.Changes != ChangeCount) {
              ChangeCount = Run.Changes;
              FcNow = FcNew = Run.Fc;
              FilterC = Changes[ChangeCount - 1].C;
              FilterR = Changes[ChangeCount - 1].R;
            }
            // The sample loop computes the cutoff on the envelope's next move.
            if (Setup.CutInside) CutCheck = Everywhere;
            if (ModMoves) {
              // Where the sample loop's entry check would have left the LFO.
              const uint32_t Index = (MTick - MFactor) >> 16;
              MNext = (Index + 1) << 16;
              if (Index != ModIndex) {
                ModIndex = Index;
                ModLfo = LfoSine[Index];
                VolumeModLfo = S.ModVolumes[Index - Setup.ModFirst];
                Amp = Env * VolumeModLfo;
              }
            }
            N = Done;
            if (N >= SpanEnd) break;
          }
        }
      }
      if (N == EnvStepAt) [[unlikely]] {
        Env = DecayCurve[++P];
        Amp = Env * VolumeModLfo;
        EnvStepAt += EnvEvery;
      }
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
        Inc = S.VibIncs[Index + TableOffset];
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
                  CentibelGain));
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
          // With both LFOs on the pitch their sums seldom repeat: the memo would mostly
          // miss, and a look-up far from the cache costs about what the power does.
          if (Cents != 0) Pitch *= (PitchFromVib && PitchFromModLfo) ? CentsRatio(Cents) : PitchRatio(Cents);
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
        }
      }

      int64_t I = Pos >> 15;
      int64_t Next = I + 1;
      if constexpr (Loop) {
        if (I >= LoopEnd) [[unlikely]] WrapLoop(Points, Pos, I, Next);
      } else {
        if (Next >= End) [[unlikely]] {
          Ok = false;
          break;
        }
      }
      X[N] = Interpolate(Wave, I, Next, static_cast<int32_t>(Pos & 32767));
      AmpOut[N] = Press ? Amp * KeyPressureGain(*Pressure, N) : Amp;
      Pos += Inc;
      Fresh = false;
    }
    C += N - First;
    ModEnv = Mod;
    if constexpr (VibTable) {
      if (N > First) {
        VibLfo = LfoSine[LastVibIndex];
        ShiftOld = S.VibOlds[LastVibIndex + TableOffset];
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
    // The lean loop: no glide, a volume envelope that counts down along its curve table
    // (or stands still), a modulation envelope and modulation LFO that stand still
    // and a cutoff already in place; then only the vibrato and the position move. Span is
    // how long that lasts.
    if (PortaCount == 0) {
      uint32_t Span = Frames - N;
      bool CountDown = false;  // CountStep falls by one per sample
      // A decay or release on the curve table steps to its next entry on the sample after
      // CountStep runs out, then counts Every samples down again. The span takes those steps
      // in its stride (EnvStepAt: the next step's sample) while the entry it steps to keeps
      // the voice where it is: inside the table, at or above the threshold and, in a decay,
      // above the sustain level. Otherwise it ends before the step, as without steps.
      EnvStepAt = UINT32_MAX;
      auto CurveSpan = [&](int32_t Every, bool Decay) noexcept {
        uint32_t End = static_cast<uint32_t>(CountStep);
        EnvStepAt = N + End;
        if (Every < 0) return End;
        EnvEvery = static_cast<uint32_t>(Every) + 1;
        for (int32_t Entry = P + 1; End < Span && Entry <= DecayLast; ++Entry) {
          const float Level = DecayCurve[Entry];
          if (!(Level >= Threshold) || (Decay && !(Level > Sustain))) break;
          End += EnvEvery;
        }
        return End;
      };
      if (Released) {
        if (!LinearRelease && Env >= Threshold && CountStep > 0 && Release > 1) {
          Span = std::min({Span, CurveSpan(ReleaseStep, false), Release - 1});
          CountDown = true;
        } else {
          Span = 0;
        }
      } else if (C < Delay) {
        Span = std::min(Span, Delay - C);
      } else if (C < Attack) {
        if (!LinearAttack && CountStep > 0) {
          Span = std::min({Span, static_cast<uint32_t>(CountStep), Attack - C});
          EnvStepAt = N + static_cast<uint32_t>(CountStep);  // past the span
          CountDown = true;
        } else {
          Span = 0;
        }
      } else if (C == Attack) {
        Span = 0;
      } else if (DecayActive && C > Hold) {
        if (!MultiStepDecay && Env >= Threshold && Env > Sustain && CountStep > 0) {
          Span = std::min(Span, CurveSpan(DecayStep, true));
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
        // every entry and does not start on a wrap. A running vibrato without depth takes
        // the list too (its steps are all the same), for the vector groups that follow it.
        const bool VibTable = VibRunning && !(ModLfoRunning && ModLfoToPitch != 0) &&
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
        if (CountDown) CountStep = static_cast<int32_t>(EnvStepAt - SpanEnd);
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
  Out.C = StartC;
  Out.R = StartR;
  Out.Changes = ChangeCount;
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

// The filter and mix pass over Count (1..Lanes) lanes whose control pass is done. The
// filters walk the block four samples at a time (eight with 256-bit vectors): each four (or
// eight) lanes' rows are turned into one vector per sample, whose recursion runs across the
// lanes, and back into one vector per lane, which is multiplied by the amplitude and stored
// over it. The mix and the level sums then read those rows.
void FilterAndMix(TLane* Group, int Count, TScratch& S) noexcept {
  alignas(16) float V0[Lanes] = {}, Y0[Lanes] = {}, Gain[Lanes] = {}, C0[Lanes] = {}, R0[Lanes] = {};
  alignas(16) int32_t StartBefore[Lanes] = {}, EndAt[Lanes] = {};
  float VolumeL[Lanes] = {}, VolumeR[Lanes] = {};
  uint32_t Longest = 0, NextChange = UINT32_MAX;
  uint32_t ChangeAt[Lanes] = {};  // each lane's next coefficient change
  // And the sample it comes at (UINT32_MAX: none left), so that the lanes of a sample are
  // found with a comparison of vectors.
  alignas(16) uint32_t ChangeN[Lanes];
  std::fill_n(ChangeN, Lanes, UINT32_MAX);
  bool AnyFilter = false, AnyKeyUp = false, Masked = false;
  bool Filtered[Lanes] = {};
  for (int L = 0; L < Count; ++L) {
    const TLane& Lane = Group[L];
    const WNoteWaveRec& V = *Lane.Voice;
    Filtered[L] = Lane.FilterStart < Lane.End;
    if (Filtered[L]) {
      V0[L] = V.WlpFilter.history_0;
      Y0[L] = V.WlpFilter.history_1;
      Gain[L] = V.WlpFilter.gain;
      C0[L] = Lane.C;
      R0[L] = Lane.R;
      // A filter switched on inside the block needs its samples told apart.
      Masked = Masked || Lane.FilterStart > 0;
    } else {
      // A lane without filter in this block runs through the filter as a copy: with these
      // values the step gives back its input exactly (the inputs are integers far below
      // 2^24, so x - y and y + (x - y) are exact), and the voice's own state is not touched.
      Gain[L] = 1;
      C0[L] = 1;
    }
    VolumeL[L] = V.WVolumeL;
    VolumeR[L] = V.WVolumeR;
    StartBefore[L] = static_cast<int32_t>(Lane.FilterStart) - 1;
    EndAt[L] = static_cast<int32_t>(Lane.End);
    Longest = std::max(Longest, Lane.End);
    AnyFilter = AnyFilter || Filtered[L];
    AnyKeyUp = AnyKeyUp || Lane.KeyUp;
    if (Lane.Changes > 0) {
      ChangeN[L] = S.Changes[L][0].N;
      NextChange = std::min(NextChange, ChangeN[L]);
    }
  }
  // So does a filtered voice that stops short of the longest lane while still playing
  // (past its end an ended voice's filter state no longer matters).
  for (int L = 0; L < Count; ++L)
    Masked = Masked || (Filtered[L] && Group[L].End < Longest && Group[L].Voice->WSize != 0);

  // Two-pole step on four voices per vector; a lane outside its filtered samples keeps its
  // state and passes its input. Each step waits on the one before, so the group's vectors
  // run side by side to keep the processor busy while they wait.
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
  // The coefficient changes at sample N (the next one): new pairs for their lanes in C0 and
  // R0.
  auto ApplyChanges = [&](uint32_t N) ZV_NOEXCEPT_ATTR(noinline) {
    const __m128i At = _mm_set1_epi32(static_cast<int32_t>(N));
    uint32_t Due = 0;
    for (int Q = 0; Q < Quads; ++Q) {
      const __m128i Next = _mm_load_si128(reinterpret_cast<const __m128i*>(ChangeN + 4 * Q));
      Due |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(Next, At)))) << (4 * Q);
    }
    for (; Due != 0; Due &= Due - 1) {
      const int L = __builtin_ctz(Due);
      const TCoefChange* const List = S.Changes[L];
      uint32_t K = ChangeAt[L];
      for (; K < Group[L].Changes && List[K].N == N; ++K) {
        C0[L] = List[K].C;
        R0[L] = List[K].R;
      }
      ChangeAt[L] = K;
      ChangeN[L] = K < Group[L].Changes ? List[K].N : UINT32_MAX;
    }
    uint32_t Least = ChangeN[0];
    for (int L = 1; L < Lanes; ++L) Least = std::min(Least, ChangeN[L]);
    NextChange = Least;
  };
  auto Pass = [&]<bool Filter, bool Masked, int Used>() ZV_NOEXCEPT_ATTR(always_inline) {
    for (uint32_t N0 = 0; N0 < Longest; N0 += 4) {
      const uint32_t Valid = std::min<uint32_t>(4, Longest - N0);
      __m128 Xs[Used][4];
      #pragma GCC unroll 4
      for (int Q = 0; Q < Used; ++Q)
        #pragma GCC unroll 4
        for (int K = 0; K < 4; ++K)
          Xs[Q][K] = _mm_cvtepi32_ps(
              _mm_load_si128(reinterpret_cast<const __m128i*>(S.X + (4 * Q + K) * LaneStride + N0)));
      if constexpr (Filter) {
        #pragma GCC unroll 4
        for (int Q = 0; Q < Used; ++Q) _MM_TRANSPOSE4_PS(Xs[Q][0], Xs[Q][1], Xs[Q][2], Xs[Q][3]);
        // K is a constant in every use, so that the group's vectors stay in registers.
        auto Step = [&]<int K>() ZV_NOEXCEPT_ATTR(always_inline) {
          #pragma GCC unroll 4
          for (int Q = 0; Q < Used; ++Q) {
            const __m128 X = Xs[Q][K];
            const __m128 V1 = _mm_add_ps(Vv[Q], _mm_mul_ps(_mm_sub_ps(X, Yv[Q]), CV[Q]));
            const __m128 Y1 = _mm_add_ps(Yv[Q], V1);
            const __m128 V2 = _mm_mul_ps(V1, RV[Q]);
            __m128 Out = _mm_mul_ps(GainV[Q], Y1);
            if constexpr (Masked) {
              const __m128i NV = _mm_set1_epi32(static_cast<int32_t>(N0 + K));
              const __m128 On = _mm_castsi128_ps(
                  _mm_and_si128(_mm_cmpgt_epi32(NV, StartV[Q]), _mm_cmpgt_epi32(EndV[Q], NV)));
              Vv[Q] = _mm_or_ps(_mm_and_ps(On, V2), _mm_andnot_ps(On, Vv[Q]));
              Yv[Q] = _mm_or_ps(_mm_and_ps(On, Y1), _mm_andnot_ps(On, Yv[Q]));
              Out = _mm_or_ps(_mm_and_ps(On, Out), _mm_andnot_ps(On, X));
            } else {
              Vv[Q] = V2;
              Yv[Q] = Y1;
            }
            Xs[Q][K] = Out;
          }
        };
        auto StepWithChanges = [&]<int K>() ZV_NOEXCEPT_ATTR(always_inline) {
          if (K >= static_cast<int>(Valid)) return;
          if (N0 + K == NextChange) {
            ApplyChanges(N0 + K);
            #pragma GCC unroll 4
            for (int Q = 0; Q < Used; ++Q) {
              CV[Q] = _mm_load_ps(C0 + 4 * Q);
              RV[Q] = _mm_load_ps(R0 + 4 * Q);
            }
          }
          Step.template operator()<K>();
        };
        if (Valid == 4 && NextChange >= N0 + 4) {
          Step.template operator()<0>();
          Step.template operator()<1>();
          Step.template operator()<2>();
          Step.template operator()<3>();
        } else {
          StepWithChanges.template operator()<0>();
          StepWithChanges.template operator()<1>();
          StepWithChanges.template operator()<2>();
          StepWithChanges.template operator()<3>();
        }
        #pragma GCC unroll 4
        for (int Q = 0; Q < Used; ++Q) _MM_TRANSPOSE4_PS(Xs[Q][0], Xs[Q][1], Xs[Q][2], Xs[Q][3]);
      }
      // The filtered samples times their amplitudes go back into the amplitude rows.
      #pragma GCC unroll 4
      for (int Q = 0; Q < Used; ++Q)
        #pragma GCC unroll 4
        for (int K = 0; K < 4; ++K) {
          float* const Row = S.Amp + (4 * Q + K) * LaneStride + N0;
          _mm_store_ps(Row, _mm_mul_ps(Xs[Q][K], _mm_load_ps(Row)));
        }
    }
  };
  // The same filter pass with eight lanes to a vector and eight samples at a time, where
  // the processor has 256-bit vectors: half the operations, and the group's filter state
  // and a block of samples fit in the registers together.
  auto WidePass = [&]<bool Masked>() ZV_NOEXCEPT_ATTR(target("avx2"), noinline) {
    __m256 V = _mm256_loadu_ps(V0), Y = _mm256_loadu_ps(Y0);
    const __m256 GainW = _mm256_loadu_ps(Gain);
    __m256 CW = _mm256_loadu_ps(C0), RW = _mm256_loadu_ps(R0);
    const __m256i StartW = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(StartBefore));
    const __m256i EndW = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(EndAt));
    // Turns eight rows of eight into eight columns (and back).
    auto Transpose = [](__m256 (&R)[8]) ZV_NOEXCEPT_ATTR(target("avx2"), always_inline) {
      const __m256 T0 = _mm256_unpacklo_ps(R[0], R[1]), T1 = _mm256_unpackhi_ps(R[0], R[1]);
      const __m256 T2 = _mm256_unpacklo_ps(R[2], R[3]), T3 = _mm256_unpackhi_ps(R[2], R[3]);
      const __m256 T4 = _mm256_unpacklo_ps(R[4], R[5]), T5 = _mm256_unpackhi_ps(R[4], R[5]);
      const __m256 T6 = _mm256_unpacklo_ps(R[6], R[7]), T7 = _mm256_unpackhi_ps(R[6], R[7]);
      const __m256 U0 = _mm256_shuffle_ps(T0, T2, 0x44), U1 = _mm256_shuffle_ps(T0, T2, 0xEE);
      const __m256 U2 = _mm256_shuffle_ps(T1, T3, 0x44), U3 = _mm256_shuffle_ps(T1, T3, 0xEE);
      const __m256 U4 = _mm256_shuffle_ps(T4, T6, 0x44), U5 = _mm256_shuffle_ps(T4, T6, 0xEE);
      const __m256 U6 = _mm256_shuffle_ps(T5, T7, 0x44), U7 = _mm256_shuffle_ps(T5, T7, 0xEE);
      R[0] = _mm256_permute2f128_ps(U0, U4, 0x20);
      R[1] = _mm256_permute2f128_ps(U1, U5, 0x20);
      R[2] = _mm256_permute2f128_ps(U2, U6, 0x20);
      R[3] = _mm256_permute2f128_ps(U3, U7, 0x20);
      R[4] = _mm256_permute2f128_ps(U0, U4, 0x31);
      R[5] = _mm256_permute2f128_ps(U1, U5, 0x31);
      R[6] = _mm256_permute2f128_ps(U2, U6, 0x31);
      R[7] = _mm256_permute2f128_ps(U3, U7, 0x31);
    };
    for (uint32_t N0 = 0; N0 < Longest; N0 += 8) {
      const uint32_t Valid = std::min<uint32_t>(8, Longest - N0);
      __m256 Xs[8];
#pragma GCC unroll 8
      for (int L = 0; L < 8; ++L)
        Xs[L] = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(S.X + L * LaneStride + N0)));
      Transpose(Xs);
      auto Step = [&]<int K>() ZV_NOEXCEPT_ATTR(target("avx2"), always_inline) {
        const __m256 X = Xs[K];
        const __m256 V1 = _mm256_add_ps(V, _mm256_mul_ps(_mm256_sub_ps(X, Y), CW));
        const __m256 Y1 = _mm256_add_ps(Y, V1);
        const __m256 V2 = _mm256_mul_ps(V1, RW);
        const __m256 Out = _mm256_mul_ps(GainW, Y1);
        if constexpr (Masked) {
          const __m256i NV = _mm256_set1_epi32(static_cast<int32_t>(N0 + K));
          const __m256 On = _mm256_castsi256_ps(
              _mm256_and_si256(_mm256_cmpgt_epi32(NV, StartW), _mm256_cmpgt_epi32(EndW, NV)));
          V = _mm256_blendv_ps(V, V2, On);
          Y = _mm256_blendv_ps(Y, Y1, On);
          Xs[K] = _mm256_blendv_ps(X, Out, On);
        } else {
          V = V2;
          Y = Y1;
          Xs[K] = Out;
        }
      };
      auto StepWithChanges = [&]<int K>() ZV_NOEXCEPT_ATTR(target("avx2"), always_inline) {
        if (K >= static_cast<int>(Valid)) return;
        if (N0 + K == NextChange) {
          ApplyChanges(N0 + K);
          CW = _mm256_loadu_ps(C0);
          RW = _mm256_loadu_ps(R0);
        }
        Step.template operator()<K>();
      };
      if (Valid == 8 && NextChange >= N0 + 8) {
        [&]<int... K>(std::integer_sequence<int, K...>) __attribute__((target("avx2"), always_inline)) {
          (Step.template operator()<K>(), ...);
        }(std::make_integer_sequence<int, 8>());
      } else {
        [&]<int... K>(std::integer_sequence<int, K...>) __attribute__((target("avx2"), always_inline)) {
          (StepWithChanges.template operator()<K>(), ...);
        }(std::make_integer_sequence<int, 8>());
      }
      Transpose(Xs);
#pragma GCC unroll 8
      for (int L = 0; L < 8; ++L) {
        float* const Row = S.Amp + L * LaneStride + N0;
        _mm256_storeu_ps(Row, _mm256_mul_ps(Xs[L], _mm256_loadu_ps(Row)));
      }
    }
    Vv[0] = _mm256_castps256_ps128(V);
    Vv[1] = _mm256_extractf128_ps(V, 1);
    Yv[0] = _mm256_castps256_ps128(Y);
    Yv[1] = _mm256_extractf128_ps(Y, 1);
  };
  if (AnyFilter && VectorSpans.load(std::memory_order_relaxed)) {
    if (Masked) WidePass.operator()<true>();
    else WidePass.operator()<false>();
  } else if (Count <= 4) {
    if (!AnyFilter) Pass.operator()<false, false, 1>();
    else if (!Masked) Pass.operator()<true, false, 1>();
    else Pass.operator()<true, true, 1>();
  } else {
    if (!AnyFilter) Pass.operator()<false, false, 2>();
    else if (!Masked) Pass.operator()<true, false, 2>();
    else Pass.operator()<true, true, 2>();
  }

  // The mix: lane by lane, each lane's samples are added into its channel slice from sample
  // From on. The lanes go in voice order, so every output sample sums its voices in the same
  // order as one sample at a time would; a lane's additions do not wait on each other, only
  // on the lane before it at the same sample, long done by then.
  auto MixLane = [&](int L, uint32_t From) noexcept {
    const TLane& Lane = Group[L];
    const float* const Y = S.Amp + L * LaneStride;
    const uint32_t Whole = Lane.End & ~3u;
    if (VolumeL[L] > 0) {
      const __m128 Gain = _mm_set1_ps(VolumeL[L]);
      for (uint32_t N0 = From; N0 < Whole; N0 += 4)
        _mm_storeu_ps(Lane.OutL + N0, _mm_add_ps(_mm_loadu_ps(Lane.OutL + N0), _mm_mul_ps(Gain, _mm_load_ps(Y + N0))));
      for (uint32_t N = std::max(Whole, From); N < Lane.End; ++N) Lane.OutL[N] += VolumeL[L] * Y[N];
    }
    if (VolumeR[L] > 0) {
      const __m128 Gain = _mm_set1_ps(VolumeR[L]);
      for (uint32_t N0 = From; N0 < Whole; N0 += 4)
        _mm_storeu_ps(Lane.OutR + N0, _mm_add_ps(_mm_loadu_ps(Lane.OutR + N0), _mm_mul_ps(Gain, _mm_load_ps(Y + N0))));
      for (uint32_t N = std::max(Whole, From); N < Lane.End; ++N) Lane.OutR[N] += VolumeR[L] * Y[N];
    }
  };
  // Neighbouring lanes of one channel (often one note's voices) are summed in a register
  // over the samples they all have, in the same order, and stored once.
  auto MixSide = [&](int First, int Last, float* Out, const float* Volume, uint32_t Common) noexcept {
    const float* Rows[Lanes];
    __m128 Gains[Lanes];
    int Used = 0;
    for (int L = First; L < Last; ++L)
      if (Volume[L] > 0) {
        Rows[Used] = S.Amp + L * LaneStride;
        Gains[Used++] = _mm_set1_ps(Volume[L]);
      }
    if (Used == 0) return;
    // Sixteen samples at a time: four sums side by side, so that the additions of one do
    // not wait on the other three.
    uint32_t N0 = 0;
    for (; N0 + 16 <= Common; N0 += 16) {
      __m128 Sum0 = _mm_loadu_ps(Out + N0), Sum1 = _mm_loadu_ps(Out + N0 + 4);
      __m128 Sum2 = _mm_loadu_ps(Out + N0 + 8), Sum3 = _mm_loadu_ps(Out + N0 + 12);
      for (int K = 0; K < Used; ++K) {
        const float* const Row = Rows[K] + N0;
        Sum0 = _mm_add_ps(Sum0, _mm_mul_ps(Gains[K], _mm_load_ps(Row)));
        Sum1 = _mm_add_ps(Sum1, _mm_mul_ps(Gains[K], _mm_load_ps(Row + 4)));
        Sum2 = _mm_add_ps(Sum2, _mm_mul_ps(Gains[K], _mm_load_ps(Row + 8)));
        Sum3 = _mm_add_ps(Sum3, _mm_mul_ps(Gains[K], _mm_load_ps(Row + 12)));
      }
      _mm_storeu_ps(Out + N0, Sum0);
      _mm_storeu_ps(Out + N0 + 4, Sum1);
      _mm_storeu_ps(Out + N0 + 8, Sum2);
      _mm_storeu_ps(Out + N0 + 12, Sum3);
    }
    for (; N0 < Common; N0 += 4) {
      __m128 Sum = _mm_loadu_ps(Out + N0);
      for (int K = 0; K < Used; ++K) Sum = _mm_add_ps(Sum, _mm_mul_ps(Gains[K], _mm_load_ps(Rows[K] + N0)));
      _mm_storeu_ps(Out + N0, Sum);
    }
  };
  for (int L = 0; L < Count;) {
    int Last = L + 1;
    uint32_t Common = Group[L].End & ~3u;
    while (Last < Count && Group[Last].OutL == Group[L].OutL) {
      Common = std::min(Common, Group[Last].End & ~3u);
      ++Last;
    }
    if (Last - L == 1) Common = 0;
    if (Common > 0) {
      MixSide(L, Last, Group[L].OutL, VolumeL, Common);
      MixSide(L, Last, Group[L].OutR, VolumeR, Common);
    }
    for (; L < Last; ++L) MixLane(L, Common);
  }

  // While a key is up, its voices' positive output is summed too (WLevel), sample by sample,
  // left then right as it is added. Each lane's sum is a chain of additions, so four lanes'
  // sums run in one vector: their rows are turned into one vector per sample. An output
  // that is not positive, or of a sample past the lane's end, counts as +0, which leaves a
  // sum as it is (it starts at +0 and only grows).
  if (AnyKeyUp) {
    for (int Q = 0; Q < (Count + 3) / 4; ++Q) {
      alignas(16) float GL[4] = {}, GR[4] = {}, Sum[4] = {};  // each sum starts at +0
      alignas(16) int32_t UseL[4] = {}, UseR[4] = {}, Ends[4] = {};
      uint32_t QuadEnd = 0;
      for (int K = 0; K < 4 && 4 * Q + K < Count; ++K) {
        const int L = 4 * Q + K;
        if (!Group[L].KeyUp) continue;
        GL[K] = VolumeL[L];
        GR[K] = VolumeR[L];
        UseL[K] = VolumeL[L] > 0 ? -1 : 0;
        UseR[K] = VolumeR[L] > 0 ? -1 : 0;
        Ends[K] = static_cast<int32_t>(Group[L].End);
        QuadEnd = std::max(QuadEnd, Group[L].End);
      }
      const __m128 GainL = _mm_load_ps(GL), GainR = _mm_load_ps(GR);
      const __m128 MaskL = _mm_load_ps(reinterpret_cast<const float*>(UseL));
      const __m128 MaskR = _mm_load_ps(reinterpret_cast<const float*>(UseR));
      const __m128i EndV = _mm_load_si128(reinterpret_cast<const __m128i*>(Ends));
      __m128 SumV = _mm_load_ps(Sum);
      const float* const Rows = S.Amp + 4 * Q * LaneStride;
      for (uint32_t N0 = 0; N0 < QuadEnd; N0 += 4) {
        __m128 C[4];
        for (int K = 0; K < 4; ++K) C[K] = _mm_load_ps(Rows + K * LaneStride + N0);
        _MM_TRANSPOSE4_PS(C[0], C[1], C[2], C[3]);
        for (int K = 0; K < 4; ++K) {
          const __m128 Inside = _mm_castsi128_ps(_mm_cmpgt_epi32(EndV, _mm_set1_epi32(static_cast<int32_t>(N0 + K))));
          const __m128 Positive = _mm_and_ps(_mm_cmpgt_ps(C[K], _mm_setzero_ps()), Inside);
          SumV = _mm_add_ps(SumV, _mm_and_ps(_mm_and_ps(Positive, MaskL), _mm_mul_ps(GainL, C[K])));
          SumV = _mm_add_ps(SumV, _mm_and_ps(_mm_and_ps(Positive, MaskR), _mm_mul_ps(GainR, C[K])));
        }
      }
      _mm_store_ps(Sum, SumV);
      for (int K = 0; K < 4 && 4 * Q + K < Count; ++K)
        if (Group[4 * Q + K].KeyUp) Group[4 * Q + K].Voice->WLevel = Sum[K];
    }
  }

  for (int Q = 0; Q < Quads; ++Q) {
    _mm_store_ps(V0 + 4 * Q, Vv[Q]);
    _mm_store_ps(Y0 + 4 * Q, Yv[Q]);
  }
  for (int L = 0; L < Count; ++L) {
    if (Filtered[L]) {
      WNoteWaveRec& V = *Group[L].Voice;
      V.WlpFilter.history_0 = V0[L];
      V.WlpFilter.history_1 = Y0[L];
    }
  }
}

// A voice that has ended: its modulators are let go (the list keeps its room for the
// record's next voice) and WSize = 0 marks it for freeing.
void EndVoice(WNoteWaveRec& V) noexcept {
  V.CCModulatorArr.clear();
  V.WSize = 0;
}

// After all of a note's voices have been mixed: advance its count, free ended voices,
// pack the list and hand the note to Finished once it has no voice left.
void FinishNote(PTrackDataRec& Note, bool Pack, uint32_t Frames, TNoteList& Finished) noexcept {
  Note->WCount += Frames;
  if (Pack) {
    for (auto& Voice : Note->WTRz)
      if (Voice && Voice->WSize == 0) Voice.reset();
    std::erase(Note->WTRz, nullptr);
  }
  if (Note->WTRz.empty()) {
    Finished.push_back(Note);
    Note = nullptr;
  }
}

}  // namespace

void RenderNotes(const TVoiceContext& Context, TNoteList& NoteInfo, TOutBufferArr& chnlBufXL,
                 TOutBufferArr& chnlBufXR, TNoteList& Finished,
                 const std::atomic<bool>* Terminate) noexcept {
  const uint32_t Frames = std::min<uint32_t>(Context.BlockSize.load(std::memory_order_relaxed), MaxBlockSize);
  const float Threshold = Context.SilenceThreshold.load(std::memory_order_relaxed);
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
    for (int I = 0; I < PendingCount; ++I) FinishNote(*Pending[I].Slot, Pending[I].Pack, Frames, Finished);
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
    const TKeyPressure& KP = Context.KeyPressure[Channel][Note->Note & 127];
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
    if (Waiting == 0) FinishNote(Note, Pack, Frames, Finished);
    else Pending[PendingCount++] = TPendingNote{&Note, Pack};
  }
  Flush();
}

void PrepareRenderThread() { Scratch(); }

bool UseVectorSpans(bool On) noexcept {
  VectorSpans.store(On && HaveVectors(), std::memory_order_relaxed);
  return VectorSpans.load(std::memory_order_relaxed);
}

void AdvanceKeyPressure(TVoiceContext& Context, uint32_t Frames) noexcept {
  for (auto& Channel : Context.KeyPressure)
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

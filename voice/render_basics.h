// Sample-level arithmetic shared by the renderer's parts: the LFO phase rule, the loop rule,
// integer linear interpolation, key pressure, pitch and gain powers and their memo, and
// the turning of per-block flags into template arguments. Every function gives exactly
// the result the per-sample step of the voice renderer defines, so that each part can use
// it and still render the same bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "voice/engine_shared.h"
#include "voice/vector_ops.h"
#include "voice/voice_tables.h"

// GCC takes a lambda's GNU attributes after its noexcept, clang only before it.
#if defined(__clang__)
#define ZV_NOEXCEPT_ATTR(...) __attribute__((__VA_ARGS__)) noexcept
#else
#define ZV_NOEXCEPT_ATTR(...) noexcept __attribute__((__VA_ARGS__))
#endif

namespace voice_render {

constexpr int32_t AttackLast = AttackCurveLength - 1;  // 499
constexpr int32_t DecayLast = DecayCurveLength - 1;    // 1499
constexpr uint32_t LfoWrap = LfoSineLength;            // table entries per LFO cycle
constexpr int Lanes = 8;                               // voices filtered side by side
constexpr int Quads = Lanes / 4;                       // vectors of four lanes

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

}  // namespace voice_render

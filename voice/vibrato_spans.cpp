// The vibrato's step lists and, with 256-bit vectors, the span's groups of eight samples.
// The 256-bit functions are built for AVX2 on their own and run only where the processor
// has it (VectorSpans).
#include "voice/vibrato_spans.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace voice_render {

void BuildVibSteps(TScratch& S, TVibStepList& L, uint32_t First, uint32_t Entries) noexcept {
  uint32_t Index = First;
  for (uint32_t K = 0; K < Entries; ++K) {
    VibStepAt(S, L, K, Index);
    if (++Index >= LfoWrap) Index = 0;
  }
}

#if ZV_AVX2_CODE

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

// The LFO table entry of each of a group's samples, counted from the first sample's: Tick
// is the phase at the first sample, Ticks8 the phase steps 0 .. 7 x rate.
__attribute__((target("avx2"), always_inline)) inline __m256i EntriesFrom(uint32_t Tick, __m256i Ticks8) noexcept {
  return _mm256_sub_epi32(_mm256_srli_epi32(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(Tick)), Ticks8), 16),
                          _mm256_set1_epi32(static_cast<int32_t>(Tick >> 16)));
}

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

#endif

}  // namespace voice_render

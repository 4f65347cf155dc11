// The filter and mix pass of a group of up to eight voices whose control pass is done: the
// two-pole low-pass of each voice (lowpass_filter.h), run for several voices side by side
// in the lanes of one vector because each sample's step waits on the one before; the
// amplitudes; the mix into the notes' channel slices in voice order; and the positive
// output of released voices (WLevel).
//
//   sample rows --transpose--> one vector per sample --two-pole step per lane-->
//   --transpose--> x amplitude row --> + gain x row into the channel slice
#include "voice/filter_mix.h"

#include <algorithm>
#include <utility>

namespace voice_render {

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
  TQuad Vv[Quads], Yv[Quads], GainV[Quads], CV[Quads], RV[Quads];
  for (int Q = 0; Q < Quads; ++Q) {
    Vv[Q] = QuadLoad(V0 + 4 * Q);
    Yv[Q] = QuadLoad(Y0 + 4 * Q);
    GainV[Q] = QuadLoad(Gain + 4 * Q);
    CV[Q] = QuadLoad(C0 + 4 * Q);
    RV[Q] = QuadLoad(R0 + 4 * Q);
  }
  // The coefficient changes at sample N (the next one): new pairs for their lanes in C0 and
  // R0.
  auto ApplyChanges = [&](uint32_t N) ZV_NOEXCEPT_ATTR(noinline) {
    uint32_t Due = 0;
    for (int Q = 0; Q < Quads; ++Q) Due |= QuadBits(QuadEqual(ChangeN + 4 * Q, N)) << (4 * Q);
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
      TQuad Xs[Used][4];
      #pragma GCC unroll 4
      for (int Q = 0; Q < Used; ++Q)
        #pragma GCC unroll 4
        for (int K = 0; K < 4; ++K) Xs[Q][K] = QuadFromInts(S.X + (4 * Q + K) * LaneStride + N0);
      if constexpr (Filter) {
        #pragma GCC unroll 4
        for (int Q = 0; Q < Used; ++Q) QuadTranspose(Xs[Q][0], Xs[Q][1], Xs[Q][2], Xs[Q][3]);
        // K is a constant in every use, so that the group's vectors stay in registers.
        auto Step = [&]<int K>() ZV_NOEXCEPT_ATTR(always_inline) {
          #pragma GCC unroll 4
          for (int Q = 0; Q < Used; ++Q) {
            const TQuad X = Xs[Q][K];
            const TQuad V1 = Vv[Q] + (X - Yv[Q]) * CV[Q];
            const TQuad Y1 = Yv[Q] + V1;
            const TQuad V2 = V1 * RV[Q];
            TQuad Out = GainV[Q] * Y1;
            if constexpr (Masked) {
              const TQuadMask On = QuadInside(static_cast<int32_t>(N0 + K), StartBefore + 4 * Q, EndAt + 4 * Q);
              Vv[Q] = QuadSelect(On, V2, Vv[Q]);
              Yv[Q] = QuadSelect(On, Y1, Yv[Q]);
              Out = QuadSelect(On, Out, X);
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
              CV[Q] = QuadLoad(C0 + 4 * Q);
              RV[Q] = QuadLoad(R0 + 4 * Q);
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
        for (int Q = 0; Q < Used; ++Q) QuadTranspose(Xs[Q][0], Xs[Q][1], Xs[Q][2], Xs[Q][3]);
      }
      // The filtered samples times their amplitudes go back into the amplitude rows.
      #pragma GCC unroll 4
      for (int Q = 0; Q < Used; ++Q)
        #pragma GCC unroll 4
        for (int K = 0; K < 4; ++K) {
          float* const Row = S.Amp + (4 * Q + K) * LaneStride + N0;
          QuadStore(Row, Xs[Q][K] * QuadLoad(Row));
        }
    }
  };
#if ZV_AVX2_CODE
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
    Vv[0] = TQuad{_mm256_castps256_ps128(V)};
    Vv[1] = TQuad{_mm256_extractf128_ps(V, 1)};
    Yv[0] = TQuad{_mm256_castps256_ps128(Y)};
    Yv[1] = TQuad{_mm256_extractf128_ps(Y, 1)};
  };
  if (AnyFilter && VectorSpans.load(std::memory_order_relaxed)) {
    if (Masked) WidePass.operator()<true>();
    else WidePass.operator()<false>();
  } else
#endif
  if (Count <= 4) {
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
      const TQuad Gain = QuadSet1(VolumeL[L]);
      for (uint32_t N0 = From; N0 < Whole; N0 += 4) QuadStoreU(Lane.OutL + N0, QuadLoadU(Lane.OutL + N0) + Gain * QuadLoad(Y + N0));
      for (uint32_t N = std::max(Whole, From); N < Lane.End; ++N) Lane.OutL[N] += VolumeL[L] * Y[N];
    }
    if (VolumeR[L] > 0) {
      const TQuad Gain = QuadSet1(VolumeR[L]);
      for (uint32_t N0 = From; N0 < Whole; N0 += 4) QuadStoreU(Lane.OutR + N0, QuadLoadU(Lane.OutR + N0) + Gain * QuadLoad(Y + N0));
      for (uint32_t N = std::max(Whole, From); N < Lane.End; ++N) Lane.OutR[N] += VolumeR[L] * Y[N];
    }
  };
  // Neighbouring lanes of one channel (often one note's voices) are summed in a register
  // over the samples they all have, in the same order, and stored once.
  auto MixSide = [&](int First, int Last, float* Out, const float* Volume, uint32_t Common) noexcept {
    const float* Rows[Lanes];
    TQuad Gains[Lanes];
    int Used = 0;
    for (int L = First; L < Last; ++L)
      if (Volume[L] > 0) {
        Rows[Used] = S.Amp + L * LaneStride;
        Gains[Used++] = QuadSet1(Volume[L]);
      }
    if (Used == 0) return;
    // Sixteen samples at a time: four sums side by side, so that the additions of one do
    // not wait on the other three.
    uint32_t N0 = 0;
    for (; N0 + 16 <= Common; N0 += 16) {
      TQuad Sum0 = QuadLoadU(Out + N0), Sum1 = QuadLoadU(Out + N0 + 4);
      TQuad Sum2 = QuadLoadU(Out + N0 + 8), Sum3 = QuadLoadU(Out + N0 + 12);
      for (int K = 0; K < Used; ++K) {
        const float* const Row = Rows[K] + N0;
        Sum0 = Sum0 + Gains[K] * QuadLoad(Row);
        Sum1 = Sum1 + Gains[K] * QuadLoad(Row + 4);
        Sum2 = Sum2 + Gains[K] * QuadLoad(Row + 8);
        Sum3 = Sum3 + Gains[K] * QuadLoad(Row + 12);
      }
      QuadStoreU(Out + N0, Sum0);
      QuadStoreU(Out + N0 + 4, Sum1);
      QuadStoreU(Out + N0 + 8, Sum2);
      QuadStoreU(Out + N0 + 12, Sum3);
    }
    for (; N0 < Common; N0 += 4) {
      TQuad Sum = QuadLoadU(Out + N0);
      for (int K = 0; K < Used; ++K) Sum = Sum + Gains[K] * QuadLoad(Rows[K] + N0);
      QuadStoreU(Out + N0, Sum);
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
      alignas(16) const int32_t Before[4] = {-1, -1, -1, -1};  // every sample is past it
      uint32_t QuadEnd = 0;
      for (int K = 0; K < 4 && 4 * Q + K < Count; ++K) {
        const int L = 4 * Q + K;
        if (!Group[L].KeyUp) continue;
        GL[K] = VolumeL[L];
        GR[K] = VolumeR[L];
        UseL[K] = VolumeL[L] > 0 ? 1 : 0;  // lanes where 0 lies below it
        UseR[K] = VolumeR[L] > 0 ? 1 : 0;
        Ends[K] = static_cast<int32_t>(Group[L].End);
        QuadEnd = std::max(QuadEnd, Group[L].End);
      }
      const TQuad GainL = QuadLoad(GL), GainR = QuadLoad(GR);
      const TQuadMask MaskL = QuadInside(0, Before, UseL), MaskR = QuadInside(0, Before, UseR);
      TQuad SumV = QuadLoad(Sum);
      const float* const Rows = S.Amp + 4 * Q * LaneStride;
      for (uint32_t N0 = 0; N0 < QuadEnd; N0 += 4) {
        TQuad C[4];
        for (int K = 0; K < 4; ++K) C[K] = QuadLoad(Rows + K * LaneStride + N0);
        QuadTranspose(C[0], C[1], C[2], C[3]);
        for (int K = 0; K < 4; ++K) {
          const TQuadMask Inside = QuadInside(static_cast<int32_t>(N0 + K), Before, Ends);
          const TQuadMask Positive = QuadPositive(C[K]) & Inside;
          SumV = SumV + QuadKeep(Positive & MaskL, GainL * C[K]);
          SumV = SumV + QuadKeep(Positive & MaskR, GainR * C[K]);
        }
      }
      QuadStore(Sum, SumV);
      for (int K = 0; K < 4 && 4 * Q + K < Count; ++K)
        if (Group[4 * Q + K].KeyUp) Group[4 * Q + K].Voice->WLevel = Sum[K];
    }
  }

  for (int Q = 0; Q < Quads; ++Q) {
    QuadStore(V0 + 4 * Q, Vv[Q]);
    QuadStore(Y0 + 4 * Q, Yv[Q]);
  }
  for (int L = 0; L < Count; ++L) {
    if (Filtered[L]) {
      WNoteWaveRec& V = *Group[L].Voice;
      V.WlpFilter.history_0 = V0[L];
      V.WlpFilter.history_1 = Y0[L];
    }
  }
}

}  // namespace voice_render

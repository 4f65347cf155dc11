// The renderer's small vector layer: four-lane single-precision vectors (TQuad) with the
// few operations the filter, mix and level passes use, as SSE where the build targets x86
// and as four plain floats elsewhere. Each operation is one IEEE single-precision operation
// per lane in both forms, so both give the same bits; the compiler turns the plain form
// into the processor's own vectors where it can.
//
// The 256-bit (AVX2) code of the vibrato groups and the wide filter pass is x86 only: it is
// compiled where ZV_AVX2_CODE is 1 and used when the processor has AVX2 (HaveAvx2); every
// other processor takes the four-lane code, which is complete on its own.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZV_SSE_CODE 1
#else
#define ZV_SSE_CODE 0
#endif
#if defined(__x86_64__)
#define ZV_AVX2_CODE 1
#else
#define ZV_AVX2_CODE 0
#endif

namespace voice_render {

// Nearest integer, ties to even (the processor's default rounding mode).
#if ZV_SSE_CODE
inline int64_t Nearest(double X) noexcept { return _mm_cvtsd_si64(_mm_set_sd(X)); }
#else
inline int64_t Nearest(double X) noexcept { return std::llrint(X); }
#endif

// Whether this processor runs the 256-bit code.
bool HaveAvx2() noexcept;

#if ZV_SSE_CODE

struct TQuad {
  __m128 V;
};
struct TQuadMask {
  __m128 V;
};
inline TQuad QuadLoad(const float* P) noexcept { return {_mm_load_ps(P)}; }  // 16-byte aligned
inline TQuad QuadLoadU(const float* P) noexcept { return {_mm_loadu_ps(P)}; }
inline void QuadStore(float* P, TQuad A) noexcept { _mm_store_ps(P, A.V); }  // 16-byte aligned
inline void QuadStoreU(float* P, TQuad A) noexcept { _mm_storeu_ps(P, A.V); }
inline TQuad QuadSet1(float X) noexcept { return {_mm_set1_ps(X)}; }
inline TQuad QuadZero() noexcept { return {_mm_setzero_ps()}; }
// Four 32-bit integers (16-byte aligned) as floats.
inline TQuad QuadFromInts(const int32_t* P) noexcept {
  return {_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(P)))};
}
inline TQuad operator+(TQuad A, TQuad B) noexcept { return {_mm_add_ps(A.V, B.V)}; }
inline TQuad operator-(TQuad A, TQuad B) noexcept { return {_mm_sub_ps(A.V, B.V)}; }
inline TQuad operator*(TQuad A, TQuad B) noexcept { return {_mm_mul_ps(A.V, B.V)}; }
// Lanes where N lies in (After, Before) for per-lane bounds (16-byte aligned).
inline TQuadMask QuadInside(int32_t N, const int32_t* After, const int32_t* Before) noexcept {
  const __m128i NV = _mm_set1_epi32(N);
  return {_mm_castsi128_ps(_mm_and_si128(_mm_cmpgt_epi32(NV, _mm_load_si128(reinterpret_cast<const __m128i*>(After))),
                                         _mm_cmpgt_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(Before)), NV)))};
}
inline TQuadMask QuadPositive(TQuad A) noexcept { return {_mm_cmpgt_ps(A.V, _mm_setzero_ps())}; }
inline TQuadMask operator&(TQuadMask A, TQuadMask B) noexcept { return {_mm_and_ps(A.V, B.V)}; }
// Lane-wise Mask ? A : B.
inline TQuad QuadSelect(TQuadMask Mask, TQuad A, TQuad B) noexcept {
  return {_mm_or_ps(_mm_and_ps(Mask.V, A.V), _mm_andnot_ps(Mask.V, B.V))};
}
// Lane-wise Mask ? A : +0.
inline TQuad QuadKeep(TQuadMask Mask, TQuad A) noexcept { return {_mm_and_ps(Mask.V, A.V)}; }
// The lanes of a mask as the low four bits.
inline uint32_t QuadBits(TQuadMask Mask) noexcept { return static_cast<uint32_t>(_mm_movemask_ps(Mask.V)); }
inline TQuadMask QuadEqual(const uint32_t* A, uint32_t X) noexcept {  // 16-byte aligned
  return {_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(A)),
                                           _mm_set1_epi32(static_cast<int32_t>(X))))};
}
inline void QuadTranspose(TQuad& A, TQuad& B, TQuad& C, TQuad& D) noexcept { _MM_TRANSPOSE4_PS(A.V, B.V, C.V, D.V); }

#else

struct TQuad {
  float V[4];
};
struct TQuadMask {
  bool V[4];
};
inline TQuad QuadLoad(const float* P) noexcept { return {{P[0], P[1], P[2], P[3]}}; }
inline TQuad QuadLoadU(const float* P) noexcept { return QuadLoad(P); }
inline void QuadStore(float* P, TQuad A) noexcept { std::memcpy(P, A.V, sizeof A.V); }
inline void QuadStoreU(float* P, TQuad A) noexcept { QuadStore(P, A); }
inline TQuad QuadSet1(float X) noexcept { return {{X, X, X, X}}; }
inline TQuad QuadZero() noexcept { return QuadSet1(0.0f); }
inline TQuad QuadFromInts(const int32_t* P) noexcept {
  return {{static_cast<float>(P[0]), static_cast<float>(P[1]), static_cast<float>(P[2]), static_cast<float>(P[3])}};
}
inline TQuad operator+(TQuad A, TQuad B) noexcept {
  return {{A.V[0] + B.V[0], A.V[1] + B.V[1], A.V[2] + B.V[2], A.V[3] + B.V[3]}};
}
inline TQuad operator-(TQuad A, TQuad B) noexcept {
  return {{A.V[0] - B.V[0], A.V[1] - B.V[1], A.V[2] - B.V[2], A.V[3] - B.V[3]}};
}
inline TQuad operator*(TQuad A, TQuad B) noexcept {
  return {{A.V[0] * B.V[0], A.V[1] * B.V[1], A.V[2] * B.V[2], A.V[3] * B.V[3]}};
}
inline TQuadMask QuadInside(int32_t N, const int32_t* After, const int32_t* Before) noexcept {
  return {{N > After[0] && N < Before[0], N > After[1] && N < Before[1], N > After[2] && N < Before[2],
           N > After[3] && N < Before[3]}};
}
inline TQuadMask QuadPositive(TQuad A) noexcept { return {{A.V[0] > 0, A.V[1] > 0, A.V[2] > 0, A.V[3] > 0}}; }
inline TQuadMask operator&(TQuadMask A, TQuadMask B) noexcept {
  return {{A.V[0] && B.V[0], A.V[1] && B.V[1], A.V[2] && B.V[2], A.V[3] && B.V[3]}};
}
inline TQuad QuadSelect(TQuadMask Mask, TQuad A, TQuad B) noexcept {
  return {{Mask.V[0] ? A.V[0] : B.V[0], Mask.V[1] ? A.V[1] : B.V[1], Mask.V[2] ? A.V[2] : B.V[2],
           Mask.V[3] ? A.V[3] : B.V[3]}};
}
inline TQuad QuadKeep(TQuadMask Mask, TQuad A) noexcept { return QuadSelect(Mask, A, QuadZero()); }
inline uint32_t QuadBits(TQuadMask Mask) noexcept {
  return (Mask.V[0] ? 1u : 0u) | (Mask.V[1] ? 2u : 0u) | (Mask.V[2] ? 4u : 0u) | (Mask.V[3] ? 8u : 0u);
}
inline TQuadMask QuadEqual(const uint32_t* A, uint32_t X) noexcept {
  return {{A[0] == X, A[1] == X, A[2] == X, A[3] == X}};
}
inline void QuadTranspose(TQuad& A, TQuad& B, TQuad& C, TQuad& D) noexcept {
  const TQuad R[4] = {A, B, C, D};
  for (int K = 0; K < 4; ++K) {
    A.V[K] = R[K].V[0];
    B.V[K] = R[K].V[1];
    C.V[K] = R[K].V[2];
    D.V[K] = R[K].V[3];
  }
}

#endif

}  // namespace voice_render

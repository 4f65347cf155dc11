// Delay-memory building blocks of the plate reverb: a Schroeder all-pass, an all-pass
// with two extra read taps, and circular delay lines with three and six read taps.
//
// Every block is a circular buffer of floats with one read/write position (`fIndex`,
// `fIndex1`) and, for the tapped kinds, further positions that advance in lock step. A tap
// set k samples ahead of the read/write position and read after the current sample's
// Process (the reverb reads all taps that way) yields what was written
// `fBufferSize` - k - 1 samples before the current sample.
//
// Storage is reserved once with ReserveLength (it allocates); SetBufferSize then only
// chooses how much of the reserved storage is in use, so the reverb can change its size
// on the render thread without allocating. Lengths and tap positions arrive as float
// sample counts and are rounded to the nearest integer (ties to even); a block of length 0
// has "no buffer" and outputs 0.
//
// Thread: each block belongs to its owner (the reverb's block thread); Process, Clear and
// the getters are render-path safe.
#pragma once

#include <vector>

// Nearest integer to Value (ties to even); negative and not-a-number values give 0, and
// values beyond the int range are limited to it.
int NearestSampleCount(float Value) noexcept;

// Shared storage of the circular blocks: float samples, the reserved capacity being the
// vector's size, the length in use `fBufferSize`.
class TReverbBuffer {
public:
  // Makes room for Samples samples (allocates; not on the render path).
  void ReserveLength(int Samples);
  int ReservedLength() const noexcept { return static_cast<int>(buffer.size()); }
  int BufferSize() const noexcept { return fBufferSize; }

protected:
  // Length = nearest(Value), limited to the reserved storage; the used part is zeroed.
  void Resize(float Value) noexcept;
  void ZeroUsed() noexcept;
  // Position Index limited to the current length (wrapped), so a tap never reads past it.
  int TapIndex(float Index) const noexcept;
  float At(int Index) const noexcept { return fBufferSize > 0 ? buffer[Index] : 0.0f; }
  static void Advance(int& Index, int Size) noexcept {
    if (++Index >= Size) Index = 0;
  }

  std::vector<float> buffer;  // delay memory
  int fBufferSize = 0;        // length in use, samples
};

// Schroeder all-pass: y = d - g x, memory = x + g y, with d the value written
// `fBufferSize` samples ago.
class TAllpass : public TReverbBuffer {
public:
  // Length = nearest(Value); memory zeroed, position 0.
  void SetBufferSize(float Value) noexcept;
  void Clear() noexcept { ZeroUsed(); }
  void SetFeedback(float Value) noexcept { fFeedback = Value; }
  float Feedback() const noexcept { return fFeedback; }
  int Position() const noexcept { return fIndex; }

  float Process(float input) noexcept {
    if (fBufferSize == 0) return 0.0f;
    const float d = buffer[fIndex];
    const float y = d - fFeedback * input;
    buffer[fIndex] = input + fFeedback * y;
    Advance(fIndex, fBufferSize);
    return y;
  }

private:
  int fIndex = 0;          // read/write position
  float fFeedback = 0.5f;  // all-pass coefficient
};

// The same all-pass with two read taps into its memory.
class TAllpass4Tap : public TReverbBuffer {
public:
  // Length = nearest(Value); memory zeroed, all three positions 0.
  void SetBufferSize(float Value) noexcept;
  // Read/write position 0, taps at nearest(Index2) and nearest(Index3).
  void SetIndex(float Index2, float Index3) noexcept;
  void Clear() noexcept { ZeroUsed(); }
  void SetFeedback(float Value) noexcept { fFeedback = Value; }
  float Feedback() const noexcept { return fFeedback; }
  int Position() const noexcept { return fIndex1; }
  int Tap1() const noexcept { return fIndex2; }
  int Tap2() const noexcept { return fIndex3; }

  float Process(float input) noexcept {
    if (fBufferSize == 0) return 0.0f;
    const float d = buffer[fIndex1];
    const float y = d - fFeedback * input;
    buffer[fIndex1] = input + fFeedback * y;
    Advance(fIndex1, fBufferSize);
    Advance(fIndex2, fBufferSize);
    Advance(fIndex3, fBufferSize);
    return y;
  }
  float GetValue1() const noexcept { return At(fIndex2); }
  float GetValue2() const noexcept { return At(fIndex3); }

private:
  int fIndex1 = 0;  // read/write position
  int fIndex2 = 0;  // taps
  int fIndex3 = 0;
  float fFeedback = 0.5f;
};

// Plain delay with three read taps: outputs the input of `fBufferSize` samples ago.
class TDelayLine4Tap : public TReverbBuffer {
public:
  void SetBufferSize(float Value) noexcept;
  void SetIndex(float Index2, float Index3, float Index4) noexcept;
  void Clear() noexcept { ZeroUsed(); }
  int Position() const noexcept { return fIndex1; }
  int Tap(int K) const noexcept { return K == 1 ? fIndex2 : K == 2 ? fIndex3 : fIndex4; }

  float Process(float input) noexcept {
    if (fBufferSize == 0) return 0.0f;
    const float y = buffer[fIndex1];
    buffer[fIndex1] = input;
    Advance(fIndex1, fBufferSize);
    Advance(fIndex2, fBufferSize);
    Advance(fIndex3, fBufferSize);
    Advance(fIndex4, fBufferSize);
    return y;
  }
  float GetValue1() const noexcept { return At(fIndex2); }
  float GetValue2() const noexcept { return At(fIndex3); }
  float GetValue3() const noexcept { return At(fIndex4); }

private:
  int fIndex1 = 0;  // read/write position
  int fIndex2 = 0;  // taps
  int fIndex3 = 0;
  int fIndex4 = 0;
};

// Delay with six read taps, mixed by BufferValues into the early reflections.
class TDelayLine8Tap : public TReverbBuffer {
public:
  void SetBufferSize(float Value) noexcept;
  void SetIndex(float Index2, float Index3, float Index4, float Index5, float Index6,
                float Index7) noexcept;
  void Clear() noexcept { ZeroUsed(); }
  int Position() const noexcept { return fIndex[0]; }
  int Tap(int K) const noexcept { return fIndex[K]; }  // K = 1..6

  float Process(float input) noexcept {
    if (fBufferSize == 0) return 0.0f;
    const float y = buffer[fIndex[0]];
    buffer[fIndex[0]] = input;
    for (int& Index : fIndex) Advance(Index, fBufferSize);
    return y;
  }
  // 0.6, 0.4, 0.3, 0.3, 0.1 and 0.1 of the six taps.
  float BufferValues() const noexcept {
    return 0.6f * At(fIndex[1]) + 0.4f * At(fIndex[2]) + 0.3f * At(fIndex[3]) +
           0.3f * At(fIndex[4]) + 0.1f * At(fIndex[5]) + 0.1f * At(fIndex[6]);
  }

private:
  int fIndex[7] = {};  // fIndex1 (read/write) .. fIndex7, stored from 0
};

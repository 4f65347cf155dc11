#include "effects/reverb_delays.h"

#include <algorithm>
#include <cmath>
#include <limits>

int NearestSampleCount(float Value) noexcept {
  if (!(Value > 0.0f)) return 0;  // also catches not-a-number
  if (Value >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  // nearbyint rounds in the current mode: ties to even, as the layout tables assume.
  return static_cast<int>(std::nearbyint(Value));
}

void TReverbBuffer::ReserveLength(int Samples) {
  if (Samples > static_cast<int>(buffer.size())) buffer.resize(static_cast<size_t>(Samples), 0.0f);
}

void TReverbBuffer::Resize(float Value) noexcept {
  fBufferSize = std::min(NearestSampleCount(Value), ReservedLength());
  ZeroUsed();
}

void TReverbBuffer::ZeroUsed() noexcept {
  std::fill(buffer.begin(), buffer.begin() + fBufferSize, 0.0f);
}

int TReverbBuffer::TapIndex(float Index) const noexcept {
  // The layout puts every tap strictly inside its line, but at very small sizes rounding
  // can land a tap on the length itself; wrapping keeps the read inside the buffer.
  const int Position = NearestSampleCount(Index);
  return fBufferSize > 0 ? Position % fBufferSize : 0;
}

void TAllpass::SetBufferSize(float Value) noexcept {
  Resize(Value);
  fIndex = 0;
}

void TAllpass4Tap::SetBufferSize(float Value) noexcept {
  Resize(Value);
  fIndex1 = fIndex2 = fIndex3 = 0;
}

void TAllpass4Tap::SetIndex(float Index2, float Index3) noexcept {
  fIndex1 = 0;
  fIndex2 = TapIndex(Index2);
  fIndex3 = TapIndex(Index3);
}

void TDelayLine4Tap::SetBufferSize(float Value) noexcept {
  Resize(Value);
  fIndex1 = fIndex2 = fIndex3 = fIndex4 = 0;
}

void TDelayLine4Tap::SetIndex(float Index2, float Index3, float Index4) noexcept {
  fIndex1 = 0;
  fIndex2 = TapIndex(Index2);
  fIndex3 = TapIndex(Index3);
  fIndex4 = TapIndex(Index4);
}

void TDelayLine8Tap::SetBufferSize(float Value) noexcept {
  Resize(Value);
  std::fill(std::begin(fIndex), std::end(fIndex), 0);
}

void TDelayLine8Tap::SetIndex(float Index2, float Index3, float Index4, float Index5, float Index6,
                              float Index7) noexcept {
  fIndex[0] = 0;
  fIndex[1] = TapIndex(Index2);
  fIndex[2] = TapIndex(Index3);
  fIndex[3] = TapIndex(Index4);
  fIndex[4] = TapIndex(Index5);
  fIndex[5] = TapIndex(Index6);
  fIndex[6] = TapIndex(Index7);
}

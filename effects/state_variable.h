// Chamberlin state-variable low-pass used by the plate reverb for its input bandwidth and
// its tank damping.
//
// Per input sample the filter runs four times on the same input, which gives it the
// coefficients of a filter at four times the sample rate without oversampled buffers:
//     low  += f * band (+ 1e-25)
//     high  = x - low - q * band
//     band += f * high
// with f = 2 sin(pi * cutoff / (4 * rate)) and damping q = 2. The tiny constant keeps the
// states away from denormal numbers when the input falls silent.
//
// Thread: owned by the reverb; Process and Reset are render-path safe.
#pragma once

class TStateVariable {
public:
  explicit TStateVariable(int sampleRate) noexcept;

  // Clears the filter states.
  void Reset() noexcept { flow = fband = 0.0f; }
  // The rate the filter runs at is 4 * sampleRate; recomputes the coefficient.
  void SetSampleRate(float sampleRate) noexcept;
  // Cutoff in Hz; recomputes the coefficient.
  void SetFrequency(float frequency) noexcept;
  void UpdateCoefficient() noexcept;

  float Frequency() const noexcept { return ffrequency; }
  float Coefficient() const noexcept { return f; }

  float Process(float Inp) noexcept {
    for (int i = 0; i < 4; ++i) {
      flow = flow + f * fband + 1e-25f;
      const float h = Inp - flow - q * fband;
      fband = fband + f * h;
    }
    return flow;
  }

private:
  float fsampleRate = 4 * 44100.0f;  // 4 x the sample rate, Hz
  float ffrequency = 1000.0f;        // cutoff, Hz
  float q = 2.0f;                    // damping
  float f = 0.0f;                    // 2 sin(pi * ffrequency / fsampleRate)
  float flow = 0.0f;                 // low-pass state
  float fband = 0.0f;                // band-pass state
};

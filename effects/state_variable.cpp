#include "effects/state_variable.h"

#include <algorithm>
#include <cmath>

TStateVariable::TStateVariable(int sampleRate) noexcept {
  SetSampleRate(static_cast<float>(sampleRate));
}

void TStateVariable::SetSampleRate(float sampleRate) noexcept {
  fsampleRate = 4.0f * sampleRate;
  UpdateCoefficient();
}

void TStateVariable::SetFrequency(float frequency) noexcept {
  ffrequency = frequency;
  UpdateCoefficient();
}

void TStateVariable::UpdateCoefficient() noexcept {
  // With q = 2 the four-step loop is stable only while f < 2(sqrt 2 - 1), about 0.83, that
  // is for cutoffs below about 0.54 of the base rate. The presets reach 18500 Hz, which
  // breaks that bound below about 34 kHz and would make the reverb blow up, so the cutoff
  // is held at the base rate's Nyquist frequency (f = 2 sin(pi/8), about 0.77). At 44100 Hz
  // and above no preset is affected.
  if (!(fsampleRate > 0.0f)) {
    f = 0.0f;
    return;
  }
  const float Cutoff = std::clamp(ffrequency, 0.0f, fsampleRate / 8.0f);
  f = static_cast<float>(2.0L * std::sin(3.141592654L * Cutoff / fsampleRate));
}

/*
 * Computes the reverb frame by frame from constant tables of lengths, taps and presets. A preset's
 * values go through setParameter, where a size change also lays the tank out again. A rate change
 * goes through Reset, which must reserve storage before it sets any length, because a line is cut
 * to what is reserved. Process compares the requested preset with the current one once per block,
 * then runs each frame in a fixed order: input filters and diffusers, both tank branches, feedback
 * values, output taps.
 */
#include "effects/plate_reverb.h"

#include <algorithm>
#include <cmath>

namespace {

// Lengths and tap positions, as fractions of a second of the sample rate (input diffusers,
// early reflections) or of a = rate × Size (tank). A tap of 0 sits on the write position.
constexpr long double InputDiffuserLength[4] = {0.0048L, 0.0036L, 0.0127L, 0.0093L};
constexpr float InputDiffuserFeedback[4] = {0.75f, 0.75f, 0.625f, 0.625f};

constexpr long double TankDiffuserLength[4] = {0.02L, 0.06L, 0.03L, 0.089L};
// Columns are read by GetValue1 and GetValue2. Process reads no taps from diffusers 0 and 2, so
// their zeros are placeholders.
constexpr long double TankDiffuserTaps[4][2] = {{0, 0}, {0.006L, 0.041L}, {0, 0}, {0.031L, 0.011L}};

constexpr long double TankDelayLength[4] = {0.15L, 0.12L, 0.14L, 0.11L};
constexpr long double TankDelayTaps[4][3] = {
    {0.067L, 0.011L, 0.121L}, {0.036L, 0.089L, 0}, {0.0089L, 0.099L, 0}, {0.067L, 0.0041L, 0}};

constexpr long double EarlyLengthL = 0.089L;
constexpr long double EarlyTapsL[6] = {0.0199L, 0.0219L, 0.0354L, 0.0389L, 0.0414L, 0.0692L};
constexpr long double EarlyLengthR = 0.069L;
constexpr long double EarlyTapsR[6] = {0.0099L, 0.011L, 0.0182L, 0.0189L, 0.0213L, 0.0431L};

// Base × Factor in long double precision, stored as a float; the blocks round it to the
// nearest sample.
float Scaled(float Base, long double Factor) noexcept {
  return static_cast<float>(static_cast<long double>(Base) * Factor);
}

struct TPreset {
  const char* Name;
  float Damping, Bandwidth, Size, Mix, EarlyMix;
};
// Values are setParameter inputs, not final settings: the 0.5 size of "Subtle" becomes a `Size` of
// 0.525.
constexpr TPreset Presets[TMVerb::PresetCount] = {
    {"Subtle", 0.0f, 1.0f, 0.5f, 0.15f, 0.75f},   {"Cupboard", 0.0f, 1.0f, 0.25f, 0.35f, 0.75f},
    {"Dark", 0.9f, 0.1f, 0.7f, 0.5f, 0.5f},       {"Club", 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    {"Stadium", 0.0f, 1.0f, 1.0f, 0.4f, 0.75f},   {"Ambient", 0.1f, 1.0f, 0.85f, 0.7f, 0.75f},
};

}  // namespace

const char* TMVerb::PresetName(int prog) noexcept {
  return prog >= 0 && prog < PresetCount ? Presets[prog].Name : nullptr;
}

// SelectProgram runs before any storage exists, so its tank layout has length 0. Reset then
// reserves the buffers and repeats the layout with the `Size` just chosen.
TMVerb::TMVerb() : bandwidthFilter0(44100), bandwidthFilter1(44100), damping0(44100), damping1(44100) {
  for (TAllpass4Tap& Diffuser : allpassFourTap) Diffuser.SetFeedback(0.5f);
  SelectProgram(0);
  Reset();
}

void TMVerb::SetRate(int sampleRate) {
  SampleRate = std::max(sampleRate, 1);
  for (TStateVariable* Filter : {&bandwidthFilter0, &bandwidthFilter1, &damping0, &damping1})
    Filter->SetSampleRate(static_cast<float>(SampleRate));
  Reset();
}

void TMVerb::Reset() {
  PreviousLeftTank = PreviousRightTank = 0.0f;
  const float SR = static_cast<float>(SampleRate);
  for (TStateVariable* Filter : {&bandwidthFilter0, &bandwidthFilter1, &damping0, &damping1}) {
    Filter->SetSampleRate(SR);
    Filter->Reset();
  }

  // Storage for the rate; the tank's for its largest size (a = rate), so that later size
  // changes only choose a length inside it.
  for (int i = 0; i < 4; ++i) {
    // Reserving uses the same scaling and rounding as the layout below, so lengths fit exactly:
    // 0.0048 s at 44100 Hz is 211.68, hence 212 samples. Storage only grows, so a lower rate keeps
    // the larger buffers.
    Allpass[i].ReserveLength(NearestSampleCount(Scaled(SR, InputDiffuserLength[i])));
    allpassFourTap[i].ReserveLength(NearestSampleCount(Scaled(SR, TankDiffuserLength[i])));
    staticDelayLine[i].ReserveLength(NearestSampleCount(Scaled(SR, TankDelayLength[i])));
  }
  earlyReflectionsDelayL.ReserveLength(NearestSampleCount(Scaled(SR, EarlyLengthL)));
  earlyReflectionsDelayR.ReserveLength(NearestSampleCount(Scaled(SR, EarlyLengthR)));

  for (int i = 0; i < 4; ++i) {
    Allpass[i].SetBufferSize(Scaled(SR, InputDiffuserLength[i]));
    Allpass[i].SetFeedback(InputDiffuserFeedback[i]);
  }
  earlyReflectionsDelayL.SetBufferSize(Scaled(SR, EarlyLengthL));
  earlyReflectionsDelayL.SetIndex(Scaled(SR, EarlyTapsL[0]), Scaled(SR, EarlyTapsL[1]), Scaled(SR, EarlyTapsL[2]),
                                  Scaled(SR, EarlyTapsL[3]), Scaled(SR, EarlyTapsL[4]), Scaled(SR, EarlyTapsL[5]));
  earlyReflectionsDelayR.SetBufferSize(Scaled(SR, EarlyLengthR));
  earlyReflectionsDelayR.SetIndex(Scaled(SR, EarlyTapsR[0]), Scaled(SR, EarlyTapsR[1]), Scaled(SR, EarlyTapsR[2]),
                                  Scaled(SR, EarlyTapsR[3]), Scaled(SR, EarlyTapsR[4]), Scaled(SR, EarlyTapsR[5]));
  LayOutTank();
}

// SetBufferSize zeroes the memory and all positions, so SetIndex has to follow it; taps also wrap
// at the new length. A size change therefore cuts off the tail held in these lines.
void TMVerb::LayOutTank() noexcept {
  const float a = static_cast<float>(static_cast<long double>(SampleRate) * Size);
  for (int i = 0; i < 4; ++i) {
    allpassFourTap[i].SetBufferSize(Scaled(a, TankDiffuserLength[i]));
    allpassFourTap[i].SetIndex(Scaled(a, TankDiffuserTaps[i][0]), Scaled(a, TankDiffuserTaps[i][1]));
    staticDelayLine[i].SetBufferSize(Scaled(a, TankDelayLength[i]));
    staticDelayLine[i].SetIndex(Scaled(a, TankDelayTaps[i][0]), Scaled(a, TankDelayTaps[i][1]),
                                Scaled(a, TankDelayTaps[i][2]));
  }
}

void TMVerb::setParameter(TParams pindex, float value) noexcept {
  if (value < 0.0f) return;
  value = std::min(value, 1.0f);
  switch (pindex) {
    case rDAMPINGFREQ: {
      DampingFreq = value;
      // Runs opposite to the bandwidth: 0 gives 18500 Hz and 1 gives 100 Hz, so the 0.9 of "Dark"
      // gives 1940 Hz.
      const float Hz = static_cast<float>((1.0L - value) * 18400.0L + 100.0L);
      damping0.SetFrequency(Hz);
      damping1.SetFrequency(Hz);
      break;
    }
    case rBANDWIDTHFREQ: {
      BandwidthFreq = value;
      const float Hz = static_cast<float>(value * 18400.0L + 100.0L);
      bandwidthFilter0.SetFrequency(Hz);
      bandwidthFilter1.SetFrequency(Hz);
      break;
    }
    case rSIZE:
      Size = static_cast<float>(0.95L * value + 0.05L);
      LayOutTank();
      break;
    case rMIX:
      Mix = value;
      break;
    case rEARLYMIX:
      EarlyMix = value;
      break;
    case rDENSITY:
    case rDECAY:
      break;
  }
}

void TMVerb::SelectProgram(int prog) noexcept {
  // Storing the request too keeps the next Process from seeing a difference and going back to an
  // older request.
  newProgNum.store(prog, std::memory_order_release);
  ApplyProgram(prog);
}

void TMVerb::ApplyProgram(int prog) noexcept {
  // Recorded even for an index out of range, otherwise Process would apply it again on every
  // block.
  currProgNum = prog;
  if (prog < 0 || prog >= PresetCount) {
    Mix = 0.0f;
    return;
  }
  const TPreset& P = Presets[prog];
  setParameter(rDAMPINGFREQ, P.Damping);
  setParameter(rBANDWIDTHFREQ, P.Bandwidth);
  setParameter(rSIZE, P.Size);
  setParameter(rMIX, P.Mix);
  setParameter(rEARLYMIX, P.EarlyMix);
}

void TMVerb::Process(float* Left, float* Right, int numSamples) noexcept {
  // The block thread applies a preset the user interface requested; it never writes the
  // request back, so a newer request made meanwhile is not lost.
  const int Requested = newProgNum.load(std::memory_order_acquire);
  if (Requested != currProgNum) ApplyProgram(Requested);

  const float e = 1.0f - EarlyMix;
  // With `EarlyMix` at about 0.99 or more the early lines are skipped and stand still, keeping
  // their old contents.
  const bool EarlyReflections = e > 0.01f;
  TAllpass4Tap& A1 = allpassFourTap[1];
  TAllpass4Tap& A3 = allpassFourTap[3];
  TDelayLine4Tap& D0 = staticDelayLine[0];
  TDelayLine4Tap& D1 = staticDelayLine[1];
  TDelayLine4Tap& D2 = staticDelayLine[2];
  TDelayLine4Tap& D3 = staticDelayLine[3];

  for (int n = 0; n < numSamples; ++n) {
    float xL = Left[n];
    float xR = Right[n];
    // The gated value also serves as the dry signal below, so samples under one unit are silent in
    // the output even at `Mix` 0.
    if (std::fabs(xL) < 1.0f) xL = 0.0f;
    if (std::fabs(xR) < 1.0f) xR = 0.0f;

    const float bL = bandwidthFilter0.Process(xL);
    const float bR = bandwidthFilter1.Process(xR);

    float s = (bR + bL) * 0.5f;
    s = Allpass[0].Process(s);
    s = Allpass[1].Process(s);
    s = Allpass[2].Process(s);
    s = Allpass[3].Process(s);

    float tL = allpassFourTap[0].Process(s + PreviousRightTank);
    tL = D0.Process(tL);
    tL = damping0.Process(tL);
    tL = A1.Process(tL);
    tL = D1.Process(tL);

    float tR = allpassFourTap[2].Process(s + PreviousLeftTank);
    tR = D2.Process(tR);
    tR = damping1.Process(tR);
    tR = A3.Process(tR);
    tR = D3.Process(tR);

    // Stored only after both branches have run, so each branch gets the other's output from the
    // previous frame, whichever is computed first.
    PreviousLeftTank = tL * Decay;
    PreviousRightTank = tR * Decay;

    // Taps are read once every tank block has advanced for this frame; reading earlier would shift
    // their delays by one sample.
    float wL = 0.6f * (D2.GetValue1() + D2.GetValue2() - A3.GetValue1() + D3.GetValue1() - D0.GetValue1() -
                       A1.GetValue1() - D1.GetValue1());
    float wR = 0.6f * (D0.GetValue2() + D0.GetValue3() - A1.GetValue2() + D1.GetValue2() - D2.GetValue3() -
                       A3.GetValue2() - D3.GetValue2());
    wL = wL * EarlyMix;
    wR = wR * EarlyMix;

    if (EarlyReflections) {
      const float DelayedL = earlyReflectionsDelayL.Process(0.5f * bL + 0.3f * bR);
      // Sums the full-length echo, the six inner taps and a little undelayed input. Each side
      // leans towards its own channel but takes some of the other.
      const float eL = DelayedL + earlyReflectionsDelayL.BufferValues() + 0.2f * bL + 0.1f * bR;
      const float DelayedR = earlyReflectionsDelayR.Process(0.3f * bL + 0.5f * bR);
      const float eR = DelayedR + earlyReflectionsDelayR.BufferValues() + 0.1f * bL + 0.2f * bR;
      wL += e * eL;
      wR += e * eR;
    }

    // With `Mix` 0.15, a dry 1000 and a wet 200 give 1000 - 800 × 0.15 = 880.
    Left[n] = xL + (wL - xL) * Mix;
    Right[n] = xR + (wR - xR) * Mix;
  }
}

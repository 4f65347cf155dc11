// Coefficient tables and the per-note NRPN overrides of the voices' low-pass filter.
#include "voice/lowpass_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/large_memory.h"

// On 2 MB boundaries, so that each table can take huge pages (see AdviseHugePages).
alignas(2 << 20) float FilterCoefC[FilterRows][FilterRowLength];
alignas(2 << 20) float FilterCoefR[FilterRows][FilterRowLength];

void BuildFilterTables(uint32_t SampleRateHz) {
  AdviseHugePages(FilterCoefC, sizeof FilterCoefC);
  AdviseHugePages(FilterCoefR, sizeof FilterCoefR);
  // Every row is the two-pole low-pass 1 / ((s/wc)^2 + (s/wc)/A + 1): unity gain at DC,
  // gain A (the row's resonance) at the cutoff wc, 12 dB per octave above it. A recursion
  // with two poles and no zeros has a squared magnitude whose inverse is a quadratic in
  // y = 1 - cos w, so the rows take exactly that response with the frequency ratio
  // (w/wc)^2 read as y/yc, yc = 1 - cos wc: the gain at the cutoff and the peak are exact,
  // and the slope is 12 dB per octave up to where the sampling bends the curve near half
  // the rate (y/yc = sin^2(w/2) / sin^2(wc/2)).
  //
  // The poles follow in closed form: the response's two roots in x = y/yc are e^(+-j phi)
  // with cos phi = 1 - 1/(2 A^2), so the roots in y are yc e^(+-j phi), and each root y1
  // is the pole z with 1 - (z + 1/z)/2 = y1 inside the unit circle. Written in real
  // arithmetic without cancellation, it stays exact at low cutoffs and high resonance,
  // where the pole lies within 1e-8 of the unit circle, and the tables build in a few
  // milliseconds at every engine start.
  //
  // Cutoffs above 0.45 of the rate (possible at low rates) are played at 0.45 of it: the
  // warped curve turns back above half the rate.
  const double Rate = SampleRateHz > 0 ? SampleRateHz : 44100.0;
  static double Yc[FilterRowLength];
  for (int I = 0; I < FilterRowLength; ++I) {
    const double Hz = std::min(std::exp2((FilterFcMin + I) / 1200.0) * 8.176, 0.45 * Rate);
    const double S = std::sin(std::numbers::pi * Hz / Rate);
    Yc[I] = 2.0 * S * S;  // 1 - cos wc, without the cancellation at low cutoffs
  }
  for (int K = 0; K < FilterRows; ++K) {
    // The resonance peak as amplitude and the roots' angle: sin(phi/2) = 1/(2A).
    const double A = std::pow(10.0, K * 10 / 200.0);
    const double Phi = 2.0 * std::asin(1.0 / (2.0 * A));
    const double CosPhi = std::cos(Phi), SinPhi = std::sin(Phi);
    for (int I = 0; I < FilterRowLength; ++I) {
      // u = a + jb = yc e^(j phi) is 1 - cos w of the root; the pole z solves
      // z + 1/z = 2 (1 - u), so z = (1 - u) -+ sqrt(u (u - 2)).
      const double Ua = Yc[I] * CosPhi, Ub = Yc[I] * SinPhi;
      // u (u - 2) = X + jY, with X < 0 (0 <= a < 2): its square root is taken from the
      // imaginary side, which does not cancel when the root lies close to the real axis.
      const double X = Ua * Ua - Ub * Ub - 2.0 * Ua, Y = 2.0 * Ub * (Ua - 1.0);
      const double M = std::sqrt(X * X + Y * Y);
      const double Im = std::copysign(std::sqrt((M - X) * 0.5), Y);
      const double Re = Y / (2.0 * Im);
      double Zr = 1.0 - Ua - Re, Zi = -Ub - Im;
      if (Zr * Zr + Zi * Zi > 1.0) {
        Zr = 1.0 - Ua + Re;
        Zi = -Ub + Im;
      }
      // Denominator 1 - 2 Re(z) q + |z|^2 q^2 (q the unit delay): r = |z|^2, and the
      // loop's input coefficient is what makes the DC gain 1: c = |1 - z|^2.
      // r stays below 1 in single precision, or the loop would ring forever.
      const double R = Zr * Zr + Zi * Zi;
      FilterCoefR[K][I] = std::min(static_cast<float>(R), std::nextafter(1.0f, 0.0f));
      FilterCoefC[K][I] = static_cast<float>((1.0 - Zr) * (1.0 - Zr) + Zi * Zi);
    }
  }
}

int32_t FilterRowForQ(int32_t Q) noexcept { return std::clamp(Q / 10, 0, FilterRows - 1); }

void LoadFilterCoefficients(WNoteWaveRec& Voice, int32_t Cutoff) noexcept {
  if (!Voice.WFilter_c || !Voice.WFilter_r) return;
  const int32_t Index = std::clamp(Cutoff, FilterFcMin, FilterFcMax) - FilterFcMin;
  Voice.WlpFilter.c = Voice.WFilter_c[Index];
  Voice.WlpFilter.r = Voice.WFilter_r[Index];
}

void ApplyFilterCutoffOverride(const TVoiceContext& Context, PTrackDataRec Note) noexcept {
  if (!Note || !Context.UseFilterNrpn.load(std::memory_order_relaxed)) return;
  const uint16_t V = Context.FilterFcOverride[static_cast<uint8_t>(Note->Chnl) % MidiChannels];
  int32_t Fc = FilterFcMax;
  if (V <= 127) {
    // 104.93 Hz * e^(0.033577 v) in absolute cents: about 4418 + 58.13 v.
    const double Hz = std::exp(0.033577 * V) * 104.93;
    Fc = static_cast<int32_t>(std::nearbyint(std::log(Hz / 8.176) / std::log(std::exp2(1.0 / 1200))));
    Fc = std::clamp(Fc, FilterFcMin, FilterFcMax);
  }
  Note->AllowNewFilter = false;
  for (auto& Voice : Note->WTRz) {
    if (!Voice || Voice->WFilterFc == Fc) continue;
    Voice->WFilterFc = static_cast<uint16_t>(Fc);
    LoadFilterCoefficients(*Voice, Fc);
    Voice->WlpFilter.defined = FilterRuns(Fc, Voice->WlpFilterQ, FilterFcMax) && Voice->WFilter_c && Voice->WFilter_r;
  }
}

void ApplyFilterResonanceOverride(const TVoiceContext& Context, PTrackDataRec Note) noexcept {
  if (!Note || !Context.UseFilterNrpn.load(std::memory_order_relaxed)) return;
  const double V = Context.FilterQOverride[static_cast<uint8_t>(Note->Chnl) % MidiChannels];
  // Resonance in cB at 0 Hz (Lo) and at 20 kHz (Hi); a voice gets the value for its cutoff
  // on the straight line between them.
  const double Lo = static_cast<float>(1.906 * V + 44.28);
  const double Hi = static_cast<float>((0.00631 * V + 0.719) * V - 3.605);
  Note->AllowNewFilter = false;
  for (auto& Voice : Note->WTRz) {
    if (!Voice || Voice->WFilterFc < FilterFcMin || Voice->WFilterFc >= FilterFcMax) continue;
    const double F = static_cast<float>(8.176 * std::exp2(Voice->WFilterFc / 1200.0));
    // Low override values give slightly negative resonance near 20 kHz; the field holds
    // 0..960 cB.
    const int32_t Q = std::clamp(
        static_cast<int32_t>(std::nearbyint(Lo + (Hi - Lo) * F / 20000.0)), 0, 960);
    Voice->WlpFilterQ = static_cast<uint16_t>(Q);
    const int32_t K = std::min(static_cast<int32_t>(std::nearbyint(Q / 10.0)), FilterRows - 1);
    Voice->WFilter_c = FilterCoefC[K];
    Voice->WFilter_r = FilterCoefR[K];
    LoadFilterCoefficients(*Voice, Voice->WFilterFc);
    Voice->WlpFilter.defined = true;
    Voice->WlpFilter.gain = static_cast<float>(std::pow(10.0, -K / 500.0));
  }
}

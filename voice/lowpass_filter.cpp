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
  const float W0 = static_cast<float>(2.0 * std::numbers::pi / SampleRateHz);
  // Pole angle per sample of every cutoff cent: 8.176 Hz * 2^(cents/1200).
  // The terms that depend on the angle alone are worked out once per cent, not once per
  // row: the tables are built at every engine start, and a cosine per entry was most of it.
  static double Omega[FilterRowLength];
  static double InvOnePlusW[FilterRowLength];
  static double CosW[FilterRowLength];
  for (int I = 0; I < FilterRowLength; ++I) {
    const double W = static_cast<float>(std::exp2((FilterFcMin + I) / 1200.0) * 8.176 * W0);
    Omega[I] = W;
    InvOnePlusW[I] = 1.0 / (1.0 + W);
    CosW[I] = std::cos(W);
  }
  for (int K = 0; K < FilterRows; ++K) {
    // The resonance peak as amplitude; the pole radius follows from it and the angle.
    const double A = std::pow(10.0, K * 10 / 200.0);
    const double D = static_cast<float>(2.0 * A);
    for (int I = 0; I < FilterRowLength; ++I) {
      const double W = Omega[I];
      const double P = static_cast<float>(1.0 - W / (InvOnePlusW[I] + D + W - 2.0));
      FilterCoefR[K][I] = static_cast<float>(P * P);
      FilterCoefC[K][I] = static_cast<float>(P * P + 1.0 - 2.0 * P * CosW[I]);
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

void ApplyFilterCutoffOverride(PTrackDataRec Note) noexcept {
  if (!Note || !UseFilterNrpn.load(std::memory_order_relaxed)) return;
  const uint16_t V = FilterFcOverride[static_cast<uint8_t>(Note->Chnl) % MidiChannels];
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
    Voice->WlpFilter.defined = Fc < FilterFcMax && Voice->WFilter_c && Voice->WFilter_r;
  }
}

void ApplyFilterResonanceOverride(PTrackDataRec Note) noexcept {
  if (!Note || !UseFilterNrpn.load(std::memory_order_relaxed)) return;
  const double V = FilterQOverride[static_cast<uint8_t>(Note->Chnl) % MidiChannels];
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

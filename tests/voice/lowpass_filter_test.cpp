// The voices' low-pass filter: the loop's unity DC gain (a step settles at `gain`), the
// resonance peak it is built for, and the two NRPN override routines.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "voice/engine_shared.h"
#include "voice/lowpass_filter.h"
#include "voice/voice_pool.h"
#include "voice/voice_tables.h"

namespace {

class LowPassFilter : public ::testing::Test, public TVoiceContext {
protected:
  static void SetUpTestSuite() {
    SampleRate = 44100;
    InitVoiceTables();
  }
  void SetUp() override {
    UseFilterNrpn = true;
  }
};

LP_FILTER FilterAt(int Row, int Cutoff, float Gain) {
  LP_FILTER F{};
  F.c = FilterCoefC[Row][Cutoff - FilterFcMin];
  F.r = FilterCoefR[Row][Cutoff - FilterFcMin];
  F.gain = Gain;
  F.defined = true;
  return F;
}

TEST_F(LowPassFilter, StepResponseSettlesAtGain) {
  struct TCase {
    int Row, Cutoff;
  };
  for (const TCase& Case : {TCase{0, 1500}, TCase{0, 8000}, TCase{30, 6000}, TCase{96, 8000}, TCase{96, 13000}}) {
    SCOPED_TRACE(testing::Message() << "row " << Case.Row << " cutoff " << Case.Cutoff);
    const float Gain = static_cast<float>(std::pow(10.0, -Case.Row / 500.0));
    LP_FILTER F = FilterAt(Case.Row, Case.Cutoff, Gain);
    // Strong resonance rings for a long time around the settled value (at 960 cB the
    // pole radius is 0.999999); the mean over the last stretch is the settled level.
    double Sum = 0;
    const int Length = 400000, Tail = 100000;
    for (int N = 0; N < Length; ++N) {
      const float Out = LowPassStep(F, 1.0f);
      if (N >= Length - Tail) Sum += Out;
    }
    EXPECT_NEAR(Sum / Tail, Gain, 1e-3 * Gain);
  }
}

TEST_F(LowPassFilter, ResonanceRowsPeakNearTheCutoff) {
  // A sine at the cutoff frequency through row 0 is attenuated; through row 48 (480 cB,
  // a peak of about 48 dB) it comes out far louder than the input.
  const int Cutoff = 6900;  // about 440 Hz
  const double Hz = 8.176 * std::exp2(Cutoff / 1200.0);
  auto PeakOut = [&](int Row) {
    LP_FILTER F = FilterAt(Row, Cutoff, 1.0f);
    float Peak = 0;
    for (int N = 0; N < 200000; ++N) {
      const float Out = LowPassStep(F, static_cast<float>(std::sin(2 * M_PI * Hz * N / 44100)));
      if (N > 150000) Peak = std::max(Peak, std::fabs(Out));
    }
    return Peak;
  };
  EXPECT_LT(PeakOut(0), 1.5f);
  EXPECT_GT(PeakOut(48), 30.0f);
}

// The two-pole low-pass with unity DC gain and gain A at the cutoff, as a recursion
// without zeros plays it: 1 / |(1 - x) + j sqrt(x) / A| with the frequency ratio squared
// x = sin^2(pi f / rate) / sin^2(pi fc / rate). Cutoffs above 0.45 of the rate play there.
double TwoPoleDb(double Hz, double CutoffHz, double A, double Rate) {
  const double Fc = std::min(CutoffHz, 0.45 * Rate);
  const double X = std::pow(std::sin(M_PI * Hz / Rate) / std::sin(M_PI * Fc / Rate), 2);
  return -10.0 * std::log10((1 - X) * (1 - X) + X / (A * A));
}

TEST_F(LowPassFilter, MagnitudeResponseIsTheTwoPoleLowPassAtEveryRate) {
  struct TCase {
    int Cutoff, Row;
  };
  const TCase Cases[] = {{1500, 0}, {4000, 30}, {6000, 0},   {6000, 60},  {9000, 0},
                         {9000, 10}, {11716, 0}, {11716, 30}, {11716, 96}, {12600, 0},
                         {12600, 60}, {13000, 96}, {13400, 10}, {13508, 0}, {13508, 96}};
  for (const uint32_t Rate : {44100u, 48000u}) {
    BuildFilterTables(Rate);
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(testing::Message() << Rate << " Hz, cutoff " << Case.Cutoff << ", row " << Case.Row);
      // The impulse response through the real per-sample step, long enough for the
      // ringing of the strongest resonance to die away; its spectrum is the response.
      LP_FILTER F = FilterAt(Case.Row, Case.Cutoff, 1.0f);
      const double Decay = 1.0 - std::sqrt(static_cast<double>(F.r));
      const size_t Length = static_cast<size_t>(std::min(30.0 / Decay, 3.0e7)) + 64;
      std::vector<float> Impulse(Length);
      for (size_t N = 0; N < Length; ++N) Impulse[N] = LowPassStep(F, N == 0 ? 1.0f : 0.0f);

      const double CutoffHz = 8.176 * std::exp2(Case.Cutoff / 1200.0);
      const double A = std::pow(10.0, Case.Row / 20.0);
      std::vector<double> Probes;
      for (int J = 0; J <= 24; ++J) Probes.push_back(20.0 * std::pow(0.4 * Rate / 20.0, J / 24.0));
      if (CutoffHz < 0.4 * Rate) Probes.push_back(CutoffHz);  // the peak itself
      for (const double Hz : Probes) {
        // Goertzel: the impulse response's spectrum at Hz.
        const double W = 2 * M_PI * Hz / Rate, Coef = 2 * std::cos(W);
        double S1 = 0, S2 = 0;
        for (const float H : Impulse) {
          const double S0 = H + Coef * S1 - S2;
          S2 = S1;
          S1 = S0;
        }
        const double Re = S1 - S2 * std::cos(W), Im = S2 * std::sin(W);
        const double Db = 10.0 * std::log10(Re * Re + Im * Im);
        EXPECT_NEAR(Db, TwoPoleDb(Hz, CutoffHz, A, Rate), 1.0) << "at " << Hz << " Hz";
      }
    }
  }
  BuildFilterTables(44100);
}

TEST_F(LowPassFilter, TwelveDbPerOctaveAboveTheCutoff) {
  // 1480 Hz without resonance: one octave above the cutoff -12 dB from the next octave.
  const double Rate = 44100, Fc = 8.176 * std::exp2(9000 / 1200.0);
  auto GainAt = [&](double Hz) {
    LP_FILTER F = FilterAt(0, 9000, 1.0f);
    double Peak = 0;
    for (int N = 0; N < 44100; ++N) {
      const float Out = LowPassStep(F, static_cast<float>(std::sin(2 * M_PI * Hz * N / Rate)));
      if (N > 22050) Peak = std::max(Peak, std::fabs(static_cast<double>(Out)));
    }
    return 20 * std::log10(Peak);
  };
  EXPECT_NEAR(GainAt(Fc), 0.0, 0.3);  // no resonance: the cutoff passes at unity gain
  EXPECT_NEAR(GainAt(4 * Fc) - GainAt(2 * Fc), -12.0, 1.0);
}

// The voices of the notes below; it outlives them all.
TVoicePool& Voices() {
  static TVoicePool Pool;
  return Pool;
}

// A note with one voice per cutoff, each with its rows for resonance 0.
std::unique_ptr<TrackDataRec> NoteWithCutoffs(std::initializer_list<int> Cutoffs) {
  auto Note = std::make_unique<TrackDataRec>();
  Note->Chnl = 3;
  Note->AllowNewFilter = true;
  for (int Cutoff : Cutoffs) {
    TVoicePtr V = Voices().Acquire();
    V->WFilterFc = static_cast<uint16_t>(Cutoff);
    V->WFilter_c = FilterCoefC[0];
    V->WFilter_r = FilterCoefR[0];
    V->WlpFilter.gain = 1.0f;
    V->WlpFilter.defined = Cutoff < 13400;
    LoadFilterCoefficients(*V, Cutoff);
    Note->WTRz.push_back(std::move(V));
  }
  return Note;
}

TEST_F(LowPassFilter, CutoffOverrideMapsValuesToCents) {
  struct TCase {
    uint16_t Value;
    int Cutoff;
    bool Active;
  };
  for (const TCase& Case : {TCase{0, 4418, true}, TCase{64, 8139, true}, TCase{127, 11801, true},
                            TCase{200, 13508, false}}) {
    SCOPED_TRACE(Case.Value);
    FilterFcOverride[3] = Case.Value;
    auto Note = NoteWithCutoffs({6000, 13508});
    ApplyFilterCutoffOverride(*this, Note.get());
    EXPECT_FALSE(Note->AllowNewFilter);
    for (auto& V : Note->WTRz) {
      EXPECT_EQ(V->WFilterFc, Case.Cutoff);
      EXPECT_EQ(V->WlpFilter.defined, Case.Active);
      EXPECT_EQ(V->WlpFilter.c, FilterCoefC[0][Case.Cutoff - FilterFcMin]);
      EXPECT_EQ(V->WlpFilter.r, FilterCoefR[0][Case.Cutoff - FilterFcMin]);
    }
  }
}

TEST_F(LowPassFilter, ResonanceOverrideFollowsCutoffAndSkipsOpenFilters) {
  FilterQOverride[3] = 64;
  auto Note = NoteWithCutoffs({8000, 13508});
  const LP_FILTER Open = Note->WTRz[1]->WlpFilter;
  ApplyFilterResonanceOverride(*this, Note.get());
  EXPECT_FALSE(Note->AllowNewFilter);
  // lo = 166.264 cB, hi = 68.257 cB; 8000 cents is 830.6 Hz: Q = 162.19 -> 162, row 16.
  const WNoteWaveRec& V = *Note->WTRz[0];
  EXPECT_EQ(V.WlpFilterQ, 162);
  EXPECT_EQ(V.WFilter_c, FilterCoefC[16]);
  EXPECT_EQ(V.WFilter_r, FilterCoefR[16]);
  EXPECT_EQ(V.WlpFilter.c, FilterCoefC[16][8000 - FilterFcMin]);
  EXPECT_FLOAT_EQ(V.WlpFilter.gain, static_cast<float>(std::pow(10.0, -16 / 500.0)));
  EXPECT_TRUE(V.WlpFilter.defined);
  const WNoteWaveRec& W = *Note->WTRz[1];
  EXPECT_EQ(W.WFilter_c, FilterCoefC[0]);
  EXPECT_EQ(W.WlpFilter.gain, Open.gain);
  EXPECT_FALSE(W.WlpFilter.defined);

  // Value 0 near 20 kHz gives -3.4 cB on the line; the resonance stays at 0 cB.
  FilterQOverride[3] = 0;
  auto High = NoteWithCutoffs({13500});
  ApplyFilterResonanceOverride(*this, High.get());
  EXPECT_EQ(High->WTRz[0]->WlpFilterQ, 0);
  EXPECT_EQ(High->WTRz[0]->WFilter_c, FilterCoefC[0]);
  EXPECT_EQ(High->WTRz[0]->WlpFilter.gain, 1.0f);
}

TEST_F(LowPassFilter, OverridesDoNothingWhenNrpnIsOff) {
  UseFilterNrpn = false;
  FilterFcOverride[3] = 0;
  FilterQOverride[3] = 127;
  auto Note = NoteWithCutoffs({6000});
  ApplyFilterCutoffOverride(*this, Note.get());
  ApplyFilterResonanceOverride(*this, Note.get());
  EXPECT_TRUE(Note->AllowNewFilter);
  EXPECT_EQ(Note->WTRz[0]->WFilterFc, 6000);
  EXPECT_EQ(Note->WTRz[0]->WlpFilterQ, 0);
}

}  // namespace

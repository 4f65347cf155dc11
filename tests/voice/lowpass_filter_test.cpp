// The voices' low-pass filter: the loop's unity DC gain (a step settles at `gain`), the
// resonance peak it is built for, and the two NRPN override routines.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "voice/engine_shared.h"
#include "voice/lowpass_filter.h"
#include "voice/voice_tables.h"

namespace {

class LowPassFilter : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    SampleRate = 44100;
    InitVoiceTables();
  }
  void SetUp() override {
    UseFilterNrpn = true;
    FilterFcOverride.fill(255);
    FilterQOverride.fill(255);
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

// A note with one voice per cutoff, each with its rows for resonance 0.
std::unique_ptr<TrackDataRec> NoteWithCutoffs(std::initializer_list<int> Cutoffs) {
  auto Note = std::make_unique<TrackDataRec>();
  Note->Chnl = 3;
  Note->AllowNewFilter = true;
  for (int Cutoff : Cutoffs) {
    auto V = std::make_unique<WNoteWaveRec>();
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
    ApplyFilterCutoffOverride(Note.get());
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
  ApplyFilterResonanceOverride(Note.get());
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
  ApplyFilterResonanceOverride(High.get());
  EXPECT_EQ(High->WTRz[0]->WlpFilterQ, 0);
  EXPECT_EQ(High->WTRz[0]->WFilter_c, FilterCoefC[0]);
  EXPECT_EQ(High->WTRz[0]->WlpFilter.gain, 1.0f);
}

TEST_F(LowPassFilter, OverridesDoNothingWhenNrpnIsOff) {
  UseFilterNrpn = false;
  FilterFcOverride[3] = 0;
  FilterQOverride[3] = 127;
  auto Note = NoteWithCutoffs({6000});
  ApplyFilterCutoffOverride(Note.get());
  ApplyFilterResonanceOverride(Note.get());
  EXPECT_TRUE(Note->AllowNewFilter);
  EXPECT_EQ(Note->WTRz[0]->WFilterFc, 6000);
  EXPECT_EQ(Note->WTRz[0]->WlpFilterQ, 0);
}

}  // namespace

// The plate reverb and its building blocks: tap timing of the delay blocks, the all-pass
// response, the state-variable filter's pass band and stability, the presets' layout
// (the "Club" sizes), dry pass-through at Mix 0, decay to silence for every preset,
// preset requests from another thread, and no allocation while processing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "effects/plate_reverb.h"
#include "effects/reverb_delays.h"
#include "effects/state_variable.h"

// Counts allocations made by this test program, so a test can assert that a stretch of
// code allocates nothing. The replacement pair is malloc/free, which GCC cannot see
// through when it inlines library code, hence the silenced warning.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> AllocationCount{0};
}
void* operator new(std::size_t Size) {
  AllocationCount.fetch_add(1, std::memory_order_relaxed);
  if (void* P = std::malloc(Size ? Size : 1)) return P;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }

namespace {

// Feeds 1, 2, 3 … and returns, after each sample, what the taps read. Value k + 1 was
// written at sample k; a tap set t ahead of the write position must read the value written
// Length - t - 1 samples before the current one (0 before anything was written there).
float Expected(int Sample, int Length, int Tap) {
  const int Written = Sample - (Length - Tap - 1);
  return Written >= 0 ? static_cast<float>(Written + 1) : 0.0f;
}

TEST(ReverbDelays, TapsReadWhatWasWrittenLengthMinusTapMinusOneSamplesAgo) {
  constexpr int Length = 10;
  TDelayLine4Tap Line4;
  Line4.ReserveLength(Length);
  Line4.SetBufferSize(Length);
  Line4.SetIndex(2, 5, 0);

  TDelayLine8Tap Line8;
  Line8.ReserveLength(Length);
  Line8.SetBufferSize(Length);
  Line8.SetIndex(1, 2, 3, 4, 6, 9);

  // With feedback 0 the all-pass memory holds its input, so its taps follow the same rule.
  TAllpass4Tap Diffuser;
  Diffuser.ReserveLength(Length);
  Diffuser.SetBufferSize(Length);
  Diffuser.SetFeedback(0.0f);
  Diffuser.SetIndex(3, 7);

  for (int n = 0; n < 3 * Length; ++n) {
    const float x = static_cast<float>(n + 1);
    const float WrittenLengthAgo = n >= Length ? static_cast<float>(n - Length + 1) : 0.0f;
    EXPECT_EQ(Line4.Process(x), WrittenLengthAgo) << n;
    EXPECT_EQ(Line4.GetValue1(), Expected(n, Length, 2)) << n;
    EXPECT_EQ(Line4.GetValue2(), Expected(n, Length, 5)) << n;
    EXPECT_EQ(Line4.GetValue3(), Expected(n, Length, 0)) << n;

    EXPECT_EQ(Line8.Process(x), WrittenLengthAgo) << n;
    const float Mixed = 0.6f * Expected(n, Length, 1) + 0.4f * Expected(n, Length, 2) +
                        0.3f * Expected(n, Length, 3) + 0.3f * Expected(n, Length, 4) +
                        0.1f * Expected(n, Length, 6) + 0.1f * Expected(n, Length, 9);
    EXPECT_FLOAT_EQ(Line8.BufferValues(), Mixed) << n;

    EXPECT_EQ(Diffuser.Process(x), WrittenLengthAgo) << n;
    EXPECT_EQ(Diffuser.GetValue1(), Expected(n, Length, 3)) << n;
    EXPECT_EQ(Diffuser.GetValue2(), Expected(n, Length, 7)) << n;
  }
}

TEST(ReverbDelays, AllpassImpulseResponseKeepsTheEnergy) {
  constexpr int Length = 7;
  for (float g : {0.5f, 0.625f, 0.75f}) {
    TAllpass Allpass;
    Allpass.ReserveLength(Length);
    Allpass.SetBufferSize(Length);
    Allpass.SetFeedback(g);
    std::vector<float> y;
    for (int n = 0; n < 400 * Length; ++n) y.push_back(Allpass.Process(n == 0 ? 1.0f : 0.0f));
    EXPECT_FLOAT_EQ(y[0], -g);
    EXPECT_FLOAT_EQ(y[Length], 1 - g * g);
    EXPECT_FLOAT_EQ(y[2 * Length], g * (1 - g * g));
    EXPECT_EQ(y[1], 0.0f);
    double Energy = 0;
    for (float v : y) Energy += double(v) * v;
    EXPECT_NEAR(Energy, 1.0, 1e-5) << g;
  }
}

TEST(ReverbDelays, LengthsRoundToNearestEvenAndStayInsideTheReservedStorage) {
  struct TCase {
    float Value;
    int Length;
  };
  for (const TCase& Case : {TCase{2.5f, 2}, TCase{3.5f, 4}, TCase{3472.87f, 3473}, TCase{0.4f, 0},
                            TCase{-3.0f, 0}, TCase{NAN, 0}, TCase{1e9f, 4000}}) {
    TDelayLine4Tap Line;
    Line.ReserveLength(4000);
    Line.SetBufferSize(Case.Value);
    EXPECT_EQ(Line.BufferSize(), Case.Length) << Case.Value;
  }

  // A block without storage has no buffer: it outputs 0 and its taps read 0.
  TAllpass4Tap Empty;
  Empty.SetBufferSize(100);
  EXPECT_EQ(Empty.BufferSize(), 0);
  EXPECT_EQ(Empty.Process(5000.0f), 0.0f);
  EXPECT_EQ(Empty.GetValue1(), 0.0f);

  // A tap that rounds onto the length itself wraps to the write position instead of
  // reading past the buffer.
  TAllpass4Tap Small;
  Small.ReserveLength(8);
  Small.SetBufferSize(3.4f);
  Small.SetIndex(2.6f, 1.2f);
  EXPECT_EQ(Small.BufferSize(), 3);
  EXPECT_EQ(Small.Tap1(), 0);
  EXPECT_EQ(Small.Tap2(), 1);
}

// Amplitude of the filter's steady response to a sine of Hz at Rate.
float SineGain(TStateVariable& Filter, float Hz, int Rate) {
  Filter.Reset();
  float Peak = 0;
  const int Samples = Rate;  // one second: the first half settles, the second is measured
  for (int n = 0; n < Samples; ++n) {
    const float y = Filter.Process(10000.0f * std::sin(2 * 3.14159265f * Hz * n / Rate));
    if (n > Samples / 2) Peak = std::max(Peak, std::fabs(y));
  }
  return Peak / 10000.0f;
}

TEST(StateVariable, LowPassesAtItsCutoff) {
  TStateVariable Filter(44100);
  Filter.SetFrequency(1000);
  EXPECT_FLOAT_EQ(Filter.Coefficient(), 2 * std::sin(3.141592654f * 1000 / (4 * 44100.0f)));
  EXPECT_NEAR(SineGain(Filter, 50, 44100), 1.0f, 0.01f);
  EXPECT_NEAR(SineGain(Filter, 1000, 44100), 0.5f, 0.05f);  // q = 2: -6 dB at the cutoff
  EXPECT_LT(SineGain(Filter, 10000, 44100), 0.02f);

  // A constant input settles at itself (the 1e-25 offset is far below any signal).
  Filter.Reset();
  float y = 0;
  for (int n = 0; n < 20000; ++n) y = Filter.Process(1234.0f);
  EXPECT_NEAR(y, 1234.0f, 0.01f);
}

TEST(StateVariable, StaysStableWhenTheCutoffExceedsWhatTheRateCanCarry) {
  // 18500 Hz (bandwidth 1) at 22050 Hz: an unlimited coefficient (about 1.22) makes the
  // four-step loop grow without bound.
  for (int Rate : {8000, 22050, 32000}) {
    TStateVariable Filter(Rate);
    Filter.SetFrequency(18500);
    EXPECT_EQ(Filter.Frequency(), 18500);
    EXPECT_LT(Filter.Coefficient(), 0.8f) << Rate;
    std::mt19937 Random(1);
    std::uniform_real_distribution<float> Noise(-32767, 32767);
    float Peak = 0;
    for (int n = 0; n < Rate; ++n) Peak = std::max(Peak, std::fabs(Filter.Process(Noise(Random))));
    EXPECT_LT(Peak, 4 * 32767.0f) << Rate;
  }
}

TEST(PlateReverb, PresetsSetTheirParameters) {
  struct TCase {
    int Prog;
    const char* Name;
    float DampingHz, BandwidthHz, Size, Mix, EarlyMix;
  };
  const TCase Cases[] = {
      {0, "Subtle", 18500, 18500, 0.525f, 0.15f, 0.75f},  {1, "Cupboard", 18500, 18500, 0.2875f, 0.35f, 0.75f},
      {2, "Dark", 1940, 1940, 0.715f, 0.5f, 0.5f},        {3, "Club", 9300, 9300, 0.525f, 0.5f, 0.5f},
      {4, "Stadium", 18500, 18500, 1.0f, 0.4f, 0.75f},    {5, "Ambient", 16660, 18500, 0.8575f, 0.7f, 0.75f},
  };
  TMVerb Reverb;
  for (const TCase& Case : Cases) {
    Reverb.SelectProgram(Case.Prog);
    EXPECT_STREQ(TMVerb::PresetName(Case.Prog), Case.Name);
    EXPECT_EQ(Reverb.CurrentProgram(), Case.Prog);
    EXPECT_NEAR(Reverb.DampingFilter().Frequency(), Case.DampingHz, 0.01f) << Case.Name;
    EXPECT_NEAR(Reverb.BandwidthFilter().Frequency(), Case.BandwidthHz, 0.01f) << Case.Name;
    EXPECT_FLOAT_EQ(Reverb.GetSize(), Case.Size) << Case.Name;
    EXPECT_FLOAT_EQ(Reverb.GetMix(), Case.Mix) << Case.Name;
    EXPECT_FLOAT_EQ(Reverb.GetEarlyMix(), Case.EarlyMix) << Case.Name;
  }
  EXPECT_EQ(TMVerb::PresetName(6), nullptr);
}

TEST(PlateReverb, ClubLayoutAt44100) {
  TMVerb Reverb;
  Reverb.SelectProgram(3);
  EXPECT_EQ(Reverb.GetSize(), 0.52499998f);
  // a = 44100 × 0.52499998 = 23152.498; every length is the nearest integer of its share.
  const int TankDiffusers[4] = {463, 1389, 695, 2061};
  const int TankDelays[4] = {3473, 2778, 3241, 2547};
  const int InputDiffusers[4] = {212, 159, 560, 410};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Reverb.TankDiffuser(i).BufferSize(), TankDiffusers[i]) << i;
    EXPECT_EQ(Reverb.TankDelay(i).BufferSize(), TankDelays[i]) << i;
    EXPECT_EQ(Reverb.InputDiffuser(i).BufferSize(), InputDiffusers[i]) << i;
  }
  EXPECT_EQ(Reverb.TankDelay(0).Tap(1), 1551);  // 23152.498 × 0.067 = 1551.2
  EXPECT_EQ(Reverb.TankDelay(0).Tap(3), 2801);  // × 0.121 = 2801.45
  EXPECT_EQ(Reverb.TankDiffuser(3).Tap1(), 718);  // × 0.031 = 717.73
  EXPECT_EQ(Reverb.EarlyReflectionsL().BufferSize(), 3925);  // 44100 × 0.089 = 3924.9
  EXPECT_EQ(Reverb.EarlyReflectionsR().BufferSize(), 3043);  // × 0.069 = 3042.9
  EXPECT_EQ(Reverb.EarlyReflectionsL().Tap(6), 3052);        // × 0.0692 = 3051.72
  EXPECT_EQ(Reverb.InputDiffuser(0).Feedback(), 0.75f);
  EXPECT_EQ(Reverb.InputDiffuser(3).Feedback(), 0.625f);
}

TEST(PlateReverb, EveryTapStaysInsideItsLineAtAnyRateAndSize) {
  TMVerb Reverb;
  for (int Rate = 1; Rate <= 3000; Rate += 1) {
    Reverb.SetRate(Rate);
    for (float Value : {0.0f, 0.5f, 1.0f}) {
      Reverb.setParameter(rSIZE, Value);
      for (int i = 0; i < 4; ++i) {
        const TDelayLine4Tap& Line = Reverb.TankDelay(i);
        const TAllpass4Tap& Diffuser = Reverb.TankDiffuser(i);
        for (int k = 1; k <= 3; ++k) ASSERT_LE(Line.Tap(k), std::max(Line.BufferSize() - 1, 0)) << Rate;
        ASSERT_LE(Diffuser.Tap1(), std::max(Diffuser.BufferSize() - 1, 0)) << Rate;
        ASSERT_LE(Diffuser.Tap2(), std::max(Diffuser.BufferSize() - 1, 0)) << Rate;
      }
    }
  }
}

TEST(PlateReverb, ParameterValuesAreLimitedAndSizeChangesClearOnlyTheTank) {
  TMVerb Reverb;
  Reverb.SelectProgram(3);
  Reverb.setParameter(rMIX, -0.5f);
  EXPECT_EQ(Reverb.GetMix(), 0.5f);
  Reverb.setParameter(rMIX, 3.0f);
  EXPECT_EQ(Reverb.GetMix(), 1.0f);
  Reverb.setParameter(rDECAY, 0.1f);
  Reverb.setParameter(rDENSITY, 0.1f);

  std::vector<float> L(100, 5000.0f), R(100, -5000.0f);
  Reverb.Process(L.data(), R.data(), 100);
  EXPECT_EQ(Reverb.InputDiffuser(0).Position(), 100 % 212);
  EXPECT_EQ(Reverb.TankDelay(0).Position(), 100);

  Reverb.setParameter(rSIZE, 7.0f);  // limited to 1: Size 1, a = 44100
  EXPECT_EQ(Reverb.GetSize(), 1.0f);
  EXPECT_EQ(Reverb.TankDelay(0).BufferSize(), 6615);
  EXPECT_EQ(Reverb.TankDelay(0).Position(), 0);
  EXPECT_EQ(Reverb.TankDiffuser(1).Position(), 0);
  EXPECT_EQ(Reverb.InputDiffuser(0).Position(), 100 % 212);
  EXPECT_EQ(Reverb.EarlyReflectionsL().Position(), 100);
}

TEST(PlateReverb, MixZeroPassesTheSignalDryExceptBelowOneUnit) {
  for (int Prog : {6, -1, 1000}) {
    TMVerb Reverb;
    // Fill the tank first, so leaking wet signal would show.
    std::vector<float> L(4096, 20000.0f), R(4096, -20000.0f);
    Reverb.Process(L.data(), R.data(), 4096);
    Reverb.SelectProgram(Prog);
    EXPECT_EQ(Reverb.GetMix(), 0.0f);

    std::mt19937 Random(Prog + 7);
    std::uniform_real_distribution<float> Noise(-40000, 40000);
    std::vector<float> In = {0.0f, 0.5f, -0.999f, 1.0f, -1.0f, 32767.0f, -32768.0f, 1e-30f, 1.5f};
    while (In.size() < 4096) In.push_back(Noise(Random));
    std::vector<float> OutL = In, OutR(In.rbegin(), In.rend());
    Reverb.Process(OutL.data(), OutR.data(), static_cast<int>(In.size()));
    for (size_t i = 0; i < In.size(); ++i) {
      const float DryL = std::fabs(In[i]) < 1 ? 0.0f : In[i];
      const float InR = In[In.size() - 1 - i];
      const float DryR = std::fabs(InR) < 1 ? 0.0f : InR;
      ASSERT_EQ(OutL[i], DryL) << "preset " << Prog << " sample " << i;
      ASSERT_EQ(OutR[i], DryR) << "preset " << Prog << " sample " << i;
    }
  }
}

// Every preset at rates the engine may run at: a full-scale impulse followed by a noise
// burst must produce a tail, stay finite, and die away below a thousandth of a unit
// without denormal values within twenty seconds.
TEST(PlateReverb, DecaysToSilenceForEveryPreset) {
  for (int Rate : {22050, 44100, 48000, 96000}) {
    for (int Prog = 0; Prog < TMVerb::PresetCount; ++Prog) {
      TMVerb Reverb;
      Reverb.SelectProgram(Prog);
      Reverb.SetRate(Rate);
      std::mt19937 Random(Prog);
      std::uniform_real_distribution<float> Noise(-32767, 32767);
      constexpr int Block = 1024;
      const int Blocks = 20 * Rate / Block;
      float TailPeak = 0, LastSecondPeak = 0;
      bool Subnormal = false, Finite = true;
      std::vector<float> L(Block), R(Block);
      for (int b = 0; b < Blocks; ++b) {
        for (int i = 0; i < Block; ++i) {
          const bool Burst = b * Block + i < Rate / 10;
          L[i] = b == 0 && i == 0 ? 32767.0f : Burst ? Noise(Random) : 0.0f;
          R[i] = Burst && i > 0 ? Noise(Random) : 0.0f;
        }
        Reverb.Process(L.data(), R.data(), Block);
        for (int i = 0; i < Block; ++i) {
          for (float v : {L[i], R[i]}) {
            Finite = Finite && std::isfinite(v);
            const float Magnitude = std::fabs(v);
            if (b * Block > Rate / 5) TailPeak = std::max(TailPeak, Magnitude);
            if (b >= Blocks - Rate / Block) {
              LastSecondPeak = std::max(LastSecondPeak, Magnitude);
              Subnormal = Subnormal || std::fpclassify(v) == FP_SUBNORMAL;
            }
          }
        }
      }
      SCOPED_TRACE(std::string(TMVerb::PresetName(Prog)) + " at " + std::to_string(Rate));
      EXPECT_TRUE(Finite);
      EXPECT_GT(TailPeak, 1.0f);  // the reverb rings on after the burst
      EXPECT_LT(LastSecondPeak, 1e-3f);
      EXPECT_FALSE(Subnormal);
    }
  }
}

// Runs an impulse of 10000 on one side through a wet-only reverb without early
// reflections and returns the output of the other side.
std::vector<float> WetResponse(bool ImpulseLeft, std::vector<float>* SameSide) {
  TMVerb Reverb;
  Reverb.SelectProgram(3);
  Reverb.setParameter(rMIX, 1.0f);
  Reverb.setParameter(rEARLYMIX, 1.0f);
  std::vector<float> L(22050, 0.0f), R(22050, 0.0f);
  (ImpulseLeft ? L : R)[0] = 10000.0f;
  Reverb.Process(L.data(), R.data(), 22050);
  if (SameSide) *SameSide = ImpulseLeft ? L : R;
  return ImpulseLeft ? R : L;
}

TEST(PlateReverb, OneSidedInputReachesBothOutputsThroughTheMonoSum) {
  std::vector<float> LeftOfLeftImpulse, RightOfRightImpulse;
  const std::vector<float> RightOfLeftImpulse = WetResponse(true, &LeftOfLeftImpulse);
  const std::vector<float> LeftOfRightImpulse = WetResponse(false, &RightOfRightImpulse);
  float Energy = 0;
  for (float v : RightOfLeftImpulse) Energy += v * v;
  EXPECT_GT(Energy, 1e4f);
  // Only (L + R) / 2 enters the tank: after the first sample, an impulse on either side
  // gives the same outputs.
  for (size_t n = 1; n < RightOfLeftImpulse.size(); ++n) {
    ASSERT_EQ(RightOfLeftImpulse[n], RightOfRightImpulse[n]) << n;
    ASSERT_EQ(LeftOfLeftImpulse[n], LeftOfRightImpulse[n]) << n;
  }
}

TEST(PlateReverb, EarlyReflectionsRunOnlyWhenTheyHaveAShare) {
  TMVerb Reverb;
  std::vector<float> L(1000, 3000.0f), R(1000, 3000.0f);
  Reverb.setParameter(rEARLYMIX, 1.0f);
  Reverb.Process(L.data(), R.data(), 1000);
  EXPECT_EQ(Reverb.EarlyReflectionsL().Position(), 0);
  EXPECT_EQ(Reverb.EarlyReflectionsR().Position(), 0);

  Reverb.setParameter(rEARLYMIX, 0.995f);  // share 0.005: still below the threshold
  Reverb.Process(L.data(), R.data(), 1000);
  EXPECT_EQ(Reverb.EarlyReflectionsL().Position(), 0);

  Reverb.setParameter(rEARLYMIX, 0.75f);
  Reverb.Process(L.data(), R.data(), 1000);
  EXPECT_EQ(Reverb.EarlyReflectionsL().Position(), 1000);
  EXPECT_EQ(Reverb.EarlyReflectionsR().Position(), 1000);
}

TEST(PlateReverb, RequestedPresetTakesEffectAtTheNextBlockWithoutAllocating) {
  TMVerb Reverb;
  Reverb.SelectProgram(0);
  std::vector<float> L(512, 1000.0f), R(512, 1000.0f);
  Reverb.Process(L.data(), R.data(), 512);

  Reverb.SelectNewProgram(4);
  EXPECT_EQ(Reverb.CurrentProgram(), 0);
  EXPECT_EQ(Reverb.GetSize(), 0.525f);
  EXPECT_EQ(Reverb.TankDelay(0).BufferSize(), 3473);
  EXPECT_EQ(Reverb.TankDelay(0).Position(), 512);

  const long Before = AllocationCount.load();
  Reverb.Process(L.data(), R.data(), 512);  // applies "Stadium": the tank grows to a = 44100
  Reverb.SelectNewProgram(1);
  Reverb.Process(L.data(), R.data(), 512);  // and shrinks again for "Cupboard"
  EXPECT_EQ(AllocationCount.load(), Before);

  EXPECT_EQ(Reverb.CurrentProgram(), 1);
  EXPECT_EQ(Reverb.RequestedProgram(), 1);
  EXPECT_FLOAT_EQ(Reverb.GetSize(), 0.2875f);
  EXPECT_EQ(Reverb.TankDelay(0).BufferSize(), 1902);  // 44100 × 0.2875 × 0.15 = 1901.8
}

TEST(PlateReverb, RequestsFromAnotherThreadWhileProcessingAreNeverLost) {
  TMVerb Reverb;
  std::atomic<bool> Done{false};
  std::thread UserInterface([&] {
    for (int i = 0; i < 2000; ++i) Reverb.SelectNewProgram(i % 7);
    Reverb.SelectNewProgram(2);
    Done = true;
  });
  std::vector<float> L(64, 2000.0f), R(64, 2000.0f);
  while (!Done) Reverb.Process(L.data(), R.data(), 64);
  UserInterface.join();
  Reverb.Process(L.data(), R.data(), 64);
  EXPECT_EQ(Reverb.CurrentProgram(), 2);
  EXPECT_EQ(Reverb.RequestedProgram(), 2);
  EXPECT_FLOAT_EQ(Reverb.GetSize(), 0.715f);
  for (float v : L) ASSERT_TRUE(std::isfinite(v));
}

TEST(PlateReverb, SetRateClearsAllMemory) {
  TMVerb Reverb;
  Reverb.SelectProgram(5);
  std::vector<float> L(8192, 30000.0f), R(8192, -30000.0f);
  Reverb.Process(L.data(), R.data(), 8192);
  Reverb.SetRate(48000);
  EXPECT_EQ(Reverb.GetSampleRate(), 48000);
  std::fill(L.begin(), L.end(), 0.0f);
  std::fill(R.begin(), R.end(), 0.0f);
  Reverb.Process(L.data(), R.data(), 8192);
  for (int i = 0; i < 8192; ++i) {
    ASSERT_LT(std::fabs(L[i]), 1e-3f) << i;
    ASSERT_LT(std::fabs(R[i]), 1e-3f) << i;
  }
}

}  // namespace

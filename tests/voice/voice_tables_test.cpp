// The start-up tables: spot values that pin each table, its ends and the edge cases the
// renderer relies on (the decay curve's linear tail reaching 0 at DecayCurveEnd, the LFO
// table closing its cycle at 0).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "voice/engine_shared.h"
#include "voice/lowpass_filter.h"
#include "voice/voice_tables.h"

namespace {

class VoiceTables : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    SampleRate = 44100;
    InitVoiceTables();
  }
};

TEST_F(VoiceTables, DecayCurveFallsExponentiallyThenLinearlyToZero) {
  EXPECT_EQ(DecayCurve[0], 1.0f);
  EXPECT_EQ(DecayCurve[1], static_cast<float>(std::exp(-0.008)));
  EXPECT_EQ(DecayCurve[662], static_cast<float>(std::exp(-0.008 * 662)));
  EXPECT_GE(DecayCurve[662], 0.005f);
  // From entry 663 (the first exponential value below 0.5 %) the curve falls by a fixed
  // step: twice that value spread over entries 663..1499.
  const float K = static_cast<float>(2.0 * static_cast<float>(std::exp(-0.008 * 663)) / 836.0);
  EXPECT_EQ(DecayCurve[663], static_cast<float>(static_cast<double>(DecayCurve[662]) - K));
  EXPECT_EQ(DecayCurve[900], static_cast<float>(static_cast<double>(DecayCurve[899]) - K));
  EXPECT_EQ(DecayCurveEnd, 1084);
  EXPECT_GT(DecayCurve[1083], 0.0f);
  for (int I = DecayCurveEnd; I < DecayCurveLength; ++I) ASSERT_EQ(DecayCurve[I], 0.0f) << I;
  for (int I = 1; I < DecayCurveLength; ++I) ASSERT_LE(DecayCurve[I], DecayCurve[I - 1]) << I;
}

TEST_F(VoiceTables, AttackCurveRisesFromZeroToOne) {
  EXPECT_EQ(AttackCurve[0], 0.0f);
  // x = 1/499: the polynomial's linear term dominates.
  EXPECT_NEAR(AttackCurve[1], 0.435152 / 499, 1e-5);
  // x = 250/499 = 0.501: 0.435152x + 1.20636x^2 + 3.830949x^3 - 8.086136x^4 + 3.615363x^5.
  EXPECT_NEAR(AttackCurve[250], 0.607235, 1e-6);
  // The polynomial passes 1 just before the end (1.001688 at x = 1) and is clipped.
  EXPECT_EQ(AttackCurve[499], 1.0f);
  EXPECT_EQ(*std::max_element(AttackCurve, AttackCurve + AttackCurveLength), 1.0f);
}

TEST_F(VoiceTables, LfoSineSpansOneCycleOver1999Entries) {
  EXPECT_EQ(LfoSine[0], 0.0f);
  EXPECT_EQ(LfoSine[1999], 0.0f);
  EXPECT_FALSE(std::signbit(LfoSine[1999]));
  EXPECT_EQ(LfoSine[1998], -LfoSine[1]);
  EXPECT_NEAR(LfoSine[1], std::sin(2 * M_PI / 1999), 1e-9);
  EXPECT_NEAR(LfoSine[500], 1.0f, 1e-6);    // quarter cycle is at 499.75
  EXPECT_NEAR(LfoSine[1499], -1.0f, 1e-6);  // three quarters at 1499.25
  EXPECT_NEAR(LfoSine[1000], std::sin(2 * M_PI * 1000 / 1999), 1e-7);
}

TEST_F(VoiceTables, SemitoneRatiosAndCurveConstants) {
  EXPECT_EQ(SemitoneRatio[64], 1.0f);
  EXPECT_EQ(SemitoneRatio[76], 2.0f);
  EXPECT_EQ(SemitoneRatio[52], 0.5f);
  EXPECT_FLOAT_EQ(SemitoneRatio[0], static_cast<float>(std::exp2(-64.0 / 12)));
  EXPECT_FLOAT_EQ(SemitoneRatio[128], static_cast<float>(std::exp2(64.0 / 12)));
  EXPECT_NEAR(SemitoneRatio[65], 1.0594631f, 1e-6);
  EXPECT_NEAR(CurveSinhScale, 1 / 6.0502044810397875, 1e-15);
  EXPECT_NEAR(CurveTanhScale, 1 / 0.9866142981514303, 1e-15);
}

TEST_F(VoiceTables, FilterCoefficientsAtPinnedEntries) {
  // Values computed independently at 44100 Hz (the poles of the row's two-pole response in
  // complex arithmetic); each pair gives its row's gain at the cutoff: 0, 0, 96 and 50 dB.
  struct TCase {
    int Row, Cutoff;
    float R, C;
  };
  const TCase Cases[] = {
      {0, 1500, 0.997233272f, 7.66544599e-06f},
      {0, 8000, 0.888328552f, 0.013184919f},
      {96, 8000, 0.999998093f, 0.0139891151f},
      {50, 13508, 0.960933328f, 3.82513237f},  // 20 kHz is above 0.45 of the rate: 19845 Hz
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << "row " << Case.Row << " cutoff " << Case.Cutoff);
    EXPECT_FLOAT_EQ(FilterCoefR[Case.Row][Case.Cutoff - FilterFcMin], Case.R);
    EXPECT_FLOAT_EQ(FilterCoefC[Case.Row][Case.Cutoff - FilterFcMin], Case.C);
  }
  // More resonance means a pole nearer the unit circle at every cutoff.
  for (int I = 0; I < FilterRowLength; I += 1000)
    EXPECT_GT(FilterCoefR[96][I], FilterCoefR[0][I]) << I;
}

TEST_F(VoiceTables, ProcessorCoresWithinOneToSixteen) {
  EXPECT_GE(NumCPUcores, 1);
  EXPECT_LE(NumCPUcores, 16);
}

TEST(ProcessorCores, CpuinfoCountsDistinctPhysicalCorePairs) {
  // Two packages of two cores, each with two hyper-threads: four cores.
  std::string Text;
  int Processor = 0;
  for (int Package = 0; Package < 2; ++Package)
    for (int Core = 0; Core < 2; ++Core)
      for (int Thread = 0; Thread < 2; ++Thread)
        Text += "processor\t: " + std::to_string(Processor++) + "\nphysical id\t: " +
                std::to_string(Package) + "\ncore id\t\t: " + std::to_string(Core) + "\n\n";
  EXPECT_EQ(CountCoresInCpuinfo(Text.c_str()), 4);
  EXPECT_EQ(CountCoresInCpuinfo("processor : 0\nmodel name : x\n"), 0);
  EXPECT_EQ(CountCoresInCpuinfo(""), 0);
}

TEST(ProcessorCores, SysfsCountsDistinctPackageCorePairs) {
  namespace fs = std::filesystem;
  const fs::path Root = fs::temp_directory_path() / ("zorimvel_cpu_" + std::to_string(::getpid()));
  fs::remove_all(Root);
  // cpu0/cpu1 share core 0, cpu2 is core 1, cpu3 is offline (no topology), "cpufreq" is
  // not a processor.
  const int Cores[] = {0, 0, 1};
  for (int Cpu = 0; Cpu < 3; ++Cpu) {
    const fs::path Topology = Root / ("cpu" + std::to_string(Cpu)) / "topology";
    fs::create_directories(Topology);
    std::ofstream(Topology / "core_id") << Cores[Cpu] << "\n";
    std::ofstream(Topology / "physical_package_id") << 0 << "\n";
  }
  fs::create_directories(Root / "cpu3");
  fs::create_directories(Root / "cpufreq" / "topology");
  std::ofstream(Root / "cpufreq" / "topology" / "core_id") << 7 << "\n";
  EXPECT_EQ(CountCoresInSysfs(Root.c_str()), 2);
  EXPECT_EQ(CountCoresInSysfs((Root / "missing").c_str()), 0);
  fs::remove_all(Root);
}

}  // namespace

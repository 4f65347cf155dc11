// The device trim ("Wasapi Wolume") reaches the output stage only for the output that
// takes it, and stays within its -12..12 dB range.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio_output.h"
#include "engine/render.h"
#include "tests/engine/engine_harness.h"

namespace {

using namespace engine_test;

// Starts an engine per case on a deviceless output whose UsesDeviceGain answer the case picks,
// then compares the output stage's linear gain with the expected one.
class TTrimmedOutput final : public TAudioOutput {
public:
  explicit TTrimmedOutput(bool Trimmed) : FTrimmed(Trimmed) {}
  const char* Name() const noexcept override { return "trimmed"; }
  bool UsesDeviceGain() const noexcept override { return FTrimmed; }
  bool Open(TOutputFormat&) override { return true; }
  bool CallbackDriven() const noexcept override { return true; }

private:
  bool FTrimmed;
};

TEST(DeviceGain, OnlyTheTrimmedOutputTakesTheSetting) {
  TEngineWorld World;
  TTempDir Dir;
  LoadBank(World, StandardBank(), Dir.File("bank.sf2"));
  DefaultSettings();
  struct TCase {
    bool Trimmed;
    int Db;
    double Gain;
  };
  // Gain is 10^(dB/20): -6 gives about 0.501, while 40 is held to 12, about 3.98.
  const TCase Cases[] = {{true, -6, std::pow(10.0, -6 / 20.0)}, {true, 0, 1.0}, {false, -6, 1.0},
                         {true, 40, std::pow(10.0, 12 / 20.0)}};
  for (const TCase& C : Cases) {
    EngineSettings.AudelinVolumeDb = C.Db;
    TRender* Engine = TRender::Create(std::make_unique<TTrimmedOutput>(C.Trimmed), World.Links(), false);
    ASSERT_NE(Engine, nullptr);
    EXPECT_NEAR(Engine->OutputStage.DeviceGain, C.Gain, 1e-5) << C.Trimmed << " " << C.Db;
    // The engine's thread must have ended before the delete frees what it uses.
    Engine->Terminate();
    Engine->WaitFor();
    delete Engine;
  }
  // The settings are global and DefaultSettings leaves this field alone, so later tests would
  // inherit the last case's 40.
  EngineSettings.AudelinVolumeDb = 0;
}

}  // namespace

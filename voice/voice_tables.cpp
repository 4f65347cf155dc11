// Start-up tables of the voice engine. Intermediate values are computed in double and
// rounded to single precision where a table stores them; later entries that build on
// earlier ones use the stored (rounded) value.
#include "voice/voice_tables.h"

#include <cmath>
#include <numbers>

#include "platform/log.h"
#include "voice/engine_shared.h"
#include "voice/lowpass_filter.h"

float AttackCurve[AttackCurveLength];
float DecayCurve[DecayCurveLength];
int32_t DecayCurveEnd = 0;
float LfoSine[LfoSineLength];
float SemitoneRatio[SemitoneRatioLength];
double CurveSinhScale = 0;
double CurveTanhScale = 0;
int32_t NumCPUcores = 1;

namespace {

// An exponential fall of 0.008 nepers per entry down to 0.5 %, then a straight line to 0
// whose slope is twice the last exponential level spread over the rest of the table, so
// the curve ends in silence rather than creeping towards it.
void BuildDecayCurve() {
  DecayCurve[0] = 1.0f;
  int First = 1;  // first entry below 0.005
  for (; First < DecayCurveLength; ++First) {
    DecayCurve[First] = static_cast<float>(std::exp(-0.008 * First));
    if (DecayCurve[First] < 0.005f) break;
  }
  const float K = static_cast<float>(2.0 * DecayCurve[First] / (DecayCurveLength - 1 - First));
  DecayCurveEnd = DecayCurveLength - 1;
  bool Ended = false;
  for (int I = First; I < DecayCurveLength; ++I) {
    const double Next = static_cast<double>(DecayCurve[I - 1]) - K;
    if (Next < 0) {
      DecayCurve[I] = 0.0f;
      if (!Ended) DecayCurveEnd = I;
      Ended = true;
    } else {
      DecayCurve[I] = static_cast<float>(Next);
    }
  }
}

// A quintic fitted to a perceptually even attack, clipped at 1.
void BuildAttackCurve() {
  AttackCurve[0] = 0.0f;
  for (int I = 1; I < AttackCurveLength; ++I) {
    const double X = static_cast<float>(I / 499.0);
    const double Y =
        X * (0.435152 + X * (1.20636 + X * (3.830949 + X * (-8.086136 + 3.615363 * X))));
    AttackCurve[I] = static_cast<float>(std::fmin(1.0, Y));
  }
}

}  // namespace

void InitVoiceTables() {
  TLogScope Scope("InitVoiceTables");
  NumCPUcores = CountProcessorCores();
  LogInfo("NumCPUcores = %d", NumCPUcores);
  BuildDecayCurve();
  BuildFilterTables(SampleRate.load(std::memory_order_relaxed));
  for (int I = 0; I < SemitoneRatioLength; ++I)
    SemitoneRatio[I] = static_cast<float>(std::exp2((I - 64) / 12.0));
  CurveSinhScale = 1.0 / std::sinh(2.5);
  CurveTanhScale = 1.0 / std::tanh(2.5);
  BuildAttackCurve();
  // The divisor is 1999, so entry 1999 closes the cycle at zero. The second half is taken
  // as the mirror of the first (sin(2 pi - a) = -sin a), which keeps the rounding of the
  // angle from leaving a residue at the cycle's end.
  for (int J = 0; J < LfoSineLength; ++J) {
    const int Mirror = J < 1000 ? J : 1999 - J;
    const double Value = std::sin(2.0 * std::numbers::pi * Mirror / 1999.0);
    LfoSine[J] = static_cast<float>(J < 1000 ? Value : 0.0 - Value);  // +0 at the end, not -0
  }
}

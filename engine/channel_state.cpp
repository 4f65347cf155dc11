// Per-channel controller tables with their reset values, and the routines that set and
// ramp them.
#include "engine/channel_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Number of ramp samples for a change of Diff: |round(Diff / step)|, ties to even.
int RampLength(float Diff) noexcept {
  return static_cast<int>(std::fabs(std::nearbyint(static_cast<double>(Diff) / 0.001)));
}

}  // namespace

TChannelState::TChannelState() noexcept {
  BendRange.fill(DefaultBendRange);
  ReleaseScale.fill(1.0f);
  RpnLsb.fill(RpnNone);
  RpnMsb.fill(RpnNone);
  DataEntryMsb.fill(DataEntryNone);
  DataEntryLsb.fill(DataEntryNone);
}

namespace {

// Starts a linear walk of Current down to Target by Rec.Step per sample, or jumps there
// when the distance is too small for a ramp. Rec is a TSmoothedValue or a TChannelPan.
template <typename TRamp>
void StartRamp(TRamp& Rec, float& Current, float Target) noexcept {
  const float Diff = Current - Target;
  const int N = RampLength(Diff);
  Rec.Steps = static_cast<int16_t>(N);
  Rec.StepCount = 1;
  Rec.Ramping = N > 1;
  if (Rec.Ramping)
    Rec.Step = Diff / static_cast<float>(N);
  else
    Current = Target;
}

}  // namespace

void SetSmoothedValue(TSmoothedValue& Rec, bool Immediate, bool Sounding, float NewValue,
                      uint8_t NewRaw) noexcept {
  if (!Immediate && NewRaw == Rec.Raw) return;
  Rec.Raw = NewRaw;
  if (Immediate || !Sounding) {
    Rec.Ramping = false;
    Rec.Value = NewValue;
    return;
  }
  // Value keeps its current level and walks down by Step for Steps samples.
  StartRamp(Rec, Rec.Value, NewValue);
}

void StepSmoothedValue(TSmoothedValue& Rec) noexcept {
  if (!Rec.Ramping) return;
  Rec.Value -= Rec.Step;
  if (Rec.Value < 0.0f) {
    Rec.Ramping = false;
    Rec.Value = 0.0f;
  } else if (Rec.StepCount >= Rec.Steps) {
    Rec.Ramping = false;
  } else {
    ++Rec.StepCount;
  }
}

void SetChannelPan(TChannelPan& Rec, bool Immediate, bool Sounding, int Value) noexcept {
  if (!Immediate && Value == Rec.EffectivePan) return;
  const int V = std::clamp(Value, 0, 127);
  Rec.BasePan = static_cast<uint8_t>(V);
  const float NewPan = static_cast<float>(V - 64) / 128.0f;
  Rec.EffectivePan = static_cast<uint8_t>(V);
  if (Immediate || !Sounding) {
    Rec.Ramping = false;
    Rec.Pan = NewPan;
  } else {
    StartRamp(Rec, Rec.Pan, NewPan);
  }
  Rec.LeftGain = 0.5f - Rec.Pan;
  Rec.RightGain = 1.0f - Rec.LeftGain;
}

void StepChannelPan(TChannelPan& Rec) noexcept {
  if (!Rec.Ramping) return;
  Rec.Pan -= Rec.Step;
  Rec.LeftGain = 0.5f - Rec.Pan;
  Rec.RightGain = 1.0f - Rec.LeftGain;
  if (Rec.StepCount >= Rec.Steps)
    Rec.Ramping = false;
  else
    ++Rec.StepCount;
}

void OffsetChannelPan(TChannelPan& Rec, int Offset) noexcept {
  const int V = std::clamp(static_cast<int>(Rec.BasePan) + Offset, 0, 127);
  Rec.Ramping = false;
  Rec.EffectivePan = static_cast<uint8_t>(V);
  Rec.Pan = static_cast<float>(V - 64) / 128.0f;
  Rec.LeftGain = 0.5f - Rec.Pan;
  Rec.RightGain = 1.0f - Rec.LeftGain;
}

float PortamentoSecondsPerSemitone(int Value) noexcept {
  if (Value <= 0) return 0.0f;
  // A fitted polynomial that maps the controller's 0..127 onto roughly 3 ms .. 1.3 s per
  // semitone, slow at the top end.
  const double V = std::min(Value, 127);
  return static_cast<float>(
      V * (0.003362591 +
           V * (-0.0002770453 + V * (8.322291e-6 + V * (-9.972381e-8 + V * 4.31112e-10)))));
}

float ReleaseScaleFor(int Value) noexcept {
  return Value == 0 ? 1.0f : 2.0f * static_cast<float>(Value) / 127.0f;
}

int TChannelState::SelectedRpn(int Channel) const noexcept {
  // An LSB of 0 selects parameter 0 whatever the MSB holds, so RPN 5/0 still sets the
  // bend range; the reset value 127/127 selects nothing known.
  const int Lsb = RpnLsb[Channel];
  return Lsb > 0 ? RpnMsb[Channel] * 128 + Lsb : 0;
}

void TChannelState::ApplyRpn(int Channel) noexcept {
  const uint8_t Msb = DataEntryMsb[Channel];
  const uint8_t Lsb = DataEntryLsb[Channel];
  switch (SelectedRpn(Channel)) {
    case 0:  // pitch bend sensitivity, whole semitones only
      if (Msb <= 24) BendRange[Channel] = static_cast<float>(Msb) / 127.0f;
      break;
    case 1: {  // fine tuning, 14 bits centred on 8192 = 0 cents
      if (Msb == DataEntryNone) break;
      const int D = Msb * 128 + (Lsb == DataEntryNone ? 0 : Lsb);
      FineTune[Channel] = static_cast<float>(D - 8192) * 100.0f / 8192.0f;
      break;
    }
    case 2:  // coarse tuning, 64 = no shift, two octaves either way
      if (Msb >= 40 && Msb <= 88) CoarseTune[Channel] = static_cast<int8_t>(Msb - 64);
      break;
    default:
      break;
  }
}

void TChannelState::ResetChannelControllers(int Channel, bool VolumeAndPan) noexcept {
  SetSmoothedValue(ChnlExpression[Channel], true, false, 1.0f, 127);
  if (VolumeAndPan) {
    SetSmoothedValue(ChnlVolume[Channel], true, false, 1.0f, 127);
    SetChannelPan(ChnlPan[Channel], true, false, 64);
  }
  ReleaseScale[Channel] = 1.0f;
  SustainOn[Channel] = false;
  LegatoOn[Channel] = false;
  RpnLsb[Channel] = RpnNone;
  RpnMsb[Channel] = RpnNone;
  NrpnMsb[Channel] = 0;
  NrpnLsb[Channel] = 0;
  DataEntryLsb[Channel] = DataEntryNone;
  DataEntryMsb[Channel] = DataEntryNone;
  FilterFcOverride[Channel] = FilterOverrideNone;
  FilterQOverride[Channel] = FilterOverrideNone;
  BendRange[Channel] = DefaultBendRange;
  CoarseTune[Channel] = 0;
  FineTune[Channel] = 0.0f;
  PitchWheel[Channel] = 0.0f;
  KeyPressure[Channel].fill(TKeyPressure{});
  PortamentoOn[Channel] = false;
  PortamentoTime[Channel] = 0.0f;
  PortamentoCtrlNote[Channel] = 0;
}

void SetKeyPressureRecord(TKeyPressure& Rec, int Pressure, bool KeySounding) noexcept {
  const float P = static_cast<float>(std::clamp(Pressure, 0, 127)) / 127.0f;
  Rec.Target = P * P;
  Rec.Step = 0.0f;
  Rec.Count = 0;
  if (Rec.Target == Rec.Gain) return;
  const float Diff = Rec.Target - Rec.Gain;
  const int N = RampLength(Diff);
  if (N > 2 && KeySounding) {
    Rec.Step = Diff / static_cast<float>(N);
    Rec.Count = static_cast<int16_t>(N);
  } else {
    Rec.Gain = Rec.Target;
  }
}

// Per-channel controller state: what control changes, RPN/NRPN and the pitch wheel leave
// behind for the mixing steps (volume, expression, pan) and for note start (tuning,
// portamento, release scale, sustain), with the small routines that move it.
//
// The tables belong to one engine (TRender holds them) and start at their reset values.
//
// Units: volume and expression are linear gains 0..1 (the square of value/127); pan is
// (p - 64)/128, -0.5..0.4921875; ramps move 0.001 per sample at the engine rate;
// BendRange is semitones / 127; FineTune cents; CoarseTune semitones; PortamentoTime
// seconds per semitone.
//
// Thread contract: every table here is written and read by the render thread between
// blocks (draining the event queue, note start, the output stage) while no worker
// renders, or by the engine's creator while its workers do not run yet. Nothing is
// locked. The key pressure table (KeyPressure), the filter overrides (FilterFcOverride,
// FilterQOverride) and UseFilterNrpn are in TVoiceContext (voice/engine_shared.h)
// because the voice code reads them.
#pragma once

#include <array>
#include <cstdint>

#include "voice/engine_shared.h"

// Speed of every controller ramp: 0.001 per sample, so silence to full volume takes
// 1000 samples (about 23 ms at 44100 Hz).
constexpr float ControllerRampStep = 0.001f;

// A channel gain that either jumps to a new value or ramps to it linearly.
struct TSmoothedValue {
  float Value = 1.0f;      // the value in use
  float Step = 0.0f;       // amount subtracted per sample while ramping
  uint8_t Raw = 127;       // the MIDI value that produced the target
  bool Ramping = false;
  int16_t Steps = 0;       // length of the ramp in samples
  int16_t StepCount = 0;   // samples of the ramp done
};

// A channel's pan position with its linear pan law: LeftGain + RightGain = 1, 0.5 each at
// the centre.
struct TChannelPan {
  float Pan = 0.0f;        // (p - 64) / 128
  float Step = 0.0f;       // amount subtracted from Pan per sample while ramping
  float LeftGain = 0.5f;   // 0.5 - Pan
  float RightGain = 0.5f;  // 1 - LeftGain
  uint8_t BasePan = 64;    // the last CC10/CC8 value
  uint8_t EffectivePan = 64;  // 0..127, BasePan plus the ChangePan offset
  bool Ramping = false;
  int16_t Steps = 0;
  int16_t StepCount = 0;
};

// Reset values of the fields that the controller reset restores.
constexpr float DefaultBendRange = 2.0f / 127.0f;  // two semitones
constexpr uint8_t RpnNone = 127;                   // RpnLsb/RpnMsb after a reset
constexpr uint8_t DataEntryNone = 255;             // DataEntryMsb/DataEntryLsb: none received
constexpr uint16_t FilterOverrideNone = 255;

// One engine's per-channel controller state, with the per-run values its voices read
// (key pressure, filter overrides, block size and silence threshold: TVoiceContext). The
// engine owns it; a new engine starts from the reset values.
struct TChannelState : TVoiceContext {
  TChannelState() noexcept;

  std::array<TSmoothedValue, MidiChannels> ChnlVolume{};      // CC7
  std::array<TSmoothedValue, MidiChannels> ChnlExpression{};  // CC11
  std::array<TChannelPan, MidiChannels> ChnlPan{};            // CC10, CC8
  std::array<bool, MidiChannels> SustainOn{};                 // CC64 > 63
  std::array<bool, MidiChannels> LegatoOn{};                  // CC68 > 63 (kept, not read)
  std::array<bool, MidiChannels> PortamentoOn{};              // CC65 > 64
  std::array<float, MidiChannels> PortamentoTime{};           // CC5, seconds per semitone
  std::array<uint8_t, MidiChannels> PortamentoCtrlNote{};     // CC84 source key, 0 = none
  std::array<float, MidiChannels> PitchWheel{};               // 0..1, centre 0.5
  std::array<float, MidiChannels> BendRange{};                // RPN 0, semitones / 127
  std::array<float, MidiChannels> FineTune{};                 // RPN 1, cents
  std::array<int8_t, MidiChannels> CoarseTune{};              // RPN 2, semitones -24..24
  std::array<float, MidiChannels> ReleaseScale{};             // CC72, release time factor
  std::array<uint8_t, MidiChannels> RpnLsb{}, RpnMsb{};       // CC100, CC101
  std::array<uint8_t, MidiChannels> NrpnLsb{}, NrpnMsb{};     // CC98, CC99
  std::array<uint8_t, MidiChannels> DataEntryMsb{}, DataEntryLsb{};  // CC6, CC38

  // The RPN parameter that data entry acts on: RpnMsb x 128 + RpnLsb, or 0 when RpnLsb
  // is 0.
  int SelectedRpn(int Channel) const noexcept;

  // Applies the channel's data entry to the selected RPN: 0 bend range (MSB 0..24), 1
  // fine tuning (MSB/LSB around 8192), 2 coarse tuning (MSB 40..88). Out-of-range data
  // and other parameters change nothing.
  void ApplyRpn(int Channel) noexcept;

  // Restores a channel's controllers to their reset values. Volume and pan are restored
  // (immediately, centre pan) only when VolumeAndPan is set. Key pressure of the channel
  // returns to "no effect"; the filter overrides to none.
  void ResetChannelControllers(int Channel, bool VolumeAndPan) noexcept;
};

// Sets a smoothed value. Unless Immediate, a Raw equal to the record's Raw changes
// nothing. When Immediate, or when the channel has no sounding note (Sounding false), the
// value takes effect at once; otherwise a linear ramp of ControllerRampStep per sample
// starts from the value in use (a difference below two ramp steps jumps at once).
void SetSmoothedValue(TSmoothedValue& Rec, bool Immediate, bool Sounding, float NewValue,
                      uint8_t NewRaw) noexcept;

// One sample of a smoothed value's ramp. A ramp that would go below 0 stops at 0.
void StepSmoothedValue(TSmoothedValue& Rec) noexcept;

// Sets a channel's pan from a CC10/CC8 value (limited to 0..127), with the same
// immediate/ramp rule as SetSmoothedValue; a value equal to EffectivePan is ignored unless
// Immediate.
void SetChannelPan(TChannelPan& Rec, bool Immediate, bool Sounding, int Value) noexcept;

// One sample of a pan ramp, gains included.
void StepChannelPan(TChannelPan& Rec) noexcept;

// Moves the pan to BasePan + Offset (limited to 0..127) at once; BasePan stays.
void OffsetChannelPan(TChannelPan& Rec, int Offset) noexcept;

// CC5 value to portamento time in seconds per semitone: 0 for 0, about 0.0031 for 1,
// 0.052 for 64 and 1.31 for 127.
float PortamentoSecondsPerSemitone(int Value) noexcept;

// CC72 value to the release time factor: 1.0 for 0, else 2 x v / 127.
float ReleaseScaleFor(int Value) noexcept;

// The pure part of a polyphonic key-pressure message: the key's gain goes to (p/127)^2,
// ramping at ControllerRampStep per sample when KeySounding and the change is more than
// two ramp steps, at once otherwise.
void SetKeyPressureRecord(TKeyPressure& Rec, int Pressure, bool KeySounding) noexcept;

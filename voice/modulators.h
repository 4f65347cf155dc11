// SoundFont modulators acting on voices: the sixteen source curves, the note-on
// modulators evaluated while a voice is built, the controller modulators evaluated at note
// start and on every controller message, and the pitch-wheel bend.
//
// Every evaluation sums the contributions per destination generator and hands the sums to
// the modify family (voice_creation.h), which re-derives the voice fields that depend on
// that generator.
//
// Thread contract: everything here runs on the render thread between blocks, while the
// workers that render the voices wait; nothing is locked. ModulatorCurve is pure and may
// be called from any thread.
#pragma once

#include <cstdint>
#include <span>

#include "banks/bank_model.h"
#include "voice/engine_shared.h"
#include "voice/voice_record.h"

// Source codes of a compiled modulator (low byte of the SoundFont source, plus 128 for a
// MIDI controller).
enum : uint8_t {
  ModSourceNone = 0,
  ModSourceVelocity = 2,
  ModSourceKey = 3,
  ModSourceChannelPressure = 13,
  ModSourcePitchWheel = 14,
  ModSourcePitchWheelSensitivity = 16,
  ModSourceController = 128,  // + controller number
};

// Amount x f(X) rounded to the nearest integer, ties to even, where f is curve Curve
// (4 x type + 2 x polarity + direction; codes above 15 act as linear) applied to the
// source value X in 0..1. f(X) is rounded to single precision before the product. An
// Amount of 0 gives 0. X outside 0..1 is taken as the nearer end. Thread: any.
int32_t ModulatorCurve(uint8_t Curve, int16_t Amount, float X) noexcept;

// Evaluates a voice's note-on modulators (sources velocity and key number) while it is
// built and applies their sums through the modify family. Key and Velocity are the note's
// values (Key 0 counts as 0 here). Destination 48 multiplies NoteGain instead of going
// through a modify routine; destination 52 only writes "finetune error!" to the debug log.
// Thread: render thread.
void ApplyNoteModulators(WNoteWaveRec& Voice, int Key, int Velocity,
                         std::span<const PCCModulator> Modulators, double& NoteGain) noexcept;

// One controller modulator's output for controller Controller at Value (0..127) on
// Channel. A secondary controller source reads Value when it is the same controller,
// else History when its entry belongs to Channel; reserved controllers and absent
// history leave the amount unscaled. Thread: render thread.
int32_t EvaluateControllerModulator(const TCCModulator& Mod, int Controller, int Value,
                                    int Channel, const TCCHistory& History) noexcept;

// Applies one evaluation of a voice's controller modulators: Values holds one output per
// entry of the voice's CCModulatorArr (missing entries count as 0). Destinations whose sum
// is 0 keep what an earlier evaluation left, except the six LFO and envelope depths,
// which return to their bases. Thread: render thread.
void ApplyControllerModulators(std::span<const int32_t> Values, WNoteWaveRec& Voice) noexcept;

// Evaluates every controller modulator of a new voice from the controller history (pan
// modulators and non-controller sources give 0) and applies the results. Thread: render
// thread, at note start.
void EvaluateControllersAtNoteStart(int Channel, WNoteWaveRec& Voice,
                                    const TCCHistory& History) noexcept;

// After the engine has stored controller Controller = Value for Channel in History:
// re-evaluates, for every voice of every note on Channel in every worker's note list, the
// modulators whose primary source is that controller, and applies the results. Returns
// true when at least one sounding voice of the channel has such a modulator (the engine
// then skips its own handling of the controller). Thread: render thread.
bool EvaluateControllerChange(int Channel, int Controller, int Value, const TCCHistory& History,
                              std::span<const TNoteList* const> NoteLists) noexcept;

// The playback step of a voice under the pitch wheel: WShiftFactor0 bent by every
// pitch-wheel-to-fine-tune modulator of the voice, each giving BendRange (semitones / 127)
// x ModulatorCurve(Curve1, Amount, PitchWheel) cents, PitchWheel in 0..1 (centre 0.5).
// The engine stores the result in WShiftFactorPW. Thread: render thread.
float PitchWheelShiftFactor(const WNoteWaveRec& Voice, float BendRange, float PitchWheel) noexcept;

// Voice creation: turning the zones of a preset that match a note into voices, and the
// modify family that re-derives a sounding voice's fields when a modulator changes one
// generator value.
//
// A voice is built from two generator levels: the preset level (the preset's global zone
// overlaid with the matching preset zone) and the instrument level (the matching
// instrument zone, already merged with the instrument's global zone by the bank builder).
// Instrument values replace the generator default, preset values are added on top, and
// the sum is clamped to the generator's limits.
//
// Sample data comes from an untrusted file: whatever the zone's offsets and loop points
// say, a voice never starts, loops or ends outside the sample's loaded frames.
//
// Thread contract: everything here runs on the render thread between blocks, while the
// workers wait. CreateNoteVoices may load sample data from the bank file (under the
// bank's own lock) the first time a sample sounds, unless told not to: a real-time output's
// render thread starts notes only from presets the sample loader has loaded.
#pragma once

#include <cstdint>

#include "banks/bank_model.h"
#include "voice/engine_shared.h"
#include "voice/voice_pool.h"
#include "voice/voice_record.h"

// Builds the voices of a new note from Preset, stores them in Note->WTRz and returns how
// many there are. Reads the note's Note, Vel and PortaNote; a velocity generator of a
// matching zone replaces Vel for that zone and every later one, and an exclusive class
// sets WExclusiveClass. Any failure (a missing preset, a layer without instrument, an
// allocation failure) gives 0 voices and an empty list. Thread: render thread.
// LoadSampleData false: a sample whose data is not loaded is left out instead of read from
// the file (a real-time render thread, which starts notes only from loaded presets).
// The voice records come from Voices (voice_pool.h).
int32_t CreateNoteVoices(PTrackDataRec Note, RPresetData* Preset, TVoicePool& Voices,
                         bool LoadSampleData = true) noexcept;

// The modify family. Each computes v = Offset + Base, clamps it to its generator's limits,
// recomputes the voice fields that depend on that generator and returns v. None writes
// the voice's base value (its i-field) for the generator: the caller decides whether the
// change is permanent (note-on modulators) or an offset from the base (controllers).
// Where a rule differs from creation, the difference is deliberate (it is how sounding
// voices have always reacted to modulation).
int32_t ModifyVolEnvDelay(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;    // 33
int32_t ModifyVolEnvAttack(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;   // 34
int32_t ModifyVolEnvHold(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;     // 35
int32_t ModifyVolEnvDecay(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;    // 36
int32_t ModifyVolEnvSustain(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;  // 37
int32_t ModifyVolEnvRelease(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;  // 38
int32_t ModifyModEnvDelay(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;    // 25
int32_t ModifyModEnvAttack(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;   // 26
int32_t ModifyModEnvHold(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;     // 27
int32_t ModifyModEnvDecay(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;    // 28
int32_t ModifyModEnvSustain(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;  // 29
int32_t ModifyModEnvRelease(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;  // 30
int32_t ModifyModLfoDelay(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;    // 21
int32_t ModifyModLfoRate(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;     // 22
int32_t ModifyVibLfoDelay(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;    // 23
int32_t ModifyVibLfoRate(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;     // 24
// Cutoff in absolute cents, 1500..13508; the filter is active below 13508.
int32_t ModifyFilterCutoff(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;   // 8
// Resonance: Offset counts in units of 10 cB, Base in cB; the result is 0..960 cB.
int32_t ModifyFilterQ(WNoteWaveRec& Voice, int32_t Offset, int32_t Base) noexcept;        // 9

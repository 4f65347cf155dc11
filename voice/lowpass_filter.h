// The voices' two-pole resonant low-pass filter (12 dB per octave).
//
// Structure: a damped resonator in "velocity/position" form. With input x, velocity v and
// output y:
//     v += (x - y) * c;   y += v;   v *= r;   out = gain * y
// c sets how hard the input pulls the output (the cutoff), r the pole radius squared (the
// damping, hence the resonance); the direct-current gain of the loop is 1 and `gain`
// offsets the resonance peak.
//
// Coefficients are never computed while a voice plays: FilterCoefC and FilterCoefR hold
// one row per 10 cB of resonance (0..960 cB) and one entry per absolute cent of cutoff
// (1500..13508), built for the engine's sample rate (again when an engine starts at another
// rate). Row k is the two-pole low-pass with unity gain at DC and a gain of 10^(k/20) at the
// cutoff, 12 dB per octave above it.
#pragma once

#include <cstdint>

#include "voice/voice_record.h"

// FilterCoefC[k][i], FilterCoefR[k][i]: resonance k * 10 cB, cutoff 1500 + i cents.
extern float FilterCoefC[FilterRows][FilterRowLength];
extern float FilterCoefR[FilterRows][FilterRowLength];

// Fills both tables for SampleRateHz. Called by InitVoiceTables; not on the render path.
void BuildFilterTables(uint32_t SampleRateHz);

// One filter step on x; the caller checks `defined`. Thread: the voice's renderer.
inline float LowPassStep(LP_FILTER& F, float x) noexcept {
  // Single precision throughout, operation by operation: the renderer runs four voices'
  // filters side by side in vector lanes, and this is the same arithmetic lane by lane.
  F.history_0 = F.history_0 + (x - F.history_1) * F.c;
  F.history_1 = F.history_1 + F.history_0;
  F.history_0 = F.history_0 * F.r;
  return F.gain * F.history_1;
}

// Loads c and r from the voice's rows at Cutoff (absolute cents, clamped to the table).
// Thread: render thread or the voice's worker.
void LoadFilterCoefficients(WNoteWaveRec& Voice, int32_t Cutoff) noexcept;

// Resonance row for Q centibels (Q / 10, clamped to 0..96).
int32_t FilterRowForQ(int32_t Q) noexcept;

// Whether a voice's filter runs at Cutoff with Q centibels of resonance. From OpenFrom
// cents up (13400 when the voice is built, 13508 once it plays) a filter without
// resonance is left out: it changes nothing audible there (within 1.2 dB up to 18 kHz).
// A resonant one keeps running, because its gain offset and peak are the sound the bank
// asks for: 100 cB at 13500 cents is -4.0 dB at 1 kHz and +5.1 dB at 15 kHz.
inline bool FilterRuns(int32_t Cutoff, int32_t Q, int32_t OpenFrom) noexcept {
  return Cutoff < OpenFrom || Q >= 10;
}

// Applies the channel's NRPN cutoff override (Context.FilterFcOverride) to every voice of
// Note: stops envelope and LFO cutoff movement for the note. Does nothing unless
// Context.UseFilterNrpn is set. Thread: render thread, between blocks.
void ApplyFilterCutoffOverride(const TVoiceContext& Context, PTrackDataRec Note) noexcept;

// Applies the channel's NRPN resonance override (Context.FilterQOverride) to every voice
// of Note whose cutoff is below 13508 cents. Does nothing unless Context.UseFilterNrpn is
// set. Thread: render thread.
void ApplyFilterResonanceOverride(const TVoiceContext& Context, PTrackDataRec Note) noexcept;

// The voice record: one sounding sample zone of a note, with its playback position and
// step, volume and modulation envelopes, two LFOs, the two-pole low-pass filter and the
// pan gains.
//
// Units: counts are samples at the engine rate; envelope counts are absolute (samples
// since the note started, the note's WCount), not since the start of a stage. Times come
// from timecents, pitches from cents, gains from centibels, cutoffs in absolute cents.
//
// Thread contract: a voice is created, modulated and released by the render thread
// between blocks, and rendered by the one worker that owns its note while the render
// thread waits; nothing locks it.
#pragma once

#include <cstdint>
#include <vector>

#include "banks/bank_model.h"
#include "voice/engine_shared.h"

// One filter coefficient row: entry i belongs to cutoff 1500 + i absolute cents.
constexpr int FilterFcMin = 1500;   // absolute cents
constexpr int FilterFcMax = 13508;  // absolute cents
constexpr int FilterRowLength = FilterFcMax - FilterFcMin + 1;  // 12009
constexpr int FilterRows = 97;      // resonance rows of 10 cB, 0..960 cB
using PFilterDataArr = const float*;  // points to FilterRowLength floats

// Controller modulators of a voice: references into the bank's records (not owned).
using PCCModulator = const TCCModulator*;
using TPCCModulatorArray = std::vector<PCCModulator>;

// The sample data of a voice (mono frames).
struct TWave {
  const int16_t* L = nullptr;  // the sample's 16-bit frames (RSampleData::Wave())
  // Frames readable at L (the sample's NumSamples). The renderer never reads at or past
  // this index, whatever the zone's offsets and loop points say; 0 ends the voice.
  uint32_t Frames = 0;
};

// Volume envelope.
struct TEnvelope {
  uint32_t Delay = 0;     // note sample count at which the attack starts
  uint32_t Attack = 0;    // note sample count at which the attack ends
  uint32_t Hold = 0;      // note sample count at which the hold ends
  uint32_t Release = 0;   // release samples left; the voice ends when it reaches 0
  float Envelope = 0;     // current level 0..1
  float Sustain = 0;      // sustain amplitude; 1.0 once the decay has reached it
  int32_t CountStep = 0;  // samples left before the next table step
  float AttackStepS = 0;  // per-sample increment of a linear attack
  float ReleaseStepS = 0; // per-sample decrement of a linear release
  int32_t AttackStep = 0; // CountStep reload per attack-table step; -1 = linear attack
  // CountStep reload per decay-table step when >= 1; when negative, minus the number of
  // table entries advanced per sample.
  int32_t DecayStep = 0;
  int32_t ReleaseStep = 0;  // CountStep reload per release-table step; negative = linear
  // The generator values (timecents, centibels) the fields above came from.
  int16_t iDelay = 0, iAttack = 0, iSustain = 0, iHold = 0, iDecay = 0, iRelease = 0;
};

// Modulation envelope.
struct TModEnvelope {
  uint32_t Delay = 0, Attack = 0, Hold = 0;  // note sample counts, as in TEnvelope
  uint32_t Release = 0;    // release samples; not read by the renderer
  float Envelope = 0;      // current level 0..1
  float Sustain = 0;       // sustain level 0..1
  float AttackStepS = 0;   // per-sample increment of a linear attack
  int32_t AttackStep = 0;  // CountStep reload per attack-table step; -1 = linear attack
  int32_t CountStep = 0;   // samples left before the next attack-table step
  float DecayDec = 0;      // per-sample decrement during decay
  float ReleaseDec = 0;    // per-sample decrement during release
  int16_t iDelay = 0, iAttack = 0, iSustain = 0, iHold = 0, iDecay = 0, iRelease = 0;
};

// Two-pole resonant low-pass filter state and coefficients.
struct LP_FILTER {
  float gain = 0;        // output gain that offsets the resonance peak
  float r = 0;           // pole radius squared
  float c = 0;           // input coefficient
  float history_0 = 0;   // state v (velocity term)
  float history_1 = 0;   // state y (output term)
  bool defined = false;  // active; when false the sample passes unfiltered
};

// One voice. Value-initialise it (WNoteWaveRec{} or new WNoteWaveRec()) so every field
// starts at zero; the engine takes its voices from a TVoicePool (voice_pool.h).
struct WNoteWaveRec {
  TWave Wave;
  int64_t Wf = 0;            // playback position, 1/32768 sample (15 fractional bits)
  int32_t WSLoop = 0;        // loop start, sample index
  int32_t WELoop = 0;        // last sample inside the loop (loop end - 1)
  uint32_t WSize = 0;        // playable length in samples; 0 = the voice has finished
  float WscaleTuning = 0;    // 100 / scale tuning; 1.0 when not set
  float WfSampleRate = 0;    // engine rate / the sample's rate
  TEnvelope WVolEnv;
  TModEnvelope WModEnv;
  uint32_t WdelayVibLFO = 0, WdelayModLFO = 0;    // note sample count at which each LFO starts
  uint32_t WVibLFOfactor = 0, WModLFOfactor = 0;  // phase increment, 1/65536 sine-table entry
  uint32_t WVibLFOTick = 0, WModLFOTick = 0;      // phase accumulators, same unit
  float WAttenuation0 = 0;   // linear amplitude before controller modulators
  float WAttenuation = 0;    // linear amplitude after controller modulators on generator 48
  float WLpan = 0, WRpan = 0;        // pan gains 0..1, summing to 1
  float WVolumeL = 0, WVolumeR = 0;  // per-side output gains (pan x attenuation)
  float WCorrection = 0;      // 2^(WiCorrection/1200)
  float WVolumeModLFOValue = 0;  // current gain from the modulation LFO; 1.0 when none
  float WShiftFactorOld = 0;  // the step last converted into WcShiftFactor
  float WShiftFactor0 = 0;    // base playback step, source samples per output sample
  float WShiftFactorPW = 0;   // step after pitch wheel, portamento and fine tuning
  float WPortamentoShift = 0;    // per-sample change of WShiftFactorPW while gliding
  uint32_t WPortamentoCount0 = 0;  // glide samples left
  uint32_t WcShiftFactor = 0;  // current step in 1/32768 sample, added to Wf per sample
  float WModLFO = 0, WVibLFO = 0;  // current LFO values -1..1
  PFilterDataArr WFilter_c = nullptr, WFilter_r = nullptr;  // coefficient rows (resonance)
  LP_FILTER WlpFilter;
  TPCCModulatorArray CCModulatorArr;  // controller modulators (records not owned)
  int16_t WVibLFOToPitch = 0;     // cents
  int16_t WModEnvToPitch = 0;     // cents
  int16_t WModEnvToFilterFc = 0;  // cents
  int16_t WiModLFOToPitch = 0;
  int16_t WModLFOToPitch = 0;     // cents
  int16_t WiModLFOToFilterFc = 0;
  int16_t WModLFOToFilterFc = 0;  // cents
  int16_t WiModLFOToVolume = 0;
  int16_t WModLFOToVolume = 0;    // centibels; positive = louder at positive LFO values
  int16_t WidelayModLFO = 0, WidelayVibLFO = 0;  // timecents
  int16_t WiVibLFOToPitch = 0, WiModEnvToFilterFc = 0, WiModEnvToPitch = 0;
  int16_t WiModLFOfactor = 0, WiVibLFOfactor = 0;  // absolute cents
  uint16_t WlpFilterQ = 0;    // resonance, centibels 0..960
  uint16_t WlpFilterQ0 = 0;   // base resonance for controller modulators
  uint16_t WFilterFcNew = 0;  // cutoff last applied by per-sample modulation, absolute cents
  uint16_t WFilterFc = 0;     // cutoff before per-sample modulation, absolute cents 1500..13508
  uint16_t WFilterFc0 = 0;    // base cutoff for controller modulators
  uint16_t WVolEnvIx = 0, WModEnvIx = 0;  // table positions of the two envelopes
  int16_t WKeyShift = 0;      // coarse tune, semitones
  float WiCorrection = 0;     // fine tuning in cents
  uint8_t WLoopType = 0;      // bit 0 = loop; 3 = loop until release
  int16_t WOriginKey = 0;     // root key
  float WLevel = 0;           // positive output summed this block while the key is up
  WNoteWaveRec* PoolNext = nullptr;  // link of the voice pool's returned records
};

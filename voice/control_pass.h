// The first pass of a block for one voice: the per-block control pass. It decides once per
// block what cannot change inside it (loop mode, linear or table envelope stages, which
// modulations are present), then walks the block sample by sample through the volume and
// modulation envelopes, both LFOs, the pitch and the filter cutoff, and writes each
// sample's interpolated value and amplitude into its lane of the scratch block, with the
// filter coefficient changes. Where nothing but the vibrato and the position moves, a
// steady span (steady_spans.h) takes the samples instead of the full step; it ends in
// exactly the state the full step would reach.
//
// The voice's state is held in the members of TVoicePass, a local of ControlPass, for the
// whole block and written back at its end (the output rows are float too, so working on
// the record's fields would force a reload after every store).
#pragma once

#include <cstdint>

#include "voice/render_scratch.h"

namespace voice_render {

// The control pass of one voice for Frames samples. Writes lane Lane of S for samples
// 0 .. Out.End - 1, fills Out but for its voice, buffers and key flag, and returns false
// when the voice ended in this block. Thread: the worker owning the voice.
bool ControlPass(WNoteWaveRec& V, const TrackDataRec& Note, const TKeyPressure* Pressure, uint32_t Frames,
                 float Threshold, TScratch& S, int Lane, TLane& Out) noexcept;

// One voice's block in the control pass (see ControlPass).
struct TVoicePass {
  TVoicePass(WNoteWaveRec& Voice, const TrackDataRec& Note, const TKeyPressure* Pressure, uint32_t Frames,
             float Threshold, TScratch& S, int Lane) noexcept;
  // Renders the block's control values; false when the voice ended.
  bool Run(TLane& Out) noexcept;

  // The cutoff under envelope and LFO modulation at sample N.
  void MoveCutoff(uint32_t N) noexcept;
  // Position, sample fetch and the outputs of sample N of the full step.
  template <bool Loop, bool Press>
  bool Emit(uint32_t N, float Amp) noexcept;
  bool EmitAny(uint32_t N, float Amp) noexcept;
  // A steady span over samples NOut .. SpanEnd - 1 (steady_spans.h).
  template <bool Press, bool Vib, bool ModLfoOn, bool Slope, bool VibTable>
  bool Lean(uint32_t& NOut, uint32_t SpanEnd, bool Loop) noexcept;

  double PitchRatio(double Cents) noexcept { return S.PitchMemo.Get(Cents, CentsRatio); }
  float LfoVolume(double Centibels) noexcept { return static_cast<float>(S.VolumeMemo.Get(Centibels, CentibelGain)); }

  WNoteWaveRec& V;
  TScratch& S;
  const TKeyPressure* const Pressure;
  const uint32_t Frames;
  const float Threshold;

  // The sample, the lane's rows.
  const int16_t* Data;
  uint32_t DataFrames;
  int32_t* OutX;
  float* OutAmp;
  TCoefChange* Changes;

  // Decided at the block's start.
  bool Released;
  int64_t SLoop, ELoop;
  bool Looping;
  TLoopPoints LoopPoints;
  int64_t Limit;  // not looping: the voice ends when the next sample would reach this index
  bool LinearAttack, LinearRelease, DecayActive, MultiStepDecay, ModLinearAttack, ModEnvUsed, ModDecayActive;
  bool VibToPitch, ModLfoUsed, AllowNewFilter, HaveRows;

  // Working state.
  uint32_t C;
  int32_t P, M;
  float Env, Sustain;
  int32_t CountStep;
  uint32_t Release;
  float ModEnv;
  int32_t ModCountStep;
  uint32_t VibTick, ModTick;
  float VibLfo, ModLfo;
  float VolumeModLfo;
  float ShiftPW;
  uint32_t PortaCount;
  float ShiftOld;
  uint32_t Step;
  int32_t FcNew;
  bool FilterOn;
  float FilterC, FilterR;
  uint32_t FilterStart;
  uint32_t ChangeCount;
  float StartC, StartR;
  int64_t Wf;
  bool Alive;

  // The voice's constants for the block.
  uint32_t Delay, Attack, Hold;
  float AttackStepS, ReleaseStepS;
  int32_t AttackStep, DecayStep, ReleaseStep;
  uint32_t MDelay, MAttack, MHold;
  float MSustain, MAttackStepS;
  float MDecayDec, MReleaseDec;
  int32_t MAttackStep;
  uint32_t VibDelay, ModDelay;
  uint32_t VibFactor, ModFactor;
  double ModEnvToPitch, VibLfoToPitch;
  double ModLfoToPitch;
  double ModLfoToFc, ModEnvToFc;
  int16_t ModLfoToVolume;
  int32_t BaseFc;
  float PortaShift;

  // What the next steady span may rely on, set by Run before it.
  bool ModMarks = false, VibRunning = false, ModLfoRunning = false;
  uint32_t EnvStepAt = UINT32_MAX, EnvEvery = 0;
};

}  // namespace voice_render

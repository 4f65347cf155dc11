// Vibrato spans: the stretches of a steady span (see steady_spans.h) in which the vibrato
// alone moves the pitch. Their playback steps come from a list worked out for the whole
// span in the order the vibrato's table entries will come (TVibStepList), one entry at a
// time or, with 256-bit vectors, four at a time; with 256-bit vectors the span's samples
// then run in groups of eight (RunVibSpan), each group giving exactly what the sample loop
// gives.
#pragma once

#include <cstdint>

#include "voice/render_scratch.h"

namespace voice_render {

// The vibrato's step list for a span (see TVoicePass::Lean): entry K of the list is the
// step and the pitch left behind after table entry (First + K) mod LfoWrap, worked out in
// order with the sample loop's rule (the step changes when the pitch differs from the last).
struct TVibStepList {
  double Offset, Depth, Shift;  // cents = Offset + Depth x LFO value; pitch = Shift x ratio
  uint32_t Slot;                // where the entries' ratios lie in the vibrato memo
  uint32_t IncNow;
  float OldNow;
};
inline void VibStepAt(TScratch& S, TVibStepList& L, uint32_t K, uint32_t Index) noexcept {
  const double Cents = L.Offset + L.Depth * LfoSine[Index];
  double Pitch = L.Shift;
  if (Cents != 0) Pitch *= S.VibratoMemo.GetAt(Cents, L.Slot + Index, CentsRatio);
  if (Pitch != L.OldNow) {
    L.IncNow = StepFor(Pitch);
    L.OldNow = static_cast<float>(Pitch);
  }
  S.VibIncs[K] = L.IncNow;
  S.VibOlds[K] = L.OldNow;
}
// Lists the steps of Entries table entries from First on, one at a time.
void BuildVibSteps(TScratch& S, TVibStepList& L, uint32_t First, uint32_t Entries) noexcept;
#if ZV_AVX2_CODE
// The same four entries at a time where all four ratios are in the memo, every entry
// changes the pitch and the steps lie below 2^31; other entries one by one.
void BuildVibStepsVector(TScratch& S, TVibStepList& L, uint32_t First, uint32_t Entries) noexcept;
#endif

// A lean span whose playback steps come from the vibrato's step list, eight samples at a
// time (see TVoicePass::Lean): what the loop advances, and what holds for the span.
struct TVibSpan {
  int64_t Pos;
  uint32_t VTick, MTick;
  float Mod;
  uint32_t Inc;        // the step of the last sample done
  uint32_t LastIndex;  // its vibrato table entry
  bool Blocked;        // stopped for a reason that lasts (try again later)
  int32_t Fc;          // the cutoff in place (with CutInside)
  uint32_t Changes;    // filter coefficient changes listed so far (with CutInside)
};
struct TVibSpanSetup {
  const int16_t* Data;
  int64_t IndexLimit;  // every sample's index below this reads the sample and the next one
  int64_t Frames;      // the sample data's length
  bool Loop;
  TLoopPoints LoopPoints;
  const uint32_t* Steps;
  uint32_t TableOffset;
  uint32_t VFactor, MFactor, MNext;
  bool ModLfoOn;
  // The modulation LFO's entries are followed here (it moves nothing but the volume): the
  // LFO volume after each of entries ModFirst .. ModLast.
  bool ModMoves;
  const float* ModVolumes;
  uint32_t ModFirst, ModLast;
  float Env;
  bool Falling, FallToZero;
  float Fall, Floor, CutCheck;
  int32_t* X;
  float* AmpOut;
  float Amp;
  uint32_t EnvStepAt;  // the volume envelope's next step (done by the sample loop)
  // CutInside: the falling envelope drives the cutoff of a filter that is on, and the
  // groups follow it as the full step does, on every sample: cutoff = Nearest(LfoPart +
  // EnvToFc x level) + FcBase within the table's range; each change is listed with its
  // coefficients (rows indexed by cutoff - FilterFcMin).
  bool CutInside;
  double LfoPart, EnvToFc;
  int32_t FcBase;
  const float* RowC;
  const float* RowR;
  TCoefChange* Changes;
};

#if ZV_AVX2_CODE
// Renders samples N, N + 1, ... of such a span in groups of eight, up to the first sample
// the sample loop must do itself: a vibrato wrap, a modulation LFO entry (unless the LFO
// moves only the volume, which the groups follow), the volume envelope's next step, the
// falling modulation envelope's end or its cutoff check (unless CutInside: then the groups
// move the cutoff themselves), the end of an unlooped sample. A group that reaches the loop
// end takes its samples one by one. Each group gives exactly what the sample loop gives;
// returns the first sample not done (R.Blocked: stopped for a reason that lasts).
uint32_t RunVibSpan(TVibSpan& R, const TVibSpanSetup& U, uint32_t N, uint32_t SpanEnd) noexcept;
#endif

}  // namespace voice_render

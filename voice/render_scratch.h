// One worker's scratch block, where a block's voices wait between the control pass and the
// filter and mix: per lane (one voice), the interpolated samples, the amplitudes and the
// filter coefficient changes; and the power memos its voices share. Also the record of a
// voice between the two passes (TLane) and the switch for the 256-bit code.
#pragma once

#include <atomic>
#include <cstdint>

#include "voice/render_basics.h"
#include "voice/voice_record.h"

namespace voice_render {

// A filter coefficient pair that takes effect at sample N.
struct TCoefChange {
  uint32_t N;
  float C, R;
};

// One worker's scratch block: per lane, the block's samples one after the other (lane L's
// sample N at L * LaneStride + N). The pad puts the lanes' rows in different cache sets.
constexpr uint32_t LaneStride = MaxBlockSize + 16;
struct TScratch {
  alignas(64) int32_t X[Lanes * LaneStride];  // interpolated sample
  alignas(64) float Amp[Lanes * LaneStride];  // envelope x LFO volume x key pressure
  // Per lane, the filter coefficient changes inside the block, in sample order.
  TCoefChange Changes[Lanes][MaxBlockSize];
  TPitchMemo PitchMemo;
  TVibratoMemo VibratoMemo;  // by vibrato depth and table entry
  // A span's vibrato entries and modulation LFO entries, in the order they come (+ 8: read
  // in groups of eight).
  uint32_t VibIncs[MaxBlockSize + 2 + 8];  // the playback step each entry gives
  float VibOlds[MaxBlockSize + 2 + 8];     // and the pitch it leaves behind
  float ModVolumes[MaxBlockSize + 2 + 8];  // the LFO volume after each entry
  TVolumeMemo VolumeMemo;
};

// This thread's scratch block (allocated on first use).
TScratch& Scratch();

// Whether the vibrato groups and the filter pass use the 256-bit code (only where the
// processor has it). Thread: written while no worker renders, read by the workers.
extern std::atomic<bool> VectorSpans;

// A voice whose control pass is done, waiting for its filter and mix.
struct TLane {
  WNoteWaveRec* Voice;
  float* OutL;
  float* OutR;
  uint32_t End;          // samples it plays in this block
  uint32_t FilterStart;  // first sample that is filtered; >= End when none
  bool KeyUp;            // collect WLevel
  float C, R;            // the filter coefficients at FilterStart
  uint32_t Changes;      // and how many changes of them follow in the scratch block
};

}  // namespace voice_render

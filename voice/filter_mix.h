// The second pass of a block: filter, amplitude and mix of up to Lanes voices at a time.
#pragma once

#include "voice/render_scratch.h"

namespace voice_render {

// The filter and mix pass over Count (1..Lanes) lanes whose control pass is done: lane L
// of S holds Group[L]'s samples and amplitudes. Adds each voice's output into its channel
// slices in lane order, updates the filters' history and, for released keys, WLevel.
// Thread: the worker owning the voices.
void FilterAndMix(TLane* Group, int Count, TScratch& S) noexcept;

}  // namespace voice_render

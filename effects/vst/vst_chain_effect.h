// An effect in the chain after the mix: what the engine's output stage runs in each of
// its two effect slots. The plug-in host's slots offer one each (vst_slots.h); tests and
// other front ends may bring their own.
#pragma once

#include <cstdint>

// What the output stage needs of an effect in one of the two slots. The plug-in host's
// slots implement it (SlotEffect in vst_slots.h). Process and ProcessReplacing may throw;
// the stage catches.
class TVstChainEffect {
public:
  virtual ~TVstChainEffect() = default;
  // The slot's plug-in is active and wants audio.
  virtual bool inUse() const noexcept = 0;
  // The plug-in overwrites its outputs (ProcessReplacing) rather than adding to them.
  virtual bool CanReplacing() const noexcept = 0;
  // The slot's process mode is "Mix (50/50)": the stage keeps the dry block and gives out
  // half dry, half wet. Only consulted for a replacing plug-in; the accumulating entry adds
  // its output to the dry signal on its own. Read once per block.
  virtual bool MixHalfDry() const noexcept { return false; }
  // Both take two input and two output channel pointers (left first) and the frame count;
  // the stage passes the same two arrays as inputs and outputs. Samples are floats with
  // full scale 1.0.
  virtual void ProcessReplacing(float** Inputs, float** Outputs, int32_t SampleFrames) = 0;
  virtual void Process(float** Inputs, float** Outputs, int32_t SampleFrames) = 0;
};

/*
 * Lets a driver pull blocks from the engine through RenderBlock, with Open setting the format
 * beforehand and Stop ending the supply until the next Open.
 */
#include "engine/file_output.h"

#include <algorithm>

#include "engine/render.h"

TFileOutput::TFileOutput(uint32_t aSampleRate, uint16_t aBlockSize) noexcept
    : FSampleRate(aSampleRate), FBlockSize(std::clamp<uint16_t>(aBlockSize, 1, MaxBlockSize)) {}

bool TFileOutput::Open(TOutputFormat& Format) {
  Format.SampleRate = FSampleRate;
  Format.BlockSize = FBlockSize;
  // A quarter second of blocks between meter updates, as for the device outputs.
  Format.MeterInterval = std::max<int32_t>(1, static_cast<int32_t>(FSampleRate / 4) / FBlockSize);
  FStopped.store(false);
  return true;
}

// No thread to launch: each RenderBlock call brings the engine with it.
void TFileOutput::Start(TRender& Engine) { (void)Engine; }

void TFileOutput::Stop() noexcept { FStopped.store(true); }

const TShortStereoSample* TFileOutput::RenderBlock(TRender& Engine, uint32_t Frames) noexcept {
  // FFrames holds MaxBlockSize frames, so a larger request is refused rather than split.
  if (FStopped.load(std::memory_order_acquire) || Frames == 0 || Frames > MaxBlockSize) return nullptr;
  return Engine.PlayNotes_Complete(Frames, FFrames.data()) ? FFrames.data() : nullptr;
}

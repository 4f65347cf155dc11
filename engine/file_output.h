// The offline output: a driver (the file renderer, a test) asks the engine for one block
// at a time, synchronously, on its own thread, so rendering runs as fast as the machine
// allows. The driver thread is the block thread; the frames go wherever the driver writes
// them (a WAV file).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/audio_output.h"
#include "voice/engine_shared.h"

class TFileOutput final : public TAudioOutput {
public:
  // SampleRate in Hz; BlockSize is the block the engine prepares for (blocks of any size
  // up to MaxBlockSize may be asked for later).
  explicit TFileOutput(uint32_t aSampleRate = 44100, uint16_t aBlockSize = 1024) noexcept;

  const char* Name() const noexcept override { return "file"; }
  bool Open(TOutputFormat& Format) override;
  bool CallbackDriven() const noexcept override { return true; }
  bool RealTime() const noexcept override { return false; }
  void Start(TRender& Engine) override;
  void Stop() noexcept override;

  // Renders one block of Frames (1..MaxBlockSize) frames and returns it, or nullptr when
  // the engine did not render (not started, stopping, stalled). The frames stay valid
  // until the next call. Thread: the driver, one thread at a time.
  const TShortStereoSample* RenderBlock(TRender& Engine, uint32_t Frames) noexcept;

private:
  uint32_t FSampleRate;
  uint16_t FBlockSize;
  std::atomic<bool> FStopped{false};
  std::array<TShortStereoSample, MaxBlockSize> FFrames{};
};

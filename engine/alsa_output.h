// The ALSA output: the engine thread renders blocks into the output's ring of buffers and
// writes them one by one to an ALSA PCM device, which keeps up to NumAlsaBuffers of them
// queued. The engine thread paces itself on the device: while the buffer it is to fill
// next is still queued, it sleeps 5 ms.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/audio_output.h"
#include "engine/render.h"
#include "platform/pcm_output.h"

class TAlsaOutput final : public TAudioOutput {
public:
  // Device is an index of the ALSA PCM device list; Buffers is NumAlsaBuffers (clamped to
  // 1..OutputBufferCount).
  TAlsaOutput(uint32_t Device, uint16_t Buffers) noexcept;

  const char* Name() const noexcept override { return "alsa"; }
  std::string Description() const override;
  std::string FailureReason() const override { return FFailure; }
  // 44100 Hz, the block size the engine derived from the buffer length; opens the device
  // and prepares one header per buffer. False when the device cannot be opened.
  bool Open(TOutputFormat& Format) override;
  bool CallbackDriven() const noexcept override { return false; }
  void Service(TRender& Engine) noexcept override;
  void Stop() noexcept override;
  void Close() noexcept override;

  uint64_t Underruns() const noexcept { return PcmOutUnderruns(FHandle); }
  // Blocks written to the device. Thread: any.
  uint64_t Blocks() const noexcept { return FBlocks.load(std::memory_order_relaxed); }

private:
  uint32_t FDevice;
  uint16_t FLast;  // last buffer index
  uint16_t FCurrent = 0;
  uint32_t FBlockSize = 0;
  TPcmOutHandle FHandle = nullptr;
  std::atomic<uint64_t> FBlocks{0};
  std::string FFailure;
  std::array<TPcmBuffer, OutputBufferCount> wh;
  std::array<TOutputBuffer, OutputBufferCount> FBuffers{};  // wh[i] points into FBuffers[i]
};

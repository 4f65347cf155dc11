// The pro-audio output: the engine runs one block per driver period from the driver's
// buffer-switch callback (JACK's process thread), so the driver's thread is the block
// thread and the driver paces the engine. Rate and block size are the driver's.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/audio_output.h"
#include "platform/asio_host.h"
#include "voice/engine_shared.h"

class TAsioOutput final : public TAudioOutput {
public:
  // Host outlives the output; DriverIndex is an index of Host.DriverList().
  TAsioOutput(TASIOHost& Host, int DriverIndex) noexcept : FHost(Host), FDriverIndex(DriverIndex) {}

  const char* Name() const noexcept override { return "asio"; }
  // Opens the driver; the format becomes the driver's rate and period, with a level-meter
  // update every quarter second of periods.
  bool Open(TOutputFormat& Format) override;
  bool CallbackDriven() const noexcept override { return true; }
  void Start(TRender& Engine) override;
  // Deactivates the driver: returns after the last callback has returned.
  void Stop() noexcept override;
  void Close() noexcept override;

  // The buffer-switch handler: one block of Frames frames through the engine, written as
  // float samples (16-bit units / 32768) into the first two channels, silence in any
  // other. A period the engine does not render (it is stopping) is silent. Thread: the
  // driver's real-time thread; allocates nothing, takes no lock, does no I/O.
  void ASIOHostBufferSwitch32(float* const* Outputs, int Channels, uint32_t Frames) noexcept;

  // Statistics. Thread: any.
  uint64_t Periods() const noexcept { return FPeriods.load(std::memory_order_relaxed); }
  uint64_t SilentPeriods() const noexcept { return FSilentPeriods.load(std::memory_order_relaxed); }
  // Xruns the driver reported while open (kept after Close).
  uint64_t Xruns() const noexcept { return FHost.DriverIndex() >= 0 ? FHost.Xruns() : FXrunsAtClose; }

private:
  static void BufferSwitch(void* Context, float* const* Outputs, int Channels, uint32_t Frames) noexcept;

  TASIOHost& FHost;
  int FDriverIndex;
  std::atomic<TRender*> FEngine{nullptr};
  std::atomic<uint64_t> FPeriods{0};
  std::atomic<uint64_t> FSilentPeriods{0};
  uint64_t FXrunsAtClose = 0;
  std::array<TShortStereoSample, MaxBlockSize> FFrames{};
};

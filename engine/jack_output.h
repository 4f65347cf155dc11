// The JACK output: the engine runs one block per driver period from the driver's
// buffer-switch callback (JACK's process thread), so the driver's thread is the block
// thread and the driver paces the engine. Rate and block size are the driver's.
//
// MIDI the driver read for the period (JACK MIDI on the output's own client) is timed to
// the frame: the period is rendered in pieces that end where a message is due, and each
// message is handed to the MIDI callback at the start of its piece, so its note starts at
// the very frame it was sent at. Other inputs keep the block behaviour: what they queued
// acts at the start of the next piece.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "engine/audio_output.h"
#include "platform/jack_host.h"
#include "voice/engine_shared.h"

class TJackOutput final : public TAudioOutput {
public:
  // Host outlives the output; DriverIndex is an index of Host.DriverList().
  TJackOutput(TJackHost& Host, int DriverIndex) noexcept : FHost(Host), FDriverIndex(DriverIndex) {}

  const char* Name() const noexcept override { return "jack"; }
  std::string Description() const override { return "JACK"; }
  std::string FailureReason() const override {
    return JackClientNameTaken() ? "the JACK client name \"" + JackClientName() + "\" is taken (another instance? start it with --name NAME)"
                                 : "the JACK server did not accept the client";
  }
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
  void ProcessPeriod(float* const* Outputs, int Channels, uint32_t Frames,
                              std::span<const TPeriodMidiEvent> Events = {}) noexcept;

  // Statistics. Thread: any.
  uint64_t Periods() const noexcept { return FPeriods.load(std::memory_order_relaxed); }
  uint64_t SilentPeriods() const noexcept { return FSilentPeriods.load(std::memory_order_relaxed); }
  // Xruns the driver reported while open (kept after Close).
  uint64_t Xruns() const noexcept { return FHost.DriverIndex() >= 0 ? FHost.Xruns() : FXrunsAtClose; }
  // Periods whose callback took longer than the period lasts (wall clock): periods this
  // program made late, apart from the server's own xruns.
  uint64_t LatePeriods() const noexcept { return FLatePeriods.load(std::memory_order_relaxed); }

  // The processor time the callback's thread spent in each period (its thread CPU clock,
  // which no waiting for a processor inflates), as a share of the period's length.
  struct TCallbackLoad {
    uint64_t Periods = 0;  // periods measured
    double Median = 0, P999 = 0, Max = 0;  // shares of the period, 1.0 = the whole period
  };
  // Thread: any once the output has stopped; while it runs, a snapshot that may mix two
  // periods.
  TCallbackLoad CallbackLoad() const noexcept;
private:
  // On JACK's process thread before its first period: the thread takes the renderer's
  // scratch memory, so that during its periods it renders note lists itself as an engine
  // thread does, instead of only waiting for the workers.
  static void ThreadInit(void* Context) noexcept;
  static void BufferSwitch(void* Context, float* const* Outputs, int Channels, uint32_t Frames,
                           std::span<const TPeriodMidiEvent> Events) noexcept;
  // Renders frames [From, To) of the period into the output channels.
  bool RenderSpan(float* const* Outputs, int Channels, uint32_t From, uint32_t To) noexcept;

  TJackHost& FHost;
  int FDriverIndex;
  std::atomic<TRender*> FEngine{nullptr};
  std::atomic<uint64_t> FPeriods{0};
  std::atomic<uint64_t> FSilentPeriods{0};
  uint64_t FXrunsAtClose = 0;
  std::array<TShortStereoSample, MaxBlockSize> FFrames{};
  std::atomic<uint64_t> FLatePeriods{0};
  // Histogram of the callback's processor time per period in steps of 1/1000 of the
  // period; the last bucket holds everything at or above twice the period.
  static constexpr size_t LoadBuckets = 2001;
  std::array<std::atomic<uint32_t>, LoadBuckets> FLoad{};
  std::atomic<uint32_t> FMaxLoad{0};  // in 1/100000 of the period
};

/*
 * Lets the driver's callback pull audio from the engine, so no Service loop is needed. Open adopts
 * the driver's rate and period, Start publishes the engine and activates the driver, and each
 * callback then renders, converts and pads one period. Stop undoes Start in reverse, and Close
 * deselects the driver. The engine pointer is atomic because the callback reads it on the driver's
 * thread.
 */
#include "engine/asio_output.h"

#include <algorithm>

#include "engine/render.h"
#include "platform/log.h"
#include "platform/message_sink.h"

bool TAsioOutput::Open(TOutputFormat& Format) {
  // The caller may have opened the driver already to see whether it works.
  if (FHost.DriverIndex() != FDriverIndex && !FHost.SetDriverIndex(FDriverIndex)) return false;
  const uint32_t Rate = FHost.SampleRate();
  const uint32_t Period = FHost.BufferSize();
  if (Rate == 0 || Period == 0) {
    FHost.SetDriverIndex(-1);
    return false;
  }
  Format.SampleRate = Rate;
  // A longer period is capped here, and the callback splits it: with a limit of 4096, 10000 frames
  // become 4096, 4096 and 1808.
  Format.BlockSize = static_cast<uint16_t>(std::min<uint32_t>(Period, MaxBlockSize));
  Format.MeterInterval = std::max<int32_t>(1, static_cast<int32_t>(Rate / 4 / Format.BlockSize));
  LogInfo("ASIO host: %s, %u Hz, %u frames per period", FHost.DriverName().c_str(), Rate, Period);
  return true;
}

void TAsioOutput::Start(TRender& Engine) {
  // Stored before activation because the first callback may come at once; with a null engine it
  // would output silence.
  FEngine.store(&Engine, std::memory_order_release);
  FHost.OnBufferSwitch32 = &TAsioOutput::BufferSwitch;
  FHost.OnBufferSwitchContext = this;
  if (!FHost.SetActive(true)) {
    LogLine("ASIO host: driver not activated");
    ShowError("The audio driver " + FHost.DriverName() + " could not be started.");
  }
}

void TAsioOutput::Stop() noexcept {
  // Must come first: once it returns no callback is running, so the handler, context and engine
  // can be cleared.
  FHost.SetActive(false);
  FHost.OnBufferSwitch32 = nullptr;
  FHost.OnBufferSwitchContext = nullptr;
  FEngine.store(nullptr, std::memory_order_release);
}

void TAsioOutput::Close() noexcept {
  // Read before the driver is deselected, because Xruns() returns this saved count once the index
  // is negative.
  FXrunsAtClose = FHost.Xruns();
  FHost.SetDriverIndex(-1);
}

void TAsioOutput::BufferSwitch(void* Context, float* const* Outputs, int Channels, uint32_t Frames) noexcept {
  static_cast<TAsioOutput*>(Context)->ASIOHostBufferSwitch32(Outputs, Channels, Frames);
}

void TAsioOutput::ASIOHostBufferSwitch32(float* const* Outputs, int Channels, uint32_t Frames) noexcept {
  FPeriods.fetch_add(1, std::memory_order_relaxed);
  TRender* Engine = FEngine.load(std::memory_order_acquire);
  uint32_t Done = 0;
  // A period longer than the engine's largest block is rendered in several blocks.
  while (Done < Frames) {
    const uint32_t Part = std::min<uint32_t>(Frames - Done, MaxBlockSize);
    if (Engine == nullptr || !Engine->PlayNotes_Complete(Part, FFrames.data())) break;
    for (uint32_t i = 0; i < Part; ++i) {
      // Maps -32768 to -1.0 and 32767 to just under 1.0.
      if (Channels > 0) Outputs[0][Done + i] = static_cast<float>(FFrames[i].Le) / 32768.0f;
      if (Channels > 1) Outputs[1][Done + i] = static_cast<float>(FFrames[i].Ri) / 32768.0f;
    }
    Done += Part;
  }
  // Counts a period once, even if its first part was rendered before the engine declined.
  if (Done < Frames) FSilentPeriods.fetch_add(1, std::memory_order_relaxed);
  // Whatever the engine did not fill is silence, never the previous period again.
  for (int c = 0; c < Channels; ++c)
    std::fill(Outputs[c] + (c < 2 ? Done : 0), Outputs[c] + Frames, 0.0f);
}

/*
 * Plays the engine through a stereo 44100 Hz stream whose library functions are looked up at run
 * time. TryOpen obtains the handle, the object owns it until Close, and repeated Service calls
 * start the stream once and then let the library pull sound. WasapiRenderCallback does the
 * rendering and finds the engine through the global ActiveRender, not through the output object.
 */
#include "engine/wasapi_output.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/render.h"
#include "platform/log.h"

std::unique_ptr<TWasapiOutput> TWasapiOutput::TryOpen(uint32_t Device) {
  const TWasapiEntryPoints& Api = WasapiEntryPoints();
  if (!WasapiLibraryLoaded() || Api.wasapi_open == nullptr) return nullptr;
  TAudelinHandle* Handle = Api.wasapi_open(Device, 2, 16, 44100, 50, 1);
  if (Handle == nullptr) {
    LogLine("wasapi_open failed");
    return nullptr;
  }
  return std::unique_ptr<TWasapiOutput>(new TWasapiOutput(Handle));
}

TWasapiOutput::~TWasapiOutput() { Close(); }

bool TWasapiOutput::Open(TOutputFormat& Format) {
  if (WasapiHandle == nullptr) return false;
  Format.SampleRate = 44100;
  // Keeps the size within what the engine renders at once: a report of 0 becomes 1, and one above
  // MaxBlockSize is cut to it.
  Format.BlockSize = static_cast<uint16_t>(std::clamp<uint32_t>(WasapiBufferFrames(WasapiHandle), 1, MaxBlockSize));
  Format.MeterInterval = 50;
  return true;
}

namespace {
std::atomic<uint64_t> WasapiBlocks{0};
}

uint64_t TWasapiOutput::Blocks() noexcept { return WasapiBlocks.load(std::memory_order_relaxed); }

void WasapiRenderCallback(int32_t, void* Frames, int32_t Count) {
  WasapiBlocks.fetch_add(1, std::memory_order_relaxed);
  auto* Out = static_cast<TShortStereoSample*>(Frames);
  TRender* Engine = ActiveRender.load(std::memory_order_acquire);
  int32_t Done = 0;
  // EngineReady is read again before each part, so an engine that goes away in mid-buffer ends the
  // loop and the rest becomes silence. With a MaxBlockSize of 1024, for example, a Count of 2500
  // is rendered as 1024, 1024 and 452.
  while (Done < Count && Engine != nullptr && Engine->EngineReady.load(std::memory_order_acquire)) {
    const auto Part = static_cast<uint32_t>(std::min<int32_t>(Count - Done, MaxBlockSize));
    if (!Engine->PlayNotes_Complete(Part, Out + Done)) break;
    Done += static_cast<int32_t>(Part);
  }
  // The max keeps the range valid for a negative Count: Done is then 0 and nothing is written.
  std::fill(Out + Done, Out + std::max(Done, Count), TShortStereoSample{});
}

void TWasapiOutput::Service(TRender& Engine) noexcept {
  const TWasapiEntryPoints& Api = WasapiEntryPoints();
  if (!FStarted) {
    Api.wasapi_start(WasapiHandle);
    FStarted = true;
  }
  // A few blocks at most per call, so the engine thread sees its stop flag soon.
  for (int i = 0; i < 8 && !Engine.Terminated(); ++i)
    if (Api.wasapi_idle(WasapiHandle, &WasapiRenderCallback) != 1) break;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TWasapiOutput::Stop() noexcept {
  if (WasapiHandle != nullptr && FStarted) WasapiEntryPoints().wasapi_reset(WasapiHandle);
  // Clearing the flag makes the next Service call start the stream again.
  FStarted = false;
}

void TWasapiOutput::Close() noexcept {
  if (WasapiHandle == nullptr) return;
  WasapiEntryPoints().wasapi_close(WasapiHandle);
  WasapiHandle = nullptr;
}

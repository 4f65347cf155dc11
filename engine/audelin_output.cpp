/*
 * Plays the engine through a client library that asks for audio by callback while the engine
 * thread pumps it. TryOpen obtains the handle and the object owns it from then on. The first
 * Service call starts the stream, and later ones keep calling wasapi_idle, which runs
 * AudelinRenderCallback. That callback receives no object pointer, so it finds the engine through
 * the global ActiveRender and counts blocks in a variable shared by all instances.
 */
#include "engine/audelin_output.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/render.h"
#include "platform/log.h"

std::unique_ptr<TAudelinOutput> TAudelinOutput::TryOpen(uint32_t Device) {
  const TAudelinEntryPoints& Api = AudelinEntryPoints();
  if (!AudelinLibraryLoaded() || Api.wasapi_open == nullptr) return nullptr;
  TAudelinHandle* Handle = Api.wasapi_open(Device, 2, 16, 44100, 50, 1);
  if (Handle == nullptr) {
    LogLine("wasapi_open failed");
    return nullptr;
  }
  return std::unique_ptr<TAudelinOutput>(new TAudelinOutput(Handle));
}

// Harmless after an explicit Close, which leaves the handle null.
TAudelinOutput::~TAudelinOutput() { Close(); }

bool TAudelinOutput::Open(TOutputFormat& Format) {
  if (WasapiHandle == nullptr) return false;
  Format.SampleRate = 44100;
  // The lower bound keeps the block size at 1 or more even if the library reports 0 frames.
  Format.BlockSize = static_cast<uint16_t>(std::clamp<uint32_t>(AudelinBufferFrames(WasapiHandle), 1, MaxBlockSize));
  Format.MeterInterval = 50;
  return true;
}

namespace {
std::atomic<uint64_t> AudelinBlocks{0};
}

uint64_t TAudelinOutput::Blocks() noexcept { return AudelinBlocks.load(std::memory_order_relaxed); }

void AudelinRenderCallback(int32_t, void* Frames, int32_t Count) {
  AudelinBlocks.fetch_add(1, std::memory_order_relaxed);
  auto* Out = static_cast<TShortStereoSample*>(Frames);
  TRender* Engine = ActiveRender.load(std::memory_order_acquire);
  int32_t Done = 0;
  // Readiness is checked again before each part, so a long request ends early when the engine
  // stops being ready.
  while (Done < Count && Engine != nullptr && Engine->EngineReady.load(std::memory_order_acquire)) {
    const auto Part = static_cast<uint32_t>(std::min<int32_t>(Count - Done, MaxBlockSize));
    if (!Engine->PlayNotes_Complete(Part, Out + Done)) break;
    Done += static_cast<int32_t>(Part);
  }
  // Silences the unrendered rest. The max keeps the end from falling before the start: a negative
  // Count leaves Done at 0 and the range empty.
  std::fill(Out + Done, Out + std::max(Done, Count), TShortStereoSample{});
}

void TAudelinOutput::Service(TRender& Engine) noexcept {
  const TAudelinEntryPoints& Api = AudelinEntryPoints();
  // Started here rather than in Open, so the stream first runs when the engine thread is ready to
  // pump it.
  if (!FStarted) {
    Api.wasapi_start(WasapiHandle);
    FStarted = true;
  }
  // A few blocks at most per call, so the engine thread sees its stop flag soon.
  for (int i = 0; i < 8 && !Engine.Terminated(); ++i)
    if (Api.wasapi_idle(WasapiHandle, &AudelinRenderCallback) != 1) break;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TAudelinOutput::Stop() noexcept {
  if (WasapiHandle != nullptr && FStarted) AudelinEntryPoints().wasapi_reset(WasapiHandle);
  // Cleared so that a later Service call would start the stream again.
  FStarted = false;
}

void TAudelinOutput::Close() noexcept {
  if (WasapiHandle == nullptr) return;
  AudelinEntryPoints().wasapi_close(WasapiHandle);
  WasapiHandle = nullptr;
}

// The Audelin output: the engine thread pumps the library; each time the library has
// room it calls AudelinRenderCallback, which renders one block of exactly the frames asked
// for into the library's buffer. Rate 44100 Hz, 16-bit stereo.
#pragma once

#include <memory>

#include "engine/audio_output.h"
#include "platform/audelin_binding.h"

class TAudelinOutput final : public TAudioOutput {
public:
  // Opens endpoint Device through the bound library (LoadAudelinLibrary first); nullptr
  // when the library is not bound or wasapi_open returns no handle.
  static std::unique_ptr<TAudelinOutput> TryOpen(uint32_t Device);
  ~TAudelinOutput() override;

  const char* Name() const noexcept override { return "audelin"; }
  std::string Description() const override { return "Audelin (PulseAudio/PipeWire)"; }
  bool UsesDeviceGain() const noexcept override { return true; }
  // 44100 Hz; the block size is the endpoint buffer, at most 4096 frames.
  bool Open(TOutputFormat& Format) override;
  bool CallbackDriven() const noexcept override { return false; }
  void Service(TRender& Engine) noexcept override;
  void Stop() noexcept override;
  void Close() noexcept override;

  // Blocks the library asked for. Thread: any.
  static uint64_t Blocks() noexcept;

private:
  explicit TAudelinOutput(TAudelinHandle* Handle) noexcept : WasapiHandle(Handle) {}
  TAudelinHandle* WasapiHandle;
  bool FStarted = false;
};

// The library's render callback: Count frames (interleaved 16-bit stereo) into Frames
// from the running engine. Thread: the engine thread, inside wasapi_idle.
void AudelinRenderCallback(int32_t Instance, void* Frames, int32_t Count);

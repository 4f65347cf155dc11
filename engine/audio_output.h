// Where blocks leave the engine: one interface for every audio output.
//
// Outputs come in two shapes, and the engine thread serves both:
// - Engine-driven outputs (a ring of queued device buffers, a pumped client library):
//   Service() runs on the engine thread again and again until the engine stops. Each
//   call asks the engine for one or more blocks with TRender::PlayNotes_Complete, sized
//   as the device wants, hands them over and waits for room at the device; that wait is
//   what paces the engine.
// - Callback-driven outputs (a pro-audio server's process callback, the offline file
//   renderer): Start() arms the output, and from then on the output's own thread (or the
//   caller that renders a file) calls TRender::PlayNotes_Complete once per block. The
//   engine thread only waits for the stop request and then calls Stop().
// In both shapes exactly one thread at a time produces blocks: that thread is the block
// thread.
#pragma once

#include <cstdint>
#include <string>

class TRender;

// One 16-bit stereo output frame.
struct TShortStereoSample {
  int16_t Le = 0;
  int16_t Ri = 0;
};

// The stream format agreed when the output opens.
struct TOutputFormat {
  uint32_t SampleRate = 44100;  // Hz
  uint16_t BlockSize = 661;     // frames per block the engine prepares for, 1..4096
  int32_t MeterInterval = 16;   // blocks between level-meter updates
};

class TAudioOutput {
public:
  virtual ~TAudioOutput() = default;

  // A short name for the log ("file", "alsa", ...).
  virtual const char* Name() const noexcept = 0;

  // What the user knows the output by, for messages: the service and the device
  // ("ALSA device \"default\" (AudioOutputPort 0)", "JACK", ...).
  virtual std::string Description() const { return Name(); }
  // Why the last Open failed, as the system said it; empty when unknown.
  virtual std::string FailureReason() const { return {}; }

  // Opens the device. May change the format to what the device runs at. False when the
  // output cannot be used; the engine then does not start. Thread: the thread that
  // creates the engine.
  virtual bool Open(TOutputFormat& Format) = 0;

  // True when the output takes the device trim of the settings (the Audelin output).
  virtual bool UsesDeviceGain() const noexcept { return false; }

  // True for callback-driven outputs, false for engine-driven ones (see above).
  virtual bool CallbackDriven() const noexcept = 0;

  // True when blocks are due at the device's pace (every output but the offline file
  // renderer). The engine then reads sample data on its sample loader thread and parks a
  // note whose data is not loaded yet; an offline driver instead waits for the file read
  // on its own thread, so that a render is the same whatever the disk.
  virtual bool RealTime() const noexcept { return true; }

  // Callback-driven outputs: from now on the output may call Engine.PlayNotes_Complete.
  // Thread: engine thread.
  virtual void Start(TRender& Engine) { (void)Engine; }

  // Engine-driven outputs: produce and hand over what the device has room for, then wait
  // a little (a few ms at most) for more room. Thread: engine thread, which is then the
  // block thread.
  virtual void Service(TRender& Engine) noexcept { (void)Engine; }

  // Stops the stream. When it returns, the output calls the engine no more. Thread:
  // engine thread.
  virtual void Stop() noexcept {}

  // Closes the device. Thread: engine thread, after Stop().
  virtual void Close() noexcept {}
};

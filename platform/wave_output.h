// The default wave output: a device list, and an open device to which the caller writes
// prepared buffers one by one. A written buffer carries the "in queue" flag until the
// device has taken all of it; the caller paces itself on that flag (it waits while the
// buffer it wants to fill next is still queued). Reset drops whatever is queued.
//
// Back ends, in the list's order: "alsa" (the PCM devices ALSA lists, "default" first)
// and "null" (plays nothing, at once; tests can watch what reaches it).
//
// Thread contract: open, prepare, reset, unprepare and close belong to one control thread;
// waveOutWrite and the flags are for the thread that writes (the engine's block thread).
// A device thread of ours plays the queue; waveOutWrite never blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_INQUEUE = 0x10;

// Result codes shared with the MIDI input.
constexpr uint32_t WAVERR_NOERROR = 0;
constexpr uint32_t WAVERR_ERROR = 1;
constexpr uint32_t WAVERR_BADDEVICEID = 2;
constexpr uint32_t WAVERR_INVALHANDLE = 5;
constexpr uint32_t WAVERR_UNPREPARED = 34;

// One buffer of interleaved 16-bit stereo frames.
struct TWaveHdr {
  int16_t* Data = nullptr;
  uint32_t BufferLength = 0;  // bytes (4 per frame)
  std::atomic<uint32_t> Flags{0};
};

class TWaveOut;
using HWAVEOUT = TWaveOut*;

uint32_t waveOutGetNumDevs();
// Why the last waveOutOpen failed, as the back end said it ("Device or resource busy");
// empty after a success. Thread: control.
std::string WaveOutLastError();
void SetWaveOutLastError(std::string Error);
std::string WaveOutDeviceName(uint32_t Index);
// 16-bit stereo at SampleRate Hz.
uint32_t waveOutOpen(HWAVEOUT* Handle, uint32_t DeviceId, uint32_t SampleRate);
uint32_t waveOutPrepareHeader(HWAVEOUT Handle, TWaveHdr* Header);
// Queues a prepared buffer; sets its "in queue" flag. Never blocks. Thread: the writer.
uint32_t waveOutWrite(HWAVEOUT Handle, TWaveHdr* Header) noexcept;
uint32_t waveOutReset(HWAVEOUT Handle);
uint32_t waveOutUnprepareHeader(HWAVEOUT Handle, TWaveHdr* Header);
uint32_t waveOutClose(HWAVEOUT Handle);
// Times the device ran dry and was restarted (ALSA underruns). Thread: any.
uint64_t WaveOutUnderruns(HWAVEOUT Handle) noexcept;

// Tests: every buffer the null device plays goes to Watcher (frames, count) on the device
// thread; an empty function stops watching. Thread: control, no device open.
void SetNullWaveWatcher(std::function<void(const int16_t*, uint32_t)> Watcher);

// One back end's open device: plays frames, blocking until the device took them.
class TWaveDevice {
public:
  virtual ~TWaveDevice() = default;
  // Plays Frames stereo frames; false on an error it could not recover from.
  virtual bool Play(const int16_t* Frames, uint32_t Count) noexcept = 0;
  // Drops what the device still holds.
  virtual void Drop() noexcept = 0;
  virtual uint64_t Underruns() const noexcept { return 0; }
};

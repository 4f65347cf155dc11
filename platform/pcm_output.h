// The ALSA PCM output: a device list, and an open device to which the caller writes
// prepared buffers one by one. A written buffer carries the "in queue" flag until the
// device has taken all of it; the caller paces itself on that flag (it waits while the
// buffer it wants to fill next is still queued). Reset drops whatever is queued.
//
// Back ends, in the list's order: "alsa" (the PCM devices ALSA lists, "default" first)
// and "null" (plays nothing, at once; tests can watch what reaches it).
//
// Thread contract: open, prepare, reset, unprepare and close belong to one control thread;
// PcmOutWrite and the flags are for the thread that writes (the engine's block thread).
// A device thread of ours plays the queue; PcmOutWrite never blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

constexpr uint32_t PcmBufferDone = 0x01;
constexpr uint32_t PcmBufferPrepared = 0x02;
constexpr uint32_t PcmBufferInQueue = 0x10;

// Result codes shared with the MIDI input.
constexpr uint32_t PcmOutOk = 0;
constexpr uint32_t PcmOutError = 1;
constexpr uint32_t PcmOutBadDevice = 2;
constexpr uint32_t PcmOutInvalidHandle = 5;
constexpr uint32_t PcmOutUnprepared = 34;

// One buffer of interleaved 16-bit stereo frames.
struct TPcmBuffer {
  int16_t* Data = nullptr;
  uint32_t BufferLength = 0;  // bytes (4 per frame)
  std::atomic<uint32_t> Flags{0};
};

class TPcmOut;
using TPcmOutHandle = TPcmOut*;

uint32_t PcmOutDeviceCount();
// Why the last PcmOutOpen failed, as the back end said it ("Device or resource busy");
// empty after a success. Thread: control.
std::string PcmOutLastError();
void SetPcmOutLastError(std::string Error);
std::string PcmOutDeviceName(uint32_t Index);
// 16-bit stereo at SampleRate Hz.
uint32_t PcmOutOpen(TPcmOutHandle* Handle, uint32_t DeviceId, uint32_t SampleRate);
uint32_t PcmOutPrepareBuffer(TPcmOutHandle Handle, TPcmBuffer* Header);
// Queues a prepared buffer; sets its "in queue" flag. Never blocks. Thread: the writer.
uint32_t PcmOutWrite(TPcmOutHandle Handle, TPcmBuffer* Header) noexcept;
uint32_t PcmOutReset(TPcmOutHandle Handle);
uint32_t PcmOutUnprepareBuffer(TPcmOutHandle Handle, TPcmBuffer* Header);
uint32_t PcmOutClose(TPcmOutHandle Handle);
// Times the device ran dry and was restarted (ALSA underruns). Thread: any.
uint64_t PcmOutUnderruns(TPcmOutHandle Handle) noexcept;

// Tests: every buffer the null device plays goes to Watcher (frames, count) on the device
// thread; an empty function stops watching. Thread: control, no device open.
void SetNullPcmWatcher(std::function<void(const int16_t*, uint32_t)> Watcher);

// One back end's open device: plays frames, blocking until the device took them.
class TPcmDevice {
public:
  virtual ~TPcmDevice() = default;
  // Plays Frames stereo frames; false on an error it could not recover from.
  virtual bool Play(const int16_t* Frames, uint32_t Count) noexcept = 0;
  // Drops what the device still holds.
  virtual void Drop() noexcept = 0;
  virtual uint64_t Underruns() const noexcept { return 0; }
};

// The JACK host: a list of drivers, one chosen by index, its sample rate and
// buffer size, and a buffer-switch callback that fills one float array per output channel
// once per driver period while the host is active.
//
// Drivers, in the list's order: "JACK" (while a JACK server runs; rate and period come
// from the server, the callback runs on JACK's process thread) and "Dummy" (tests only:
// a test calls PumpDummyJackDriver for each period).
//
// Thread contract: every member runs on one control thread (the engine's creator and the
// engine thread), except the callback, which runs on the driver's real-time thread and
// must not allocate, block or do I/O, and the thread-init handler, which runs once on
// that thread before its first period (JACK's thread-init callback) and may allocate.
// SetActive(false) returns after the last callback has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/midi_input.h"

// A MIDI message the driver read for the current period: Frame frames after the period's
// first frame, for the MIDI input port Sink. Drivers whose server carries MIDI in the same
// graph (JACK) read their own MIDI input ports inside the period, so a message reaches the
// engine in the very period it was sent in, at its frame.
struct TPeriodMidiEvent {
  uint32_t Frame = 0;
  uint32_t Packed = 0;  // status | data1 << 8 | data2 << 16
  TMidiInSink* Sink = nullptr;
};

// Context, the output channels (Channels float arrays of Frames samples), Frames, and the
// period's MIDI messages in frame order (empty for most periods).
using TBufferSwitch32 = void (*)(void* Context, float* const* Outputs, int Channels, uint32_t Frames,
                                 std::span<const TPeriodMidiEvent> Events) noexcept;

// Context; called on the driver's process thread before its first period.
using TThreadInit = void (*)(void* Context) noexcept;

class TJackHostDriver {
public:
  virtual ~TJackHostDriver() = default;
  virtual bool Open() = 0;
  virtual void Close() noexcept = 0;
  virtual uint32_t SampleRate() const noexcept = 0;
  virtual uint32_t BufferSize() const noexcept = 0;
  // Init (may be null) runs on the process thread before its first callback.
  virtual bool SetActive(bool Active, TBufferSwitch32 Callback, TThreadInit Init, void* Context) noexcept = 0;
  virtual uint64_t Xruns() const noexcept = 0;
  // True once the server went away under the open driver (it shut down or threw the
  // client out); the driver then calls back no more. Thread: any.
  virtual bool Lost() const noexcept { return false; }
};

class TJackHost {
public:
  ~TJackHost();
  // Names of the drivers usable now, in index order.
  std::vector<std::string> DriverList();
  // Chooses (and opens) driver Index of DriverList; -1 closes the current one. False when
  // the driver cannot be opened; the host then has none.
  bool SetDriverIndex(int Index);
  int DriverIndex() const noexcept { return FDriverIndex; }
  std::string DriverName() const { return FDriverName; }
  // Starts or stops the callbacks. False when there is no driver or it refused. Active may
  // be asked from any thread (the block thread starts and stops the host).
  bool SetActive(bool Active) noexcept;
  bool Active() const noexcept { return FActive.load(std::memory_order_acquire); }
  uint32_t SampleRate() const noexcept { return FDriver ? FDriver->SampleRate() : 0; }
  uint32_t BufferSize() const noexcept { return FDriver ? FDriver->BufferSize() : 0; }
  // Periods the driver missed since it was opened (JACK's xrun notifications).
  uint64_t Xruns() const noexcept { return FDriver ? FDriver->Xruns() : 0; }
  // True when the open driver lost its server (see TJackHostDriver::Lost). Thread: any.
  bool DriverLost() const noexcept { return FDriver && FDriver->Lost(); }

  // The buffer-switch handler; set it before SetActive(true).
  TBufferSwitch32 OnBufferSwitch32 = nullptr;
  void* OnBufferSwitchContext = nullptr;
  // Runs once on the driver's process thread before its first period after each
  // SetActive(true), with OnBufferSwitchContext: where that thread takes what it must not
  // take during a period. Optional; set it before SetActive(true).
  TThreadInit OnThreadInit = nullptr;

private:
  std::unique_ptr<TJackHostDriver> FDriver;
  int FDriverIndex = -1;
  std::string FDriverName;
  std::atomic<bool> FActive{false};
};

// The JACK driver (platform/jack_host_server.cpp): true when a JACK server answers.
bool JackServerRunning();
std::unique_ptr<TJackHostDriver> MakeJackServerDriver();
// The running JACK server's rate and period; false when none answers.
bool JackServerInfo(uint32_t& Rate, uint32_t& Period);
// The running server's playback ports (physical inputs, "system:playback_1" ...), in the
// server's order; empty when none answers.
std::vector<std::string> JackPlaybackPorts();

// The name of this program's JACK client ("Zorimvel" unless set before the driver opens,
// so that two instances can run side by side). Thread: control.
void SetJackClientName(const std::string& Name);
std::string JackClientName();
// True when the last attempt to open the JACK driver failed because another client
// already has that name (a second instance without --name).
bool JackClientNameTaken();

// MIDI input ports on the open JACK driver's own client. The driver reads them inside its
// process callback and hands their messages to the buffer-switch handler with their frame.
// AddMidiInput registers a port (PortName on the driver's client) and returns its id, or
// -1 when no JACK driver is open in this process or the port cannot be registered.
// SetMidiSink starts (Sink) or stops (nullptr) delivery; stopping returns once no period
// still delivers to the old sink. Thread: control.
int JackDriverAddMidiInput(const char* PortName);
void JackDriverSetMidiSink(int Id, TMidiInSink* Sink) noexcept;
void JackDriverRemoveMidiInput(int Id) noexcept;
// The full JACK name of that port ("Zorimvel:midi_in"), empty for an unknown id.
std::string JackDriverMidiPortName(int Id);

// Tests: lists the "Dummy" driver with this rate and period (0 removes it).
void SetDummyJackDriver(uint32_t SampleRate, uint32_t BufferSize);
std::unique_ptr<TJackHostDriver> MakeDummyJackDriver();
bool DummyJackDriverListed();
// Tests: one period of the dummy driver: runs the callback (when active) into Outputs,
// with the period's MIDI messages; the first period after activation runs the
// thread-init handler first, on the calling thread. False when the driver is not active.
bool PumpDummyJackDriver(float* const* Outputs, int Channels, uint32_t Frames,
                         std::span<const TPeriodMidiEvent> Events = {});

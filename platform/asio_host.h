// The pro-audio driver host: a list of drivers, one chosen by index, its sample rate and
// buffer size, and a buffer-switch callback that fills one float array per output channel
// once per driver period while the host is active.
//
// Drivers, in the list's order: "JACK" (while a JACK server runs; rate and period come
// from the server, the callback runs on JACK's process thread) and "Dummy" (tests only:
// a test calls PumpDummyAsioDriver for each period).
//
// Thread contract: every member runs on one control thread (the engine's creator and the
// engine thread), except the callback, which runs on the driver's real-time thread and
// must not allocate, block or do I/O. SetActive(false) returns after the last callback
// has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Context, the output channels (Channels float arrays of Frames samples), Frames.
using TBufferSwitch32 = void (*)(void* Context, float* const* Outputs, int Channels, uint32_t Frames) noexcept;

class TAsioDriver {
public:
  virtual ~TAsioDriver() = default;
  virtual bool Open() = 0;
  virtual void Close() noexcept = 0;
  virtual uint32_t SampleRate() const noexcept = 0;
  virtual uint32_t BufferSize() const noexcept = 0;
  virtual bool SetActive(bool Active, TBufferSwitch32 Callback, void* Context) noexcept = 0;
  virtual uint64_t Xruns() const noexcept = 0;
};

class TASIOHost {
public:
  ~TASIOHost();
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

  // The buffer-switch handler; set it before SetActive(true).
  TBufferSwitch32 OnBufferSwitch32 = nullptr;
  void* OnBufferSwitchContext = nullptr;

private:
  std::unique_ptr<TAsioDriver> FDriver;
  int FDriverIndex = -1;
  std::string FDriverName;
  std::atomic<bool> FActive{false};
};

// The JACK driver (platform/asio_host_jack.cpp): true when a JACK server answers.
bool JackServerRunning();
std::unique_ptr<TAsioDriver> MakeJackAsioDriver();

// Tests: lists the "Dummy" driver with this rate and period (0 removes it).
void SetDummyAsioDriver(uint32_t SampleRate, uint32_t BufferSize);
std::unique_ptr<TAsioDriver> MakeDummyAsioDriver();
bool DummyAsioDriverListed();
// Tests: one period of the dummy driver: runs the callback (when active) into Outputs.
// False when the driver is not active.
bool PumpDummyAsioDriver(float* const* Outputs, int Channels, uint32_t Frames);

// The dummy driver of the JACK host: no device and no thread; a test runs each period itself, so
// everything the engine does per period can be checked deterministically.
#include <mutex>
#include <utility>

#include "platform/jack_host.h"

namespace {

// The state lives outside the driver object, which has no fields of its own, so SetDummyJackDriver
// can list the driver before one exists and PumpDummyJackDriver needs no pointer to it.
struct TDummyState {
  std::mutex Lock;  // test-only driver
  uint32_t Rate = 0;
  uint32_t Period = 0;
  bool Active = false;
  TBufferSwitch32 Callback = nullptr;
  TThreadInit Init = nullptr;  // due before the next period
  void* Context = nullptr;
};

TDummyState& State() {
  static TDummyState Instance;
  return Instance;
}

class TDummyDriver final : public TJackHostDriver {
public:
  bool Open() override { return State().Rate != 0; }
  void Close() noexcept override { SetActive(false, nullptr, nullptr, nullptr); }
  uint32_t SampleRate() const noexcept override { return State().Rate; }
  uint32_t BufferSize() const noexcept override { return State().Period; }
  // Starting with a null Callback leaves the driver inactive and returns false; stopping always
  // returns true and drops the handlers and Context.
  bool SetActive(bool Active, TBufferSwitch32 Callback, TThreadInit Init, void* Context) noexcept override {
    std::lock_guard Guard(State().Lock);
    State().Active = Active && Callback != nullptr;
    State().Callback = Active ? Callback : nullptr;
    State().Init = Active ? Init : nullptr;
    State().Context = Active ? Context : nullptr;
    return !Active || Callback != nullptr;
  }
  uint64_t Xruns() const noexcept override { return 0; }
};

}  // namespace

void SetDummyJackDriver(uint32_t SampleRate, uint32_t BufferSize) {
  std::lock_guard Guard(State().Lock);
  State().Rate = SampleRate;
  State().Period = BufferSize;
}

bool DummyJackDriverListed() { return State().Rate != 0; }

std::unique_ptr<TJackHostDriver> MakeDummyJackDriver() { return std::make_unique<TDummyDriver>(); }

bool PumpDummyJackDriver(float* const* Outputs, int Channels, uint32_t Frames,
                         std::span<const TPeriodMidiEvent> Events) {
  // Held through the callback, so a SetActive(false) on another thread waits for the period to
  // end. The mutex is not recursive: a handler must not call SetActive or pump again.
  std::lock_guard Guard(State().Lock);
  if (!State().Active) return false;
  // Taking Init out before the call makes it run once per activation: the second pump finds
  // nullptr, and the next SetActive(true) sets it again.
  if (TThreadInit Init = std::exchange(State().Init, nullptr)) Init(State().Context);
  State().Callback(State().Context, Outputs, Channels, Frames, Events);
  return true;
}

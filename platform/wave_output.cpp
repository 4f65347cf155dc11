/*
 * Numbers the devices of two back ends in one list and feeds the caller's buffers to the one that
 * is opened. The handle is a TWaveOut holding the device, a ring of header pointers and the thread
 * that empties it. Writer and thread share the ring through two counters, FHead moved by the
 * writer and FTail by the thread, with a semaphore to wake the thread. Progress is reported back
 * through each header's flags, so a header must outlive its time in the queue. Closing stops the
 * thread and ends the handle's life.
 */
#include "platform/wave_output.h"

#include <semaphore.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/wave_output_backends.h"

namespace {

const TWaveBackend* const Backends[] = {&AlsaWaveBackend(), &NullWaveBackend()};

struct TDeviceEntry {
  std::string Name;
  const TWaveBackend* Backend;
  int Local;
};

// Local is the position within one back end, while the caller's device number is the position in
// this joined list. Both follow the order in which List reports the names, and the list is not
// kept between calls.
std::vector<TDeviceEntry> Devices() {
  std::vector<TDeviceEntry> List;
  for (const TWaveBackend* B : Backends) {
    std::vector<std::string> Names;
    B->List(Names);
    for (size_t i = 0; i < Names.size(); ++i) List.push_back({Names[i], B, static_cast<int>(i)});
  }
  return List;
}

}  // namespace

// The open device: a single-producer, single-consumer ring of written headers between the
// writer and the device thread, which plays them in order and clears their flag.
class TWaveOut {
public:
  static constexpr size_t RingSize = 64;  // more than any caller keeps queued

  explicit TWaveOut(std::unique_ptr<TWaveDevice> Device) : FDevice(std::move(Device)) {
    // The semaphore must exist before the thread starts, as Run waits on it first.
    sem_init(&FReady, 0, 0);
    FThread = std::thread([this] { Run(); });
  }
  ~TWaveOut() {
    FQuit.store(true);
    sem_post(&FReady);
    FThread.join();
    sem_destroy(&FReady);
  }

  bool Write(TWaveHdr* Header) noexcept {
    const size_t Head = FHead.load(std::memory_order_relaxed);
    // The counters are unsigned and the ring size is a power of two, so both this difference and
    // the slot number stay right if the counters overflow. Head 65 and tail 2 leave 63 queued: one
    // more fits, in slot 1.
    if (Head - FTail.load(std::memory_order_acquire) >= RingSize) return false;
    Header->Flags.fetch_or(WHDR_INQUEUE, std::memory_order_relaxed);
    Header->Flags.fetch_and(~WHDR_DONE, std::memory_order_release);
    FRing[Head % RingSize] = Header;
    // Publishes the slot: the release pairs with the acquire in Run, which therefore reads the
    // pointer stored just above and not an old one.
    FHead.store(Head + 1, std::memory_order_release);
    sem_post(&FReady);
    return true;
  }

  // Everything queued is marked done without being played.
  void Reset() {
    FDropping.store(true);
    FDevice->Drop();
    // Waits for the thread to empty the ring, so on return the headers queued before the call can
    // be unprepared. A writer that keeps queueing prolongs the wait.
    while (FTail.load(std::memory_order_acquire) != FHead.load(std::memory_order_acquire))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FDropping.store(false);
  }

  uint64_t Underruns() const noexcept { return FDevice->Underruns(); }

private:
  void Run() noexcept {
    for (;;) {
      // sem_wait also returns when a signal interrupts it; the wait is then simply repeated.
      while (sem_wait(&FReady) != 0) {
      }
      // One wake may empty several headers, so later posts can find the ring empty and cost only
      // an idle pass.
      while (FTail.load(std::memory_order_relaxed) != FHead.load(std::memory_order_acquire)) {
        const size_t Tail = FTail.load(std::memory_order_relaxed);
        TWaveHdr* Header = FRing[Tail % RingSize];
        if (!FDropping.load() && !FQuit.load()) FDevice->Play(Header->Data, Header->BufferLength / 4);
        Header->Flags.fetch_or(WHDR_DONE, std::memory_order_relaxed);
        Header->Flags.fetch_and(~WHDR_INQUEUE, std::memory_order_release);
        FTail.store(Tail + 1, std::memory_order_release);
      }
      // Tested after the ring is emptied, so headers still queued at close get their flags
      // settled, without Play, before the thread ends.
      if (FQuit.load()) return;
    }
  }

  std::unique_ptr<TWaveDevice> FDevice;
  std::array<TWaveHdr*, RingSize> FRing{};
  std::atomic<size_t> FHead{0};
  std::atomic<size_t> FTail{0};
  std::atomic<bool> FQuit{false};
  std::atomic<bool> FDropping{false};
  sem_t FReady;
  std::thread FThread;
};

namespace {
std::string& LastError() {
  static std::string Error;
  return Error;
}
}  // namespace

std::string WaveOutLastError() { return LastError(); }
void SetWaveOutLastError(std::string Error) { LastError() = std::move(Error); }

uint32_t waveOutGetNumDevs() { return static_cast<uint32_t>(Devices().size()); }

std::string WaveOutDeviceName(uint32_t Index) {
  const auto List = Devices();
  return Index < List.size() ? List[Index].Name : std::string();
}

uint32_t waveOutOpen(HWAVEOUT* Handle, uint32_t DeviceId, uint32_t SampleRate) {
  if (Handle == nullptr) return WAVERR_ERROR;
  *Handle = nullptr;
  LastError().clear();
  const auto List = Devices();
  if (DeviceId >= List.size()) {
    LastError() = "no such device";
    return WAVERR_BADDEVICEID;
  }
  auto Device = List[DeviceId].Backend->Open(List[DeviceId].Local, SampleRate);
  if (!Device) {
    // The error was cleared before the open, so text found here comes from the back end and is
    // more exact than this general message.
    if (LastError().empty()) LastError() = "the device refused to open";
    return WAVERR_ERROR;
  }
  *Handle = new TWaveOut(std::move(Device));
  return WAVERR_NOERROR;
}

uint32_t waveOutPrepareHeader(HWAVEOUT Handle, TWaveHdr* Header) {
  if (Handle == nullptr) return WAVERR_INVALHANDLE;
  if (Header == nullptr || Header->Data == nullptr) return WAVERR_ERROR;
  Header->Flags.store(WHDR_PREPARED);
  return WAVERR_NOERROR;
}

uint32_t waveOutWrite(HWAVEOUT Handle, TWaveHdr* Header) noexcept {
  if (Handle == nullptr) return WAVERR_INVALHANDLE;
  if (Header == nullptr || (Header->Flags.load() & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
  return Handle->Write(Header) ? WAVERR_NOERROR : WAVERR_ERROR;
}

uint32_t waveOutReset(HWAVEOUT Handle) {
  if (Handle == nullptr) return WAVERR_INVALHANDLE;
  Handle->Reset();
  return WAVERR_NOERROR;
}

uint32_t waveOutUnprepareHeader(HWAVEOUT Handle, TWaveHdr* Header) {
  if (Handle == nullptr) return WAVERR_INVALHANDLE;
  if (Header == nullptr) return WAVERR_ERROR;
  // A queued header still belongs to the device thread; wait for it or reset first.
  if ((Header->Flags.load() & WHDR_INQUEUE) != 0) return WAVERR_ERROR;
  Header->Flags.fetch_and(~WHDR_PREPARED);
  return WAVERR_NOERROR;
}

uint32_t waveOutClose(HWAVEOUT Handle) {
  if (Handle == nullptr) return WAVERR_INVALHANDLE;
  // The destructor joins the thread, so this blocks until a running Play returns. The handle is
  // invalid afterwards.
  delete Handle;
  return WAVERR_NOERROR;
}

uint64_t WaveOutUnderruns(HWAVEOUT Handle) noexcept { return Handle == nullptr ? 0 : Handle->Underruns(); }

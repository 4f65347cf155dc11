/*
 * Joins the back ends' devices into one numbered list and plays the caller's buffers on a device
 * chosen from it. Opening builds a TPcmOut, which owns the device and starts a thread for it. A
 * write puts the header's pointer into a ring and posts a semaphore; the thread wakes, plays the
 * samples, flips the header's flags and moves the tail on. Samples are not copied, so header and
 * data must stay alive and unchanged until the in-queue flag clears. A buffer is prepared,
 * written, waited for or reset, then unprepared.
 */
#include "platform/pcm_output.h"

#include <semaphore.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/pcm_output_backends.h"

namespace {

const TPcmBackend* const Backends[] = {&AlsaPcmBackend(), &NullPcmBackend()};

struct TDeviceEntry {
  std::string Name;
  const TPcmBackend* Backend;
  int Local;
};

// Built afresh on each call, so an index holds only while the back ends report the same names.
// Local starts again at 0 for each back end: after three ALSA names the null device has index 3
// here but Local 0.
std::vector<TDeviceEntry> Devices() {
  std::vector<TDeviceEntry> List;
  for (const TPcmBackend* B : Backends) {
    std::vector<std::string> Names;
    B->List(Names);
    for (size_t i = 0; i < Names.size(); ++i) List.push_back({Names[i], B, static_cast<int>(i)});
  }
  return List;
}

}  // namespace

// The open device: a single-producer, single-consumer ring of written headers between the
// writer and the device thread, which plays them in order and clears their flag.
class TPcmOut {
public:
  static constexpr size_t RingSize = 64;  // more than any caller keeps queued

  explicit TPcmOut(std::unique_ptr<TPcmDevice> Device) : FDevice(std::move(Device)) {
    sem_init(&FReady, 0, 0);
    FThread = std::thread([this] { Run(); });
  }
  ~TPcmOut() {
    // Set before the post; otherwise the woken thread could see no reason to stop and sleep again
    // while join waits.
    FQuit.store(true);
    sem_post(&FReady);
    FThread.join();
    sem_destroy(&FReady);
  }

  bool Write(TPcmBuffer* Header) noexcept {
    const size_t Head = FHead.load(std::memory_order_relaxed);
    // Both counters run on without wrapping to the ring size, so their difference is the number
    // queued. Head 70 and tail 6 give 64: the ring is full, and the header's flags stay untouched.
    if (Head - FTail.load(std::memory_order_acquire) >= RingSize) return false;
    // The flags change before FHead publishes the header. Done later, this could mark a buffer as
    // queued after the device thread had already finished it, and nothing would clear the flag
    // again.
    Header->Flags.fetch_or(PcmBufferInQueue, std::memory_order_relaxed);
    Header->Flags.fetch_and(~PcmBufferDone, std::memory_order_release);
    FRing[Head % RingSize] = Header;
    FHead.store(Head + 1, std::memory_order_release);
    sem_post(&FReady);
    return true;
  }

  // Everything queued is marked done without being played.
  void Reset() {
    // Raised before Drop so that headers taken from here on skip Play. A Play already running must
    // still return before the tail can reach the head.
    FDropping.store(true);
    FDevice->Drop();
    while (FTail.load(std::memory_order_acquire) != FHead.load(std::memory_order_acquire))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FDropping.store(false);
  }

  uint64_t Underruns() const noexcept { return FDevice->Underruns(); }

private:
  void Run() noexcept {
    for (;;) {
      while (sem_wait(&FReady) != 0) {
      }
      while (FTail.load(std::memory_order_relaxed) != FHead.load(std::memory_order_acquire)) {
        const size_t Tail = FTail.load(std::memory_order_relaxed);
        TPcmBuffer* Header = FRing[Tail % RingSize];
        // Bytes become frames here: 4096 bytes are 1024 frames. The result of Play is not looked
        // at, so a buffer that failed is marked done like the others.
        if (!FDropping.load() && !FQuit.load()) FDevice->Play(Header->Data, Header->BufferLength / 4);
        Header->Flags.fetch_or(PcmBufferDone, std::memory_order_relaxed);
        // The last touch of the header: once this flag is gone the writer may refill it. The
        // release order also lets a reader that acquires the flags see the samples as no longer in
        // use.
        Header->Flags.fetch_and(~PcmBufferInQueue, std::memory_order_release);
        FTail.store(Tail + 1, std::memory_order_release);
      }
      if (FQuit.load()) return;
    }
  }

  std::unique_ptr<TPcmDevice> FDevice;
  std::array<TPcmBuffer*, RingSize> FRing{};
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

std::string PcmOutLastError() { return LastError(); }
void SetPcmOutLastError(std::string Error) { LastError() = std::move(Error); }

uint32_t PcmOutDeviceCount() { return static_cast<uint32_t>(Devices().size()); }

std::string PcmOutDeviceName(uint32_t Index) {
  const auto List = Devices();
  return Index < List.size() ? List[Index].Name : std::string();
}

uint32_t PcmOutOpen(TPcmOutHandle* Handle, uint32_t DeviceId, uint32_t SampleRate) {
  if (Handle == nullptr) return PcmOutError;
  *Handle = nullptr;
  LastError().clear();
  const auto List = Devices();
  if (DeviceId >= List.size()) {
    LastError() = "no such device";
    return PcmOutBadDevice;
  }
  auto Device = List[DeviceId].Backend->Open(List[DeviceId].Local, SampleRate);
  if (!Device) {
    if (LastError().empty()) LastError() = "the device refused to open";
    return PcmOutError;
  }
  *Handle = new TPcmOut(std::move(Device));
  return PcmOutOk;
}

uint32_t PcmOutPrepareBuffer(TPcmOutHandle Handle, TPcmBuffer* Header) {
  if (Handle == nullptr) return PcmOutInvalidHandle;
  if (Header == nullptr || Header->Data == nullptr) return PcmOutError;
  // Overwrites the whole flag word, in-queue bit included, so a buffer must not be prepared while
  // it is queued.
  Header->Flags.store(PcmBufferPrepared);
  return PcmOutOk;
}

uint32_t PcmOutWrite(TPcmOutHandle Handle, TPcmBuffer* Header) noexcept {
  if (Handle == nullptr) return PcmOutInvalidHandle;
  if (Header == nullptr || (Header->Flags.load() & PcmBufferPrepared) == 0) return PcmOutUnprepared;
  return Handle->Write(Header) ? PcmOutOk : PcmOutError;
}

uint32_t PcmOutReset(TPcmOutHandle Handle) {
  if (Handle == nullptr) return PcmOutInvalidHandle;
  Handle->Reset();
  return PcmOutOk;
}

uint32_t PcmOutUnprepareBuffer(TPcmOutHandle Handle, TPcmBuffer* Header) {
  if (Handle == nullptr) return PcmOutInvalidHandle;
  if (Header == nullptr) return PcmOutError;
  if ((Header->Flags.load() & PcmBufferInQueue) != 0) return PcmOutError;
  Header->Flags.fetch_and(~PcmBufferPrepared);
  return PcmOutOk;
}

uint32_t PcmOutClose(TPcmOutHandle Handle) {
  if (Handle == nullptr) return PcmOutInvalidHandle;
  delete Handle;
  return PcmOutOk;
}

uint64_t PcmOutUnderruns(TPcmOutHandle Handle) noexcept { return Handle == nullptr ? 0 : Handle->Underruns(); }

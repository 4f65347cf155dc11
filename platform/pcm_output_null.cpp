// The null PCM device: plays nothing, but takes each buffer in the time it would take
// to play, so the engine is paced as by a sound card; a test may watch the frames go by.
#include <chrono>
#include <thread>

#include "platform/pcm_output_backends.h"

namespace {

std::function<void(const int16_t*, uint32_t)>& Watcher() {
  static std::function<void(const int16_t*, uint32_t)> Instance;
  return Instance;
}

class TNullDevice final : public TPcmDevice {
public:
  explicit TNullDevice(uint32_t aRate) : FRate(aRate == 0 ? 44100 : aRate) {}
  bool Play(const int16_t* Frames, uint32_t Count) noexcept override {
    if (Watcher()) Watcher()(Frames, Count);
    std::this_thread::sleep_for(std::chrono::microseconds(uint64_t{Count} * 1000000 / FRate));
    return true;
  }
  void Drop() noexcept override {}

private:
  uint32_t FRate;
};

void List(std::vector<std::string>& Names) { Names.emplace_back("Null output"); }

std::unique_ptr<TPcmDevice> Open(int Local, uint32_t SampleRate) {
  if (Local != 0) return nullptr;
  return std::make_unique<TNullDevice>(SampleRate);
}

const TPcmBackend Backend{"null", &List, &Open};

}  // namespace

const TPcmBackend& NullPcmBackend() { return Backend; }

void SetNullPcmWatcher(std::function<void(const int16_t*, uint32_t)> W) { Watcher() = std::move(W); }

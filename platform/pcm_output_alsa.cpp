// ALSA PCM device: "default" first, then the output PCMs that ALSA's name hints
// list. The device thread writes each buffer with a blocking snd_pcm_writei; an underrun
// is counted and the stream prepared again.
#include <alsa/asoundlib.h>

#include <atomic>

#include "platform/log.h"
#include "platform/pcm_output_backends.h"

namespace {

// Replaces ALSA's default handler, which prints to stderr; failures are reported through return
// codes instead.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

std::vector<std::string> PcmNames() {
  snd_lib_error_set_handler(&QuietAlsa);
  std::vector<std::string> Names{"default"};
  void** Hints = nullptr;
  // Without hints the list still holds "default", so there is an entry to try.
  if (snd_device_name_hint(-1, "pcm", &Hints) < 0) return Names;
  for (void** Hint = Hints; *Hint != nullptr; ++Hint) {
    char* Name = snd_device_name_get_hint(*Hint, "NAME");
    char* Io = snd_device_name_get_hint(*Hint, "IOID");
    // No IOID means both directions.
    if (Name != nullptr && (Io == nullptr || std::string(Io) == "Output") && std::string(Name) != "default" &&
        std::string(Name) != "null")
      Names.emplace_back(Name);
    // The hint strings are allocated for the caller, who must free them; free accepts the null of
    // an absent hint.
    free(Name);
    free(Io);
  }
  snd_device_name_free_hint(Hints);
  return Names;
}

class TAlsaPcm final : public TPcmDevice {
public:
  // Takes over the open handle, which the destructor closes.
  explicit TAlsaPcm(snd_pcm_t* Pcm) : FPcm(Pcm) {}
  ~TAlsaPcm() override { snd_pcm_close(FPcm); }

  bool Play(const int16_t* Frames, uint32_t Count) noexcept override {
    // A write may take fewer frames than asked, so the loop goes on with the rest until Count is
    // 0.
    while (Count > 0) {
      const snd_pcm_sframes_t Written = snd_pcm_writei(FPcm, Frames, Count);
      if (Written == -EPIPE) FUnderruns.fetch_add(1, std::memory_order_relaxed);
      if (Written < 0) {
        // Recovery handles an underrun, a suspended stream or an interrupted call; the same frames
        // are then tried again, since neither Frames nor Count has moved.
        if (snd_pcm_recover(FPcm, static_cast<int>(Written), 1) < 0) return false;
        continue;
      }
      // A frame is two samples: 256 frames written move the pointer by 512.
      Frames += 2 * Written;
      Count -= static_cast<uint32_t>(Written);
    }
    return true;
  }
  void Drop() noexcept override {
    snd_pcm_drop(FPcm);
    // A dropped stream accepts no writes until it is prepared again, so the next Play depends on
    // this.
    snd_pcm_prepare(FPcm);
  }
  uint64_t Underruns() const noexcept override { return FUnderruns.load(); }

private:
  snd_pcm_t* FPcm;
  std::atomic<uint64_t> FUnderruns{0};
};

void List(std::vector<std::string>& Names) {
  for (auto& Name : PcmNames()) Names.push_back(Name);
}

std::unique_ptr<TPcmDevice> Open(int Local, uint32_t SampleRate) {
  // Local indexes a new listing, not the one the caller saw, so PcmNames must give the same order
  // both times.
  const auto Names = PcmNames();
  if (Local < 0 || static_cast<size_t>(Local) >= Names.size()) return nullptr;
  snd_pcm_t* Pcm = nullptr;
  // Mode 0 opens the stream in blocking mode, which is what lets Play wait for room.
  int Result = snd_pcm_open(&Pcm, Names[static_cast<size_t>(Local)].c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (Result < 0) {
    LogInfo("ALSA PCM %s not opened: %s", Names[static_cast<size_t>(Local)].c_str(), snd_strerror(Result));
    SetPcmOutLastError(snd_strerror(Result));
    return nullptr;
  }
  // The ring of buffers above does the queueing; ALSA keeps about 50 ms of its own.
  Result = snd_pcm_set_params(Pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, SampleRate, 1, 50000);
  if (Result < 0) {
    LogInfo("ALSA PCM %s refused 16-bit stereo at %u Hz: %s", Names[static_cast<size_t>(Local)].c_str(), SampleRate,
            snd_strerror(Result));
    SetPcmOutLastError(std::string("16-bit stereo at ") + std::to_string(SampleRate) + " Hz refused: " +
                        snd_strerror(Result));
    // No TAlsaPcm owns the handle yet, so it has to be closed by hand.
    snd_pcm_close(Pcm);
    return nullptr;
  }
  return std::make_unique<TAlsaPcm>(Pcm);
}

const TPcmBackend Backend{"alsa", &List, &Open};

}  // namespace

const TPcmBackend& AlsaPcmBackend() { return Backend; }

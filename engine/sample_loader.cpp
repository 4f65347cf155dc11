#include "engine/sample_loader.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "banks/preset_sample_data.h"
#include "engine/preset_selection.h"
#include "engine/render.h"
#include "platform/log.h"

TSampleLoader SampleLoader;

TSampleLoader::TSampleLoader() : FWake(std::make_unique<TAutoResetEvent>()) {}

TSampleLoader::~TSampleLoader() { Stop(); }

void TSampleLoader::Start(TBankSet& Banks, TTrackTable& Tracks) {
  Stop();
  FBanks = &Banks;
  {
    // Answers remembered for another run may point into banks replaced since.
    std::lock_guard<std::mutex> Guard(Banks.Lock);
    Banks.Changed();
  }
  FTracks.store(&Tracks, std::memory_order_release);
  for (int i = 0; i < TrackCount; ++i) {
    FRequested[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
    FDone[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
  }
  FLoads.store(0, std::memory_order_relaxed);
  FLongestUs.store(0, std::memory_order_relaxed);
  FTotalUs.store(0, std::memory_order_relaxed);
  FAtOnce.store(0, std::memory_order_relaxed);
  FQuit.store(false, std::memory_order_relaxed);
  FThread = std::thread([this] { Execute(); });
  FThreadId.store(FThread.get_id());
  FRunning.store(true, std::memory_order_release);
}

void TSampleLoader::Stop() noexcept {
  if (!FThread.joinable()) return;
  FRunning.store(false, std::memory_order_release);
  FQuit.store(true, std::memory_order_release);
  FWake->Set();
  FThread.join();
  FThreadId.store(std::thread::id{});
  FTracks.store(nullptr, std::memory_order_release);
}

void TSampleLoader::RequestTrack(int t) noexcept {
  if (t < 1 || t > TrackCount) return;
  FRequested[static_cast<size_t>(t - 1)].fetch_add(1, std::memory_order_seq_cst);
  FWake->Set();
}

bool TSampleLoader::TrackReady(int t) const noexcept {
  if (t < 1 || t > TrackCount) return true;
  const size_t i = static_cast<size_t>(t - 1);
  if (FDone[i].load(std::memory_order_acquire) != FRequested[i].load(std::memory_order_acquire)) return false;
  const TTrackTable* Tracks = FTracks.load(std::memory_order_acquire);
  if (Tracks == nullptr) return true;
  const RPresetData* Preset = Tracks->Track(t).Preset.load(std::memory_order_acquire);
  return Preset == nullptr || PresetSampleDataReady(*Preset);
}

bool TSampleLoader::RequestOutstanding(int t) const noexcept {
  if (t < 1 || t > TrackCount) return false;
  const size_t i = static_cast<size_t>(t - 1);
  // Sequentially consistent: a program change that stored the track's Program and then
  // finds no request outstanding knows that any selection the loader makes from here on
  // reads that Program (SelectAtOnce).
  return FDone[i].load(std::memory_order_seq_cst) != FRequested[i].load(std::memory_order_seq_cst);
}

bool TSampleLoader::AllTracksReady() const noexcept {
  for (int t = 1; t <= TrackCount; ++t)
    if (!TrackReady(t)) return false;
  return true;
}

namespace {
// Parked notes wait for this thread, so it runs ahead of the desktop's ordinary threads:
// real-time scheduling at the lowest real-time priority (below the render thread and the
// workers, which it must never delay) where the system allows it, else the highest
// priority the nice limit grants, up to nice -10. Without either it keeps its class.
void RaiseLoaderPriority() noexcept {
  sched_param Param{};
  Param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &Param) == 0) {
    LogLine("sample loader: real-time priority");
    return;
  }
  // RLIMIT_NICE allows nice values down to 20 - limit.
  rlimit Limit{};
  const int Floor = getrlimit(RLIMIT_NICE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY
                        ? 20 - static_cast<int>(std::min<rlim_t>(Limit.rlim_cur, 40))
                        : -20;
  const int Nice = std::max(-10, Floor);
  if (Nice < 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), Nice) == 0)
    LogInfo("sample loader: nice %d", Nice);
  else
    LogLine("sample loader: normal priority");
}
}  // namespace

void TSampleLoader::Execute() noexcept {
  RaiseLoaderPriority();
  for (;;) {
    FWake->Wait();
    if (FQuit.load(std::memory_order_acquire)) return;
    // Requests that arrive while a load runs are served in the same wake-up.
    while (!FQuit.load(std::memory_order_acquire) && ServeRequests()) {
    }
  }
}

bool TSampleLoader::ServeRequests() noexcept {
  bool Served = false;
  for (int t = 1; t <= TrackCount && !FQuit.load(std::memory_order_acquire); ++t) {
    const size_t i = static_cast<size_t>(t - 1);
    // Read before the track's Program: the selection then sees a program at least as new
    // as the one the request was made for.
    const uint32_t Requested = FRequested[i].load(std::memory_order_acquire);
    if (FDone[i].load(std::memory_order_relaxed) == Requested) continue;
    Served = true;
    const auto Began = std::chrono::steady_clock::now();
    TTrackInfo& T = FTracks.load(std::memory_order_relaxed)->Track(t);
    TPresetChoice Choice;  // stays without a preset when the selection finds none
    SelectTrackPreset(*FBanks, T, T.Program.load(), true, &Choice);
    int Read = 0;
    if (RPresetData* Preset = T.Preset.load(std::memory_order_acquire)) {
      try {
        Read = LoadPresetSampleData(*Preset);
      } catch (const std::exception& Error) {
        // Out of memory, say: the preset plays what did load rather than holding notes back.
        LogInfo("sample data for track %d not loaded: %s", t, Error.what());
        Preset->SampleDataReady.store(true, std::memory_order_release);
      }
    }
    // The next program change to the same preset selects it at once.
    RememberPresetChoice(*FBanks, Choice);
    if (Read > 0) {
      const auto Us = static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - Began).count());
      FLoads.fetch_add(1, std::memory_order_relaxed);
      FTotalUs.fetch_add(Us, std::memory_order_relaxed);
      if (Us > FLongestUs.load(std::memory_order_relaxed)) FLongestUs.store(Us, std::memory_order_relaxed);
      const RPresetData* Preset = T.Preset.load(std::memory_order_acquire);
      LogInfo("track %d: %d samples of \"%s\" loaded in %.1f ms", t, Read,
              Preset != nullptr ? Preset->PresetName.c_str() : "", static_cast<double>(Us) / 1000.0);
    }
    FDone[i].store(Requested, std::memory_order_release);
  }
  return Served;
}

bool TSampleLoader::SelectAtOnce(TBankSet& Banks, TTrackTable& Tracks, int Program, int t) noexcept {
  if (t < 1 || t > TrackCount || FTracks.load(std::memory_order_acquire) != &Tracks) return false;
  // While a request is outstanding the loader may be selecting from an older Program; its
  // answer would land after this one. It serves the track again anyway.
  if (RequestOutstanding(t)) return false;
  if (!SelectResolvedPreset(Banks, Tracks.Track(t), Program)) return false;
  FAtOnce.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void RequestTrackPreset(TRender& Engine, int Program, int t) noexcept {
  if (!SampleLoader.Serves(Engine.Tracks())) {
    Engine.SelectTrackPreset(Program, t);
    return;
  }
  if (!SampleLoader.SelectAtOnce(Engine.BankSet(), Engine.Tracks(), Program, t)) SampleLoader.RequestTrack(t);
}

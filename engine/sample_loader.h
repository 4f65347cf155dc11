// The sample loader: a thread of its own that selects a track's preset and reads the
// preset's sample data from the bank file, so that a real-time render thread never waits
// for a disk. It runs while an engine plays to a real-time output (JACK, ALSA, Audelin);
// an offline render does without it and reads sample data when a note first needs it.
//
// A request names a track, never a preset: a program change stores the track's Program
// and asks for the track, and the loader selects from the track's Program and Bank as
// they stand when it gets to it, so a burst of program changes costs one selection. Per
// track the loader keeps two counters, requests asked for and requests done; the render
// thread starts a note of a track only when the two are equal and the track's preset has
// its data (TrackReady), and otherwise parks the note (waiting_notes.h).
//
// A program change to a preset the loader has resolved and loaded before needs no request:
// the answer is remembered in the bank set (resolved_presets.h) and the program change
// takes it at once (SelectAtOnce), so its notes start in their own period.
//
// Thread contract: Start and Stop on the engine's creator and thread (engine start and
// shutdown). RequestTrack and TrackReady on any thread, the render thread included: they
// take no lock, allocate nothing and never wait (RequestTrack wakes the loader with one
// futex call). The loader thread itself takes the bank set's lock and reads files.
// The loader asks for the lowest real-time priority (below the render thread and the
// workers), else a raised nice level, so that a busy machine keeps parked notes waiting
// less.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "engine/track_table.h"

struct TBankSet;
class TRender;

class TAutoResetEvent;

class TSampleLoader {
public:
  TSampleLoader();
  ~TSampleLoader();
  TSampleLoader(const TSampleLoader&) = delete;
  TSampleLoader& operator=(const TSampleLoader&) = delete;

  // Starts the loader thread with no request outstanding, serving the engine that plays
  // Tracks from Banks (both must outlive the run). Thread: engine start.
  void Start(TBankSet& Banks, TTrackTable& Tracks);
  // Ends the loader thread once the preset it is loading is done; requests still waiting
  // are forgotten. Thread: engine shutdown (or the process's end).
  void Stop() noexcept;
  // True between Start and Stop. Thread: any.
  bool Running() const noexcept { return FRunning.load(std::memory_order_acquire); }
  // True while the loader runs for the engine that plays Tracks: that engine starts notes
  // only from loaded data. Another engine in the process (an offline render) reads its own
  // data. Thread: any.
  bool Serves(const TTrackTable& Tracks) const noexcept {
    return Running() && FTracks.load(std::memory_order_acquire) == &Tracks;
  }
  // A preset selected for track t of Tracks off the loader (engine start, a bank change,
  // the track list): when the loader serves those tracks it reads the preset's data.
  // Thread: any.
  void RequestDataFor(const TTrackTable& Tracks, int t) noexcept {
    if (Serves(Tracks) && !OnLoaderThread()) RequestTrack(t);
  }
  // True on the loader thread. Thread: any.
  bool OnLoaderThread() const noexcept { return std::this_thread::get_id() == FThreadId.load(); }

  // Asks for track t (1..16) to select its preset again from its Program and Bank and to
  // load the preset's sample data. Thread: any; lock-free.
  void RequestTrack(int t) noexcept;
  // True when no request for track t is outstanding and its preset (if any) has its sample
  // data loaded. Thread: any; lock-free.
  bool TrackReady(int t) const noexcept;
  // True while a request for track t waits for the loader or is being served. Thread:
  // any; lock-free.
  bool RequestOutstanding(int t) const noexcept;
  // A program change to Program for track t of Tracks, served without the loader: when no
  // request for the track is outstanding and Banks remembers the preset the track's
  // request resolves to, with its data loaded, the track takes it now. False when the
  // loader must be asked. The caller has stored Program in the track. Thread: any;
  // lock-free, no allocation.
  bool SelectAtOnce(TBankSet& Banks, TTrackTable& Tracks, int Program, int t) noexcept;
  // Program changes SelectAtOnce served since Start. Thread: any.
  uint64_t PresetsSelectedAtOnce() const noexcept { return FAtOnce.load(std::memory_order_relaxed); }

  // TrackReady for every track: the loader has nothing left to do. Thread: any.
  bool AllTracksReady() const noexcept;

  // Presets whose sample data the loader read (at least one sample from the file) since
  // Start, and the longest and total time such a load took (selection included), in
  // microseconds. Thread: any.
  uint64_t PresetLoads() const noexcept { return FLoads.load(std::memory_order_relaxed); }
  uint64_t LongestLoadUs() const noexcept { return FLongestUs.load(std::memory_order_relaxed); }
  uint64_t TotalLoadUs() const noexcept { return FTotalUs.load(std::memory_order_relaxed); }

private:
  void Execute() noexcept;
  // Serves every track whose requests are ahead of what was done; false when none was.
  bool ServeRequests() noexcept;

  std::array<std::atomic<uint32_t>, TrackCount> FRequested{};
  std::array<std::atomic<uint32_t>, TrackCount> FDone{};
  std::unique_ptr<TAutoResetEvent> FWake;
  std::atomic<bool> FQuit{false};
  std::atomic<bool> FRunning{false};
  TBankSet* FBanks = nullptr;                       // set by Start, read by the loader
  std::atomic<TTrackTable*> FTracks{nullptr};
  std::atomic<std::thread::id> FThreadId{};
  std::thread FThread;
  std::atomic<uint64_t> FLoads{0};
  std::atomic<uint64_t> FLongestUs{0};
  std::atomic<uint64_t> FTotalUs{0};
  std::atomic<uint64_t> FAtOnce{0};
};

// The process-wide loader, started and stopped by the engine.
extern TSampleLoader SampleLoader;

// A program change's preset selection for Engine's track t: when the loader serves the
// engine it takes a preset resolved and loaded before (SelectAtOnce) or else asks the
// loader (the caller may be a real-time thread: JACK reads its MIDI ports inside the
// process callback); otherwise the engine selects at once. The caller has stored Program
// in the track. Thread: any.
void RequestTrackPreset(TRender& Engine, int Program, int t) noexcept;

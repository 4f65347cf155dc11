// Note-ons that wait for their sample data. With the sample loader running (a real-time
// output), a note-on whose track has a preset selection or a sample load outstanding is
// parked here instead of reading the file on the render thread; every block first starts
// the parked notes whose data has arrived, in the order they came. A note-off that comes
// while its note waits is remembered, so the note still sounds, briefly, when it starts.
//
// How long a note may wait: MaxWait. A note that arrives later than that would no longer
// belong to the music around it, so it is dropped instead, and counted. The list is a
// fixed array: a note that finds it full is dropped and counted too. Nothing is ever lost
// without a count (TNoteWaitStats, which the command line reports).
//
// Thread contract: the list is touched only by the render thread between blocks (through
// TRender); Stats may be read by any thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "engine/event_queue.h"

struct TNoteWaitStats {
  uint64_t Waited = 0;     // notes that started late because their data was loading
  uint64_t Dropped = 0;    // notes given up: no data within MaxWait, or no room to wait
  uint64_t LongestUs = 0;  // the longest wait of a note that started, microseconds
  uint64_t TotalUs = 0;    // the waits of the notes that started, added up
};

struct TWaitingNote {
  TMidiEvent Event;
  std::chrono::steady_clock::time_point Since;
  bool Released = false;  // its note-off came while it waited
};

class TWaitingNotes {
public:
  static constexpr size_t Capacity = 256;
  static constexpr std::chrono::milliseconds MaxWait{1000};

  bool Empty() const noexcept { return FCount == 0; }
  size_t Count() const noexcept { return FCount; }
  // Parks a note-on; false when the list is full (the note is then counted as dropped).
  bool Park(const TMidiEvent& Event, std::chrono::steady_clock::time_point Now) noexcept;
  // True when a note of channel Chnl waits: a later note of the channel waits behind it.
  bool HasChannel(int Chnl) const noexcept;
  // The note-off of Key on Chnl came: every waiting note of that key is released as soon
  // as it starts.
  void Release(int Chnl, int Key) noexcept;
  // Forgets the waiting notes of Chnl (-1: of every channel), as an all-notes-off cuts the
  // sounding ones.
  void Cut(int Chnl) noexcept;
  // Offers each waiting note, oldest first, to Serve(const TWaitingNote&), which returns
  // true when it is done with the note (started or dropped); those leave the list.
  template <typename TServe>
  void Serve(TServe&& ServeNote) noexcept {
    size_t Kept = 0;
    for (size_t i = 0; i < FCount; ++i)
      if (!ServeNote(static_cast<const TWaitingNote&>(FNotes[i]))) FNotes[Kept++] = FNotes[i];
    FCount = Kept;
  }
  void CountStarted(std::chrono::steady_clock::duration Waited) noexcept;
  void CountDropped() noexcept { FDropped.fetch_add(1, std::memory_order_relaxed); }

  // Thread: any.
  TNoteWaitStats Stats() const noexcept;

private:
  std::array<TWaitingNote, Capacity> FNotes{};
  size_t FCount = 0;
  std::atomic<uint64_t> FWaited{0};
  std::atomic<uint64_t> FDropped{0};
  std::atomic<uint64_t> FLongestUs{0};
  std::atomic<uint64_t> FTotalUs{0};
};

#include "engine/waiting_notes.h"

#include <algorithm>

#include "engine/render.h"
#include "engine/sample_loader.h"
#include "engine/track_table.h"

bool TWaitingNotes::Park(const TMidiEvent& Event, std::chrono::steady_clock::time_point Now) noexcept {
  if (FCount == Capacity) {
    CountDropped();
    return false;
  }
  FNotes[FCount++] = TWaitingNote{Event, Now, false};
  return true;
}

bool TWaitingNotes::HasChannel(int Chnl) const noexcept {
  for (size_t i = 0; i < FCount; ++i)
    if ((FNotes[i].Event.Chnl & 15) == Chnl) return true;
  return false;
}

void TWaitingNotes::Release(int Chnl, int Key) noexcept {
  for (size_t i = 0; i < FCount; ++i)
    if ((FNotes[i].Event.Chnl & 15) == Chnl && FNotes[i].Event.Note == Key) FNotes[i].Released = true;
}

void TWaitingNotes::Cut(int Chnl) noexcept {
  Serve([Chnl](const TWaitingNote& Note) { return Chnl < 0 || (Note.Event.Chnl & 15) == Chnl; });
}

void TWaitingNotes::CountStarted(std::chrono::steady_clock::duration Waited) noexcept {
  const auto Us = static_cast<uint64_t>(std::max<int64_t>(
      0, std::chrono::duration_cast<std::chrono::microseconds>(Waited).count()));
  FWaited.fetch_add(1, std::memory_order_relaxed);
  FTotalUs.fetch_add(Us, std::memory_order_relaxed);
  if (Us > FLongestUs.load(std::memory_order_relaxed)) FLongestUs.store(Us, std::memory_order_relaxed);
}

TNoteWaitStats TWaitingNotes::Stats() const noexcept {
  return {FWaited.load(std::memory_order_relaxed), FDropped.load(std::memory_order_relaxed),
          FLongestUs.load(std::memory_order_relaxed), FTotalUs.load(std::memory_order_relaxed)};
}

// ---------------------------------------------------------------------------------------
// The render thread's side

bool TRender::ChannelDataReady(int Chnl) const noexcept {
  const int First = FirstTrackOnChannel(Chnl);
  for (int t = 1; t <= TrackCount; ++t) {
    const TTrackInfo& T = Track(t);
    if (T.Channel.load(std::memory_order_relaxed) != Chnl) continue;
    // Muted tracks make no voices, except that the first track's preset is looked up.
    if (!T.Playing.load(std::memory_order_relaxed) && t != First) continue;
    if (!SampleLoader.TrackReady(t)) return false;
  }
  return true;
}

bool TRender::ParkNoteUntilReady(const TMidiEvent& Event) noexcept {
  if (!UsesSampleLoader()) return false;
  const int Chnl = Event.Chnl & 15;
  const int First = FirstTrackOnChannel(Chnl);
  if (First == 0) return false;
  // A track without a preset has the loader select one (the first note of a track whose
  // selection found no bank at engine start, say) instead of looking on this thread.
  if (Track(First).Preset.load(std::memory_order_acquire) == nullptr && SampleLoader.TrackReady(First))
    SampleLoader.RequestTrack(First);
  // A preset set without asking the loader (the track list's menu stores the chosen
  // preset itself) has its data read now, or the note would wait until it is dropped.
  for (int t = 1; t <= TrackCount; ++t) {
    if (Track(t).Channel.load(std::memory_order_relaxed) != Chnl) continue;
    if (!SampleLoader.RequestOutstanding(t) && !SampleLoader.TrackReady(t)) SampleLoader.RequestTrack(t);
  }
  if (!FWaitingNotes.HasChannel(Chnl) && ChannelDataReady(Chnl)) return false;
  FWaitingNotes.Park(Event, std::chrono::steady_clock::now());
  return true;
}

void TRender::StartWaitingNotes() noexcept {
  if (FWaitingNotes.Empty()) return;
  const auto Now = std::chrono::steady_clock::now();
  FWaitingNotes.Serve([&](const TWaitingNote& Note) {
    if (!ChannelDataReady(Note.Event.Chnl & 15)) {
      if (Now - Note.Since < TWaitingNotes::MaxWait) return false;
      FWaitingNotes.CountDropped();
      return true;
    }
    StartNote(Note.Event);
    if (Note.Released) {
      TMidiEvent Off = Note.Event;
      Off.Ctrl = EventNoteOff;
      Off.Vel = 3;
      StopNote(Off);
    }
    FWaitingNotes.CountStarted(Now - Note.Since);
    return true;
  });
}

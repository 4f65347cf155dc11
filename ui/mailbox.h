// The engine's reports to the main window (level meters, track activity, channel volume
// messages) cross from the block thread to the user interface thread here.
//
// The block thread only stores values into atomics and, when no wake-up is pending yet,
// writes once to a non-blocking eventfd: no lock, no allocation, no wait for the user
// interface, however slow it is. The user interface thread watches the eventfd and takes
// the latest values in Drain; values that arrive faster than the window redraws simply
// replace each other (a meter only needs the newest), while channel volume messages are
// kept per channel until taken, so none of the sixteen is lost.
//
// Thread contract: the TMeterListener methods run on the block thread; EventFd and Drain
// on the user interface thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/meter_listener.h"
#include "engine/track_table.h"

class TUiMailbox final : public TMeterListener {
public:
  TUiMailbox();
  ~TUiMailbox() override;
  TUiMailbox(const TUiMailbox&) = delete;
  TUiMailbox& operator=(const TUiMailbox&) = delete;

  void ShowLMaxLevel(uint16_t Level) noexcept override;
  void ShowRMaxLevel(uint16_t Level) noexcept override;
  void Show_TrackActivity(int Track, int NumNotes) noexcept override;
  void ShowChannelVolume(int Channel, int Value) noexcept override;

  int EventFd() const noexcept { return FEventFd; }

  // What changed since the last Drain.
  struct TReceiver {
    std::function<void(int Left, int Right)> Meters;
    std::function<void(int Track, int NumNotes)> TrackActivity;
    std::function<void(int Channel, int Value)> ChannelVolume;
  };
  // Takes every pending report and hands it to Receiver, on the calling thread.
  void Drain(const TReceiver& Receiver);

  // Wake-ups written to the eventfd so far (tests: a burst of reports wakes once).
  uint64_t Wakeups() const noexcept { return FWakeups.load(std::memory_order_relaxed); }

private:
  void Wake() noexcept;

  int FEventFd = -1;
  std::atomic<bool> FPending{false};
  std::atomic<uint64_t> FWakeups{0};
  std::atomic<uint32_t> FLeft{0}, FRight{0};
  std::atomic<bool> FMetersNew{false};
  // Activity per track, with bit 31 marking a value not yet taken.
  std::array<std::atomic<uint32_t>, TrackCount> FActivity{};
  // Volume per channel, -1 when no new value waits.
  std::array<std::atomic<int>, 16> FVolume;
};

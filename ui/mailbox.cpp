#include "ui/mailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace {
constexpr uint32_t NewMark = 1u << 31;
}

TUiMailbox::TUiMailbox() {
  FEventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  for (auto& V : FVolume) V.store(-1, std::memory_order_relaxed);
}

TUiMailbox::~TUiMailbox() {
  if (FEventFd >= 0) ::close(FEventFd);
}

void TUiMailbox::Wake() noexcept {
  // One wake-up per Drain: the user interface takes everything that came meanwhile.
  if (FPending.exchange(true, std::memory_order_acq_rel)) return;
  FWakeups.fetch_add(1, std::memory_order_relaxed);
  const uint64_t One = 1;
  // Non-blocking: a full counter (never in practice) only means a wake-up is pending.
  [[maybe_unused]] const ssize_t Written = ::write(FEventFd, &One, sizeof One);
}

void TUiMailbox::ShowLMaxLevel(uint16_t Level) noexcept {
  // A meter that stays where it is (silence) costs the user interface nothing.
  if (FLeft.exchange(Level, std::memory_order_relaxed) == Level) return;
  FMetersNew.store(true, std::memory_order_release);
  Wake();
}

void TUiMailbox::ShowRMaxLevel(uint16_t Level) noexcept {
  // A meter that stays where it is (silence) costs the user interface nothing.
  if (FRight.exchange(Level, std::memory_order_relaxed) == Level) return;
  FMetersNew.store(true, std::memory_order_release);
  Wake();
}

void TUiMailbox::Show_TrackActivity(int Track, int NumNotes) noexcept {
  if (Track < 1 || Track > TrackCount) return;
  const uint32_t Value = static_cast<uint32_t>(NumNotes < 0 ? 0 : NumNotes) & ~NewMark;
  std::atomic<uint32_t>& Slot = FActivity[static_cast<size_t>(Track - 1)];
  // An unchanged count that the window already shows needs no wake-up.
  if ((Slot.load(std::memory_order_relaxed) & ~NewMark) == Value &&
      !(Slot.load(std::memory_order_relaxed) & NewMark))
    return;
  Slot.store(Value | NewMark, std::memory_order_release);
  Wake();
}

void TUiMailbox::ShowChannelVolume(int Channel, int Value) noexcept {
  if (Channel < 0 || Channel > 15) return;
  FVolume[static_cast<size_t>(Channel)].store(Value, std::memory_order_release);
  Wake();
}

void TUiMailbox::Drain(const TReceiver& Receiver) {
  uint64_t Count = 0;
  [[maybe_unused]] const ssize_t Read = ::read(FEventFd, &Count, sizeof Count);
  // Cleared before reading the values: a report stored after this point wakes again.
  FPending.store(false, std::memory_order_release);
  if (FMetersNew.exchange(false, std::memory_order_acq_rel) && Receiver.Meters)
    Receiver.Meters(static_cast<int>(FLeft.load(std::memory_order_relaxed)),
                    static_cast<int>(FRight.load(std::memory_order_relaxed)));
  for (int t = 1; t <= TrackCount; ++t) {
    std::atomic<uint32_t>& Slot = FActivity[static_cast<size_t>(t - 1)];
    uint32_t Value = Slot.load(std::memory_order_acquire);
    if (!(Value & NewMark)) continue;
    // Clear the mark unless the block thread stored a newer value meanwhile.
    Slot.compare_exchange_strong(Value, Value & ~NewMark, std::memory_order_acq_rel);
    if (Receiver.TrackActivity) Receiver.TrackActivity(t, static_cast<int>(Value & ~NewMark));
  }
  for (int c = 0; c < 16; ++c) {
    const int Value = FVolume[static_cast<size_t>(c)].exchange(-1, std::memory_order_acq_rel);
    if (Value >= 0 && Receiver.ChannelVolume) Receiver.ChannelVolume(c, Value);
  }
}

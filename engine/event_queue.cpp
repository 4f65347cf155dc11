#include "engine/event_queue.h"

#include <new>

#include "platform/log.h"

bool TEventQueue::Allocate() noexcept {
  FSlots.reset(new (std::nothrow) TSlot[Capacity]);
  if (!FSlots) return false;
  // Slot i is free for position i; positions only grow, so slot i then serves positions
  // i + Capacity, i + 2 Capacity, ...
  for (uint32_t i = 0; i < Capacity; ++i) FSlots[i].Sequence.store(i, std::memory_order_relaxed);
  FTail.store(0, std::memory_order_relaxed);
  FHead.store(0, std::memory_order_relaxed);
  FDropped.store(0, std::memory_order_relaxed);
  FDropLogged.store(false, std::memory_order_relaxed);
  return true;
}

void TEventQueue::Free() noexcept { FSlots.reset(); }

bool TEventQueue::Push(const TMidiEvent& Event) noexcept {
  if (!FSlots) return false;
  uint64_t Position = FTail.load(std::memory_order_relaxed);
  for (;;) {
    TSlot& Slot = FSlots[Position % Capacity];
    const uint64_t Sequence = Slot.Sequence.load(std::memory_order_acquire);
    const int64_t Lag = static_cast<int64_t>(Sequence - Position);
    if (Lag == 0) {
      // The slot is free for this position: claim it.
      if (FTail.compare_exchange_weak(Position, Position + 1, std::memory_order_relaxed)) {
        Slot.Event = Event;
        Slot.Sequence.store(Position + 1, std::memory_order_release);
        return true;
      }
      // Another writer took it; Position now holds the current tail.
    } else if (Lag < 0) {
      // The slot still holds the event of one lap earlier: the queue is full.
      const uint64_t Dropped = FDropped.fetch_add(1, std::memory_order_relaxed) + 1;
      if (!FDropLogged.exchange(true, std::memory_order_relaxed))
        LogInfo("event queue full: event dropped (%llu so far)",
                static_cast<unsigned long long>(Dropped));
      return false;
    } else {
      Position = FTail.load(std::memory_order_relaxed);
    }
  }
}

uint32_t TEventQueue::Drain(TMidiEvent* Out) noexcept {
  if (!FSlots) return 0;
  uint64_t Position = FHead.load(std::memory_order_relaxed);
  uint32_t n = 0;
  while (n < Capacity) {
    TSlot& Slot = FSlots[Position % Capacity];
    if (Slot.Sequence.load(std::memory_order_acquire) != Position + 1) break;  // not published
    Out[n++] = Slot.Event;
    Slot.Sequence.store(Position + Capacity, std::memory_order_release);
    ++Position;
  }
  FHead.store(Position, std::memory_order_relaxed);
  return n;
}

uint32_t TEventQueue::Count() const noexcept {
  const uint64_t Tail = FTail.load(std::memory_order_relaxed);
  const uint64_t Head = FHead.load(std::memory_order_relaxed);
  return Tail > Head ? static_cast<uint32_t>(Tail - Head) : 0;
}

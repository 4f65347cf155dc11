// The event queue: MIDI events on their way from the input callbacks and the user
// interface to the block thread, which takes them out once per block.
//
// Several writers (one callback per MIDI port, the user interface, the file player) and
// one reader (the block thread). The queue is a bounded lock-free ring in which every slot
// carries a sequence number: a writer claims a position with one compare-and-swap on the
// tail, stores the event and then publishes the slot by advancing its sequence; the reader
// takes published slots in position order and hands each slot back by advancing its
// sequence once more. So
// - no writer ever waits for another thread, and the reader never waits for a writer: a
//   writer that was interrupted between claiming and publishing only holds back the events
//   behind it until a later drain, where they arrive in order;
// - an event is taken out exactly once: a slot is read only after its writer published
//   it and is reused only after the reader handed it back.
// A full queue drops the event being added (the newest), counts it and logs the first drop
// of the engine's life: dropping the newest leaves the events already accepted, and their
// order, untouched.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// One queued MIDI event.
struct TMidiEvent {
  uint8_t Chnl = 0;  // MIDI channel 0..15 after the port's channel mapping
  uint8_t Ctrl = 0;  // event kind, see below; 0 marks an event already consumed
  uint8_t Note = 0;  // key number, controller number or pitch-wheel LSB
  uint8_t Vel = 0;   // velocity, controller value or pitch-wheel MSB; note-offs carry 3
};

// Event kinds (Ctrl). The MIDI kinds carry the status value without channel. The engine's
// own kinds carry operations that other threads ask for but that must run on the block
// thread, between blocks, because they touch notes, voices or channel state the workers
// read.
enum : uint8_t {
  EventNoteOff = 0x80,
  EventNoteOn = 0x90,
  EventKeyPressure = 0xA0,     // Note = key, Vel = pressure
  EventControlChange = 0xB0,   // Note = controller, Vel = value
  EventPitchWheel = 0xE0,      // Note = LSB, Vel = MSB
  EventAllNotesOff = 0xF1,     // Chnl = channel, or 255 for all channels
  EventControllersOff = 0xF2,  // Note = the channel argument as a signed byte (-1, -2, 0..15)
  EventChangePan = 0xF3,       // Chnl = channel, Note = the pan offset as a signed byte
};

class TEventQueue {
public:
  static constexpr uint32_t Capacity = 10000;

  TEventQueue() = default;
  TEventQueue(const TEventQueue&) = delete;
  TEventQueue& operator=(const TEventQueue&) = delete;

  // Allocates the ring; false when memory is short. Thread: before any writer or reader.
  bool Allocate() noexcept;
  // Frees the ring. Thread: after every writer and the reader have left.
  void Free() noexcept;
  bool Allocated() const noexcept { return FSlots != nullptr; }

  // Adds one event; false when the queue is full (the event is dropped and counted).
  // Never blocks. Thread: any writer.
  bool Push(const TMidiEvent& Event) noexcept;

  // Moves every event published so far, in order, into Out (room for Capacity events) and
  // returns how many. Thread: the reader only.
  uint32_t Drain(TMidiEvent* Out) noexcept;

  // Events waiting (claimed but not yet drained); a hint, exact only when no writer runs.
  // Thread: any.
  uint32_t Count() const noexcept;

  // Events dropped because the queue was full, since allocation. Thread: any.
  uint64_t Dropped() const noexcept { return FDropped.load(std::memory_order_relaxed); }

private:
  struct TSlot {
    std::atomic<uint64_t> Sequence{0};
    TMidiEvent Event;
  };
  std::unique_ptr<TSlot[]> FSlots;
  alignas(64) std::atomic<uint64_t> FTail{0};  // next position a writer claims
  alignas(64) std::atomic<uint64_t> FHead{0};  // next position the reader takes
  alignas(64) std::atomic<uint64_t> FDropped{0};
  std::atomic<bool> FDropLogged{false};
};

// The voice pool: where one engine's voice records come from and go back to.
//
// A note start used to take every voice from the heap on the render thread, and the
// workers gave them back to it when they fell silent; a heap call may wait for the
// allocator's lock, held by any thread of the process. The pool makes the records ahead
// (the voice limit and a margin), so a note start takes a record without a heap call in
// steady play; a start beyond them (a moment of more voices than the limit keeps, which
// the voice limit soon trims) makes one more record, which then stays in the pool.
//
// A voice goes back when its TVoicePtr lets it go: on a worker when the voice ends during
// a block, on the render thread when the voice limit or a note's end frees it. Returns
// from several workers at once go onto a lock-free stack; the render thread takes them
// over when it next needs a record.
//
// Thread contract: Reserve, Acquire, Size and Free on the render thread (and the engine's
// creator before the workers start); returns (TVoicePtr's deleter) from any thread. The
// pool must outlive every voice taken from it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "voice/engine_shared.h"

class TVoicePool {
public:
  TVoicePool() = default;
  ~TVoicePool();
  TVoicePool(const TVoicePool&) = delete;
  TVoicePool& operator=(const TVoicePool&) = delete;

  // Makes voice records until Count exist in all.
  void Reserve(size_t Count);
  // A voice at its start values (every field zero); null only when memory ran out.
  TVoicePtr Acquire() noexcept;
  size_t Size() const noexcept { return FVoices.size(); }  // records made
  // Records ready for a start, those given back since the last Acquire included. Call
  // while no worker renders.
  size_t Free() const noexcept;

private:
  friend struct TVoiceReturn;
  // Takes a record back. Thread: any; lock-free.
  void Return(WNoteWaveRec* Voice) noexcept;
  // Moves the records given back meanwhile into FFree.
  void TakeReturned() noexcept;

  std::vector<WNoteWaveRec*> FVoices;  // every record made; the pool deletes them
  std::vector<WNoteWaveRec*> FFree;    // room for every record made
  // Records given back since the render thread last looked, linked through PoolNext.
  std::atomic<WNoteWaveRec*> FReturned{nullptr};
};

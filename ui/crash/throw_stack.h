// The stack of the last C++ throw in each thread. Every throw of the process passes
// through the runtime's __cxa_throw; the program puts its own in front of it, which notes
// the return addresses (execinfo's backtrace) and hands over to the runtime's. By the time
// an exception reaches a catch at the event loop its stack is unwound, so this note is the
// only record of where it came from.
//
// Thread contract: each thread sees its own note.
#pragma once

#include <cstddef>

struct TThrowStack {
  static constexpr int MaxFrames = 64;
  void* Frames[MaxFrames] = {};
  int Count = 0;  // 0: nothing was thrown in this thread yet
};

// The calling thread's last throw, frame 0 being the throwing function.
const TThrowStack& LastThrowStack() noexcept;

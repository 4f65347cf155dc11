// This file must not include <cxxabi.h>: it declares __cxa_throw with the runtime's own
// parameter types, and the definition below stands in for it.
#include "ui/crash/throw_stack.h"

#include <dlfcn.h>
#include <execinfo.h>

namespace {
thread_local TThrowStack Last;
using TCxaThrow = void (*)(void*, void*, void (*)(void*));
}  // namespace

const TThrowStack& LastThrowStack() noexcept { return Last; }

extern "C" [[noreturn]] void __cxa_throw(void* Object, void* Type, void (*Destructor)(void*)) {
  static const auto Runtime = reinterpret_cast<TCxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
  void* Frames[TThrowStack::MaxFrames + 1];
  const int Count = backtrace(Frames, TThrowStack::MaxFrames + 1);
  // Frame 0 is this function.
  Last.Count = Count > 0 ? Count - 1 : 0;
  for (int i = 0; i < Last.Count; ++i) Last.Frames[i] = Frames[i + 1];
  Runtime(Object, Type, Destructor);
  __builtin_unreachable();
}

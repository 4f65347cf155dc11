// The floating-point control state of the calling thread around calls into plug-ins.
//
// A plug-in is foreign code that may unmask floating-point exceptions, change the
// rounding mode or switch flush-to-zero on and leave it so. The engine's arithmetic must
// not change with the plug-in loaded, so every call into a plug-in saves the state and
// puts it back afterwards. Calls that run the plug-in's own set-up code (loading, the
// dispatcher, and the host callback while it runs) also mask all six exceptions first
// (invalid operation, denormal operand, divide by zero, overflow, underflow, precision),
// so a plug-in that divides by zero gets an infinity rather than a trap.
//
// On x86 the state is the SSE control and status register and the x87 control word; the
// guards touch only those (a few cycles), so they are cheap enough for the audio calls.
// Elsewhere the C floating-point environment stands in for them.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define ZORIMVEL_FP_X86 1
#else
#include <cfenv>
#endif

struct TFpState {
#if ZORIMVEL_FP_X86
  uint32_t Mxcsr = 0;
  uint16_t X87Control = 0;
#else
  std::fenv_t Env{};
#endif
};

// The calling thread's current state. Thread: any.
TFpState SaveFpState() noexcept;
// Puts State back on the calling thread. Thread: any.
void RestoreFpState(const TFpState& State) noexcept;
// Masks all six exceptions on the calling thread, leaving rounding and the rest alone.
void MaskFpExceptions() noexcept;
// True when all six exceptions are masked on the calling thread (for tests and checks).
bool FpExceptionsMasked() noexcept;

// Saves the state on construction and restores it on destruction, also when the
// plug-in's call leaves by an exception. Used around the audio and parameter calls.
class TFpStateGuard {
public:
  TFpStateGuard() noexcept : FSaved(SaveFpState()) {}
  ~TFpStateGuard() { RestoreFpState(FSaved); }
  TFpStateGuard(const TFpStateGuard&) = delete;
  TFpStateGuard& operator=(const TFpStateGuard&) = delete;

private:
  TFpState FSaved;
};

// As TFpStateGuard, and masks all exceptions for the duration. Used around loading, the
// dispatcher and inside the host callback.
class TFpMaskGuard {
public:
  TFpMaskGuard() noexcept : FSaved(SaveFpState()) { MaskFpExceptions(); }
  ~TFpMaskGuard() { RestoreFpState(FSaved); }
  TFpMaskGuard(const TFpMaskGuard&) = delete;
  TFpMaskGuard& operator=(const TFpMaskGuard&) = delete;

private:
  TFpState FSaved;
};

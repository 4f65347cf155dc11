// Saving, restoring and masking the floating-point control state (see fp_state.h).
#include "effects/vst/fp_state.h"

#if ZORIMVEL_FP_X86
#include <xmmintrin.h>
#endif

namespace {

#if ZORIMVEL_FP_X86
// SSE: exception mask bits 7..12 (invalid, denormal, divide, overflow, underflow,
// precision). x87: the same six exceptions in bits 0..5 of the control word.
constexpr uint32_t SseExceptionMasks = 0x1F80;
constexpr uint16_t X87ExceptionMasks = 0x003F;

uint16_t ReadX87Control() noexcept {
  uint16_t Word = 0;
  asm volatile("fnstcw %0" : "=m"(Word));
  return Word;
}

void WriteX87Control(uint16_t Word) noexcept {
  asm volatile("fldcw %0" : : "m"(Word));
}
#endif

}  // namespace

TFpState SaveFpState() noexcept {
  TFpState State;
#if ZORIMVEL_FP_X86
  State.Mxcsr = _mm_getcsr();
  State.X87Control = ReadX87Control();
#else
  std::fegetenv(&State.Env);
#endif
  return State;
}

void RestoreFpState(const TFpState& State) noexcept {
#if ZORIMVEL_FP_X86
  // Writing the control registers is slower than reading them: only when they changed.
  if (_mm_getcsr() != State.Mxcsr) _mm_setcsr(State.Mxcsr);
  if (ReadX87Control() != State.X87Control) {
    // Clear pending x87 exceptions first, or unmasking one would trap at the next x87
    // instruction.
    asm volatile("fnclex");
    WriteX87Control(State.X87Control);
  }
#else
  std::fesetenv(&State.Env);
#endif
}

void MaskFpExceptions() noexcept {
#if ZORIMVEL_FP_X86
  _mm_setcsr(_mm_getcsr() | SseExceptionMasks);
  WriteX87Control(static_cast<uint16_t>(ReadX87Control() | X87ExceptionMasks));
#else
  std::fenv_t Env;
  std::feholdexcept(&Env);
#endif
}

bool FpExceptionsMasked() noexcept {
#if ZORIMVEL_FP_X86
  return (_mm_getcsr() & SseExceptionMasks) == SseExceptionMasks &&
         (ReadX87Control() & X87ExceptionMasks) == X87ExceptionMasks;
#else
  return fegetexcept() == 0;  // no trap enabled
#endif
}

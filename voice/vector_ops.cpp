#include "voice/vector_ops.h"

#include <cstdlib>

namespace voice_render {

bool HaveAvx2() noexcept {
#if ZV_AVX2_CODE
  // ZORIMVEL_NO_AVX2 (set to anything) runs the four-lane code on an AVX2 processor, so that
  // both paths can be rendered and compared on one machine.
  if (std::getenv("ZORIMVEL_NO_AVX2") != nullptr) return false;
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

}  // namespace voice_render

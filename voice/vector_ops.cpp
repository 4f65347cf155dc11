#include "voice/vector_ops.h"

namespace voice_render {

bool HaveAvx2() noexcept {
#if ZV_AVX2_CODE
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

}  // namespace voice_render

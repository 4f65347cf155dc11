/*
 * Keeps scratch storage per thread and one vector switch for all threads.
 */
#include "voice/render_scratch.h"

#include "platform/large_memory.h"

namespace voice_render {

TScratch& Scratch() {
  // Being thread_local, it needs no lock.
  thread_local const TLargeBlockPtr<TScratch> S = MakeLargeBlock<TScratch>();
  return *S;
}

std::atomic<bool> VectorSpans{HaveAvx2()};

}  // namespace voice_render

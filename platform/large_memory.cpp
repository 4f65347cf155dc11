// Large blocks: anonymous mappings, so they arrive zero-filled and go back to the system
// when freed, with a huge-page hint over their whole 2 MB pages.
#include "platform/large_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {
constexpr std::uintptr_t HugePage = std::uintptr_t{2} << 20;
}

void AdviseHugePages(void* Start, std::size_t Bytes) noexcept {
  const auto Begin = reinterpret_cast<std::uintptr_t>(Start);
  const std::uintptr_t First = (Begin + HugePage - 1) & ~(HugePage - 1);
  const std::uintptr_t End = (Begin + Bytes) & ~(HugePage - 1);
  if (End > First) madvise(reinterpret_cast<void*>(First), End - First, MADV_HUGEPAGE);
}

void* AllocateLargeBlock(std::size_t Bytes) noexcept {
  if (Bytes == 0) Bytes = 1;
  // Over-allocate by one huge page so the block can start on a 2 MB boundary, then give
  // the slack back: the block's own pages are whole huge pages where it is big enough.
  const std::size_t Mapped = Bytes + HugePage;
  void* Raw = mmap(nullptr, Mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Raw == MAP_FAILED) return nullptr;
  const auto Base = reinterpret_cast<std::uintptr_t>(Raw);
  const std::uintptr_t Aligned = (Base + HugePage - 1) & ~(HugePage - 1);
  const auto PageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t Used = (Bytes + PageSize - 1) & ~(PageSize - 1);
  if (Aligned > Base) munmap(Raw, Aligned - Base);
  const std::uintptr_t Tail = Base + Mapped - (Aligned + Used);
  if (Tail > 0) munmap(reinterpret_cast<void*>(Aligned + Used), Tail);
  AdviseHugePages(reinterpret_cast<void*>(Aligned), Used);
  return reinterpret_cast<void*>(Aligned);
}

void FreeLargeBlock(void* Block, std::size_t Bytes) noexcept {
  if (Block == nullptr) return;
  if (Bytes == 0) Bytes = 1;
  const auto PageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  munmap(Block, (Bytes + PageSize - 1) & ~(PageSize - 1));
}

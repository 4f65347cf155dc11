// Large memory blocks that the synthesizer fills at start-up (coefficient tables, the
// workers' scratch blocks).
//
// Touching fresh memory costs one page fault per 4 KB page, and on virtual machines a
// fault can cost ten microseconds or more: the filter tables alone (9 MB) took some 30 ms
// of every engine start that way. Asking for transparent huge pages before the first
// write turns those thousands of faults into a handful.
#pragma once

#include <cstddef>
#include <memory>

// Asks the kernel to back the whole 2 MB pages inside [Start, Start + Bytes) with huge
// pages. Only a hint: memory stays usable when the kernel declines. Call before the
// first write. Thread: any.
void AdviseHugePages(void* Start, std::size_t Bytes) noexcept;

// Zero-filled memory for Bytes bytes, aligned to 2 MB and advised for huge pages when it
// spans at least one; nullptr when out of memory. Release with FreeLargeBlock.
void* AllocateLargeBlock(std::size_t Bytes) noexcept;
void FreeLargeBlock(void* Block, std::size_t Bytes) noexcept;

// A value-initialised T in a large block, released through the deleter.
template <typename T>
struct TLargeBlockDeleter {
  void operator()(T* Object) const noexcept {
    Object->~T();
    FreeLargeBlock(Object, sizeof(T));
  }
};
template <typename T>
using TLargeBlockPtr = std::unique_ptr<T, TLargeBlockDeleter<T>>;

// Throws std::bad_alloc when the block cannot be had.
template <typename T>
TLargeBlockPtr<T> MakeLargeBlock() {
  void* Memory = AllocateLargeBlock(sizeof(T));
  if (Memory == nullptr) throw std::bad_alloc();
  return TLargeBlockPtr<T>(new (Memory) T());
}

#include "platform/large_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(LargeMemory, BlocksAreZeroedAlignedAndWritableWhateverTheirSize) {
  // Below one huge page, exactly one, and a size that is no multiple of any page.
  for (const std::size_t Bytes : {std::size_t{1}, std::size_t{4096}, std::size_t{2} << 20, (std::size_t{5} << 20) + 123}) {
    auto* Block = static_cast<unsigned char*>(AllocateLargeBlock(Bytes));
    ASSERT_NE(Block, nullptr) << Bytes;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Block) % (std::uintptr_t{2} << 20), 0u) << Bytes;
    bool Zero = true;
    for (std::size_t I = 0; I < Bytes; ++I) Zero = Zero && Block[I] == 0;
    EXPECT_TRUE(Zero) << Bytes;
    std::memset(Block, 0x5a, Bytes);  // the last byte too: the mapping covers the whole size
    EXPECT_EQ(Block[Bytes - 1], 0x5a);
    FreeLargeBlock(Block, Bytes);
  }
}

struct TBig {
  int32_t Marker = 7;  // a default member initializer must run
  int32_t Rest[(3 << 20) / 4];
};

TEST(LargeMemory, MakeLargeBlockConstructsTheObject) {
  auto Big = MakeLargeBlock<TBig>();
  EXPECT_EQ(Big->Marker, 7);
  EXPECT_EQ(Big->Rest[0], 0);
  EXPECT_EQ(Big->Rest[std::size(Big->Rest) - 1], 0);
  Big->Rest[12345] = 1;
}

TEST(LargeMemory, AdviceOnAnOddRangeLeavesTheMemoryUsable) {
  // The hint covers only the whole 2 MB pages inside the range; the rest is untouched.
  static unsigned char Table[(3 << 20) + 17];
  AdviseHugePages(Table + 3, sizeof Table - 3);
  std::memset(Table, 1, sizeof Table);
  EXPECT_EQ(Table[sizeof Table - 1], 1);
  AdviseHugePages(Table, 10);  // smaller than a huge page: nothing to advise
}

}  // namespace

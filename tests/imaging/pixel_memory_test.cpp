// Memory for large pictures: huge-page aligned, and reused within a run, returned after it.
#include <gtest/gtest.h>

#include <cstdint>

#include "imaging/image.h"
#include "imaging/pixel_memory.h"

namespace tesserine {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

TEST(PixelMemoryTest, LargeBlocksAreAlignedAndSmallOnesExact) {
  const PixelMemory large(kLargePixelBlock + 5);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large.get()) % kHugePage, 0u);
  EXPECT_GE(large.Capacity(), kLargePixelBlock + 5);
  EXPECT_EQ(large.Capacity() % kHugePage, 0u);
  large.get()[large.Capacity() - 1] = 7;  // the whole capacity is usable
  const PixelMemory small(1000);
  EXPECT_EQ(small.Capacity(), 1000u);
}

TEST(PixelMemoryTest, FreedBlocksServeTheRunAndGoBackAfterIt) {
  ASSERT_EQ(KeptPixelMemoryNow().blocks, 0);
  {
    const PixelMemoryReuse run;
    const std::uint8_t* first = nullptr;
    {
      Image canvas(2000, 1500);  // 9 MB
      first = canvas.Data();
      canvas.Row(1499)[0] = 42;
    }
    EXPECT_EQ(KeptPixelMemoryNow().blocks, 1);
    {
      // A smaller picture takes the kept block; the picture behaves as a fresh one.
      Image next(1800, 1400);
      EXPECT_EQ(next.Data(), first);
      next.WritePixel(1799, 1399, MakeColour(1, 2, 3));
      EXPECT_EQ(next.ReadPixel(1799, 1399), MakeColour(1, 2, 3));
      EXPECT_EQ(KeptPixelMemoryNow().blocks, 0);
    }
    Image larger;
    {
      // A picture that no kept block holds gets a fresh one, and the kept block, too small to
      // serve, goes back at once rather than adding to the peak.
      ASSERT_EQ(KeptPixelMemoryNow().blocks, 1);
      larger = Image(3000, 2000);
      EXPECT_NE(larger.Data(), first);
      EXPECT_EQ(KeptPixelMemoryNow().blocks, 0);
      Image small(500, 500);
    }
    larger = Image();
    EXPECT_EQ(KeptPixelMemoryNow().blocks, 1);
  }
  EXPECT_EQ(KeptPixelMemoryNow().blocks, 0);
  EXPECT_EQ(KeptPixelMemoryNow().bytes, 0u);
  // Outside a run nothing is kept.
  { Image canvas(2000, 1500); }
  EXPECT_EQ(KeptPixelMemoryNow().blocks, 0);
}

}  // namespace
}  // namespace tesserine

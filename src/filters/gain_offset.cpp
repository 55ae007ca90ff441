#include "filters/gain_offset.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "filters/channel_tables.h"
#include "imaging/simd.h"

namespace tesserine {
namespace {

// 192 bytes are 64 pixels, three AVX-512 or six AVX2 registers: each byte position of a block
// always holds the same channel, so the block's running minima and maxima fold into channels at
// the end.
constexpr int kBlock = 192;

struct Extremes {
  std::array<std::uint8_t, 3> smallest{255, 255, 255};
  std::array<std::uint8_t, 3> largest{0, 0, 0};
  bool IsFullRange() const {
    return smallest == std::array<std::uint8_t, 3>{0, 0, 0} &&
           largest == std::array<std::uint8_t, 3>{255, 255, 255};
  }
};

// The running minima and maxima must not alias the pixels, or the loop is not vectorised.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
void BlockExtremes(const std::uint8_t* __restrict p, int count, std::uint8_t* __restrict lo,
                   std::uint8_t* __restrict hi) {
  int i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    for (int j = 0; j < kBlock; ++j) {
      lo[j] = std::min(lo[j], p[i + j]);
      hi[j] = std::max(hi[j], p[i + j]);
    }
  }
  for (int j = 0; i + j < count; ++j) {
    lo[j] = std::min(lo[j], p[i + j]);
    hi[j] = std::max(hi[j], p[i + j]);
  }
}

}  // namespace

void AdjustGainOffset(Image& image, const FilterProgress& events) {
  RowStages stages(events, 2LL * image.Height());
  Extremes all;
  std::mutex merge;
  // Most photos hold 0 and 255 in every channel, found within the first rows: the search stops
  // there, and the stretch that changes nothing is not run.
  std::atomic<bool> full_range{false};
  stages.Run(image.Height(), [&](int y0, int y1) {
    std::uint8_t lo[kBlock];
    std::uint8_t hi[kBlock];
    std::fill(std::begin(lo), std::end(lo), std::uint8_t{255});
    std::fill(std::begin(hi), std::end(hi), std::uint8_t{0});
    Extremes found;
    auto fold = [&] {
      for (int j = 0; j < kBlock; ++j) {
        const auto c = static_cast<std::size_t>(j % 3);
        found.smallest[c] = std::min(found.smallest[c], lo[j]);
        found.largest[c] = std::max(found.largest[c], hi[j]);
      }
    };
    for (int y = y0; y < y1 && !full_range.load(std::memory_order_relaxed); ++y) {
      BlockExtremes(image.Row(y), image.Width() * 3, lo, hi);
      // Folding costs as much as a row of the search: every 8 rows is often enough.
      if ((y - y0) % 8 == 7) {
        fold();
        if (found.IsFullRange()) full_range = true;
      }
    }
    fold();
    const std::lock_guard lock(merge);
    for (std::size_t c = 0; c < 3; ++c) {
      all.smallest[c] = std::min(all.smallest[c], found.smallest[c]);
      all.largest[c] = std::max(all.largest[c], found.largest[c]);
    }
  });
  if (full_range) {
    stages.Finish();
    return;
  }

  ChannelTables tables = IdentityTables();
  for (std::size_t c = 0; c < 3; ++c) {
    const int lo = all.smallest[c];
    const int range = all.largest[c] - lo;
    if (range <= 0) continue;
    for (int v = lo; v <= all.largest[c]; ++v) {
      tables[c][static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((v - lo) * 255 / range);
    }
  }
  if (tables != IdentityTables()) MapChannels(image, tables, stages);
  stages.Finish();
}

}  // namespace tesserine

#include "filters/gain_offset.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "filters/channel_tables.h"
#include "imaging/simd.h"

namespace tesserine {
namespace {

// 96 bytes are 32 pixels and three AVX2 registers: each byte position of a block always holds
// the same channel, so the block's running minima and maxima fold into channels at the end.
constexpr int kBlock = 96;

struct Extremes {
  std::array<std::uint8_t, 3> smallest{255, 255, 255};
  std::array<std::uint8_t, 3> largest{0, 0, 0};
};

TESSERINE_VECTOR_CLONES void BlockExtremes(const std::uint8_t* p, int count, std::uint8_t* lo,
                                           std::uint8_t* hi) {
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
  stages.Run(image.Height(), [&](int y0, int y1) {
    std::uint8_t lo[kBlock];
    std::uint8_t hi[kBlock];
    std::fill(std::begin(lo), std::end(lo), std::uint8_t{255});
    std::fill(std::begin(hi), std::end(hi), std::uint8_t{0});
    for (int y = y0; y < y1; ++y) BlockExtremes(image.Row(y), image.Width() * 3, lo, hi);
    const std::lock_guard lock(merge);
    for (int j = 0; j < kBlock; ++j) {
      const auto c = static_cast<std::size_t>(j % 3);
      all.smallest[c] = std::min(all.smallest[c], lo[j]);
      all.largest[c] = std::max(all.largest[c], hi[j]);
    }
  });

  ChannelTables tables = IdentityTables();
  for (std::size_t c = 0; c < 3; ++c) {
    const int lo = all.smallest[c];
    const int range = all.largest[c] - lo;
    if (range <= 0) continue;
    for (int v = lo; v <= all.largest[c]; ++v) {
      tables[c][static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((v - lo) * 255 / range);
    }
  }
  MapChannels(image, tables, stages);
  stages.Finish();
}

}  // namespace tesserine

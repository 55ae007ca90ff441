/*
 * Streams a picture into successively halved levels while buffering at most one band for each.
 * Rows gather into bands at level 0; a finished band goes to the callback and is then halved into
 * the next level's buffer, which may finish a band of its own and so carry on by recursion. A
 * level's top plus its filled count is the number of rows it has received, and its last, shorter
 * band goes out once that reaches the level's height. Rows carry no position, so they have to come
 * in order from the top.
 */
#include "imaging/band_pyramid.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "imaging/error.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

// Row `out` of the halving of `rows` (rows 2 out and 2 out + 1, or 2 out alone at the bottom).
void HalveRow(const ImageView& rows, int out_row, int out_width, std::uint8_t* out) {
  const std::uint8_t* a = rows.Row(2 * out_row);
  const std::uint8_t* b = 2 * out_row + 1 < rows.height ? rows.Row(2 * out_row + 1) : nullptr;
  const int pairs = rows.width / 2;
  if (b != nullptr) {
    for (int x = 0; x < pairs; ++x, a += 6, b += 6, out += 3) {
      for (int c = 0; c < 3; ++c) {
        // Adding 2 before the shift rounds to nearest: 10, 11, 11 and 11 sum to 43, and 45 >> 2
        // gives 11 where 43 >> 2 would give 10.
        out[c] = static_cast<std::uint8_t>((a[c] + a[c + 3] + b[c] + b[c + 3] + 2) >> 2);
      }
    }
    // At an odd width a and b have moved past the pairs and stand on the last column, which has no
    // right neighbour.
    if (pairs < out_width) {
      for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((a[c] + b[c] + 1) >> 1);
    }
    return;
  }
  for (int x = 0; x < pairs; ++x, a += 6, out += 3) {
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((a[c] + a[c + 3] + 1) >> 1);
  }
  if (pairs < out_width) std::memcpy(out, a, 3);
}

}  // namespace

int BandPyramid::LevelSide(int side, int level) {
  // Rounding up at each step equals one rounded-up division: 5 becomes 3, then 2, which is ceil(5
  // / 4).
  for (int k = 0; k < level; ++k) side = (side + 1) / 2;
  return side;
}

int BandPyramid::LevelsDownTo(int width, int height, int side) {
  int levels = 1;
  // The limit has to be at least 1, since a side of 1 halves to 1 again. 1000 x 600 with a limit
  // of 256 goes to 500 x 300 and 250 x 150: 3 levels.
  while (width > side || height > side) {
    width = (width + 1) / 2;
    height = (height + 1) / 2;
    ++levels;
  }
  return levels;
}

BandPyramid::BandPyramid(int width, int height, int levels, int band_height, Emit emit)
    : band_height_(band_height), emit_(std::move(emit)) {
  if (band_height <= 0 || band_height % 2 != 0)
    throw Error("a pyramid's bands need an even height");
  levels_.resize(static_cast<std::size_t>(std::max(1, levels)));
  for (std::size_t k = 0; k < levels_.size(); ++k) {
    Level& level = levels_[k];
    level.width = LevelSide(width, static_cast<int>(k));
    level.height = LevelSide(height, static_cast<int>(k));
  }
}

void BandPyramid::Complete(int k, const ImageView& band, int top) {
  // The view may lie in a level's buffer that later rows overwrite, so the callback must be done
  // with it when it returns.
  emit_(k, band, top);
  if (k + 1 >= Levels()) return;
  Level& next = levels_[static_cast<std::size_t>(k + 1)];
  if (next.band.Empty()) next.band = Image::Band(next.width, band_height_);
  // Full bands have an even height, so the rows paired for the halving never straddle two bands.
  const int rows = (band.height + 1) / 2;
  const int first = next.filled;
  ParallelFor(rows, [&](int r0, int r1) {
    for (int r = r0; r < r1; ++r) HalveRow(band, r, next.width, next.band.Row(first + r));
  });
  next.filled += rows;
  // With 10 rows in bands of 4, level 1 (5 rows) gets 2 + 2 rows and completes a band, then 1 row
  // that completes it by reaching the height.
  if (next.filled == band_height_ || next.top + next.filled == next.height) {
    const int filled = std::exchange(next.filled, 0);
    const int next_top = next.top;
    next.top += filled;
    Complete(k + 1, next.band.View().Sub(0, 0, next.width, filled), next_top);
  }
}

void BandPyramid::Append(int k, const ImageView& rows) {
  Level& level = levels_[static_cast<std::size_t>(k)];
  // Checked before any row is copied, so a refused call leaves the level unchanged.
  if (level.top + level.filled + rows.height > level.height) {
    throw Error("more rows than the picture's " + std::to_string(level.height));
  }
  int used = 0;
  while (used < rows.height) {
    // Whole bands that arrive on a band's boundary are handed on where they lie.
    if (level.filled == 0 && rows.height - used >= band_height_) {
      const int top = level.top;
      level.top += band_height_;
      Complete(k, rows.Sub(0, used, rows.width, band_height_), top);
      used += band_height_;
      continue;
    }
    if (level.band.Empty()) level.band = Image::Band(level.width, band_height_);
    const int take = std::min(band_height_ - level.filled, rows.height - used);
    for (int r = 0; r < take; ++r) {
      std::memcpy(level.band.Row(level.filled + r), rows.Row(used + r),
                  static_cast<std::size_t>(level.width) * 3);
    }
    level.filled += take;
    used += take;
    if (level.filled == band_height_ || level.top + level.filled == level.height) {
      const int filled = std::exchange(level.filled, 0);
      const int top = level.top;
      level.top += filled;
      Complete(k, level.band.View().Sub(0, 0, level.width, filled), top);
    }
  }
}

void BandPyramid::Add(const ImageView& rows) {
  if (rows.width != levels_.front().width) throw Error("a band of the wrong width");
  if (rows.height > 0) Append(0, rows);
}

void BandPyramid::Finish() {
  const Level& first = levels_.front();
  // Nothing needs flushing here, because the last band of each level went out when its final row
  // arrived.
  if (first.top + first.filled != first.height) {
    throw Error("the picture's " + std::to_string(first.height) + " rows did not all arrive (" +
                std::to_string(first.top + first.filled) + ")");
  }
}

}  // namespace tesserine

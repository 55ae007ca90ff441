#include "app/display_pyramid.h"

#include <algorithm>
#include <cstdint>

#include "imaging/parallel.h"

namespace tesserine {
namespace {

// The rounded mean of each 2 x 2 square; the last column or row counts twice when the source has
// a single one.
Image Halve(const Image& source) {
  const int width = std::max(1, source.Width() / 2);
  const int height = std::max(1, source.Height() / 2);
  // A pixel's right neighbour, in bytes: itself in a picture one pixel wide.
  const int right = source.Width() >= 2 ? 3 : 0;
  Image half(width, height);
  ParallelFor(height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* top = source.Row(std::min(2 * y, source.Height() - 1));
      const std::uint8_t* bottom = source.Row(std::min(2 * y + 1, source.Height() - 1));
      std::uint8_t* out = half.Row(y);
      // Unrolled over the three channels, the loop has no bounds to check and is several times
      // faster than one that clamps every column: the view waits for it when a picture is opened.
      for (int x = 0; x < width; ++x, top += 6, bottom += 6, out += 3) {
        out[0] =
            static_cast<std::uint8_t>((top[0] + top[right] + bottom[0] + bottom[right] + 2) >> 2);
        out[1] = static_cast<std::uint8_t>(
            (top[1] + top[right + 1] + bottom[1] + bottom[right + 1] + 2) >> 2);
        out[2] = static_cast<std::uint8_t>(
            (top[2] + top[right + 2] + bottom[2] + bottom[right + 2] + 2) >> 2);
      }
    }
  });
  return half;
}

}  // namespace

const Image& DisplayPyramid::Level(const Image& picture, int level) {
  if (level <= 0) return picture;
  while (static_cast<int>(reduced_.size()) < level) {
    const Image& previous = reduced_.empty() ? picture : reduced_.back();
    reduced_.push_back(Halve(previous));
  }
  return reduced_[static_cast<std::size_t>(level - 1)];
}

int DisplayPyramid::LevelFor(double scale, int picture_width, int picture_height) {
  if (scale >= 1.0) return 0;
  int level = 0;
  int width = picture_width;
  int height = picture_height;
  // Halving stops before a level would be smaller than the shown picture, or a single pixel.
  while (scale * 2 <= 1.0 && width > 1 && height > 1) {
    scale *= 2;
    width /= 2;
    height /= 2;
    ++level;
  }
  return level;
}

}  // namespace tesserine

/*
 * Edits pictures in place: cropping, graying, shifting channels, filling and resizing the canvas.
 * Crop and ImageResize build a new picture and move it in; the others overwrite the existing rows.
 * ConvertToGray and Fill split the rows among threads, each writing its own range, so they need no
 * locks. IntensityRGBall works on the calling thread, passing each row to an IntensityShift whose
 * tables are built once.
 */
#include "imaging/operations.h"

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/error.h"
#include "imaging/parallel.h"

namespace tesserine {

void Crop(Image& image, int left, int top, int right, int bottom) {
  // Both corners are inclusive, so the smallest crop is one pixel (left == right, top == bottom),
  // and an empty picture always throws.
  if (left < 0 || top < 0 || right < left || bottom < top || right >= image.Width() ||
      bottom >= image.Height()) {
    throw Error("crop rectangle (" + std::to_string(left) + ", " + std::to_string(top) + ") - (" +
                std::to_string(right) + ", " + std::to_string(bottom) +
                ") lies outside the picture");
  }
  // ToImage finishes copying before the assignment replaces the memory the view points into.
  // Columns 2 to 5 give a width of 4, hence the + 1.
  image = ToImage(image.View().Sub(left, top, right - left + 1, bottom - top + 1));
}

void ConvertToGray(Image& image) {
  ParallelFor(image.Height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* p = image.Row(y);
      for (int x = 0; x < image.Width(); ++x, p += 3) {
        // The weights sum to 100, so white stays 255. The division truncates: (10, 10, 11) gives
        // 1008 / 100 = 10.
        const auto v = static_cast<std::uint8_t>((21 * p[0] + 71 * p[1] + 8 * p[2]) / 100);
        p[0] = p[1] = p[2] = v;
      }
    }
  });
}

IntensityShift::IntensityShift(int d_red, int d_green, int d_blue)
    : delta_{d_red, d_green, d_blue} {
  // clamp(v + d, 0, 255) is a saturating add of max(d, 0) then a saturating subtract of
  // max(-d, 0).
  for (int i = 0; i < 48; ++i) {
    // Capping at 255 loses nothing, as a larger shift saturates every value anyway. For -30, up is
    // 0 and down is 30, so 20 becomes 0.
    up_[i] = static_cast<std::uint8_t>(std::clamp(delta_[i % 3], 0, 255));
    down_[i] = static_cast<std::uint8_t>(std::clamp(-delta_[i % 3], 0, 255));
  }
}

void IntensityShift::Apply(const std::uint8_t* source, std::uint8_t* out, std::size_t bytes) const {
#if defined(__SSE2__)
  // 16 bytes at a time, the shift's pattern repeating every three registers; the last partial
  // register goes through a buffer, so no byte is shifted one by one.
  auto shifted = [this](__m128i v, int j) {
    const auto* add = reinterpret_cast<const __m128i*>(up_ + 16 * j);
    const auto* sub = reinterpret_cast<const __m128i*>(down_ + 16 * j);
    return _mm_subs_epu8(_mm_adds_epu8(v, _mm_load_si128(add)), _mm_load_si128(sub));
  };
  std::size_t k = 0;
  int j = 0;
  // Registers start at red, green and blue in turn (16 % 3 = 1, 32 % 3 = 2), so j selects the
  // matching third of the tables. This relies on `source` starting at a red byte. A row of 20
  // pixels takes three registers, then leaves 12 bytes with j back at 0.
  for (; k + 16 <= bytes; k += 16, j = j == 2 ? 0 : j + 1) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), shifted(v, j));
  }
  if (k < bytes) {
    // Keeps the load and store from running past the row; the padding is shifted too but not
    // copied out.
    alignas(16) std::uint8_t rest[16] = {};
    std::memcpy(rest, source + k, bytes - k);
    auto* at = reinterpret_cast<__m128i*>(rest);
    _mm_store_si128(at, shifted(_mm_load_si128(at), j));
    std::memcpy(out + k, rest, bytes - k);
  }
#else
  for (std::size_t k = 0, c = 0; k < bytes; ++k, c = c == 2 ? 0 : c + 1) {
    out[k] = static_cast<std::uint8_t>(std::clamp(source[k] + delta_[c], 0, 255));
  }
#endif
}

void IntensityRGBall(Image& image, int d_red, int d_green, int d_blue) {
  const IntensityShift shift(d_red, d_green, d_blue);
  const std::size_t row_bytes = static_cast<std::size_t>(image.Width()) * 3;
  for (int y = 0; y < image.Height(); ++y) shift.Apply(image.Row(y), image.Row(y), row_bytes);
}

void Fill(Image& image, Colour colour) {
  const std::uint8_t rgb[3] = {RedOf(colour), GreenOf(colour), BlueOf(colour)};
  const int width = image.Width();
  if (width == 0) return;
  // Rows are filled on all cores: on a fresh canvas of hundreds of megabytes the first touch
  // of each page costs as much as the writing.
  ParallelFor(image.Height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* row = image.Row(y);
      // Each range builds its own first row to copy from, so no thread reads a row that another
      // may still be writing.
      if (y == y0) {
        for (int x = 0; x < width; ++x) std::memcpy(row + 3 * x, rgb, 3);
      } else {
        std::memcpy(row, image.Row(y0), static_cast<std::size_t>(width) * 3);
      }
    }
  });
}

void ImageResize(Image& image, int new_width, int new_height, Colour background) {
  if (new_width == image.Width() && new_height == image.Height()) return;
  Image out(new_width, new_height, background);
  // The part common to both sizes: going from 100 x 80 to 120 x 60 keeps 100 x 60 and leaves 20
  // columns of background on the right.
  const int w = std::min(new_width, image.Width());
  const int h = std::min(new_height, image.Height());
  for (int y = 0; y < h; ++y) {
    std::memcpy(out.Row(y), image.Row(y), static_cast<std::size_t>(w) * 3);
  }
  image = std::move(out);
}

}  // namespace tesserine

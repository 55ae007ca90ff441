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
  if (left < 0 || top < 0 || right < left || bottom < top || right >= image.Width() ||
      bottom >= image.Height()) {
    throw Error("crop rectangle (" + std::to_string(left) + ", " + std::to_string(top) + ") - (" +
                std::to_string(right) + ", " + std::to_string(bottom) +
                ") lies outside the picture");
  }
  image = ToImage(image.View().Sub(left, top, right - left + 1, bottom - top + 1));
}

void ConvertToGray(Image& image) {
  ParallelFor(image.Height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* p = image.Row(y);
      for (int x = 0; x < image.Width(); ++x, p += 3) {
        const auto v = static_cast<std::uint8_t>((21 * p[0] + 71 * p[1] + 8 * p[2]) / 100);
        p[0] = p[1] = p[2] = v;
      }
    }
  });
}

void IntensityRGBall(Image& image, int d_red, int d_green, int d_blue) {
  const int delta[3] = {d_red, d_green, d_blue};
  const std::size_t row_bytes = static_cast<std::size_t>(image.Width()) * 3;
#if defined(__SSE2__)
  // clamp(v + d, 0, 255) is a saturating add of max(d, 0) then a saturating subtract of
  // max(-d, 0); 48 bytes hold whole pixels in three registers.
  alignas(16) std::uint8_t up[48], down[48];
  for (int i = 0; i < 48; ++i) {
    up[i] = static_cast<std::uint8_t>(std::clamp(delta[i % 3], 0, 255));
    down[i] = static_cast<std::uint8_t>(std::clamp(-delta[i % 3], 0, 255));
  }
  __m128i add[3], sub[3];
  for (int j = 0; j < 3; ++j) {
    add[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(up + 16 * j));
    sub[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(down + 16 * j));
  }
#endif
  for (int y = 0; y < image.Height(); ++y) {
    std::uint8_t* p = image.Row(y);
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 48 <= row_bytes; k += 48) {
      for (int j = 0; j < 3; ++j) {
        auto* at = reinterpret_cast<__m128i*>(p + k + 16 * j);
        _mm_storeu_si128(at, _mm_subs_epu8(_mm_adds_epu8(_mm_loadu_si128(at), add[j]), sub[j]));
      }
    }
#endif
    for (; k < row_bytes; ++k) {
      p[k] = static_cast<std::uint8_t>(std::clamp(p[k] + delta[k % 3], 0, 255));
    }
  }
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
  const int w = std::min(new_width, image.Width());
  const int h = std::min(new_height, image.Height());
  for (int y = 0; y < h; ++y) {
    std::memcpy(out.Row(y), image.Row(y), static_cast<std::size_t>(w) * 3);
  }
  image = std::move(out);
}

}  // namespace tesserine

#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/image.h"

namespace tesserine {

// Composites 8-bit RGBA rows (`stride` bytes apart) on white into the image, as every reader of a
// format with transparency does.
inline void CompositeOnWhite(const std::uint8_t* rgba, std::ptrdiff_t stride, Image& image) {
  for (int y = 0; y < image.Height(); ++y) {
    const std::uint8_t* in = rgba + y * stride;
    std::uint8_t* out = image.Row(y);
    for (int x = 0; x < image.Width(); ++x, in += 4, out += 3) {
      const int a = in[3];
      for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>((in[c] * a + 255 * (255 - a) + 127) / 255);
    }
  }
}

}  // namespace tesserine

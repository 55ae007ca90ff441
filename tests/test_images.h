#pragma once

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "imaging/image.h"

namespace tesserine::testing_images {

// A picture whose pixels are given row by row.
inline Image Pixels(int width, int height, std::initializer_list<Colour> colours) {
  Image image(width, height);
  int i = 0;
  for (Colour c : colours) {
    image.WritePixel(i % width, i / width, c);
    ++i;
  }
  return image;
}

// Red rises left to right, green top to bottom, blue is their mix: every pixel differs.
inline Image Gradient(int width, int height) {
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int r = width > 1 ? 255 * x / (width - 1) : 0;
      const int g = height > 1 ? 255 * y / (height - 1) : 0;
      image.WritePixel(x, y,
                       MakeColour(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                  static_cast<std::uint8_t>((r + 2 * g) / 3)));
    }
  }
  return image;
}

// The picture halved once, its sides rounded up, every pixel the rounded mean of the pixels it
// covers (four, or two or one at an odd edge).
inline Image Halved(const Image& picture) {
  const int w = (picture.Width() + 1) / 2, h = (picture.Height() + 1) / 2;
  Image out(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0, n = 0;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            const int sx = 2 * x + dx, sy = 2 * y + dy;
            if (sx < picture.Width() && sy < picture.Height()) {
              sum += picture.Row(sy)[3 * sx + c];
              ++n;
            }
          }
        }
        out.Row(y)[3 * x + c] = static_cast<std::uint8_t>((sum + n / 2) / n);
      }
    }
  }
  return out;
}

inline double MeanAbsDifference(const Image& a, const Image& b) {
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int k = 0; k < a.Width() * 3; ++k) sum += std::abs(a.Row(y)[k] - b.Row(y)[k]);
  }
  return sum / (3.0 * a.Width() * a.Height());
}

inline bool IsGray(Colour c) {
  return RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c);
}

}  // namespace tesserine::testing_images

#include "filters/auto_sharp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <vector>

#include "imaging/simd.h"

namespace tesserine {
namespace {

// How the strength falls off with the distance to the nearest edge pixel, counted in the
// chessboard metric (a pixel's 8 neighbours are at 1): cos^2(pi d / 8), so 1 on the edge, 0.85,
// 0.5 and 0.15 beside it, and nothing from 4 pixels away. Halos of a strong push stay narrow,
// while the sharpened band still blends into the untouched picture without a seam.
constexpr int kReach = 3;
constexpr int kFar = kReach + 1;  // every distance past the reach

// The largest gradient below: |gx| + |gy| of a 3 x 3 Sobel operator on 8-bit luminance.
constexpr int kMaxGradient = 8 * 255;

// push = strength x (9 v - sum of the 3 x 3 neighbourhood) / kDivisor, the strength in 1/256 of
// the intensity: at full strength intensity / 10 x (v - mean of the neighbourhood).
constexpr long long kDivisor = 9 * 10 * 256;

std::uint8_t Luma(const std::uint8_t* p) {
  return static_cast<std::uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
}

// Sobel gradient of one row of luminance, the picture's border repeated outward.
TESSERINE_VECTOR_CLONES void GradientRow(const std::uint8_t* up, const std::uint8_t* mid,
                                         const std::uint8_t* down, int width, std::uint16_t* out) {
  for (int x = 0; x < width; ++x) {
    const int l = x > 0 ? x - 1 : 0;
    const int r = x + 1 < width ? x + 1 : width - 1;
    const int gx = (up[r] + 2 * mid[r] + down[r]) - (up[l] + 2 * mid[l] + down[l]);
    const int gy = (down[l] + 2 * down[x] + down[r]) - (up[l] + 2 * up[x] + up[r]);
    out[x] = static_cast<std::uint16_t>(std::abs(gx) + std::abs(gy));
  }
}

// Distance along the row to the nearest edge pixel, kFar when it is farther than the reach.
void RowDistances(const std::uint16_t* gradient, int width, int threshold, std::uint8_t* out) {
  int since = kFar;
  for (int x = 0; x < width; ++x) {
    since = gradient[x] >= threshold ? 0 : std::min(since + 1, kFar);
    out[x] = static_cast<std::uint8_t>(since);
  }
  since = kFar;
  for (int x = width - 1; x >= 0; --x) {
    since = gradient[x] >= threshold ? 0 : std::min(since + 1, kFar);
    out[x] = std::min(out[x], static_cast<std::uint8_t>(since));
  }
}

// Distance to the nearest edge pixel in the chessboard metric, for every pixel of row y: the
// least of max(|k|, distance along row y + k) over k = -reach .. reach.
TESSERINE_VECTOR_CLONES void NearestEdgeRow(const std::uint8_t* along, int width, int height, int y,
                                            std::uint8_t* out) {
  const auto at = [width](int row) { return static_cast<std::size_t>(row) * width; };
  std::fill(out, out + width, std::uint8_t{kFar});
  for (int k = -kReach; k <= kReach; ++k) {
    const int row = y + k;
    if (row < 0 || row >= height) continue;
    const auto off = static_cast<std::uint8_t>(std::abs(k));
    const std::uint8_t* a = along + at(row);
    for (int x = 0; x < width; ++x) out[x] = std::min(out[x], std::max(off, a[x]));
  }
}

// Sums of three rows, byte by byte: the vertical part of each 3 x 3 neighbourhood's sum.
TESSERINE_VECTOR_CLONES void ColumnSums(const std::uint8_t* up, const std::uint8_t* mid,
                                        const std::uint8_t* down, int count, int* out) {
  for (int i = 0; i < count; ++i) out[i] = up[i] + mid[i] + down[i];
}

}  // namespace

void AutoSharp(Image& image, int intensity, double edge_rate, const FilterProgress& events) {
  const int width = image.Width();
  const int height = image.Height();
  RowStages stages(events, 4LL * height);
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (pixels == 0 || intensity <= 0 || !(edge_rate > 0)) {
    stages.Finish();
    return;
  }
  const auto at = [width](int y) { return static_cast<std::size_t>(y) * width; };

  // 1. Luminance.
  std::vector<std::uint8_t> luma(pixels);
  stages.Run(height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* p = image.Row(y);
      std::uint8_t* out = luma.data() + at(y);
      for (int x = 0; x < width; ++x) out[x] = Luma(p + 3 * x);
    }
  });

  // 2. Gradient, and how many pixels have each gradient value.
  std::vector<std::uint16_t> gradient(pixels);
  std::vector<long long> histogram(kMaxGradient + 1, 0);
  std::mutex merge;
  stages.Run(height, [&](int y0, int y1) {
    std::vector<long long> part(kMaxGradient + 1, 0);
    for (int y = y0; y < y1; ++y) {
      std::uint16_t* g = gradient.data() + at(y);
      GradientRow(luma.data() + at(std::max(y - 1, 0)), luma.data() + at(y),
                  luma.data() + at(std::min(y + 1, height - 1)), width, g);
      for (int x = 0; x < width; ++x) ++part[g[x]];
    }
    const std::lock_guard lock(merge);
    for (std::size_t i = 0; i < part.size(); ++i) histogram[i] += part[i];
  });

  // The edge threshold: the largest gradient that at least the edge rate of the pixels reach.
  // Ties at that value all count, so a picture made only of edges is sharpened everywhere;
  // a gradient of 0 is never an edge, so a flat picture stays as it is.
  const double wanted = std::max(1.0, std::ceil(edge_rate * static_cast<double>(pixels)));
  int threshold = 1;
  long long reached = 0;
  for (int g = kMaxGradient; g >= 1; --g) {
    reached += histogram[static_cast<std::size_t>(g)];
    if (static_cast<double>(reached) >= wanted) {
      threshold = g;
      break;
    }
  }

  // 3. Distance to the nearest edge along each row; the luminance is no longer needed.
  std::vector<std::uint8_t>& along = luma;
  stages.Run(height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      RowDistances(gradient.data() + at(y), width, threshold, along.data() + at(y));
    }
  });
  gradient = {};

  // Strength at each distance, in 1/256 of the intensity.
  long long strength[kFar + 1] = {};
  for (int d = 0; d <= kReach; ++d) {
    const double fall = std::cos(std::numbers::pi * d / (2.0 * kFar));
    strength[d] = std::llround(intensity * 256.0 * fall * fall);
  }

  // 4. The push, read from a copy of the picture as it was.
  const Image before = image;
  stages.Run(height, [&](int y0, int y1) {
    std::vector<std::uint8_t> near(static_cast<std::size_t>(width));
    std::vector<int> column(static_cast<std::size_t>(width) * 3);
    for (int y = y0; y < y1; ++y) {
      NearestEdgeRow(along.data(), width, height, y, near.data());
      const std::uint8_t* mid = before.Row(y);
      ColumnSums(before.Row(std::max(y - 1, 0)), mid, before.Row(std::min(y + 1, height - 1)),
                 width * 3, column.data());
      std::uint8_t* out = image.Row(y);
      for (int x = 0; x < width; ++x) {
        const int d = near[static_cast<std::size_t>(x)];
        if (d > kReach) continue;
        const int* left = column.data() + 3 * (x > 0 ? x - 1 : 0);
        const int* centre = column.data() + 3 * x;
        const int* right = column.data() + 3 * (x + 1 < width ? x + 1 : width - 1);
        for (int c = 0; c < 3; ++c) {
          const int v = mid[3 * x + c];
          const long long push =
              strength[d] * (9LL * v - (left[c] + centre[c] + right[c])) / kDivisor;
          out[3 * x + c] = static_cast<std::uint8_t>(std::clamp<long long>(v + push, 0, 255));
        }
      }
    }
  });
  stages.Finish();
}

}  // namespace tesserine

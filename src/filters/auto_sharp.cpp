#include "filters/auto_sharp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

#include "imaging/pixel_memory.h"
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
constexpr int kWideIntensity = 4000;
// Rows of the last stage handled together, each band saving the rows around it first.
constexpr int kBandRows = 32;
// Pixels of a row taken or skipped together in the last stage.
constexpr int kRunPixels = 64;

// Sobel gradient of one row of luminance, the picture's border repeated outward.
std::uint16_t Gradient(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down,
                       int l, int x, int r) {
  const int gx = (up[r] + 2 * mid[r] + down[r]) - (up[l] + 2 * mid[l] + down[l]);
  const int gy = (down[l] + 2 * down[x] + down[r]) - (up[l] + 2 * up[x] + up[r]);
  return static_cast<std::uint16_t>(std::abs(gx) + std::abs(gy));
}

TESSERINE_VECTOR_CLONES void GradientRow(const std::uint8_t* __restrict up,
                                         const std::uint8_t* __restrict mid,
                                         const std::uint8_t* __restrict down, int width,
                                         std::uint16_t* __restrict out) {
  if (width < 3) {
    for (int x = 0; x < width; ++x) {
      out[x] = Gradient(up, mid, down, x > 0 ? x - 1 : 0, x, x + 1 < width ? x + 1 : width - 1);
    }
    return;
  }
  out[0] = Gradient(up, mid, down, 0, 0, 1);
  for (int x = 1; x < width - 1; ++x) {
    const int gx =
        (up[x + 1] + 2 * mid[x + 1] + down[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + down[x - 1]);
    const int gy = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
    out[x] = static_cast<std::uint16_t>(std::abs(gx) + std::abs(gy));
  }
  out[width - 1] = Gradient(up, mid, down, width - 2, width - 1, width - 1);
}

// Luminance of a row of pixels.
TESSERINE_VECTOR_CLONES void LumaRow(const std::uint8_t* __restrict p, int width,
                                     std::uint8_t* __restrict out) {
  for (int x = 0; x < width; ++x) {
    const int r = p[3 * x], g = p[3 * x + 1], b = p[3 * x + 2];
    out[x] = static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
  }
}

// Counts a row's gradients. Four tables taken in turn, so that runs of the same value (a flat
// area's 0) do not wait on each other's increments.
void CountGradients(const std::uint16_t* gradient, int width,
                    long long (*counts)[kMaxGradient + 1]) {
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    ++counts[0][gradient[x]];
    ++counts[1][gradient[x + 1]];
    ++counts[2][gradient[x + 2]];
    ++counts[3][gradient[x + 3]];
  }
  for (; x < width; ++x) ++counts[0][gradient[x]];
}

// Distance along the row to the nearest edge pixel, kFar when it is farther than the reach:
// the least of |k| + (0 on an edge, kFar elsewhere) over k = -reach .. reach, read from the
// row's edge marks with kFar on both sides past its ends.
TESSERINE_VECTOR_CLONES void RowDistances(const std::uint16_t* __restrict gradient, int width,
                                          int threshold, std::uint8_t* __restrict marks,
                                          std::uint8_t* __restrict out) {
  std::uint8_t* mark = marks + kReach;
  for (int k = 1; k <= kReach; ++k) mark[-k] = mark[width - 1 + k] = kFar;
  for (int x = 0; x < width; ++x) mark[x] = gradient[x] >= threshold ? 0 : kFar;
  static_assert(kReach == 3, "the distances below are written out for a reach of 3");
  const auto plus = [](std::uint8_t v, int k) { return static_cast<std::uint8_t>(v + k); };
  for (int x = 0; x < width; ++x) {
    std::uint8_t d = mark[x];
    d = std::min(d, std::min(plus(mark[x - 1], 1), plus(mark[x + 1], 1)));
    d = std::min(d, std::min(plus(mark[x - 2], 2), plus(mark[x + 2], 2)));
    d = std::min(d, std::min(plus(mark[x - 3], 3), plus(mark[x + 3], 3)));
    out[x] = std::min(d, static_cast<std::uint8_t>(kFar));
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

// The push of one row, in 32-bit integers: strength x (9 v - sum of the neighbourhood) is at most
// intensity x 256 x 2040 in size, which fits while the intensity stays below kWideIntensity.
// `column` holds the sums of the three rows, one pixel of the picture's edge repeated on each
// side; a pixel out of reach has a strength of 0 and keeps its value.
TESSERINE_VECTOR_CLONES void PushRow(const std::uint8_t* __restrict mid,
                                     const int* __restrict column, const int* __restrict strength,
                                     int count, std::uint8_t* __restrict out) {
  for (int i = 0; i < count; ++i) {
    const int v = mid[i];
    const int sum = column[i] + column[i + 3] + column[i + 6];
    const int push = strength[i] * (9 * v - sum) / static_cast<int>(kDivisor);
    out[i] = static_cast<std::uint8_t>(std::clamp(v + push, 0, 255));
  }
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
  PixelMemory luma(pixels);
  stages.Run(height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) LumaRow(image.Row(y), width, luma.get() + at(y));
  });
  const auto gradient_row = [&](int y, std::uint16_t* out) {
    GradientRow(luma.get() + at(std::max(y - 1, 0)), luma.get() + at(y),
                luma.get() + at(std::min(y + 1, height - 1)), width, out);
  };

  // 2. How many pixels have each gradient value. The gradients are not kept: working them out
  // again in the next stage costs less than writing and reading them back.
  std::vector<long long> histogram(kMaxGradient + 1, 0);
  std::mutex merge;
  stages.Run(height, [&](int y0, int y1) {
    std::vector<std::uint16_t> g(static_cast<std::size_t>(width));
    std::vector<long long> parts(4 * (kMaxGradient + 1), 0);
    auto* counts = reinterpret_cast<long long(*)[kMaxGradient + 1]>(parts.data());
    for (int y = y0; y < y1; ++y) {
      gradient_row(y, g.data());
      CountGradients(g.data(), width, counts);
    }
    const std::lock_guard lock(merge);
    for (std::size_t i = 0; i < histogram.size(); ++i) {
      for (int t = 0; t < 4; ++t) histogram[i] += counts[t][i];
    }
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

  // 3. Distance to the nearest edge along each row.
  PixelMemory along(pixels);
  stages.Run(height, [&](int y0, int y1) {
    std::vector<std::uint16_t> g(static_cast<std::size_t>(width));
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(width) + 2 * kReach);
    for (int y = y0; y < y1; ++y) {
      gradient_row(y, g.data());
      RowDistances(g.data(), width, threshold, marks.data(), along.get() + at(y));
    }
  });
  luma = PixelMemory();

  // Strength at each distance, in 1/256 of the intensity; nothing out of reach.
  long long strength[kFar + 1] = {};
  for (int d = 0; d <= kReach; ++d) {
    const double fall = std::cos(std::numbers::pi * d / (2.0 * kFar));
    strength[d] = std::llround(intensity * 256.0 * fall * fall);
  }

  // 4. The push, read from the picture as it was. The picture is changed in place, in bands of
  // rows: a band keeps each of its rows as it was until the next row is done, and the rows just
  // outside it, which other bands change, are saved before any band starts.
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  const int bands = (height + kBandRows - 1) / kBandRows;
  std::vector<std::uint8_t> edges(static_cast<std::size_t>(bands) * 2 * row_bytes);
  const auto above = [&](int b) {
    return edges.data() + (2 * static_cast<std::size_t>(b)) * row_bytes;
  };
  const auto below = [&](int b) { return above(b) + row_bytes; };
  for (int b = 0; b < bands; ++b) {
    const int y0 = b * kBandRows;
    const int y1 = std::min(height, y0 + kBandRows);
    std::memcpy(above(b), image.Row(std::max(y0 - 1, 0)), row_bytes);
    std::memcpy(below(b), image.Row(std::min(y1, height - 1)), row_bytes);
  }
  const bool narrow = intensity <= kWideIntensity;
  stages.Run(
      bands,
      [&](int b0, int b1) {
        std::vector<std::uint8_t> near(static_cast<std::size_t>(width));
        // The three rows' sums, one pixel repeated past each end.
        std::vector<int> column(row_bytes + 6);
        std::vector<int> strengths(row_bytes);
        std::vector<std::uint8_t> was(row_bytes);
        std::vector<std::uint8_t> was_above(row_bytes);
        for (int b = b0; b < b1; ++b) {
          const int y0 = b * kBandRows;
          const int y1 = std::min(height, y0 + kBandRows);
          for (int y = y0; y < y1; ++y) {
            const std::uint8_t* up = y == y0 ? above(b) : was_above.data();
            std::memcpy(was.data(), image.Row(y), row_bytes);
            const std::uint8_t* mid = was.data();
            const std::uint8_t* down = y + 1 < y1 ? image.Row(y + 1) : below(b);
            NearestEdgeRow(along.get(), width, height, y, near.data());
            ColumnSums(up, mid, down, width * 3, column.data() + 3);
            for (int c = 0; c < 3; ++c) {
              column[static_cast<std::size_t>(c)] = column[static_cast<std::size_t>(3 + c)];
              column[row_bytes + 3 + static_cast<std::size_t>(c)] =
                  column[row_bytes + static_cast<std::size_t>(c)];
            }
            std::uint8_t* out = image.Row(y);
            if (narrow) {
              // Runs of pixels all out of reach of an edge keep their values, which the row
              // still holds: most of a photo is skipped.
              for (int x0 = 0; x0 < width; x0 += kRunPixels) {
                const int x1 = std::min(width, x0 + kRunPixels);
                const std::uint8_t nearest =
                    *std::min_element(near.begin() + x0, near.begin() + x1);
                if (nearest > kReach) continue;
                for (int x = x0; x < x1; ++x) {
                  const auto s = static_cast<int>(strength[near[static_cast<std::size_t>(x)]]);
                  int* to = strengths.data() + 3 * x;
                  to[0] = to[1] = to[2] = s;
                }
                PushRow(mid + 3 * x0, column.data() + 3 * x0, strengths.data() + 3 * x0,
                        3 * (x1 - x0), out + 3 * x0);
              }
            } else {
              for (int i = 0; i < width * 3; ++i) {
                const auto k = static_cast<std::size_t>(i);
                const long long s = strength[near[k / 3]];
                const long long push =
                    s * (9LL * mid[k] - (column[k] + column[k + 3] + column[k + 6])) / kDivisor;
                out[k] = static_cast<std::uint8_t>(std::clamp<long long>(mid[k] + push, 0, 255));
              }
            }
            std::swap(was, was_above);
          }
        }
      },
      kBandRows);
  stages.Finish();
}

}  // namespace tesserine

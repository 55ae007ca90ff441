#include "filters/auto_sharp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <utility>
#include <vector>

#include "filters/sharpen_rows.h"

namespace tesserine {
namespace {

using sharpen::kFar;
using sharpen::kMaxGradient;
using sharpen::kReach;

// Both passes go through the picture in bands of rows, each band on its own. The second changes
// the picture in place, and a band reads the luminance of kHalo rows past each of its ends (its
// distances look kReach rows out, and their gradients one row more) and the pixels of the row
// past each end: the first pass keeps those for it while the picture is as it was.
constexpr int kBandRows = 128;
constexpr int kHalo = kReach + 1;
static_assert(kBandRows >= 2 * kHalo, "a band's first and last rows kept apart");
// Pixels of a row taken or skipped together in the push.
constexpr int kRunPixels = 64;

// Counts a row's gradients. Four tables taken in turn, so that runs of the same value (a flat
// area's 0) do not wait on each other's increments.
void CountGradients(const std::uint16_t* gradient, int width,
                    std::uint32_t (*counts)[kMaxGradient + 1]) {
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    ++counts[0][gradient[x]];
    ++counts[1][gradient[x + 1]];
    ++counts[2][gradient[x + 2]];
    ++counts[3][gradient[x + 3]];
  }
  for (; x < width; ++x) ++counts[0][gradient[x]];
}

// Rows of luminance worked out in turn from the picture, the last three kept.
class LumaRows {
 public:
  LumaRows(const Image& image, int first)
      : image_(image), width_(image.Width()), next_(first), rows_(3 * image.Width()) {}

  // Row r, at most two rows before the last one asked for.
  const std::uint8_t* Row(int r) {
    for (; next_ <= r; ++next_) sharpen::LumaRow(image_.Row(next_), width_, Slot(next_));
    return Slot(r);
  }

 private:
  std::uint8_t* Slot(int r) { return rows_.data() + static_cast<std::size_t>(r % 3) * width_; }

  const Image& image_;
  int width_;
  int next_;
  std::vector<std::uint8_t> rows_;
};

// What the first pass keeps for the second: the luminance of each band's first and last kHalo
// rows, and the pixels of its first and last row.
class BandBorders {
 public:
  BandBorders(int width, int height)
      : width_(width),
        luma_(Bands(height) * 2 * kHalo * static_cast<std::size_t>(width)),
        pixels_(Bands(height) * 2 * 3 * static_cast<std::size_t>(width)) {}

  // Where row r's luminance is kept, or null when no other band reads it.
  std::uint8_t* Luma(int r) {
    const int k = r % kBandRows;
    int slot = 0;
    if (k < kHalo) {
      slot = k;
    } else if (k >= kBandRows - kHalo) {
      slot = kHalo + k - (kBandRows - kHalo);
    } else {
      return nullptr;
    }
    return luma_.data() +
           (static_cast<std::size_t>(r / kBandRows) * 2 * kHalo + static_cast<std::size_t>(slot)) *
               width_;
  }
  // Where row r's pixels are kept, or null when no other band reads them.
  std::uint8_t* Pixels(int r) {
    const int k = r % kBandRows;
    if (k != 0 && k != kBandRows - 1) return nullptr;
    const std::size_t slot = 2 * static_cast<std::size_t>(r / kBandRows) + (k == 0 ? 0 : 1);
    return pixels_.data() + slot * 3 * width_;
  }

 private:
  static std::size_t Bands(int height) {
    return static_cast<std::size_t>((height + kBandRows - 1) / kBandRows);
  }

  std::size_t width_;
  std::vector<std::uint8_t> luma_;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace

void AutoSharp(Image& image, int intensity, double edge_rate, const FilterProgress& events) {
  const int width = image.Width();
  const int height = image.Height();
  // Two passes over the bands, the last band counted whole.
  const int bands = (height + kBandRows - 1) / kBandRows;
  RowStages stages(events, 2LL * bands * kBandRows);
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (pixels == 0 || intensity <= 0 || !(edge_rate > 0)) {
    stages.Finish();
    return;
  }
  const auto band_rows = [height](int b0, int b1) {
    return std::pair{b0 * kBandRows, std::min(height, b1 * kBandRows)};
  };
  const auto clamp_row = [height](int r) { return std::clamp(r, 0, height - 1); };
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  BandBorders borders(width, height);

  // 1. How many pixels have each gradient value. The gradients are not kept: working them out
  // again in the second pass costs less than writing and reading them back.
  std::vector<long long> histogram(kMaxGradient + 1, 0);
  std::mutex merge;
  stages.Run(
      bands,
      [&](int b0, int b1) {
        const auto [y0, y1] = band_rows(b0, b1);
        LumaRows luma(image, clamp_row(y0 - 1));
        std::vector<std::uint16_t> g(static_cast<std::size_t>(width));
        // Counted in 32 bits band by band, which a band's pixels never overflow.
        std::vector<std::uint32_t> parts(4 * (kMaxGradient + 1));
        auto* counts = reinterpret_cast<std::uint32_t(*)[kMaxGradient + 1]>(parts.data());
        std::vector<long long> sums(kMaxGradient + 1, 0);
        for (int y = y0; y < y1; ++y) {
          const std::uint8_t* mid = luma.Row(y);
          sharpen::GradientRow(luma.Row(clamp_row(y - 1)), mid, luma.Row(clamp_row(y + 1)), width,
                               g.data());
          CountGradients(g.data(), width, counts);
          if (std::uint8_t* keep = borders.Luma(y)) std::memcpy(keep, mid, width);
          if (std::uint8_t* keep = borders.Pixels(y)) std::memcpy(keep, image.Row(y), row_bytes);
          if (y % kBandRows == kBandRows - 1 || y + 1 == y1) {
            for (std::size_t i = 0; i < sums.size(); ++i) {
              sums[i] += counts[0][i] + counts[1][i] + counts[2][i] + counts[3][i];
            }
            std::fill(parts.begin(), parts.end(), 0);
          }
        }
        const std::lock_guard lock(merge);
        for (std::size_t i = 0; i < histogram.size(); ++i) histogram[i] += sums[i];
      },
      kBandRows);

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

  // How the strength falls off with the distance to the nearest edge pixel, counted in the
  // chessboard metric (a pixel's 8 neighbours are at 1): cos^2(pi d / 8), so 1 on the edge,
  // 0.85, 0.5 and 0.15 beside it, and nothing from 4 pixels away. Halos of a strong push stay
  // narrow, while the sharpened band still blends into the untouched picture without a seam.
  // In 1/256 of the intensity.
  long long strength[kFar + 1] = {};
  for (int d = 0; d <= kReach; ++d) {
    const double fall = std::cos(std::numbers::pi * d / (2.0 * kFar));
    strength[d] = std::llround(intensity * 256.0 * fall * fall);
  }

  // 2. The push, read from the picture as it was. A band works out the distances to the edges a
  // few rows ahead of the row it pushes, and each row's new values wait until the row below is
  // done; the rows past the band's ends come from the borders kept.
  stages.Run(
      bands,
      [&](int b0, int b1) {
        const auto [y0, y1] = band_rows(b0, b1);
        LumaRows luma(image, y0);
        const auto luma_row = [&](int r) -> const std::uint8_t* {
          r = clamp_row(r);
          return r >= y0 && r < y1 ? luma.Row(r) : borders.Luma(r);
        };
        std::vector<std::uint16_t> g(static_cast<std::size_t>(width));
        std::vector<std::uint8_t> marks(static_cast<std::size_t>(width) + 2 * kReach);
        // Distances along the last 2 x reach + 1 rows.
        constexpr int kAlongRows = 2 * kReach + 1;
        std::vector<std::uint8_t> along(kAlongRows * static_cast<std::size_t>(width));
        const auto along_row = [&](int r) {
          return along.data() + static_cast<std::size_t>(r % kAlongRows) * width;
        };
        int next_along = std::max(y0 - kReach, 0);
        std::vector<std::uint8_t> near(static_cast<std::size_t>(width));
        // Two rows' new values, each with the runs of pixels that have them.
        std::vector<std::uint8_t> waiting(2 * row_bytes);
        std::vector<int> runs[2];
        const auto write = [&](int y) {
          const std::uint8_t* from = waiting.data() + static_cast<std::size_t>(y % 2) * row_bytes;
          std::uint8_t* to = image.Row(y);
          for (const int x0 : runs[y % 2]) {
            const std::size_t at = 3 * static_cast<std::size_t>(x0);
            std::memcpy(to + at, from + at,
                        3 * static_cast<std::size_t>(std::min(width - x0, kRunPixels)));
          }
          runs[y % 2].clear();
        };
        for (int y = y0; y < y1; ++y) {
          for (const int last = std::min(y + kReach, height - 1); next_along <= last;
               ++next_along) {
            sharpen::GradientRow(luma_row(next_along - 1), luma_row(next_along),
                                 luma_row(next_along + 1), width, g.data());
            sharpen::RowDistances(g.data(), width, threshold, marks.data(), along_row(next_along));
          }
          const std::uint8_t* rows[kAlongRows];
          for (int k = -kReach; k <= kReach; ++k) {
            rows[k + kReach] = y + k >= 0 && y + k < height ? along_row(y + k) : nullptr;
          }
          sharpen::NearestEdgeRow(rows, width, near.data());

          const std::uint8_t* mid = image.Row(y);
          const std::uint8_t* up = y > y0 ? image.Row(y - 1) : y > 0 ? borders.Pixels(y - 1) : mid;
          const std::uint8_t* down = y + 1 < y1       ? image.Row(y + 1)
                                     : y + 1 < height ? borders.Pixels(y + 1)
                                                      : mid;
          std::uint8_t* out = waiting.data() + static_cast<std::size_t>(y % 2) * row_bytes;
          // Runs of pixels all out of reach of an edge keep their values: much of a photo is
          // skipped.
          for (int x0 = 0; x0 < width; x0 += kRunPixels) {
            const int x1 = std::min(width, x0 + kRunPixels);
            if (!sharpen::AnyWithinReach(near.data() + x0, x1 - x0)) continue;
            runs[y % 2].push_back(x0);
            sharpen::PushRun(up, mid, down, width, near.data(), strength, intensity, x0, x1, out);
          }
          if (y > y0) write(y - 1);
        }
        write(y1 - 1);
      },
      kBandRows);
  stages.Finish();
}

}  // namespace tesserine

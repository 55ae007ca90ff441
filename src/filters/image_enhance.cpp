#include "filters/image_enhance.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/error.h"
#include "imaging/simd.h"

namespace tesserine {
namespace {

// How the tones are balanced.
//
// The work is done in the output curve's input domain: a pixel of luminance L (0..1) stands
// there at x = L^gamma, so the curve alone would give the picture back as it was. Each pass then
// raises x to a power set by the mean of x over the pixel's surroundings S (a local gamma, as in
// Moroney's local colour correction):
//
//   x <- x^(2^(k (S - M) / M)),   M = 0.5^gamma, the surroundings of a middle grey
//
// Dark surroundings give a power below 1 and lift the pixel; bright ones a power above 1 that
// lowers it, more gently since S cannot pass 1. As the power depends on the surroundings and not
// on the pixel, the detail inside a dark region is lifted with it instead of being flattened as
// a global curve would flatten it. The wide pass (a sixth of the shorter side) evens out large
// areas, the narrow one (a twenty-fourth) the objects within them. Averaging in the curve's input
// domain weighs shadows as the eye does, so a few bright pixels do not hide a dark region.
//
// The curve brings x back to a luminance L'. Each channel keeps its ratio to the luminance
// through the curve (a power curve carries ratios taken to its own power, and the channels are
// rebuilt in its input domain with their ratios to x raised to gamma), so the pixel's channels
// are all multiplied by L' / L: hues are kept, and a grey stays grey.
constexpr double kWideSpan = 1.0 / 6;     // Gaussian sigma, in shorter sides
constexpr double kNarrowSpan = 1.0 / 24;  //
constexpr double kWideStrength = 1.0;     // k of each pass
constexpr double kNarrowStrength = 0.5;
// The surroundings are averaged on a grid of blocks, fine enough that a block is a tenth of the
// narrow sigma or less, and read back between block centres bilinearly.
constexpr int kGridCells = 240;  // blocks along the shorter side, at most
constexpr int kMaxLuma100 = 25500;

// Y x 100 in integers: 30 R + 59 G + 11 B.
inline int Luma100(const std::uint8_t* p) {
  return 30 * p[0] + 59 * p[1] + 11 * p[2];
}

// Y + percent / 100 x (c - Y), rounded half up and clamped, all in integers: the numerator is
// (100 - percent) x Y100 + 100 x percent x c, over 10000. Up to 100 per cent the numerator is
// never negative and no value passes 255, so the row goes as one run of bytes, each with its
// pixel's share of Y spread beside it, which the compiler turns into vector code.
TESSERINE_VECTOR_CLONES void SaturateBytes(std::uint8_t* __restrict p, int count,
                                           const std::uint32_t* __restrict grey_part,
                                           std::uint32_t colour) {
  for (int i = 0; i < count; ++i) {
    p[i] = static_cast<std::uint8_t>((grey_part[i] + colour * p[i]) / 10000u);
  }
}

void SaturateRow(std::uint8_t* p, int width, int percent, std::vector<std::uint32_t>& scratch) {
  const int grey = 100 - percent;
  const int colour = 100 * percent;
  if (percent <= 100) {
    scratch.resize(static_cast<std::size_t>(width) * 3);
    std::uint32_t* part = scratch.data();
    for (int x = 0; x < width; ++x) {
      const auto g = static_cast<std::uint32_t>(grey * Luma100(p + 3 * x) + 5000);
      part[3 * x] = part[3 * x + 1] = part[3 * x + 2] = g;
    }
    SaturateBytes(p, width * 3, part, static_cast<std::uint32_t>(colour));
    return;
  }
  for (int x = 0; x < width; ++x, p += 3) {
    const int y100 = Luma100(p);
    for (int c = 0; c < 3; ++c) {
      const int n = grey * y100 + colour * p[c] + 5000;
      // Floor division: past 100 per cent a channel may fall below 0.
      const int v = n >= 0 ? n / 10000 : -((-n + 9999) / 10000);
      p[c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
}

void CheckPercent(int percent) {
  if (percent < 0 || percent > 1000) {
    throw Error("a saturation of " + std::to_string(percent) +
                " per cent is out of range (allowed: 0 to 1000)");
  }
}

// A grid of block means over the picture, one value a block.
struct Grid {
  int block = 1;
  int columns = 0;
  int rows = 0;
  std::vector<float> cells;
  float& At(int i, int j) { return cells[static_cast<std::size_t>(j) * columns + i]; }
};

Grid MakeGrid(int width, int height) {
  Grid grid;
  grid.block = std::max(1, std::min(width, height) / kGridCells);
  grid.columns = (width + grid.block - 1) / grid.block;
  grid.rows = (height + grid.block - 1) / grid.block;
  grid.cells.assign(static_cast<std::size_t>(grid.columns) * grid.rows, 0.0f);
  return grid;
}

// Gaussian blur of the grid, separable; near the border the weights that fall inside are
// renormalised, so the border is not darkened.
void BlurGrid(Grid& grid, double sigma) {
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> weight(static_cast<std::size_t>(radius) + 1);
  for (int d = 0; d <= radius; ++d) {
    weight[static_cast<std::size_t>(d)] = std::exp(-0.5 * d * d / (sigma * sigma));
  }
  auto pass = [&](int count, int length, auto&& at) {
    std::vector<float> line(static_cast<std::size_t>(length));
    for (int k = 0; k < count; ++k) {
      for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = at(k, i);
      for (int i = 0; i < length; ++i) {
        double sum = 0;
        double total = 0;
        for (int j = std::max(0, i - radius); j <= std::min(length - 1, i + radius); ++j) {
          const double w = weight[static_cast<std::size_t>(std::abs(j - i))];
          sum += w * line[static_cast<std::size_t>(j)];
          total += w;
        }
        at(k, i) = static_cast<float>(sum / total);
      }
    }
  };
  pass(grid.rows, grid.columns, [&](int j, int i) -> float& { return grid.At(i, j); });
  pass(grid.columns, grid.rows, [&](int i, int j) -> float& { return grid.At(i, j); });
}

// Where a pixel row or column falls between block centres: the two blocks and the weight of the
// second.
struct Between {
  std::vector<int> first;
  std::vector<int> second;
  std::vector<float> weight;
};

Between Interpolation(int length, int block, int cells) {
  Between b;
  b.first.resize(static_cast<std::size_t>(length));
  b.second.resize(static_cast<std::size_t>(length));
  b.weight.resize(static_cast<std::size_t>(length));
  for (int p = 0; p < length; ++p) {
    const double at = std::clamp((p + 0.5) / block - 0.5, 0.0, cells - 1.0);
    const int i = std::min(static_cast<int>(at), cells - 1);
    const auto k = static_cast<std::size_t>(p);
    b.first[k] = i;
    b.second[k] = std::min(i + 1, cells - 1);
    b.weight[k] = static_cast<float>(at - i);
  }
  return b;
}

// The power of a pass at every block, from the blurred mean of x around it.
// Row j of the grid: the sums of its blocks (block x rows pixels, narrower at the right edge)
// turned into means.
void StoreBlockMeans(Grid& grid, int j, const std::vector<double>& sums, int width, int block,
                     int rows) {
  for (int i = 0; i < grid.columns; ++i) {
    const int w = std::min(width, (i + 1) * block) - i * block;
    grid.At(i, j) =
        static_cast<float>(sums[static_cast<std::size_t>(i)] / (static_cast<double>(w) * rows));
  }
}

void PowersFromMeans(Grid& grid, double strength, double middle) {
  for (float& s : grid.cells) {
    s = static_cast<float>(std::exp2(strength * (s - middle) / middle));
  }
}

// One row of a grid's values at the pixels, bilinear between block centres.
void GridRow(Grid& grid, const Between& across, const Between& down, int y, float* out) {
  const auto k = static_cast<std::size_t>(y);
  const float wy = down.weight[k];
  const float* top = &grid.At(0, down.first[k]);
  const float* bottom = &grid.At(0, down.second[k]);
  for (std::size_t x = 0; x < across.first.size(); ++x) {
    const int i0 = across.first[x];
    const int i1 = across.second[x];
    const float upper = top[i0] + across.weight[x] * (top[i1] - top[i0]);
    const float lower = bottom[i0] + across.weight[x] * (bottom[i1] - bottom[i0]);
    out[x] = upper + wy * (lower - upper);
  }
}

}  // namespace

void ScaleSaturation(Image& image, int percent, const FilterProgress& events) {
  CheckPercent(percent);
  RowStages stages(events, image.Height());
  stages.Run(image.Height(), [&](int y0, int y1) {
    std::vector<std::uint32_t> scratch;
    for (int y = y0; y < y1; ++y) SaturateRow(image.Row(y), image.Width(), percent, scratch);
  });
  stages.Finish();
}

void AutoImageEnhance3(Image& image, int saturation, double gamma, const FilterProgress& events) {
  CheckPercent(saturation);
  if (!(gamma > 0) || !std::isfinite(gamma)) {
    throw Error("the output gamma of an image enhancement must be a positive number");
  }
  const int width = image.Width();
  const int height = image.Height();
  RowStages stages(events, 3LL * height);
  if (image.Empty()) {
    stages.Finish();
    return;
  }
  const int shorter = std::min(width, height);

  // log2 x for every luminance: x = L^gamma. A black pixel is taken as the darkest non-black
  // one; its channels are 0 and stay so whatever its gain.
  std::vector<float> log_x(kMaxLuma100 + 1);
  for (int v = 0; v <= kMaxLuma100; ++v) {
    log_x[static_cast<std::size_t>(v)] =
        static_cast<float>(gamma * std::log2(std::max(v, 1) / double{kMaxLuma100}));
  }
  std::vector<float> x_of(kMaxLuma100 + 1);
  for (std::size_t v = 0; v < x_of.size(); ++v) x_of[v] = std::exp2(log_x[v]);
  const double middle = std::pow(0.5, gamma);

  Grid wide = MakeGrid(width, height);
  Grid narrow = MakeGrid(width, height);
  const int block = wide.block;
  const Between across = Interpolation(width, block, wide.columns);
  const Between down = Interpolation(height, block, wide.rows);
  const auto block_rows_of = [&](int j) {
    return std::pair{j * block, std::min(height, (j + 1) * block)};
  };

  // 1. The mean of x over each block, blurred over the wide surroundings into the first power.
  stages.Run(
      wide.rows,
      [&](int j0, int j1) {
        std::vector<double> sums(static_cast<std::size_t>(wide.columns));
        for (int j = j0; j < j1; ++j) {
          std::fill(sums.begin(), sums.end(), 0.0);
          const auto [top, bottom] = block_rows_of(j);
          for (int y = top; y < bottom; ++y) {
            const std::uint8_t* p = image.Row(y);
            for (int x = 0; x < width; ++x, p += 3) {
              sums[static_cast<std::size_t>(x / block)] +=
                  x_of[static_cast<std::size_t>(Luma100(p))];
            }
          }
          StoreBlockMeans(wide, j, sums, width, block, bottom - top);
        }
      },
      block);
  BlurGrid(wide, kWideSpan * shorter / block);
  PowersFromMeans(wide, kWideStrength, middle);

  // 2. x after the first pass, its block means blurred over the narrow surroundings into the
  // second power.
  stages.Run(
      narrow.rows,
      [&](int j0, int j1) {
        std::vector<double> sums(static_cast<std::size_t>(narrow.columns));
        std::vector<float> power(static_cast<std::size_t>(width));
        for (int j = j0; j < j1; ++j) {
          std::fill(sums.begin(), sums.end(), 0.0);
          const auto [top, bottom] = block_rows_of(j);
          for (int y = top; y < bottom; ++y) {
            GridRow(wide, across, down, y, power.data());
            const std::uint8_t* p = image.Row(y);
            for (int x = 0; x < width; ++x, p += 3) {
              sums[static_cast<std::size_t>(x / block)] += std::exp2(
                  power[static_cast<std::size_t>(x)] * log_x[static_cast<std::size_t>(Luma100(p))]);
            }
          }
          StoreBlockMeans(narrow, j, sums, width, block, bottom - top);
        }
      },
      block);
  BlurGrid(narrow, kNarrowSpan * shorter / block);
  PowersFromMeans(narrow, kNarrowStrength, middle);

  // 3. Both powers, the output curve, the channels rebuilt and the saturation.
  const auto inverse_gamma = static_cast<float>(1.0 / gamma);
  stages.Run(height, [&](int y0, int y1) {
    std::vector<float> first(static_cast<std::size_t>(width));
    std::vector<float> second(static_cast<std::size_t>(width));
    std::vector<std::uint32_t> scratch;
    for (int y = y0; y < y1; ++y) {
      GridRow(wide, across, down, y, first.data());
      GridRow(narrow, across, down, y, second.data());
      std::uint8_t* p = image.Row(y);
      for (int x = 0; x < width; ++x) {
        std::uint8_t* px = p + 3 * x;
        const int y100 = std::max(Luma100(px), 1);
        const auto k = static_cast<std::size_t>(x);
        // log2 of x after both passes; the curve x^(1 / gamma) divides it by gamma.
        const float log_after = first[k] * second[k] * log_x[static_cast<std::size_t>(y100)];
        const float luminance = std::exp2(log_after * inverse_gamma);
        const float gain = luminance * static_cast<float>(kMaxLuma100) / static_cast<float>(y100);
        for (int c = 0; c < 3; ++c) {
          const float v = std::nearbyint(px[c] * gain);
          px[c] = static_cast<std::uint8_t>(std::min(v, 255.0f));
        }
      }
      SaturateRow(p, width, saturation, scratch);
    }
  });
  stages.Finish();
}

}  // namespace tesserine

#include "filters/image_enhance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Past 256 every value ends as 255, and below 2^23 adding and taking away 2^23 rounds to nearest
// even as nearbyint does: the vector rounding gives the same bytes.
#define TESSERINE_ENHANCE_VECTORS 1
#endif

#include "filters/exp2_floats.h"
#include "imaging/error.h"
#include "imaging/parallel.h"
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

// v x gain rounded to nearest even, at most 255. The gain is never negative.
inline std::uint8_t ScaleByte(std::uint8_t v, float gain) {
  return static_cast<std::uint8_t>(std::min(std::nearbyint(v * gain), 255.0f));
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

// Lines of a grid blurred side by side: line[kLines * i + l] is value i of line l. Each sum adds
// its terms in the order of j, whatever the number of lines, so every sum is the same as one
// line at a time.
constexpr int kLines = 8;

TESSERINE_VECTOR_CLONES void BlurLines(const double* __restrict weight, int radius,
                                       const double* __restrict line, int length,
                                       double* __restrict sums) {
  for (int i = 0; i < length; ++i) {
    double sum[kLines] = {};
    for (int j = std::max(0, i - radius); j <= std::min(length - 1, i + radius); ++j) {
      const double w = weight[std::abs(j - i)];
      const double* v = line + static_cast<std::ptrdiff_t>(kLines) * j;
      for (int l = 0; l < kLines; ++l) sum[l] += w * v[l];
    }
    for (int l = 0; l < kLines; ++l) sums[static_cast<std::ptrdiff_t>(kLines) * i + l] = sum[l];
  }
}

// Gaussian blur of the grid, separable; near the border the weights that fall inside are
// renormalised, so the border is not darkened. The lines of a pass are independent: they go to
// the workers, kLines at a time.
void BlurGrid(Grid& grid, double sigma) {
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> weight(static_cast<std::size_t>(radius) + 1);
  for (int d = 0; d <= radius; ++d) {
    weight[static_cast<std::size_t>(d)] = std::exp(-0.5 * d * d / (sigma * sigma));
  }
  auto pass = [&](int count, int length, auto&& at) {
    // The total of the weights that fall inside, the same for every line.
    std::vector<double> total(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
      double t = 0;
      for (int j = std::max(0, i - radius); j <= std::min(length - 1, i + radius); ++j) {
        t += weight[static_cast<std::size_t>(std::abs(j - i))];
      }
      total[static_cast<std::size_t>(i)] = t;
    }
    const int groups = (count + kLines - 1) / kLines;
    ParallelFor(groups, [&](int g0, int g1) {
      const auto size = static_cast<std::size_t>(length) * kLines;
      std::vector<double> line(size);
      std::vector<double> sums(size);
      for (int g = g0; g < g1; ++g) {
        const int first_line = g * kLines;
        const int lines = std::min(kLines, count - first_line);
        for (int i = 0; i < length; ++i) {
          for (int l = 0; l < kLines; ++l) {
            line[static_cast<std::size_t>(kLines * i + l)] =
                l < lines ? at(first_line + l, i) : 0.0f;
          }
        }
        BlurLines(weight.data(), radius, line.data(), length, sums.data());
        for (int i = 0; i < length; ++i) {
          for (int l = 0; l < lines; ++l) {
            at(first_line + l, i) =
                static_cast<float>(sums[static_cast<std::size_t>(kLines * i + l)] /
                                   total[static_cast<std::size_t>(i)]);
          }
        }
      }
    });
  };
  pass(grid.rows, grid.columns, [&](int j, int i) -> float& { return grid.At(i, j); });
  pass(grid.columns, grid.rows, [&](int i, int j) -> float& { return grid.At(i, j); });
}

// Where a pixel row or column falls between block centres: the two blocks and the weight of the
// second; and the runs of pixels that share the same two blocks.
struct Between {
  std::vector<int> first;
  std::vector<int> second;
  std::vector<float> weight;
  std::vector<int> run_starts;  // each run's first pixel, then the length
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
    if (p == 0 || b.first[k] != b.first[k - 1] || b.second[k] != b.second[k - 1]) {
      b.run_starts.push_back(p);
    }
  }
  b.run_starts.push_back(length);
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
  ParallelFor(static_cast<int>(grid.cells.size()), [&](int i0, int i1) {
    for (int i = i0; i < i1; ++i) {
      float& s = grid.cells[static_cast<std::size_t>(i)];
      s = static_cast<float>(std::exp2(strength * (s - middle) / middle));
    }
  });
}

// A row of a grid spread over the pixels of a picture row: at each pixel, the value of the block
// centre on its left (or at it) and the step to the one on its right.
struct SpreadRow {
  int j = -1;
  std::vector<float> base;
  std::vector<float> step;
};

// The grid rows a worker has spread, the two around its picture row: a row of blocks serves
// every picture row between its centre and the next.
class SpreadRows {
 public:
  // Grid row j spread, keeping row `keep` if it is held.
  const SpreadRow& Get(const Grid& grid, const Between& across, int j, int keep) {
    for (const SpreadRow& row : rows_) {
      if (row.j == j) return row;
    }
    SpreadRow& row = rows_[0].j == keep ? rows_[1] : rows_[0];
    row.j = j;
    const auto width = across.first.size();
    row.base.resize(width);
    row.step.resize(width);
    const float* cells = &grid.cells[static_cast<std::size_t>(j) * grid.columns];
    for (std::size_t r = 0; r + 1 < across.run_starts.size(); ++r) {
      const auto x0 = static_cast<std::size_t>(across.run_starts[r]);
      const auto x1 = static_cast<std::size_t>(across.run_starts[r + 1]);
      const float base = cells[across.first[x0]];
      const float step = cells[across.second[x0]] - base;
      std::fill(row.base.begin() + x0, row.base.begin() + x1, base);
      std::fill(row.step.begin() + x0, row.step.begin() + x1, step);
    }
    return row;
  }

 private:
  SpreadRow rows_[2];
};

// A grid at one picture row: its rows of blocks above and below, spread, and how far down
// between them the picture row lies.
struct GridAt {
  const float* top_base;
  const float* top_step;
  const float* bottom_base;
  const float* bottom_step;
  float wy;
};

GridAt GridRow(const Grid& grid, const Between& across, const Between& down, int y,
               SpreadRows& spread) {
  const auto k = static_cast<std::size_t>(y);
  const int j0 = down.first[k];
  const int j1 = down.second[k];
  const SpreadRow& top = spread.Get(grid, across, j0, j1);
  const SpreadRow& bottom = spread.Get(grid, across, j1, j0);
  return {top.base.data(), top.step.data(), bottom.base.data(), bottom.step.data(), down.weight[k]};
}

// The grid's value at pixel x, bilinear between block centres, `weight` the pixels' weights
// across.
inline float ValueAt(const GridAt& g, const float* weight, int x) {
  const float upper = g.top_base[x] + weight[x] * g.top_step[x];
  const float lower = g.bottom_base[x] + weight[x] * g.bottom_step[x];
  return upper + g.wy * (lower - upper);
}

// The vector code a run may use; none at all gives the same bytes.
struct VectorCode {
  bool avx2 = false;
  bool avx2_fma = false;
  bool avx512 = false;  // with byte permutes
};

VectorCode ProcessorCode(VectorWidth width) {
#if TESSERINE_ENHANCE_VECTORS
  const VectorCode code{ProcessorHasAvx2(), ProcessorHasAvx2Fma(), ProcessorHasAvx512Bytes()};
  switch (width) {
    case VectorWidth::kWidest:
      return code;
    case VectorWidth::k256Bits:
      return {code.avx2, code.avx2_fma, false};
    case VectorWidth::kNone:
      break;
  }
#else
  (void)width;
#endif
  return {};
}

#if TESSERINE_ENHANCE_VECTORS
// The luminances x 100 of eight pixels as LoadPixels8 gives them: red and green spread to pairs
// of 16-bit lanes and blue beside a zero, so that two multiply-adds of pairs give 30 R + 59 G
// and 11 B in 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i Luma8(__m256i pixels) {
  const __m256i red_green = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1));
  const __m256i blue = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1));
  return _mm256_add_epi32(
      _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, red_green), _mm256_set1_epi32(30 | (59 << 16))),
      _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, blue), _mm256_set1_epi32(11)));
}

// The eight pixels of the 24 bytes at p, four in each half: 16-byte loads at p and p + 12, which
// read 4 bytes further.
__attribute__((target("avx2"))) inline __m256i LoadPixels8(const std::uint8_t* p) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
}

__attribute__((target("avx2"))) inline __m256i LumaAt(const std::uint8_t* p, int x) {
  // The rows come from memory once per pass; asking early hides some of the wait.
  _mm_prefetch(reinterpret_cast<const char*>(p + 3 * x + 1024), _MM_HINT_T0);
  return Luma8(LoadPixels8(p + 3 * x));
}

// The vector parts of the row steps below: each does the pixels of a row eight at a time while
// its loads stay within the row (up to pixel x + 9) and returns the pixels done.

__attribute__((target("avx2"))) int XRowAvx2(const std::uint8_t* p, int width, const float* x_of,
                                             float* out) {
  int x = 0;
  for (; x + 10 <= width; x += 8) {
    _mm256_storeu_ps(out + x, _mm256_i32gather_ps(x_of, LumaAt(p, x), 4));
  }
  return x;
}

// As ValueAt, at pixels x to x + 7.
__attribute__((target("avx2"))) inline __m256 ValueAt8(const GridAt& g, const float* weight,
                                                       int x) {
  const __m256 w = _mm256_loadu_ps(weight + x);
  const __m256 upper = _mm256_add_ps(_mm256_loadu_ps(g.top_base + x),
                                     _mm256_mul_ps(w, _mm256_loadu_ps(g.top_step + x)));
  const __m256 lower = _mm256_add_ps(_mm256_loadu_ps(g.bottom_base + x),
                                     _mm256_mul_ps(w, _mm256_loadu_ps(g.bottom_step + x)));
  return _mm256_add_ps(upper, _mm256_mul_ps(_mm256_set1_ps(g.wy), _mm256_sub_ps(lower, upper)));
}

__attribute__((target("avx2"))) int ExponentRowAvx2(const std::uint8_t* p, int width,
                                                    const GridAt& power, const float* weight,
                                                    const float* log_x, float* out) {
  int x = 0;
  for (; x + 10 <= width; x += 8) {
    const __m256 log = _mm256_i32gather_ps(log_x, LumaAt(p, x), 4);
    _mm256_storeu_ps(out + x, _mm256_mul_ps(ValueAt8(power, weight, x), log));
  }
  return x;
}

__attribute__((target("avx2"))) int CurveExponentRowAvx2(const std::uint8_t* p, int width,
                                                         const GridAt& first, const GridAt& second,
                                                         const float* weight, const float* log_x,
                                                         float inverse_gamma, float* out) {
  const __m256i one = _mm256_set1_epi32(1);
  const __m256 inverse = _mm256_set1_ps(inverse_gamma);
  int x = 0;
  for (; x + 10 <= width; x += 8) {
    const __m256 log = _mm256_i32gather_ps(log_x, _mm256_max_epi32(LumaAt(p, x), one), 4);
    const __m256 both = _mm256_mul_ps(ValueAt8(first, weight, x), ValueAt8(second, weight, x));
    _mm256_storeu_ps(out + x, _mm256_mul_ps(_mm256_mul_ps(both, log), inverse));
  }
  return x;
}

__attribute__((target("avx2"))) void ScaleBytesAvx2(std::uint8_t* p, const float* gain3,
                                                    int count) {
  const __m256 most = _mm256_set1_ps(256.0f), top = _mm256_set1_ps(255.0f);
  const __m256 round = _mm256_set1_ps(0x1p23f);
  const __m256i pack =
      _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i));
    const __m256 v = _mm256_min_ps(
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), _mm256_loadu_ps(gain3 + i)),
        most);
    const __m256 r = _mm256_min_ps(_mm256_sub_ps(_mm256_add_ps(v, round), round), top);
    const __m256i b = _mm256_shuffle_epi8(_mm256_cvttps_epi32(r), pack);
    const auto low = static_cast<std::uint32_t>(_mm256_extract_epi32(b, 0));
    const auto high = static_cast<std::uint32_t>(_mm256_extract_epi32(b, 4));
    std::memcpy(p + i, &low, 4);
    std::memcpy(p + i + 4, &high, 4);
  }
  for (; i < count; ++i) p[i] = ScaleByte(p[i], gain3[i]);
}

// c x gain rounded to nearest even, at most 255, as ScaleByte, still a float.
__attribute__((target("avx2"))) inline __m256 ScaledChannel(__m256i c, __m256 gain) {
  const __m256 v =
      _mm256_min_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(c), gain), _mm256_set1_ps(256.0f));
  const __m256 round = _mm256_set1_ps(0x1p23f);
  return _mm256_min_ps(_mm256_sub_ps(_mm256_add_ps(v, round), round), _mm256_set1_ps(255.0f));
}

// (grey part + colour x c) / 10000 in integers, as SaturateBytes. Every value is an integer
// below 2^24, so the numerator is exact in a float; its quotient, nudged up by half of 1/10000
// in one fused multiply-add, then truncated, is the integer quotient for every numerator below
// 2^24 (the rounding errors stay under 3.1e-5 near 256).
__attribute__((target("avx2,fma"))) inline __m256i Saturated(__m256 c, __m256 grey_part,
                                                             __m256 colour_weight) {
  const __m256 n = _mm256_fmadd_ps(c, colour_weight, grey_part);
  return _mm256_cvttps_epi32(_mm256_fmadd_ps(n, _mm256_set1_ps(1e-4f), _mm256_set1_ps(5e-5f)));
}

// Both last steps, the saturation up to 100 per cent: each pixel's gain L' / L from its new
// luminance, as GainAndSaturate works it out; the channels times the gain, rounded and clamped
// as ScaleByte does; then moved towards their luminance as SaturateRow does, in floats that
// hold integers exactly.
__attribute__((target("avx2,fma"))) int GainAndSaturateAvx2(std::uint8_t* p, const float* luminance,
                                                            int width, int grey, int colour) {
  const __m256i red = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1));
  const __m256i green = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1));
  const __m256i blue = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1));
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256 most = _mm256_set1_ps(static_cast<float>(kMaxLuma100));
  const __m256 grey_weight = _mm256_set1_ps(static_cast<float>(grey));
  const __m256 colour_weight = _mm256_set1_ps(static_cast<float>(colour));
  const __m256 half = _mm256_set1_ps(5000.0f);
  const __m256 wr = _mm256_set1_ps(30.0f), wg = _mm256_set1_ps(59.0f), wb = _mm256_set1_ps(11.0f);
  int x = 0;
  for (; x + 10 <= width; x += 8) {
    std::uint8_t* at = p + 3 * x;
    const __m256i pixels = LoadPixels8(at);
    const __m256 luma = _mm256_cvtepi32_ps(_mm256_max_epi32(Luma8(pixels), one));
    const __m256 g = _mm256_div_ps(_mm256_mul_ps(_mm256_loadu_ps(luminance + x), most), luma);
    const __m256 r = ScaledChannel(_mm256_shuffle_epi8(pixels, red), g);
    const __m256 gr = ScaledChannel(_mm256_shuffle_epi8(pixels, green), g);
    const __m256 b = ScaledChannel(_mm256_shuffle_epi8(pixels, blue), g);
    const __m256 y100 = _mm256_fmadd_ps(b, wb, _mm256_fmadd_ps(gr, wg, _mm256_mul_ps(r, wr)));
    const __m256 grey_part = _mm256_fmadd_ps(y100, grey_weight, half);
    const __m256i packed = _mm256_or_si256(
        Saturated(r, grey_part, colour_weight),
        _mm256_or_si256(_mm256_slli_epi32(Saturated(gr, grey_part, colour_weight), 8),
                        _mm256_slli_epi32(Saturated(b, grey_part, colour_weight), 16)));
    const __m128i first = _mm_shuffle_epi8(_mm256_castsi256_si128(packed), pack);
    const __m128i second = _mm_shuffle_epi8(_mm256_extracti128_si256(packed, 1), pack);
    // Twelve bytes each: a wider store would reach pixels not yet read.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), first);
    const auto first_tail = static_cast<std::uint32_t>(_mm_extract_epi32(first, 2));
    std::memcpy(at + 8, &first_tail, 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 12), second);
    const auto second_tail = static_cast<std::uint32_t>(_mm_extract_epi32(second, 2));
    std::memcpy(at + 20, &second_tail, 4);
  }
  return x;
}

// The compiler's own AVX-512 intrinsics start some results from an undefined register, which it
// then takes for an uninitialised read.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The same steps sixteen pixels at a time with AVX-512: the pixels' 48 bytes read and written
// through byte masks (nothing past them is touched) and spread over 32-bit lanes by byte
// permutes.

// Byte permute indices: byte `first` of pixel i to byte 4 i of the 64, byte `second` to 4 i + 2.
struct SpreadIndex {
  std::uint8_t at[64];
};

constexpr SpreadIndex Spread(int first, int second) {
  SpreadIndex index{};
  for (int i = 0; i < 16; ++i) {
    index.at[4 * i] = static_cast<std::uint8_t>(3 * i + first);
    index.at[4 * i + 2] = static_cast<std::uint8_t>(3 * i + second);
  }
  return index;
}

// Back from lanes holding R | G << 8 | B << 16 to 48 bytes of pixels.
constexpr SpreadIndex Packed() {
  SpreadIndex index{};
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) index.at[3 * i + c] = static_cast<std::uint8_t>(4 * i + c);
  }
  return index;
}

constexpr SpreadIndex kRedGreen16 = Spread(0, 1);
constexpr SpreadIndex kRed16 = Spread(0, 0);
constexpr SpreadIndex kGreen16 = Spread(1, 1);
constexpr SpreadIndex kBlue16 = Spread(2, 2);
constexpr SpreadIndex kPacked16 = Packed();
constexpr __mmask64 kPixelBytes16 = (__mmask64{1} << 48) - 1;
constexpr __mmask64 kFirstAndThird = 0x5555555555555555;  // bytes 0 and 2 of each lane
constexpr __mmask64 kFirst = 0x1111111111111111;          // byte 0 of each lane

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i Index(
    const SpreadIndex& index) {
  return _mm512_loadu_si512(index.at);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i LoadPixels16(
    const std::uint8_t* p) {
  return _mm512_maskz_loadu_epi8(kPixelBytes16, p);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i Luma16(__m512i pixels) {
  const __m512i red_green =
      _mm512_maskz_permutexvar_epi8(kFirstAndThird, Index(kRedGreen16), pixels);
  const __m512i blue = _mm512_maskz_permutexvar_epi8(kFirst, Index(kBlue16), pixels);
  return _mm512_add_epi32(_mm512_madd_epi16(red_green, _mm512_set1_epi32(30 | (59 << 16))),
                          _mm512_madd_epi16(blue, _mm512_set1_epi32(11)));
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i LumaAt16(
    const std::uint8_t* p, int x) {
  _mm_prefetch(reinterpret_cast<const char*>(p + 3 * x + 1024), _MM_HINT_T0);
  return Luma16(LoadPixels16(p + 3 * x));
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int XRowWide(const std::uint8_t* p,
                                                                    int width, const float* x_of,
                                                                    float* out) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    _mm512_storeu_ps(out + x, _mm512_i32gather_ps(LumaAt16(p, x), x_of, 4));
  }
  return x;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512 ValueAt16(const GridAt& g,
                                                                               const float* weight,
                                                                               int x) {
  const __m512 w = _mm512_loadu_ps(weight + x);
  const __m512 upper = _mm512_add_ps(_mm512_loadu_ps(g.top_base + x),
                                     _mm512_mul_ps(w, _mm512_loadu_ps(g.top_step + x)));
  const __m512 lower = _mm512_add_ps(_mm512_loadu_ps(g.bottom_base + x),
                                     _mm512_mul_ps(w, _mm512_loadu_ps(g.bottom_step + x)));
  return _mm512_add_ps(upper, _mm512_mul_ps(_mm512_set1_ps(g.wy), _mm512_sub_ps(lower, upper)));
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int ExponentRowWide(
    const std::uint8_t* p, int width, const GridAt& power, const float* weight, const float* log_x,
    float* out) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m512 log = _mm512_i32gather_ps(LumaAt16(p, x), log_x, 4);
    _mm512_storeu_ps(out + x, _mm512_mul_ps(ValueAt16(power, weight, x), log));
  }
  return x;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int CurveExponentRowWide(
    const std::uint8_t* p, int width, const GridAt& first, const GridAt& second,
    const float* weight, const float* log_x, float inverse_gamma, float* out) {
  const __m512i one = _mm512_set1_epi32(1);
  const __m512 inverse = _mm512_set1_ps(inverse_gamma);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m512 log = _mm512_i32gather_ps(_mm512_max_epi32(LumaAt16(p, x), one), log_x, 4);
    const __m512 both = _mm512_mul_ps(ValueAt16(first, weight, x), ValueAt16(second, weight, x));
    _mm512_storeu_ps(out + x, _mm512_mul_ps(_mm512_mul_ps(both, log), inverse));
  }
  return x;
}

// As ScaledChannel.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512 ScaledChannel16(__m512i c,
                                                                                     __m512 gain) {
  const __m512 v =
      _mm512_min_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(c), gain), _mm512_set1_ps(256.0f));
  const __m512 round = _mm512_set1_ps(0x1p23f);
  return _mm512_min_ps(_mm512_sub_ps(_mm512_add_ps(v, round), round), _mm512_set1_ps(255.0f));
}

// As Saturated.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i Saturated16(
    __m512 c, __m512 grey_part, __m512 colour_weight) {
  const __m512 n = _mm512_fmadd_ps(c, colour_weight, grey_part);
  return _mm512_cvttps_epi32(_mm512_fmadd_ps(n, _mm512_set1_ps(1e-4f), _mm512_set1_ps(5e-5f)));
}

// As GainAndSaturateAvx2.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int GainAndSaturateWide(
    std::uint8_t* p, const float* luminance, int width, int grey, int colour) {
  const __m512i red = Index(kRed16), green = Index(kGreen16), blue = Index(kBlue16);
  const __m512i packed_order = Index(kPacked16);
  const __m512i one = _mm512_set1_epi32(1);
  const __m512 most = _mm512_set1_ps(static_cast<float>(kMaxLuma100));
  const __m512 grey_weight = _mm512_set1_ps(static_cast<float>(grey));
  const __m512 colour_weight = _mm512_set1_ps(static_cast<float>(colour));
  const __m512 half = _mm512_set1_ps(5000.0f);
  const __m512 wr = _mm512_set1_ps(30.0f), wg = _mm512_set1_ps(59.0f), wb = _mm512_set1_ps(11.0f);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    std::uint8_t* at = p + 3 * x;
    const __m512i pixels = LoadPixels16(at);
    const __m512 luma = _mm512_cvtepi32_ps(_mm512_max_epi32(Luma16(pixels), one));
    const __m512 g = _mm512_div_ps(_mm512_mul_ps(_mm512_loadu_ps(luminance + x), most), luma);
    const __m512 r = ScaledChannel16(_mm512_maskz_permutexvar_epi8(kFirst, red, pixels), g);
    const __m512 gr = ScaledChannel16(_mm512_maskz_permutexvar_epi8(kFirst, green, pixels), g);
    const __m512 b = ScaledChannel16(_mm512_maskz_permutexvar_epi8(kFirst, blue, pixels), g);
    const __m512 y100 = _mm512_fmadd_ps(b, wb, _mm512_fmadd_ps(gr, wg, _mm512_mul_ps(r, wr)));
    const __m512 grey_part = _mm512_fmadd_ps(y100, grey_weight, half);
    const __m512i packed = _mm512_or_si512(
        Saturated16(r, grey_part, colour_weight),
        _mm512_or_si512(_mm512_slli_epi32(Saturated16(gr, grey_part, colour_weight), 8),
                        _mm512_slli_epi32(Saturated16(b, grey_part, colour_weight), 16)));
    const __m512i bytes = _mm512_permutexvar_epi8(packed_order, packed);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm512_castsi512_si256(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 32), _mm512_extracti32x4_epi32(bytes, 2));
  }
  return x;
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The luminances x 100 of a row of pixels.
TESSERINE_VECTOR_CLONES void LumaRow(const std::uint8_t* __restrict p, int width,
                                     int* __restrict out) {
  for (int x = 0; x < width; ++x) out[x] = Luma100(p + 3 * x);
}

#if TESSERINE_ENHANCE_VECTORS
// The whole blocks of AddToBlocks, eight side by side in vector lanes: each run of eight values
// of the eight blocks turned so that a register holds one x of every block, widened and added x
// after x; the last values of blocks whose width is no multiple of eight one by one. Returns
// the blocks done.
__attribute__((target("avx2"))) int AddToBlocksAvx2(const float* values, int whole, int block,
                                                    double* sums) {
  int i = 0;
  for (; i + 8 <= whole; i += 8) {
    __m256d low = _mm256_loadu_pd(sums + i);
    __m256d high = _mm256_loadu_pd(sums + i + 4);
    const float* v = values + static_cast<std::ptrdiff_t>(i) * block;
    int x = 0;
    for (; x + 8 <= block; x += 8) {
      __m256 row[8];
      for (int l = 0; l < 8; ++l) row[l] = _mm256_loadu_ps(v + l * block + x);
      // Transpose the 8 x 8 values: column[k] holds value x + k of blocks 0..7.
      const __m256 a0 = _mm256_unpacklo_ps(row[0], row[1]), a1 = _mm256_unpackhi_ps(row[0], row[1]);
      const __m256 a2 = _mm256_unpacklo_ps(row[2], row[3]), a3 = _mm256_unpackhi_ps(row[2], row[3]);
      const __m256 a4 = _mm256_unpacklo_ps(row[4], row[5]), a5 = _mm256_unpackhi_ps(row[4], row[5]);
      const __m256 a6 = _mm256_unpacklo_ps(row[6], row[7]), a7 = _mm256_unpackhi_ps(row[6], row[7]);
      const __m256 b0 = _mm256_shuffle_ps(a0, a2, 0x44), b1 = _mm256_shuffle_ps(a0, a2, 0xee);
      const __m256 b2 = _mm256_shuffle_ps(a1, a3, 0x44), b3 = _mm256_shuffle_ps(a1, a3, 0xee);
      const __m256 b4 = _mm256_shuffle_ps(a4, a6, 0x44), b5 = _mm256_shuffle_ps(a4, a6, 0xee);
      const __m256 b6 = _mm256_shuffle_ps(a5, a7, 0x44), b7 = _mm256_shuffle_ps(a5, a7, 0xee);
      const __m256 column[8] = {
          _mm256_permute2f128_ps(b0, b4, 0x20), _mm256_permute2f128_ps(b1, b5, 0x20),
          _mm256_permute2f128_ps(b2, b6, 0x20), _mm256_permute2f128_ps(b3, b7, 0x20),
          _mm256_permute2f128_ps(b0, b4, 0x31), _mm256_permute2f128_ps(b1, b5, 0x31),
          _mm256_permute2f128_ps(b2, b6, 0x31), _mm256_permute2f128_ps(b3, b7, 0x31)};
      for (const __m256 c : column) {
        low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm256_castps256_ps128(c)));
        high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm256_extractf128_ps(c, 1)));
      }
    }
    _mm256_storeu_pd(sums + i, low);
    _mm256_storeu_pd(sums + i + 4, high);
    for (int l = 0; l < 8; ++l) {
      double s = sums[i + l];
      for (int k = x; k < block; ++k) s += v[l * block + k];
      sums[i + l] = s;
    }
  }
  return i;
}
#endif

// Adds a row's values to the sums of its blocks, each in the order of x.
void AddToBlocks(const VectorCode& code, const float* values, int width, int block, double* sums) {
  int i = 0;
#if TESSERINE_ENHANCE_VECTORS
  if (code.avx2) i = AddToBlocksAvx2(values, width / block, block, sums);
#endif
  for (int x0 = i * block; x0 < width; x0 += block, ++i) {
    const int x1 = std::min(width, x0 + block);
    double s = sums[i];
    for (int x = x0; x < x1; ++x) s += values[x];
    sums[i] = s;
  }
}

// A row's work arrays, kept by each worker across its rows.
struct RowScratch {
  std::vector<int> luma;
  std::vector<float> gain3;
  std::vector<std::uint32_t> saturation;

  explicit RowScratch(int width) : luma(static_cast<std::size_t>(width)) {}
};

// x of each pixel of a row: the first pass's value.
void XRow(const VectorCode& code, const std::uint8_t* p, int width, const float* x_of, float* out,
          RowScratch& scratch) {
  int done = 0;
#if TESSERINE_ENHANCE_VECTORS
  if (code.avx512) {
    done = XRowWide(p, width, x_of, out);
  } else if (code.avx2) {
    done = XRowAvx2(p, width, x_of, out);
  }
#endif
  int* luma = scratch.luma.data();
  LumaRow(p + 3 * done, width - done, luma);
  for (int x = done; x < width; ++x) out[x] = x_of[luma[x - done]];
}

// power x log2 x of each pixel, the power read from its grid: the exponent of the second pass.
void ExponentRow(const VectorCode& code, const std::uint8_t* p, int width, const GridAt& power,
                 const float* weight, const float* log_x, float* out, RowScratch& scratch) {
  int done = 0;
#if TESSERINE_ENHANCE_VECTORS
  if (code.avx512) {
    done = ExponentRowWide(p, width, power, weight, log_x, out);
  } else if (code.avx2) {
    done = ExponentRowAvx2(p, width, power, weight, log_x, out);
  }
#endif
  int* luma = scratch.luma.data();
  LumaRow(p + 3 * done, width - done, luma);
  for (int x = done; x < width; ++x) out[x] = ValueAt(power, weight, x) * log_x[luma[x - done]];
}

// log2 of x after both passes, the powers read from their grids, the curve x^(1 / gamma)
// dividing it by gamma. A black pixel is taken as the darkest non-black one.
void CurveExponentRow(const VectorCode& code, const std::uint8_t* p, int width, const GridAt& first,
                      const GridAt& second, const float* weight, const float* log_x,
                      float inverse_gamma, float* out, RowScratch& scratch) {
  int done = 0;
#if TESSERINE_ENHANCE_VECTORS
  if (code.avx512) {
    done = CurveExponentRowWide(p, width, first, second, weight, log_x, inverse_gamma, out);
  } else if (code.avx2) {
    done = CurveExponentRowAvx2(p, width, first, second, weight, log_x, inverse_gamma, out);
  }
#endif
  int* luma = scratch.luma.data();
  LumaRow(p + 3 * done, width - done, luma);
  for (int x = done; x < width; ++x) {
    const float log_after =
        ValueAt(first, weight, x) * ValueAt(second, weight, x) * log_x[std::max(luma[x - done], 1)];
    out[x] = log_after * inverse_gamma;
  }
}

// Both last steps for a row, from each pixel's new luminance L' (0..1): each channel times the
// pixel's gain L' / L, rounded to nearest even and clamped to 255, then the saturation scaled.
void GainAndSaturate(const VectorCode& code, std::uint8_t* p, const float* luminance, int width,
                     int percent, RowScratch& scratch) {
  int done = 0;
#if TESSERINE_ENHANCE_VECTORS
  if (code.avx512 && percent <= 100) {
    done = GainAndSaturateWide(p, luminance, width, 100 - percent, 100 * percent);
  } else if (code.avx2_fma && percent <= 100) {
    done = GainAndSaturateAvx2(p, luminance, width, 100 - percent, 100 * percent);
  }
#endif
  std::uint8_t* rest = p + 3 * done;
  const int count = width - done;
  int* luma = scratch.luma.data();
  LumaRow(rest, count, luma);
  scratch.gain3.resize(3 * static_cast<std::size_t>(count));
  float* gain3 = scratch.gain3.data();
  for (int x = 0; x < count; ++x) {
    const float gain = luminance[done + x] * static_cast<float>(kMaxLuma100) /
                       static_cast<float>(std::max(luma[x], 1));
    gain3[3 * x] = gain3[3 * x + 1] = gain3[3 * x + 2] = gain;
  }
#if TESSERINE_ENHANCE_VECTORS
  if (code.avx2) {
    ScaleBytesAvx2(rest, gain3, 3 * count);
  } else
#endif
  {
    for (int i = 0; i < 3 * count; ++i) rest[i] = ScaleByte(rest[i], gain3[i]);
  }
  SaturateRow(rest, count, percent, scratch.saturation);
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

void AutoImageEnhance3(Image& image, int saturation, double gamma, const FilterProgress& events,
                       VectorWidth vectors) {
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
  const VectorCode code = ProcessorCode(vectors);

  // log2 x for every luminance: x = L^gamma. A black pixel is taken as the darkest non-black
  // one; its channels are 0 and stay so whatever its gain.
  std::vector<float> log_x(kMaxLuma100 + 1);
  std::vector<float> x_of(kMaxLuma100 + 1);
  ParallelFor(kMaxLuma100 + 1, [&](int v0, int v1) {
    for (int v = v0; v < v1; ++v) {
      const auto at = static_cast<std::size_t>(v);
      log_x[at] = static_cast<float>(gamma * std::log2(std::max(v, 1) / double{kMaxLuma100}));
      x_of[at] = std::exp2(log_x[at]);
    }
  });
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
        std::vector<float> values(static_cast<std::size_t>(width));
        RowScratch scratch(width);
        for (int j = j0; j < j1; ++j) {
          std::fill(sums.begin(), sums.end(), 0.0);
          const auto [top, bottom] = block_rows_of(j);
          for (int y = top; y < bottom; ++y) {
            XRow(code, image.Row(y), width, x_of.data(), values.data(), scratch);
            AddToBlocks(code, values.data(), width, block, sums.data());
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
        RowScratch scratch(width);
        SpreadRows spread;
        for (int j = j0; j < j1; ++j) {
          std::fill(sums.begin(), sums.end(), 0.0);
          const auto [top, bottom] = block_rows_of(j);
          for (int y = top; y < bottom; ++y) {
            ExponentRow(code, image.Row(y), width, GridRow(wide, across, down, y, spread),
                        across.weight.data(), log_x.data(), power.data(), scratch);
            Exp2Floats(power.data(), power.data(), width, vectors);
            AddToBlocks(code, power.data(), width, block, sums.data());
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
    std::vector<float> luminance(static_cast<std::size_t>(width));
    RowScratch scratch(width);
    SpreadRows spread_wide;
    SpreadRows spread_narrow;
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* p = image.Row(y);
      CurveExponentRow(code, p, width, GridRow(wide, across, down, y, spread_wide),
                       GridRow(narrow, across, down, y, spread_narrow), across.weight.data(),
                       log_x.data(), inverse_gamma, luminance.data(), scratch);
      Exp2Floats(luminance.data(), luminance.data(), width, vectors);
      GainAndSaturate(code, p, luminance.data(), width, saturation, scratch);
    }
  });
  stages.Finish();
}

}  // namespace tesserine

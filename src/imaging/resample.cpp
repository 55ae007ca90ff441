#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/error.h"
#include "imaging/parallel.h"
#include "imaging/simd.h"

namespace tesserine {
namespace {

using Axis = Resampler::Axis;

// Catmull-Rom cubic, the usual "bicubic" kernel.
float Cubic(float x) {
  x = std::fabs(x);
  if (x < 1.0f) return (1.5f * x - 2.5f) * x * x + 1.0f;
  if (x < 2.0f) return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;
  return 0.0f;
}

void Finish(Axis& axis, int src, const std::vector<std::vector<std::pair<int, float>>>& taps_of) {
  int taps = 1;
  for (const auto& t : taps_of) {
    taps = std::max(taps, t.back().first - t.front().first + 1);
  }
  axis.taps = taps;
  const std::size_t n = taps_of.size();
  axis.first.assign(n, 0);
  axis.count.assign(n, 0);
  axis.weights.assign(n * static_cast<std::size_t>(taps), 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& t = taps_of[i];
    int first = t.front().first;
    // Every output index reads exactly `taps` source indices (zero weights pad the short ones),
    // so the inner loops have a fixed length; near the far edge the window slides back.
    if (src >= taps) first = std::min(first, src - taps);
    axis.first[i] = first;
    axis.count[i] = src >= taps ? taps : t.back().first - first + 1;
    for (const auto& [index, weight] : t) {
      axis.weights[i * static_cast<std::size_t>(taps) + static_cast<std::size_t>(index - first)] +=
          weight;
    }
  }
  axis.fixed =
      std::all_of(axis.count.begin(), axis.count.end(), [taps](int c) { return c == taps; });
}

// Weights of one axis going from `src` to `dst` samples. Taps of one output index are contiguous
// source indices in ascending order.
Axis MakeAxis(int src, int dst, ResampleFilter filter) {
  std::vector<std::vector<std::pair<int, float>>> taps_of(static_cast<std::size_t>(dst));
  const double scale = static_cast<double>(src) / dst;  // source samples per output sample
  for (int i = 0; i < dst; ++i) {
    auto& t = taps_of[static_cast<std::size_t>(i)];
    if (src == dst) {
      t.emplace_back(i, 1.0f);
    } else if (src > dst) {
      const double lo = i * scale;
      const double hi = (i + 1) * scale;
      if (filter == ResampleFilter::kBicubic) {
        const int j0 = static_cast<int>(std::floor(lo));
        const int j1 = std::min(src, static_cast<int>(std::ceil(hi)));
        for (int j = j0; j < j1; ++j) {
          const double overlap = std::min<double>(hi, j + 1) - std::max<double>(lo, j);
          if (overlap > 0) t.emplace_back(j, static_cast<float>(overlap / scale));
        }
      } else {
        // Source pixels whose centre lies in [lo, hi).
        int j0 = static_cast<int>(std::ceil(lo - 0.5));
        int j1 = static_cast<int>(std::ceil(hi - 0.5));
        j0 = std::clamp(j0, 0, src - 1);
        j1 = std::clamp(j1, j0 + 1, src);
        const float w = 1.0f / static_cast<float>(j1 - j0);
        for (int j = j0; j < j1; ++j) t.emplace_back(j, w);
      }
      if (t.empty()) t.emplace_back(std::min(src - 1, static_cast<int>(lo)), 1.0f);
    } else {
      const double x = (i + 0.5) * scale - 0.5;
      const int base = static_cast<int>(std::floor(x));
      const float f = static_cast<float>(x - base);
      auto add = [&](int j, float w) {
        j = std::clamp(j, 0, src - 1);
        if (!t.empty() && t.back().first == j) {
          t.back().second += w;
        } else if (!t.empty() && j < t.back().first) {
          t.front().second += w;  // clamped at the left edge onto the first tap
        } else {
          t.emplace_back(j, w);
        }
      };
      if (filter == ResampleFilter::kBicubic) {
        for (int k = -1; k <= 2; ++k) add(base + k, Cubic(static_cast<float>(k) - f));
      } else {
        add(base, 1.0f - f);
        add(base + 1, f);
      }
    }
  }
  Axis axis;
  Finish(axis, src, taps_of);
  return axis;
}

inline std::uint8_t ToByte(float v) {
  return static_cast<std::uint8_t>(static_cast<int>(std::min(std::max(v, 0.0f), 255.0f) + 0.5f));
}

// ToByte over a row; compilers do not vectorise the narrowing by themselves.
void ToBytes(const float* in, std::uint8_t* out, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 lo = _mm_setzero_ps();
  const __m128 hi = _mm_set1_ps(255.0f);
  const __m128 half = _mm_set1_ps(0.5f);
  auto convert = [&](const float* p) {
    const __m128 v = _mm_add_ps(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(p), lo), hi), half);
    return _mm_cvttps_epi32(v);
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_packs_epi32(convert(in + i), convert(in + i + 4));
    const __m128i b = _mm_packs_epi32(convert(in + i + 8), convert(in + i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
#endif
  for (; i < n; ++i) out[i] = ToByte(in[i]);
}

}  // namespace

std::pair<int, int> ResolveResampleSize(int old_width, int old_height, int new_width,
                                        int new_height) {
  if (new_width == -1 && new_height == -1) return {old_width, old_height};
  if (new_width == -1) {
    new_width = static_cast<int>(std::int64_t{new_height} * old_width / old_height);
  } else if (new_height == -1) {
    new_height = static_cast<int>(std::int64_t{new_width} * old_height / old_width);
  }
  return {std::max(1, new_width), std::max(1, new_height)};
}

Resampler::Resampler(const ImageView& source, int dst_width, int dst_height, ResampleFilter filter)
    : source_(source), dst_width_(dst_width), dst_height_(dst_height) {
  if (source.width <= 0 || source.height <= 0) throw Error("cannot resample an empty picture");
  // Rows are made on demand, so the whole output need not be a picture the program could hold
  // (a poster's overlay): only its sides are bounded.
  if (dst_width <= 0 || dst_height <= 0 || dst_width > kMaxBandSide || dst_height > kMaxBandSide) {
    throw Error("cannot resample to " + std::to_string(dst_width) + " x " +
                std::to_string(dst_height) + " pixels");
  }
  horizontal_ = MakeAxis(source.width, dst_width, filter);
  vertical_ = MakeAxis(source.height, dst_height, filter);
}

namespace {

// One output row from `row` (source-width floats, 3 a pixel) through the horizontal taps. With
// kTaps above 0 every output index reads exactly that many taps, a length the compiler unrolls;
// with 0 each reads its own count.
// Output columns [x0, x1), written from out[0].
template <int kTaps>
TESSERINE_VECTOR_CLONES void HorizontalPassTaps(const Resampler::Axis& axis, const float* row,
                                                int x0, int x1, float* out) {
  const std::size_t stride = static_cast<std::size_t>(axis.taps);
  for (int x = x0; x < x1; ++x) {
    const std::size_t xi = static_cast<std::size_t>(x);
    const std::size_t oi = static_cast<std::size_t>(x - x0);
    const float* s = row + 3 * static_cast<std::size_t>(axis.first[xi]);
    const float* w = &axis.weights[xi * stride];
    const int n = kTaps > 0 ? kTaps : axis.count[xi];
    float r = 0, g = 0, b = 0;
    for (int k = 0; k < n; ++k) {
      r += w[k] * s[3 * k];
      g += w[k] * s[3 * k + 1];
      b += w[k] * s[3 * k + 2];
    }
    out[3 * oi] = r;
    out[3 * oi + 1] = g;
    out[3 * oi + 2] = b;
  }
}

void HorizontalPass(const Resampler::Axis& axis, const float* row, int x0, int x1, float* out) {
  if (axis.fixed && axis.taps == 1) return HorizontalPassTaps<1>(axis, row, x0, x1, out);
  if (axis.fixed && axis.taps == 2) return HorizontalPassTaps<2>(axis, row, x0, x1, out);
  if (axis.fixed && axis.taps == 4) return HorizontalPassTaps<4>(axis, row, x0, x1, out);
  HorizontalPassTaps<0>(axis, row, x0, x1, out);
}

}  // namespace

TESSERINE_VECTOR_CLONES void Resampler::RowsInto(int y0, int y1, int x0, int x1, std::uint8_t* out,
                                                 std::ptrdiff_t stride) const {
  if (y0 >= y1 || x0 >= x1) return;
  const std::size_t dst_floats = static_cast<std::size_t>(x1 - x0) * 3;
  // The source columns the output columns read.
  const int src_x0 = horizontal_.first[static_cast<std::size_t>(x0)];
  int src_x1 = src_x0;
  for (int x = x0; x < x1; ++x) {
    src_x1 = std::max(src_x1, horizontal_.first[static_cast<std::size_t>(x)] +
                                  horizontal_.count[static_cast<std::size_t>(x)]);
  }
  const std::size_t src_floats = static_cast<std::size_t>(source_.width) * 3;
  const std::size_t src_begin = static_cast<std::size_t>(src_x0) * 3;
  const std::size_t src_stop = static_cast<std::size_t>(src_x1) * 3;
  // Scratch rows stay with the thread between calls: a large picture is resampled block by
  // block, and fresh zero-filled rows for every block cost more than the arithmetic. Every
  // element read below is written first.
  thread_local std::vector<float> vrow_held, hrow_held, scaled_held;
  if (vrow_held.size() < src_floats) vrow_held.resize(src_floats);
  if (hrow_held.size() < dst_floats) hrow_held.resize(dst_floats);
  float* const vrow = vrow_held.data();
  float* const hrow = hrow_held.data();
  if (dst_height_ <= source_.height) {
    // Shrinking (or keeping) vertically: each source row is read about once, so combine rows
    // first over the full width, where the loop vectorises, then the few output columns.
    for (int y = y0; y < y1; ++y) {
      const std::size_t yi = static_cast<std::size_t>(y);
      const float* w = &vertical_.weights[yi * static_cast<std::size_t>(vertical_.taps)];
      std::fill(vrow + src_begin, vrow + src_stop, 0.0f);
      for (int k = 0; k < vertical_.count[yi]; ++k) {
        const std::uint8_t* src = source_.Row(vertical_.first[yi] + k);
        const float wk = w[k];
        for (std::size_t i = src_begin; i < src_stop; ++i) {
          vrow[i] += wk * static_cast<float>(src[i]);
        }
      }
      HorizontalPass(horizontal_, vrow, x0, x1, hrow);
      ToBytes(hrow, out + (y - y0) * stride, dst_floats);
    }
    return;
  }
  // Growing vertically: each source row serves several output rows, so scale source rows
  // horizontally once and combine the results.
  const int src_first = vertical_.first[static_cast<std::size_t>(y0)];
  int src_end = src_first;
  for (int y = y0; y < y1; ++y) {
    src_end = std::max(src_end, vertical_.first[static_cast<std::size_t>(y)] +
                                    vertical_.count[static_cast<std::size_t>(y)]);
  }
  const std::size_t rows = static_cast<std::size_t>(src_end - src_first);
  if (scaled_held.size() < rows * dst_floats) scaled_held.resize(rows * dst_floats);
  float* const scaled = scaled_held.data();
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t* src = source_.Row(src_first + static_cast<int>(r));
    for (std::size_t i = src_begin; i < src_stop; ++i) vrow[i] = static_cast<float>(src[i]);
    HorizontalPass(horizontal_, vrow, x0, x1, &scaled[r * dst_floats]);
  }
  for (int y = y0; y < y1; ++y) {
    const std::size_t yi = static_cast<std::size_t>(y);
    const float* w = &vertical_.weights[yi * static_cast<std::size_t>(vertical_.taps)];
    std::fill(hrow, hrow + dst_floats, 0.0f);
    for (int k = 0; k < vertical_.count[yi]; ++k) {
      const float* row =
          &scaled[static_cast<std::size_t>(vertical_.first[yi] + k - src_first) * dst_floats];
      const float wk = w[k];
      for (std::size_t i = 0; i < dst_floats; ++i) hrow[i] += wk * row[i];
    }
    ToBytes(hrow, out + (y - y0) * stride, dst_floats);
  }
}

void ResampleInto(const ImageView& source, Image& destination, int new_width, int new_height,
                  ResampleFilter filter) {
  const auto size = ResolveResampleSize(source.width, source.height, new_width, new_height);
  const int w = size.first;
  const int h = size.second;
  const Resampler resampler(source, w, h, filter);
  Image out(w, h);
  constexpr int kBlock = 32;
  const int blocks = (h + kBlock - 1) / kBlock;
  ParallelFor(blocks, [&](int b0, int b1) {
    for (int b = b0; b < b1; ++b) {
      const int y0 = b * kBlock;
      const int y1 = std::min(h, y0 + kBlock);
      resampler.RowsInto(y0, y1, out.Row(y0), out.Stride());
    }
  });
  destination = std::move(out);
}

void Resample(Image& image, int new_width, int new_height, ResampleFilter filter) {
  Image out;
  ResampleInto(image.View(), out, new_width, new_height, filter);
  image = std::move(out);
}

}  // namespace tesserine

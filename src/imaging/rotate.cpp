#include "imaging/rotate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "imaging/simd.h"

namespace tesserine {

void RotatedSize(int width, int height, double degrees, int& out_width, int& out_height) {
  const double a = degrees * std::numbers::pi / 180.0;
  const double c = std::fabs(std::cos(a));
  const double s = std::fabs(std::sin(a));
  // The small tolerance keeps exact right angles from gaining a pixel to rounding noise.
  out_width = static_cast<int>(std::ceil(width * c + height * s - 1e-6));
  out_height = static_cast<int>(std::ceil(width * s + height * c - 1e-6));
  if (out_width < 1) out_width = 1;
  if (out_height < 1) out_height = 1;
}

namespace {

// Bilinear weights use 7-bit fractions, so a weight fits a signed 16-bit lane and the four of a
// pixel sum to 1 << 14.
constexpr int kFractionBits = 7;
constexpr int kOne = 1 << kFractionBits;
constexpr int kShift = 2 * kFractionBits;
constexpr int kHalf = 1 << (kShift - 1);

inline int FractionOf(std::int64_t fixed) {
  return static_cast<int>((fixed >> (16 - kFractionBits)) & (kOne - 1));
}

// The top-left of the 2 x 2 source pixels of the sample at (u, v), 16.16 fixed point.
inline const std::uint8_t* SampleAt(const std::uint8_t* base, std::ptrdiff_t stride, std::int64_t u,
                                    std::int64_t v) {
  return base + static_cast<int>(v >> 16) * stride + 3 * static_cast<int>(u >> 16);
}

// One output pixel from the 2 x 2 source pixels at p (top) and q (bottom).
// The weights of the top-left, top-right, bottom-left and bottom-right source pixels, and the
// top pair and bottom pair as the vector kernels multiply them (right one in the high half).
struct Weights {
  int w00, w10, w01, w11;
  Weights(int wu, int wv)
      : w00((kOne - wu) * (kOne - wv)),
        w10(wu * (kOne - wv)),
        w01((kOne - wu) * wv),
        w11(wu * wv) {}
  int Top() const { return (w10 << 16) | w00; }
  int Bottom() const { return (w11 << 16) | w01; }
};

inline void InterpolatePlain(const std::uint8_t* p, const std::uint8_t* q, int wu, int wv,
                             std::uint8_t* o) {
  const Weights w(wu, wv);
  for (int c = 0; c < 3; ++c) {
    o[c] = static_cast<std::uint8_t>(
        (w.w00 * p[c] + w.w10 * p[3 + c] + w.w01 * q[c] + w.w11 * q[3 + c] + kHalf) >> kShift);
  }
}

#if defined(__SSE2__)
// The same, four bytes stored: the fourth lands on the next pixel, written after this one, or in
// the slack every pixel buffer keeps after its last row.
inline void InterpolateSse2(const std::uint8_t* p, const std::uint8_t* q, int wu, int wv,
                            std::uint8_t* o) {
  const Weights w(wu, wv);
  const __m128i zero = _mm_setzero_si128();
  // Lanes r0 g0 b0 r1 g1 b1 ..., then r0 r1 g0 g1 b0 b1 so one multiply-add takes a pair.
  __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
  top = _mm_unpacklo_epi16(top, _mm_srli_si128(top, 6));
  bottom = _mm_unpacklo_epi16(bottom, _mm_srli_si128(bottom, 6));
  const __m128i wt = _mm_set1_epi32(w.Top());
  const __m128i wb = _mm_set1_epi32(w.Bottom());
  __m128i sum = _mm_add_epi32(_mm_madd_epi16(top, wt), _mm_madd_epi16(bottom, wb));
  sum = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kHalf)), kShift);
  sum = _mm_packs_epi32(sum, sum);
  const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
  std::memcpy(o, &packed, 4);
}
#endif

// Makes `count` pixels from o on, the samples starting at (u, v) and stepping by (du, dv).
using SampleRun = void (*)(const std::uint8_t* base, std::ptrdiff_t stride, std::int64_t u,
                           std::int64_t v, std::int64_t du, std::int64_t dv, int count,
                           std::uint8_t* o);

template <void (*Pixel)(const std::uint8_t*, const std::uint8_t*, int, int, std::uint8_t*)>
void RunOneByOne(const std::uint8_t* base, std::ptrdiff_t stride, std::int64_t u, std::int64_t v,
                 std::int64_t du, std::int64_t dv, int count, std::uint8_t* o) {
  for (int i = 0; i < count; ++i, o += 3, u += du, v += dv) {
    const std::uint8_t* p = SampleAt(base, stride, u, v);
    Pixel(p, p + stride, FractionOf(u), FractionOf(v), o);
  }
}

#if defined(__SSE2__) && defined(__GNUC__)
#define TESSERINE_ROTATE_AVX2 1
// The eight bytes at `low` and those at `high`, each in its own 128-bit lane.
__attribute__((target("avx2"))) inline __m256i LoadPair(const std::uint8_t* low,
                                                        const std::uint8_t* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low))),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(high)), 1);
}

// Weights(wu, wv).Top() and .Bottom() side by side for every pair of fractions, at
// 2 * (wu << kFractionBits | wv): one load gives a pixel both (128 KiB, made once).
const std::int32_t* WeightTable() {
  static const std::vector<std::int32_t> table = [] {
    std::vector<std::int32_t> t(std::size_t{2} * kOne * kOne);
    for (int wu = 0; wu < kOne; ++wu) {
      for (int wv = 0; wv < kOne; ++wv) {
        const Weights w(wu, wv);
        const auto at = static_cast<std::size_t>(2 * ((wu << kFractionBits) | wv));
        t[at] = w.Top();
        t[at + 1] = w.Bottom();
      }
    }
    return t;
  }();
  return table.data();
}

inline const std::uint8_t* WeightsAt(const std::int32_t* table, std::int64_t u, std::int64_t v) {
  return reinterpret_cast<const std::uint8_t*>(
      table + 2 * ((FractionOf(u) << kFractionBits) | FractionOf(v)));
}

// Two pixels per step, one in each 128-bit lane, with the SSE2 kernel's arithmetic.
__attribute__((target("avx2"))) void RunAvx2(const std::uint8_t* base, std::ptrdiff_t stride,
                                             std::int64_t u, std::int64_t v, std::int64_t du,
                                             std::int64_t dv, int count, std::uint8_t* o) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i half = _mm256_set1_epi32(kHalf);
  const std::int32_t* const table = WeightTable();
  int i = 0;
  for (; i + 2 <= count; i += 2, o += 6) {
    const std::uint8_t* p0 = SampleAt(base, stride, u, v);
    const std::uint8_t* w0 = WeightsAt(table, u, v);
    u += du;
    v += dv;
    const std::uint8_t* p1 = SampleAt(base, stride, u, v);
    const std::uint8_t* w1 = WeightsAt(table, u, v);
    u += du;
    v += dv;
    __m256i top = _mm256_unpacklo_epi8(LoadPair(p0, p1), zero);
    __m256i bottom = _mm256_unpacklo_epi8(LoadPair(p0 + stride, p1 + stride), zero);
    top = _mm256_unpacklo_epi16(top, _mm256_srli_si256(top, 6));
    bottom = _mm256_unpacklo_epi16(bottom, _mm256_srli_si256(bottom, 6));
    // Each lane's (top, bottom) weights, each spread over its lane.
    const __m256i weights = LoadPair(w0, w1);
    const __m256i wt = _mm256_shuffle_epi32(weights, 0x00);
    const __m256i wb = _mm256_shuffle_epi32(weights, 0x55);
    __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(top, wt), _mm256_madd_epi16(bottom, wb));
    sum = _mm256_srli_epi32(_mm256_add_epi32(sum, half), kShift);
    sum = _mm256_packs_epi32(sum, sum);
    const __m256i bytes = _mm256_packus_epi16(sum, sum);
    const int first = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
    const int second = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
    // The second pixel's store covers the first's fourth byte.
    std::memcpy(o, &first, 4);
    std::memcpy(o + 3, &second, 4);
  }
  if (i < count) {
    const std::uint8_t* p = SampleAt(base, stride, u, v);
    InterpolateSse2(p, p + stride, FractionOf(u), FractionOf(v), o);
  }
}
#endif

std::atomic<RotateKernel> g_kernel{RotateKernel::kBest};

SampleRun RunOf(RotateKernel kernel) {
  switch (kernel) {
#if defined(TESSERINE_ROTATE_AVX2)
    case RotateKernel::kAvx2:
      return &RunAvx2;
#endif
#if defined(__SSE2__)
    case RotateKernel::kSse2:
      return &RunOneByOne<InterpolateSse2>;
#endif
    case RotateKernel::kPlain:
      return &RunOneByOne<InterpolatePlain>;
    default:
      break;
  }
  static const SampleRun best = [] {
    for (RotateKernel k : {RotateKernel::kAvx2, RotateKernel::kSse2}) {
      if (RotateKernelAvailable(k)) return RunOf(k);
    }
    return RunOf(RotateKernel::kPlain);
  }();
  return best;
}

}  // namespace

bool RotateKernelAvailable(RotateKernel kernel) {
  switch (kernel) {
    case RotateKernel::kAvx2:
#if defined(TESSERINE_ROTATE_AVX2)
      return ProcessorHasAvx2();
#else
      return false;
#endif
    case RotateKernel::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    default:
      return true;
  }
}

void SetRotateKernel(RotateKernel kernel) {
  g_kernel = RotateKernelAvailable(kernel) ? kernel : RotateKernel::kBest;
}

void RotateInto(const ImageView& source, Image& out, double degrees, Colour fill,
                std::span<const ColumnSpan> wanted, const IntensityShift* shift) {
  const int w = source.width;
  const int h = source.height;
  int ow = 0, oh = 0;
  RotatedSize(w, h, degrees, ow, oh);
  if (!out.ReshapeWithin(ow, oh)) out = Image(ow, oh);
  // The picture is sampled from a copy framed by one pixel of the fill colour: a sample on the
  // picture's edge then blends with the fill like any other neighbour, which antialiases the
  // edge, and no pixel needs a bounds test.
  thread_local Image framed;
  const int fw = w + 2;
  const int fh = h + 2;
  if (!framed.ReshapeWithin(fw, fh)) framed = Image(fw, fh);
  const std::uint8_t fill_rgb[3] = {RedOf(fill), GreenOf(fill), BlueOf(fill)};
  for (int y = 0; y < fh; ++y) {
    std::uint8_t* row = framed.Row(y);
    if (y == 0 || y == fh - 1) {
      for (int x = 0; x < fw; ++x) std::memcpy(row + 3 * x, fill_rgb, 3);
      continue;
    }
    std::memcpy(row, fill_rgb, 3);
    if (shift) {
      shift->Apply(source.Row(y - 1), row + 3, static_cast<std::size_t>(w) * 3);
    } else {
      std::memcpy(row + 3, source.Row(y - 1), static_cast<std::size_t>(w) * 3);
    }
    std::memcpy(row + 3 * (fw - 1), fill_rgb, 3);
  }

  const double a = degrees * std::numbers::pi / 180.0;
  const double ca = std::cos(a);
  const double sa = std::sin(a);
  // Source coordinates are pixel-centre indices of the framed copy. They advance by
  // (cos a, sin a) per output pixel, so they are stepped in 16.16 fixed point.
  const double scx = fw / 2.0 - 0.5;
  const double scy = fh / 2.0 - 0.5;
  const double ocx = ow / 2.0;
  const double ocy = oh / 2.0;
  constexpr double kFixed = 65536.0;
  const auto du = static_cast<std::int64_t>(std::llround(ca * kFixed));
  const auto dv = static_cast<std::int64_t>(std::llround(sa * kFixed));
  const std::ptrdiff_t stride = framed.Stride();
  const std::uint8_t* const base = framed.Data();
  std::uint32_t fill_word = 0;
  std::memcpy(&fill_word, fill_rgb, 3);
  const SampleRun run = RunOf(g_kernel.load(std::memory_order_relaxed));
  for (int y = 0; y < oh; ++y) {
    int wanted_begin = 0, wanted_end = ow;
    if (!wanted.empty()) {
      wanted_begin = std::max(0, wanted[static_cast<std::size_t>(y)].begin);
      wanted_end = std::min(ow, wanted[static_cast<std::size_t>(y)].end);
      if (wanted_begin >= wanted_end) continue;
    }
    std::uint8_t* const row = out.Row(y);
    const double dy = y + 0.5 - ocy;
    const double dx0 = 0.5 - ocx;
    // Inverse of a visually counter-clockwise turn in y-down coordinates.
    const auto u_start =
        static_cast<std::int64_t>(std::llround((dx0 * ca - dy * sa + scx) * kFixed));
    const auto v_start =
        static_cast<std::int64_t>(std::llround((dx0 * sa + dy * ca + scy) * kFixed));
    // The samples whose four neighbours lie in the framed copy form one run of the row (the
    // copy is convex); outside it everything is the fill colour.
    int begin = 0, end = ow;
    auto narrow = [&](std::int64_t start, std::int64_t step, int size) {
      const std::int64_t limit = static_cast<std::int64_t>(size - 1) << 16;
      auto inside = [&](int x) {
        const std::int64_t c = start + step * x;
        return c >= 0 && c < limit;
      };
      if (step == 0) {
        if (!inside(0)) end = begin;
        return;
      }
      // Solve 0 <= start + step x < limit, then settle the rounding by testing.
      const double lo = -static_cast<double>(start) / static_cast<double>(step);
      const double hi = static_cast<double>(limit - start) / static_cast<double>(step);
      int first = std::max(begin, static_cast<int>(std::floor(std::min(lo, hi))) - 1);
      int last = std::min(end, static_cast<int>(std::ceil(std::max(lo, hi))) + 1);
      while (first < last && !inside(first)) ++first;
      while (last > first && !inside(last - 1)) --last;
      begin = first;
      end = last;
    };
    narrow(u_start, du, fw);
    narrow(v_start, dv, fh);
    if (end < begin) end = begin;
    begin = std::clamp(begin, wanted_begin, wanted_end);
    end = std::clamp(end, begin, wanted_end);
    std::uint8_t* o = row + 3 * wanted_begin;
    for (int x = wanted_begin; x < begin; ++x, o += 3) std::memcpy(o, &fill_word, 3);
    run(base, stride, u_start + du * begin, v_start + dv * begin, du, dv, end - begin, o);
    o += 3 * (end - begin);
    for (int x = end; x < wanted_end; ++x, o += 3) std::memcpy(o, &fill_word, 3);
  }
}

void Rotate(Image& image, double degrees, Colour fill) {
  if (degrees == 0.0) return;
  Image out;
  RotateInto(image.View(), out, degrees, fill);
  image = std::move(out);
}

}  // namespace tesserine

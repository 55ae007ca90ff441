#include "filters/sharpen_rows.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "imaging/simd.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define TESSERINE_SHARPEN_VECTORS 1
#endif

namespace tesserine::sharpen {
namespace {

// TruncatedQuotient's two steps.
constexpr int kDivisorShift = 9;
constexpr float kInverse45 = 1.0f / 45;

std::uint16_t Gradient(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down,
                       int l, int x, int r) {
  const int gx = (up[r] + 2 * mid[r] + down[r]) - (up[l] + 2 * mid[l] + down[l]);
  const int gy = (down[l] + 2 * down[x] + down[r]) - (up[l] + 2 * up[x] + up[r]);
  return static_cast<std::uint16_t>(std::abs(gx) + std::abs(gy));
}

TESSERINE_VECTOR_CLONES void LumaRowPlain(const std::uint8_t* __restrict p, int width,
                                          std::uint8_t* __restrict out) {
  for (int x = 0; x < width; ++x) {
    const int r = p[3 * x], g = p[3 * x + 1], b = p[3 * x + 2];
    out[x] = static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
  }
}

// The push of pixel x in 64-bit integers, the row's end pixels repeated outward.
void PushPixel(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, int width,
               int x, long long strength, std::uint8_t* out) {
  const int l = 3 * std::max(x - 1, 0);
  const int r = 3 * std::min(x + 1, width - 1);
  for (int c = 0; c < 3; ++c) {
    const int i = 3 * x + c;
    const int sum = up[l + c] + up[i] + up[r + c] + mid[l + c] + mid[i] + mid[r + c] + down[l + c] +
                    down[i] + down[r + c];
    const long long push = strength * (9LL * mid[i] - sum) / kDivisor;
    out[i] = static_cast<std::uint8_t>(std::clamp<long long>(mid[i] + push, 0, 255));
  }
}

// The push of bytes [begin, end) in 32-bit integers, each byte's neighbours 3 bytes away within
// the row and its strength in `strength[i - begin]`.
TESSERINE_VECTOR_CLONES void PushBytesPlain(const std::uint8_t* __restrict up,
                                            const std::uint8_t* __restrict mid,
                                            const std::uint8_t* __restrict down,
                                            const int* __restrict strength, int begin, int end,
                                            std::uint8_t* __restrict out) {
  for (int i = begin; i < end; ++i) {
    const int v = mid[i];
    const int sum = up[i - 3] + up[i] + up[i + 3] + mid[i - 3] + v + mid[i + 3] + down[i - 3] +
                    down[i] + down[i + 3];
    const int push = TruncatedQuotient(strength[i - begin] * (9 * v - sum));
    out[i] = static_cast<std::uint8_t>(std::clamp(v + push, 0, 255));
  }
}

// The same for pixels [x0, x1), their strengths spread over their bytes a piece at a time.
void PushPixelsPlain(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down,
                     const std::uint8_t* distance, const int* strength, int x0, int x1,
                     std::uint8_t* out) {
  constexpr int kPiece = 64;
  int strengths[3 * kPiece];
  for (int p0 = x0; p0 < x1; p0 += kPiece) {
    const int p1 = std::min(x1, p0 + kPiece);
    for (int x = p0; x < p1; ++x) {
      int* to = strengths + 3 * (x - p0);
      to[0] = to[1] = to[2] = strength[distance[x]];
    }
    PushBytesPlain(up, mid, down, strengths, 3 * p0, 3 * p1, out);
  }
}

#ifdef TESSERINE_SHARPEN_VECTORS

#define TESSERINE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))

// Every lane, through the masked forms: the unmasked ones start from an undefined register,
// which the compiler takes for an uninitialised read.
constexpr __mmask8 kAll8 = 0xff;
constexpr __mmask16 kAll16 = 0xffff;
constexpr __mmask32 kAll32 = 0xffffffff;

// 32 pixels at a time: the three channels picked out of 96 bytes into 16-bit lanes by byte
// permutes, then weighed and summed there (the sum stays below 2^16).
TESSERINE_AVX512 void LumaRowAvx512(const std::uint8_t* p, int width, std::uint8_t* out) {
  alignas(64) static constexpr auto kPicks = [] {
    std::array<std::array<std::uint8_t, 64>, 3> picks{};
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 32; ++k) picks[c][2 * k] = static_cast<std::uint8_t>(3 * k + c);
    }
    return picks;
  }();
  const __m512i red = _mm512_load_si512(kPicks[0].data());
  const __m512i green = _mm512_load_si512(kPicks[1].data());
  const __m512i blue = _mm512_load_si512(kPicks[2].data());
  constexpr __mmask64 kEven = 0x5555555555555555ULL;
  const __m512i red_weight = _mm512_set1_epi16(77);
  const __m512i green_weight = _mm512_set1_epi16(150);
  const __m512i blue_weight = _mm512_set1_epi16(29);
  const __m512i half = _mm512_set1_epi16(128);
  for (int x = 0; x < width; x += 32) {
    const int count = std::min(32, width - x);
    const std::uint64_t bytes = 3 * static_cast<std::uint64_t>(count);
    const __mmask64 first = bytes >= 64 ? ~__mmask64{0} : (__mmask64{1} << bytes) - 1;
    const __mmask64 second = bytes <= 64 ? 0 : (__mmask64{1} << (bytes - 64)) - 1;
    // The picture comes from memory once per pass, row after row: asked for 2 KiB ahead, it
    // arrives in time (a tenth faster than the processor's own guess on a 24 MP photo).
    _mm_prefetch(reinterpret_cast<const char*>(p + 3 * x + 2048), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(p + 3 * x + 2048 + 64), _MM_HINT_T0);
    const __m512i a = _mm512_maskz_loadu_epi8(first, p + 3 * x);
    const __m512i b = _mm512_maskz_loadu_epi8(second, p + 3 * x + 64);
    __m512i y = _mm512_add_epi16(
        half, _mm512_mullo_epi16(_mm512_maskz_permutex2var_epi8(kEven, a, red, b), red_weight));
    y = _mm512_add_epi16(
        y, _mm512_mullo_epi16(_mm512_maskz_permutex2var_epi8(kEven, a, green, b), green_weight));
    y = _mm512_add_epi16(
        y, _mm512_mullo_epi16(_mm512_maskz_permutex2var_epi8(kEven, a, blue, b), blue_weight));
    const __mmask32 keep = count == 32 ? ~__mmask32{0} : (__mmask32{1} << count) - 1;
    _mm256_mask_storeu_epi8(out + x, keep,
                            _mm512_maskz_cvtepi16_epi8(kAll32, _mm512_srli_epi16(y, 8)));
  }
}

// 32 bytes widened to 16-bit lanes, those past the mask 0.
TESSERINE_AVX512 inline __m512i Widened(__mmask32 m, const std::uint8_t* p) {
  return _mm512_maskz_cvtepu8_epi16(kAll32, _mm256_maskz_loadu_epi8(m, p));
}

// The push of 16 bytes, 9 v - sum in `diff` and the distances in `d`, saturated to 16 bits.
TESSERINE_AVX512 inline __m256i Push16(__m256i diff, __m128i d, __m512i strengths, __m512 inverse) {
  const __m512i s =
      _mm512_maskz_permutexvar_epi32(kAll16, _mm512_maskz_cvtepu8_epi32(kAll16, d), strengths);
  const __m512i product = _mm512_mullo_epi32(s, _mm512_maskz_cvtepi16_epi32(kAll16, diff));
  const __m512i a =
      _mm512_maskz_srli_epi32(kAll16, _mm512_maskz_abs_epi32(kAll16, product), kDivisorShift);
  const __m512i q = _mm512_maskz_cvttps_epi32(
      kAll16, _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAll16, a), inverse));
  return _mm512_maskz_cvtsepi32_epi16(
      kAll16, _mm512_mask_sub_epi32(q, _mm512_movepi32_mask(product), _mm512_setzero_si512(), q));
}

// The push of bytes [begin, end) of a row, 32 at a time in 16-bit lanes, each byte's neighbours
// 3 bytes away within the row. Only the product and the quotient need 32 bits. A block of bytes
// all out of reach of an edge is copied.
TESSERINE_AVX512 void PushBytesAvx512(const std::uint8_t* up, const std::uint8_t* mid,
                                      const std::uint8_t* down, const std::uint8_t* distance,
                                      int width, const int* strength, int begin, int end,
                                      std::uint8_t* out) {
  // For a block starting on channel f of a pixel, the pixel of each of its bytes.
  alignas(32) static constexpr auto kPixelOf = [] {
    std::array<std::array<std::uint8_t, 32>, 3> pixel{};
    for (int f = 0; f < 3; ++f) {
      for (int k = 0; k < 32; ++k) pixel[f][k] = static_cast<std::uint8_t>((f + k) / 3);
    }
    return pixel;
  }();
  alignas(64) int table[16] = {};
  std::copy(strength, strength + kFar + 1, table);
  const __m512i strengths = _mm512_load_si512(table);
  const __m256i reach = _mm256_set1_epi8(kReach);
  const __m512 inverse = _mm512_set1_ps(kInverse45);
  const __m512i zero = _mm512_setzero_si512();
  for (int i = begin; i < end; i += 32) {
    const __mmask32 m = end - i >= 32 ? ~__mmask32{0} : (__mmask32{1} << (end - i)) - 1;
    const int p0 = i / 3;
    const int pixels = std::min(12, width - p0);
    __m256i d = _mm256_maskz_loadu_epi8((__mmask32{1} << pixels) - 1, distance + p0);
    d = _mm256_maskz_permutexvar_epi8(kAll32,
                                      _mm256_load_si256(reinterpret_cast<const __m256i*>(
                                          kPixelOf[static_cast<std::size_t>(i - 3 * p0)].data())),
                                      d);
    const __m256i v8 = _mm256_maskz_loadu_epi8(m, mid + i);
    if ((_mm256_cmple_epu8_mask(d, reach) & m) == 0) {
      _mm256_mask_storeu_epi8(out + i, m, v8);
      continue;
    }
    const __m512i v = _mm512_maskz_cvtepu8_epi16(kAll32, v8);
    __m512i sum = _mm512_add_epi16(Widened(m, up + i - 3), Widened(m, up + i));
    sum = _mm512_add_epi16(sum, Widened(m, up + i + 3));
    sum = _mm512_add_epi16(sum, Widened(m, mid + i - 3));
    sum = _mm512_add_epi16(sum, Widened(m, mid + i + 3));
    sum = _mm512_add_epi16(sum, Widened(m, down + i - 3));
    sum = _mm512_add_epi16(sum, Widened(m, down + i));
    sum = _mm512_add_epi16(sum, Widened(m, down + i + 3));
    // 9 v - the sum of all nine, v among them: 8 v - the sum of the other eight.
    const __m512i diff = _mm512_sub_epi16(_mm512_slli_epi16(v, 3), sum);
    const __m256i low = Push16(_mm512_maskz_extracti64x4_epi64(kAll8, diff, 0),
                               _mm256_maskz_extracti32x4_epi32(kAll8, d, 0), strengths, inverse);
    const __m256i high = Push16(_mm512_maskz_extracti64x4_epi64(kAll8, diff, 1),
                                _mm256_maskz_extracti32x4_epi32(kAll8, d, 1), strengths, inverse);
    // v + push clamped: the push saturated to 16 bits still lands past 0 or 255 when it was past.
    const __m512i pushes =
        _mm512_maskz_inserti64x4(kAll8, _mm512_maskz_inserti64x4(kAll8, zero, low, 0), high, 1);
    const __m512i moved = _mm512_max_epi16(_mm512_adds_epi16(v, pushes), zero);
    _mm256_mask_storeu_epi8(out + i, m, _mm512_maskz_cvtusepi16_epi8(kAll32, moved));
  }
}

#endif

}  // namespace

void LumaRow(const std::uint8_t* pixels, int width, std::uint8_t* out, VectorWidth vectors) {
#ifdef TESSERINE_SHARPEN_VECTORS
  if (vectors == VectorWidth::kWidest && ProcessorHasAvx512Bytes()) {
    LumaRowAvx512(pixels, width, out);
    return;
  }
#else
  (void)vectors;
#endif
  LumaRowPlain(pixels, width, out);
}

TESSERINE_WIDE_VECTOR_CLONES void GradientRow(const std::uint8_t* __restrict up,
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
  // In 16 bits: each weighted sum is at most 4 x 255.
  for (int x = 1; x < width - 1; ++x) {
    const auto right = static_cast<std::int16_t>(up[x + 1] + 2 * mid[x + 1] + down[x + 1]);
    const auto left = static_cast<std::int16_t>(up[x - 1] + 2 * mid[x - 1] + down[x - 1]);
    const auto below = static_cast<std::int16_t>(down[x - 1] + 2 * down[x] + down[x + 1]);
    const auto above = static_cast<std::int16_t>(up[x - 1] + 2 * up[x] + up[x + 1]);
    const auto gx = static_cast<std::int16_t>(right - left);
    const auto gy = static_cast<std::int16_t>(below - above);
    out[x] = static_cast<std::uint16_t>((gx < 0 ? -gx : gx) + (gy < 0 ? -gy : gy));
  }
  out[width - 1] = Gradient(up, mid, down, width - 2, width - 1, width - 1);
}

// The least of |k| + (0 on an edge, kFar elsewhere) over k = -reach .. reach, read from the row's
// edge marks with kFar on both sides past its ends.
TESSERINE_WIDE_VECTOR_CLONES void RowDistances(const std::uint16_t* __restrict gradient, int width,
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

TESSERINE_WIDE_VECTOR_CLONES void NearestEdgeRow(const std::uint8_t* const* along, int width,
                                                 std::uint8_t* __restrict out) {
  std::fill(out, out + width, std::uint8_t{kFar});
  for (int k = -kReach; k <= kReach; ++k) {
    const std::uint8_t* __restrict a = along[k + kReach];
    if (a == nullptr) continue;
    const auto off = static_cast<std::uint8_t>(std::abs(k));
    for (int x = 0; x < width; ++x) out[x] = std::min(out[x], std::max(off, a[x]));
  }
}

TESSERINE_WIDE_VECTOR_CLONES bool AnyWithinReach(const std::uint8_t* distance, int count) {
  std::uint8_t least = kFar;
  for (int i = 0; i < count; ++i) least = std::min(least, distance[i]);
  return least <= kReach;
}

void PushRun(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, int width,
             const std::uint8_t* distance, const long long* strength, int intensity, int x0, int x1,
             std::uint8_t* out, VectorWidth vectors) {
  // The row's end pixels, and every pixel of a push too strong for 32 bits, one at a time.
  if (intensity > kWideIntensity) {
    for (int x = x0; x < x1; ++x) PushPixel(up, mid, down, width, x, strength[distance[x]], out);
    return;
  }
  const int inner0 = std::max(x0, 1);
  const int inner1 = std::min(x1, width - 1);
  if (inner0 > x0) PushPixel(up, mid, down, width, x0, strength[distance[x0]], out);
  if (inner1 < x1 && inner1 >= inner0) {
    PushPixel(up, mid, down, width, x1 - 1, strength[distance[x1 - 1]], out);
  }
  if (inner0 >= inner1) return;
  int narrow_strength[kFar + 1];
  for (int d = 0; d <= kFar; ++d) narrow_strength[d] = static_cast<int>(strength[d]);
#ifdef TESSERINE_SHARPEN_VECTORS
  if (vectors == VectorWidth::kWidest && ProcessorHasAvx512Bytes()) {
    PushBytesAvx512(up, mid, down, distance, width, narrow_strength, 3 * inner0, 3 * inner1, out);
    return;
  }
#else
  (void)vectors;
#endif
  PushPixelsPlain(up, mid, down, distance, narrow_strength, inner0, inner1, out);
}

}  // namespace tesserine::sharpen

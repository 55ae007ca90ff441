#include "filters/exp2_floats.h"

#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TESSERINE_EXP2_VECTOR 1
#endif

namespace tesserine {
namespace {

#if TESSERINE_EXP2_VECTOR
// The C library's single-precision 2^x (glibc on x86-64 from 2.28) works in double: x = k/32 + r
// with |r| <= 1/64, 2^(k/32) read from a table of 32 entries whose exponent field then takes
// k / 32, and 2^r from a cubic. Where the processor has AVX2 and FMA the library uses a build of
// it with the cubic's three multiply-adds fused, and so does this copy, lane by lane, so that
// every rounding is the library's own. (The enhancement's results depend on each float: its block
// means sum them in double.) Without FMA the library's unfused build runs, through the call.
constexpr std::uint64_t kTable[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540};
constexpr double kShift = 0x1.8p+52 / 32;
constexpr double kCubic[3] = {0x1.c6af84b912394p-5, 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1};
// The library takes |x| >= 128 (and NaN, infinities) on another path; those go through the call.
constexpr float kLimit = 128.0f;

__attribute__((target("avx2,fma"))) void Exp2FloatsFused(const float* in, float* out, int count) {
  const __m256d shift = _mm256_set1_pd(kShift);
  const __m256d c0 = _mm256_set1_pd(kCubic[0]);
  const __m256d c1 = _mm256_set1_pd(kCubic[1]);
  const __m256d c2 = _mm256_set1_pd(kCubic[2]);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m128 limit = _mm_set1_ps(kLimit);
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m256i low5 = _mm256_set1_epi64x(31);
  const auto* table = reinterpret_cast<const long long*>(kTable);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 xf = _mm_loadu_ps(in + i);
    // |x| < 128, false for NaN.
    const __m128 inside = _mm_cmp_ps(_mm_andnot_ps(sign, xf), limit, _CMP_LT_OQ);
    if (_mm_movemask_ps(inside) != 0xf) {
      for (int j = i; j < i + 4; ++j) out[j] = std::exp2(in[j]);
      continue;
    }
    const __m256d x = _mm256_cvtps_pd(xf);
    __m256d kd = _mm256_add_pd(x, shift);
    const __m256i ki = _mm256_castpd_si256(kd);
    kd = _mm256_sub_pd(kd, shift);
    const __m256d r = _mm256_sub_pd(x, kd);
    __m256i t = _mm256_i64gather_epi64(table, _mm256_and_si256(ki, low5), 8);
    t = _mm256_add_epi64(t, _mm256_slli_epi64(ki, 52 - 5));
    const __m256d s = _mm256_castsi256_pd(t);
    const __m256d z = _mm256_fmadd_pd(c0, r, c1);
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d y = _mm256_fmadd_pd(c2, r, one);
    y = _mm256_fmadd_pd(z, r2, y);
    y = _mm256_mul_pd(y, s);
    _mm_storeu_ps(out + i, _mm256_cvtpd_ps(y));
  }
  for (; i < count; ++i) out[i] = std::exp2(in[i]);
}

// The same steps eight lanes at a time, the table read by two-register permutes instead of a
// gather: each permute picks from 16 entries, the fifth bit of the index chooses between them.
__attribute__((target("avx512f,avx512vl,avx512dq"))) void Exp2FloatsWide(const float* in,
                                                                         float* out, int count) {
  const __m512d shift = _mm512_set1_pd(kShift);
  const __m512d c0 = _mm512_set1_pd(kCubic[0]);
  const __m512d c1 = _mm512_set1_pd(kCubic[1]);
  const __m512d c2 = _mm512_set1_pd(kCubic[2]);
  const __m512d one = _mm512_set1_pd(1.0);
  const __m256 limit = _mm256_set1_ps(kLimit);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m512i fifth = _mm512_set1_epi64(16);
  // Every lane, through the masked forms: the unmasked ones start from an undefined register,
  // which the compiler takes for an uninitialised read.
  constexpr __mmask8 kAll = 0xff;
  const auto* table = reinterpret_cast<const double*>(kTable);
  const __m512d t0 = _mm512_loadu_pd(table);
  const __m512d t1 = _mm512_loadu_pd(table + 8);
  const __m512d t2 = _mm512_loadu_pd(table + 16);
  const __m512d t3 = _mm512_loadu_pd(table + 24);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 xf = _mm256_loadu_ps(in + i);
    // |x| < 128, false for NaN.
    if (_mm256_cmp_ps_mask(_mm256_andnot_ps(sign, xf), limit, _CMP_LT_OQ) != 0xff) {
      for (int j = i; j < i + 8; ++j) out[j] = std::exp2(in[j]);
      continue;
    }
    const __m512d x = _mm512_maskz_cvtps_pd(kAll, xf);
    __m512d kd = _mm512_add_pd(x, shift);
    const __m512i ki = _mm512_castpd_si512(kd);
    kd = _mm512_sub_pd(kd, shift);
    const __m512d r = _mm512_sub_pd(x, kd);
    const __m512d low = _mm512_permutex2var_pd(t0, ki, t1);
    const __m512d high = _mm512_permutex2var_pd(t2, ki, t3);
    __m512i t =
        _mm512_castpd_si512(_mm512_mask_blend_pd(_mm512_test_epi64_mask(ki, fifth), low, high));
    t = _mm512_add_epi64(t, _mm512_maskz_slli_epi64(kAll, ki, 52 - 5));
    const __m512d s = _mm512_castsi512_pd(t);
    const __m512d z = _mm512_fmadd_pd(c0, r, c1);
    const __m512d r2 = _mm512_mul_pd(r, r);
    __m512d y = _mm512_fmadd_pd(c2, r, one);
    y = _mm512_fmadd_pd(z, r2, y);
    y = _mm512_mul_pd(y, s);
    _mm256_storeu_ps(out + i, _mm512_maskz_cvtpd_ps(kAll, y));
  }
  Exp2FloatsFused(in + i, out + i, count - i);
}

#endif

}  // namespace

void Exp2Floats(const float* in, float* out, int count, VectorWidth width) {
#if TESSERINE_EXP2_VECTOR
  if (width == VectorWidth::kWidest && ProcessorHasAvx512Bytes()) {
    Exp2FloatsWide(in, out, count);
    return;
  }
  if (width != VectorWidth::kNone && ProcessorHasAvx2Fma()) {
    Exp2FloatsFused(in, out, count);
    return;
  }
#endif
  for (int i = 0; i < count; ++i) out[i] = std::exp2(in[i]);
}

}  // namespace tesserine

#include "imaging/rotate.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One interior output pixel from the 2 x 2 source pixels at p (top) and q (bottom).
inline void Interpolate(const std::uint8_t* p, const std::uint8_t* q, int wu, int wv,
                        std::uint8_t* o) {
  const int w00 = (kOne - wu) * (kOne - wv);
  const int w10 = wu * (kOne - wv);
  const int w01 = (kOne - wu) * wv;
  const int w11 = wu * wv;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // Lanes r0 g0 b0 r1 g1 b1 ..., then r0 r1 g0 g1 b0 b1 so one multiply-add takes a pair.
  __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
  top = _mm_unpacklo_epi16(top, _mm_srli_si128(top, 6));
  bottom = _mm_unpacklo_epi16(bottom, _mm_srli_si128(bottom, 6));
  const __m128i wt = _mm_set1_epi32((w10 << 16) | w00);
  const __m128i wb = _mm_set1_epi32((w11 << 16) | w01);
  __m128i sum = _mm_add_epi32(_mm_madd_epi16(top, wt), _mm_madd_epi16(bottom, wb));
  sum = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kHalf)), kShift);
  sum = _mm_packs_epi32(sum, sum);
  const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
  o[0] = static_cast<std::uint8_t>(packed);
  o[1] = static_cast<std::uint8_t>(packed >> 8);
  o[2] = static_cast<std::uint8_t>(packed >> 16);
#else
  for (int c = 0; c < 3; ++c) {
    o[c] = static_cast<std::uint8_t>(
        (w00 * p[c] + w10 * p[3 + c] + w01 * q[c] + w11 * q[3 + c] + kHalf) >> kShift);
  }
#endif
}

}  // namespace

void RotateInto(const Image& source, Image& out, double degrees, Colour fill) {
  const int w = source.Width();
  const int h = source.Height();
  int ow = 0, oh = 0;
  RotatedSize(w, h, degrees, ow, oh);
  if (!out.ReshapeWithin(ow, oh)) out = Image(ow, oh);
  const double a = degrees * std::numbers::pi / 180.0;
  const double ca = std::cos(a);
  const double sa = std::sin(a);
  const int fill_rgb[3] = {RedOf(fill), GreenOf(fill), BlueOf(fill)};
  // Source coordinates are pixel-centre indices: sample (u, v) sits at the centre of pixel (u, v).
  // They advance by (cos a, sin a) per output pixel, so they are stepped in 16.16 fixed point.
  const double scx = w / 2.0 - 0.5;
  const double scy = h / 2.0 - 0.5;
  const double ocx = ow / 2.0;
  const double ocy = oh / 2.0;
  constexpr double kFixed = 65536.0;
  const auto du = static_cast<std::int64_t>(std::llround(ca * kFixed));
  const auto dv = static_cast<std::int64_t>(std::llround(sa * kFixed));
  const std::ptrdiff_t stride = source.Stride();
  const std::uint8_t* const base = source.Data();
  for (int y = 0; y < oh; ++y) {
    std::uint8_t* o = out.Row(y);
    const double dy = y + 0.5 - ocy;
    const double dx0 = 0.5 - ocx;
    // Inverse of a visually counter-clockwise turn in y-down coordinates.
    auto u = static_cast<std::int64_t>(std::llround((dx0 * ca - dy * sa + scx) * kFixed));
    auto v = static_cast<std::int64_t>(std::llround((dx0 * sa + dy * ca + scy) * kFixed));
    for (int x = 0; x < ow; ++x, o += 3, u += du, v += dv) {
      const int u0 = static_cast<int>(u >> 16);  // floor, also for negative values
      const int v0 = static_cast<int>(v >> 16);
      const int wu = static_cast<int>((u >> (16 - kFractionBits)) & (kOne - 1));
      const int wv = static_cast<int>((v >> (16 - kFractionBits)) & (kOne - 1));
      if (u0 >= 0 && v0 >= 0 && u0 + 1 < w && v0 + 1 < h) {
        const std::uint8_t* p = base + v0 * stride + 3 * u0;
        Interpolate(p, p + stride, wu, wv, o);
        continue;
      }
      if (u0 < -1 || v0 < -1 || u0 >= w || v0 >= h) {
        o[0] = static_cast<std::uint8_t>(fill_rgb[0]);
        o[1] = static_cast<std::uint8_t>(fill_rgb[1]);
        o[2] = static_cast<std::uint8_t>(fill_rgb[2]);
        continue;
      }
      // On the picture's edge: neighbours outside it take the fill colour, which antialiases
      // the edge against the corners.
      const int weights[4] = {(kOne - wu) * (kOne - wv), wu * (kOne - wv), (kOne - wu) * wv,
                              wu * wv};
      const int us[4] = {u0, u0 + 1, u0, u0 + 1};
      const int vs[4] = {v0, v0, v0 + 1, v0 + 1};
      int acc[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        const bool inside = us[k] >= 0 && us[k] < w && vs[k] >= 0 && vs[k] < h;
        const std::uint8_t* s = inside ? base + vs[k] * stride + 3 * us[k] : nullptr;
        for (int c = 0; c < 3; ++c) acc[c] += weights[k] * (inside ? s[c] : fill_rgb[c]);
      }
      for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>((acc[c] + kHalf) >> kShift);
    }
  }
}

void Rotate(Image& image, double degrees, Colour fill) {
  if (degrees == 0.0) return;
  Image out;
  RotateInto(image, out, degrees, fill);
  image = std::move(out);
}

}  // namespace tesserine

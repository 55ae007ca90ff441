#include "imaging/rotate.h"

#include <cmath>
#include <cstdint>
#include <numbers>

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

void RotateInto(const Image& source, Image& out, double degrees, Colour fill) {
  const int w = source.Width();
  const int h = source.Height();
  int ow = 0, oh = 0;
  RotatedSize(w, h, degrees, ow, oh);
  if (out.Width() != ow || out.Height() != oh) out = Image(ow, oh);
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
      const int wu = static_cast<int>((u >> 8) & 0xFF);
      const int wv = static_cast<int>((v >> 8) & 0xFF);
      const int w00 = (256 - wu) * (256 - wv);
      const int w10 = wu * (256 - wv);
      const int w01 = (256 - wu) * wv;
      const int w11 = wu * wv;
      constexpr int kHalf = 1 << 15;
      if (u0 >= 0 && v0 >= 0 && u0 + 1 < w && v0 + 1 < h) {
        const std::uint8_t* p = base + v0 * stride + 3 * u0;
        const std::uint8_t* q = p + stride;
        for (int c = 0; c < 3; ++c) {
          o[c] = static_cast<std::uint8_t>(
              (w00 * p[c] + w10 * p[3 + c] + w01 * q[c] + w11 * q[3 + c] + kHalf) >> 16);
        }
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
      const int weights[4] = {w00, w10, w01, w11};
      const int us[4] = {u0, u0 + 1, u0, u0 + 1};
      const int vs[4] = {v0, v0, v0 + 1, v0 + 1};
      int acc[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        const bool inside = us[k] >= 0 && us[k] < w && vs[k] >= 0 && vs[k] < h;
        const std::uint8_t* s = inside ? base + vs[k] * stride + 3 * us[k] : nullptr;
        for (int c = 0; c < 3; ++c) acc[c] += weights[k] * (inside ? s[c] : fill_rgb[c]);
      }
      for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>((acc[c] + kHalf) >> 16);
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

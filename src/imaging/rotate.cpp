#include "imaging/rotate.h"

#include <cmath>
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
  const double scx = w / 2.0 - 0.5;
  const double scy = h / 2.0 - 0.5;
  const double ocx = ow / 2.0;
  const double ocy = oh / 2.0;
  constexpr int kOne = 1 << 8;
  for (int y = 0; y < oh; ++y) {
    std::uint8_t* o = out.Row(y);
    const double dy = y + 0.5 - ocy;
    for (int x = 0; x < ow; ++x, o += 3) {
      const double dx = x + 0.5 - ocx;
      // Inverse of a visually counter-clockwise turn in y-down coordinates.
      const double u = dx * ca - dy * sa + scx;
      const double v = dx * sa + dy * ca + scy;
      const double fu = std::floor(u);
      const double fv = std::floor(v);
      const int u0 = static_cast<int>(fu);
      const int v0 = static_cast<int>(fv);
      if (u0 < -1 || v0 < -1 || u0 >= w || v0 >= h) {
        o[0] = static_cast<std::uint8_t>(fill_rgb[0]);
        o[1] = static_cast<std::uint8_t>(fill_rgb[1]);
        o[2] = static_cast<std::uint8_t>(fill_rgb[2]);
        continue;
      }
      const int wu = static_cast<int>((u - fu) * kOne + 0.5);
      const int wv = static_cast<int>((v - fv) * kOne + 0.5);
      const int weights[4] = {(kOne - wu) * (kOne - wv), wu * (kOne - wv), (kOne - wu) * wv,
                              wu * wv};
      const int us[4] = {u0, u0 + 1, u0, u0 + 1};
      const int vs[4] = {v0, v0, v0 + 1, v0 + 1};
      int acc[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        if (weights[k] == 0) continue;
        const int* px = fill_rgb;
        int inside[3];
        if (us[k] >= 0 && us[k] < w && vs[k] >= 0 && vs[k] < h) {
          const std::uint8_t* s = source.Row(vs[k]) + 3 * us[k];
          inside[0] = s[0];
          inside[1] = s[1];
          inside[2] = s[2];
          px = inside;
        }
        acc[0] += weights[k] * px[0];
        acc[1] += weights[k] * px[1];
        acc[2] += weights[k] * px[2];
      }
      constexpr int kHalf = 1 << 15;
      o[0] = static_cast<std::uint8_t>((acc[0] + kHalf) >> 16);
      o[1] = static_cast<std::uint8_t>((acc[1] + kHalf) >> 16);
      o[2] = static_cast<std::uint8_t>((acc[2] + kHalf) >> 16);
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

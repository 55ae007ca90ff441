/*
 * Draws a scaled picture into part of a frame by mapping each frame pixel's centre back into the
 * source. RenderPicture turns a placement into an origin and a step for RenderSource, which works
 * out source indices and weights once per column and once per row. The rows are then filled in
 * parallel, reading those shared tables and blending in integers.
 */
#include "app/view_render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/parallel.h"

namespace tesserine {
namespace {

constexpr int kWeightOne = 256;

// For each frame column (or row) of an axis: the source index to its left (or above), the one to
// its right and the right one's weight.
struct Taps {
  std::vector<int> first;
  std::vector<int> second;
  std::vector<int> weight;
};

// Source coordinate of frame pixel i's centre: (start + i + 0.5 - origin) * step.
Taps AxisTaps(int start, int count, double origin, double step, int source_size,
              RenderQuality quality) {
  Taps taps;
  taps.first.resize(static_cast<std::size_t>(count));
  taps.second.resize(static_cast<std::size_t>(count));
  taps.weight.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // With origin 10 and step 2, frame pixel 12 lands at (12 + 0.5 - 10) * 2 = 5, the border
    // between source pixels 4 and 5. The fast mode takes 5; the smooth one gets u = 4.5, hence
    // pixel 4 with weight 128, an even blend.
    const double at = (start + i + 0.5 - origin) * step;
    int first = 0;
    int second = 0;
    int weight = 0;
    if (quality == RenderQuality::kFast) {
      first = std::clamp(static_cast<int>(std::floor(at)), 0, source_size - 1);
      second = first;
    } else {
      // Pixel centres lie at half coordinates, so the shift makes a whole u fall exactly on a
      // source pixel.
      const double u = at - 0.5;
      const double floor_u = std::floor(u);
      first = static_cast<int>(floor_u);
      weight = static_cast<int>(std::lround((u - floor_u) * kWeightOne));
      // At 0.25, u is -0.25, giving first -1 and weight 192; without the reset, pixel 1 would
      // bleed into the edge.
      if (first < 0) {
        first = 0;
        weight = 0;
      }
      if (first >= source_size - 1) {
        first = source_size - 1;
        weight = 0;
      }
      second = std::min(first + 1, source_size - 1);
    }
    taps.first[static_cast<std::size_t>(i)] = first;
    taps.second[static_cast<std::size_t>(i)] = second;
    taps.weight[static_cast<std::size_t>(i)] = weight;
  }
  return taps;
}

}  // namespace

void RenderPicture(const Image& source, const ViewPlacement& placement, const QRect& area,
                   RenderQuality quality, QImage& frame) {
  if (placement.picture_width <= 0 || placement.picture_height <= 0) return;
  // Uses the source's own width, so a reduced copy covers the same screen area: a picture 1000
  // wide at scale 0.5, drawn from a copy 250 wide, steps 250 / 500 = 0.5.
  const double step_x =
      static_cast<double>(source.Width()) / (placement.picture_width * placement.scale);
  const double step_y =
      static_cast<double>(source.Height()) / (placement.picture_height * placement.scale);
  RenderSource(source, placement.origin, {step_x, step_y}, area, quality, frame);
}

void RenderSource(const Image& source, QPointF origin, QPointF step, const QRect& area,
                  RenderQuality quality, QImage& frame) {
  // Clipped to the frame, because the rows below are written through raw pointers.
  const QRect target = area.intersected(frame.rect());
  if (target.isEmpty() || source.Empty()) return;
  const Taps columns =
      AxisTaps(target.left(), target.width(), origin.x(), step.x(), source.Width(), quality);
  const Taps rows =
      AxisTaps(target.top(), target.height(), origin.y(), step.y(), source.Height(), quality);
  const int width = target.width();

  ParallelFor(target.height(), [&](int r0, int r1) {
    for (int r = r0; r < r1; ++r) {
      auto* out = reinterpret_cast<QRgb*>(frame.scanLine(target.top() + r)) + target.left();
      const std::uint8_t* upper = source.Row(rows.first[static_cast<std::size_t>(r)]);
      if (quality == RenderQuality::kFast) {
        for (int i = 0; i < width; ++i) {
          const std::uint8_t* p = upper + 3 * columns.first[static_cast<std::size_t>(i)];
          out[i] = qRgb(p[0], p[1], p[2]);
        }
        continue;
      }
      const std::uint8_t* lower = source.Row(rows.second[static_cast<std::size_t>(r)]);
      const int wy = rows.weight[static_cast<std::size_t>(r)];
      for (int i = 0; i < width; ++i) {
        const int a = 3 * columns.first[static_cast<std::size_t>(i)];
        const int b = 3 * columns.second[static_cast<std::size_t>(i)];
        const int wx = columns.weight[static_cast<std::size_t>(i)];
        int channel[3];
        for (int c = 0; c < 3; ++c) {
          const int top = upper[a + c] * (kWeightOne - wx) + upper[b + c] * wx;
          const int bottom = lower[a + c] * (kWeightOne - wx) + lower[b + c] * wx;
          // Each axis's weights add up to 256, so the sum carries a factor of 65536; adding half
          // of that before the shift rounds to nearest. The largest total, 255 * 65536 + 32768,
          // fits an int.
          channel[c] = (top * (kWeightOne - wy) + bottom * wy + kWeightOne * kWeightOne / 2) >> 16;
        }
        out[i] = qRgb(channel[0], channel[1], channel[2]);
      }
    }
  });
}

}  // namespace tesserine

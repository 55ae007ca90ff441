/*
 * Computes zoom percentages without keeping any state: callers pass the current zoom and get the
 * next one back. Wheel steps are proportional, clicks walk a fixed ladder, and notches walk a
 * logarithmic one.
 */
#include "imaging/zoom.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tesserine {
namespace {
constexpr std::array<double, 8> kLadder = {2, 5, 10, 25, 33, 50, 75, 100};

// Round half to even regardless of the floating-point environment's rounding mode.
double RoundHalfEven(double v) {
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  const double floor_v = std::floor(v);
  const double diff = v - floor_v;
  if (diff > 0.5) return floor_v + 1;
  if (diff < 0.5) return floor_v;
  return std::fmod(floor_v, 2.0) == 0.0 ? floor_v : floor_v + 1;
}
}  // namespace

std::optional<double> FitZoom(int picture_width, int picture_height, int view_width,
                              int view_height) {
  if (picture_width <= 0 || picture_height <= 0 || view_width <= 0 || view_height <= 0) {
    return std::nullopt;
  }
  return std::min(100.0 * view_width / picture_width, 100.0 * view_height / picture_height);
}

long ZoomReadout(double zoom_percent) {
  return static_cast<long>(RoundHalfEven(zoom_percent));
}

double WheelZoom(double zoom_percent, bool zoom_in) {
  // The floor of 1 keeps small zooms moving: at 5 %, 8 % of the zoom is 0.4, which rounds to 0.
  const double step = std::max(1.0, RoundHalfEven(zoom_percent * 0.08));
  if (zoom_in) return zoom_percent + step;
  return zoom_percent - step > 0 ? zoom_percent - step : zoom_percent;
}

double ClickZoomIn(double zoom_percent) {
  if (zoom_percent >= 100) return zoom_percent + 100;
  for (double v : kLadder) {
    if (v > zoom_percent) return v;
  }
  return 100;
}

double ClickZoomOut(double zoom_percent) {
  if (zoom_percent >= 200) return zoom_percent - 100;
  double best = 2;
  for (double v : kLadder) {
    if (v < zoom_percent) best = v;
  }
  return best;
}

double NotchZoom(double zoom_percent, int notches) {
  if (!(zoom_percent > 0) || notches == 0) return zoom_percent;
  double rung = 3 * std::log2(zoom_percent / 100);
  // A zoom within rounding of a rung is on it.
  if (std::abs(rung - std::round(rung)) < 1e-6) rung = std::round(rung);
  // Between rungs, floor or ceil makes the first notch land on the adjacent rung: 60 % is rung
  // -2.21, so one notch in gives -2 (63 %) and one out gives -3 (50 %).
  const double k = notches > 0 ? std::floor(rung) + notches : std::ceil(rung) + notches;
  // k / 3 is a whole number for every third rung, which exp2 then gives exactly.
  const double zoom = std::clamp(100 * std::exp2(k / 3), kMinNotchZoom, kMaxNotchZoom);
  // Clamping can pull against the direction asked: zooming in from 8000 % would give 6400 %, so
  // the old zoom is returned.
  return (notches > 0 ? zoom < zoom_percent : zoom > zoom_percent) ? zoom_percent : zoom;
}

}  // namespace tesserine

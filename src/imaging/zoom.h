#pragma once

#include <optional>

namespace tesserine {

// Zoom that shows the whole picture in the view: the smaller of the two ratios, in per cent,
// without a cap (small pictures are enlarged). Nothing for an empty picture or view.
std::optional<double> FitZoom(int picture_width, int picture_height, int view_width,
                              int view_height);

// The zoom read-out's number: the zoom rounded to the nearest integer, halves to even.
long ZoomReadout(double zoom_percent);

// One wheel notch: a step of max(1, 8 % of the zoom rounded half to even); `zoom_in` false
// zooms out. A step that would reach 0 or below is not applied.
double WheelZoom(double zoom_percent, bool zoom_in);

// Click zoom on the ladder 2, 5, 10, 25, 33, 50, 75, 100, then in steps of 100.
double ClickZoomIn(double zoom_percent);
double ClickZoomOut(double zoom_percent);

// The zoom `notches` wheel notches away (positive zooms in), as photo viewers zoom with Ctrl held:
// along the rungs 100 x 2^(k/3), each about 1.26 times the one below, so that 25, 50, 100, 200
// and 400 % are on them; a zoom between two rungs goes to the next one the first notch. It stays
// between kMinNotchZoom and kMaxNotchZoom, and a zoom already past them does not move further out.
double NotchZoom(double zoom_percent, int notches);
inline constexpr double kMinNotchZoom = 100.0 / 128;
inline constexpr double kMaxNotchZoom = 6400;

}  // namespace tesserine

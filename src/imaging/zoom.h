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

}  // namespace tesserine

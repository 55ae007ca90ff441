#include "mosaic/placeholder.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "imaging/colour.h"

namespace tesserine {
namespace {

struct Point {
  double x;
  double y;
};

double DistanceToSegment(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The question mark as a stroked path (the hook and the stem) and a dot, centred on x = 50.
struct QuestionMark {
  std::vector<Point> stroke;
  Point dot{50, 79};
  double half_width = 5.5;
  double dot_radius = 6.5;

  QuestionMark() {
    // The hook: an arc from the left, over the top, down to the lower right.
    const Point centre{50, 35};
    const double radius = 17;
    constexpr int kSteps = 48;
    for (int i = 0; i <= kSteps; ++i) {
      const double degrees = 165.0 - 215.0 * i / kSteps;
      const double a = degrees * std::numbers::pi / 180.0;
      stroke.push_back({centre.x + radius * std::cos(a), centre.y - radius * std::sin(a)});
    }
    stroke.push_back({50, 58});
    stroke.push_back({50, 64});
  }

  // How much of the pixel whose centre is p the mark covers, 0 to 1 (a one-pixel ramp at the
  // edge keeps the outline smooth).
  double Coverage(Point p) const {
    double d = std::hypot(p.x - dot.x, p.y - dot.y) - dot_radius;
    for (std::size_t i = 1; i < stroke.size(); ++i) {
      d = std::min(d, DistanceToSegment(p, stroke[i - 1], stroke[i]) - half_width);
    }
    return std::clamp(0.5 - d, 0.0, 1.0);
  }
};

void BlendPixel(std::uint8_t* pixel, Colour colour, double alpha) {
  const std::uint8_t rgb[3] = {RedOf(colour), GreenOf(colour), BlueOf(colour)};
  for (int c = 0; c < 3; ++c) {
    pixel[c] = static_cast<std::uint8_t>(std::lround(pixel[c] + (rgb[c] - pixel[c]) * alpha));
  }
}

Image Draw() {
  constexpr Colour kWhite = MakeColour(255, 255, 255);
  constexpr Colour kShadow = MakeColour(150, 150, 150);
  constexpr Colour kBlue = MakeColour(20, 50, 215);
  constexpr double kShadowOffset = 3.5;
  const QuestionMark mark;
  Image image(kPlaceholderSide, kPlaceholderSide, kWhite);
  for (int y = 0; y < kPlaceholderSide; ++y) {
    std::uint8_t* row = image.Row(y);
    for (int x = 0; x < kPlaceholderSide; ++x) {
      const Point p{x + 0.5, y + 0.5};
      BlendPixel(row + 3 * x, kShadow, mark.Coverage({p.x - kShadowOffset, p.y - kShadowOffset}));
      BlendPixel(row + 3 * x, kBlue, mark.Coverage(p));
    }
  }
  return image;
}

}  // namespace

const Image& PlaceholderPicture() {
  static const Image picture = Draw();
  return picture;
}

}  // namespace tesserine

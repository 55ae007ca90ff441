/*
 * Checks finished mosaic settings against fixed limits, and keeps tile count and tile size within
 * a shared side bound while they are being edited. The checks throw an Error at the first value
 * out of range. In LinkedLimits, a changed count or margin re-limits the size and a changed size
 * re-limits the count, each through the other's setter, until both fit.
 */
#include "mosaic/mosaic_settings.h"

#include <algorithm>
#include <string>

#include "imaging/error.h"

namespace tesserine {

// A row of n tiles has n + 1 margins; the rest is shared out, rounded down. With 100 tiles, margin
// 2 and bound 1000, 798 pixels remain, so 7 each.
std::optional<int> TileSizeMaximum(int count, int margin, int side_bound) {
  if (count == 0) return std::nullopt;
  return (side_bound - (count + 1) * margin) / count;
}

// The margins are those of the current `count`, not of the count returned.
std::optional<int> TileCountMaximum(int count, int size, int margin, int side_bound) {
  if (size == 0) return std::nullopt;
  return (side_bound - (count + 1) * margin) / size;
}

namespace {

void CheckSettings(const MosaicSettings& s, int max_side, int max_tile_size, const char* kind) {
  auto range = [](const char* what, int value, int lo, int hi) {
    if (value < lo || value > hi) {
      throw Error(std::string(what) + " " + std::to_string(value) + " is out of range (" +
                  std::to_string(lo) + " to " + std::to_string(hi) + ")");
    }
  };
  range("tile count", s.TileCount, kMinTileCount, max_side);
  range("tile size", s.TileSize, kMinTileSize, max_tile_size);
  range("margin", s.Margin, kMinMargin, kMaxMargin);
  range("tilt", s.Tilt, kMinTilt, kMaxTilt);
  range("overlay opacity", s.OverlayOpacity, 0, 255);
  range("repeat distance", s.RepeatDistance, kMinRepeatDistance, kMaxRepeatDistance);
  range("most uses of a picture", s.MaxUses, kMinMaxUses, kMaxMaxUses);
  range("resolution (dpi)", s.Dpi, kMinDpi, kMaxDpi);
  // Values that each pass their own range can still make too long a side together.
  const std::int64_t side = CanvasSide(s.TileCount, s.TileSize, s.Margin);
  if (side > max_side) {
    throw Error(std::to_string(s.TileCount) + " tiles of " + std::to_string(s.TileSize) +
                " pixels with a margin of " + std::to_string(s.Margin) + " make a mosaic " +
                std::to_string(side) + " pixels long; the longer side " + kind +
                " must stay within " + std::to_string(max_side) + " pixels");
  }
}

}  // namespace

void CheckMosaicSettings(const MosaicSettings& s) {
  CheckSettings(s, kMaxCanvasSide, kMaxCanvasSide, "of a mosaic held in memory");
}

void CheckPosterSettings(const MosaicSettings& s) {
  CheckSettings(s, kMaxPosterSide, kMaxPosterTileSize, "of a poster");
}

LinkedLimits LinkedLimits::ForPosters() {
  LinkedLimits limits;
  limits.side_bound = kMaxPosterSide;
  limits.size_ceiling = kMaxPosterTileSize;
  limits.size.maximum = kMaxPosterTileSize;
  return limits;
}

void LinkedLimits::SetCount(int value) {
  // An unchanged value ends the chain of calls between the two setters.
  if (value == count.value) return;
  count.value = value;
  OnCountChanged();
}

void LinkedLimits::SetSize(int value) {
  if (value == size.value) return;
  size.value = value;
  OnSizeChanged();
}

void LinkedLimits::LimitSize() {
  const std::optional<int> max = TileSizeMaximum(count.value, margin.value, side_bound);
  if (!max) return;
  if (*max < size.minimum) {
    // Not even the smallest tiles fit: fewer tiles instead, as many as fit at the smallest size.
    const int fitting = (side_bound - margin.value) / (size.minimum + margin.value);
    count.maximum = fitting;
    // The changed count runs LimitSize again, which sets the size's maximum, so nothing is left to
    // do here.
    SetCount(fitting);
    return;
  }
  size.maximum = std::min(*max, size_ceiling);
  if (size.value > size.maximum) SetSize(size.maximum);
}

void LinkedLimits::OnCountChanged() {
  LimitSize();
}
void LinkedLimits::OnMarginChanged() {
  LimitSize();
}

void LinkedLimits::OnSizeChanged() {
  const std::optional<int> max =
      TileCountMaximum(count.value, size.value, margin.value, side_bound);
  if (!max) return;
  count.maximum = *max;
  // The lower count needs fewer margins, so the size just set still fits.
  if (count.value > count.maximum) SetCount(count.maximum);
}

}  // namespace tesserine

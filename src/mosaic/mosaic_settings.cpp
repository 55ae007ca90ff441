/*
 * Rejects settings whose mosaic would pass the canvas limit, and keeps the limits of tile count
 * and tile size in step while they are edited. A new count or margin recomputes the size's
 * maximum, a new size the count's; a value above its new maximum is lowered, which runs the other
 * handler in turn. The chain ends because it only ever lowers values and setting an unchanged
 * value does nothing.
 */
#include "mosaic/mosaic_settings.h"

#include <string>

#include "imaging/error.h"

namespace tesserine {

std::optional<int> TileSizeMaximum(int count, int margin) {
  if (count == 0) return std::nullopt;
  return (kMaxCanvasSide - (count + 1) * margin) / count;
}

std::optional<int> TileCountMaximum(int count, int size, int margin) {
  if (size == 0) return std::nullopt;
  return (kMaxCanvasSide - (count + 1) * margin) / size;
}

void CheckMosaicSettings(const MosaicSettings& s) {
  auto range = [](const char* what, int value, int lo, int hi) {
    if (value < lo || value > hi) {
      throw Error(std::string(what) + " " + std::to_string(value) + " is out of range (" +
                  std::to_string(lo) + " to " + std::to_string(hi) + ")");
    }
  };
  range("tile count", s.TileCount, kMinTileCount, kMaxCanvasSide);
  range("tile size", s.TileSize, kMinTileSize, kMaxCanvasSide);
  range("margin", s.Margin, kMinMargin, kMaxMargin);
  range("tilt", s.Tilt, kMinTilt, kMaxTilt);
  range("overlay opacity", s.OverlayOpacity, 0, 255);
  range("repeat distance", s.RepeatDistance, kMinRepeatDistance, kMaxRepeatDistance);
  // Values inside their own ranges can still be too long together: 200 tiles of 50 pixels without
  // a margin make 10000.
  const std::int64_t side = CanvasSide(s.TileCount, s.TileSize, s.Margin);
  if (side > kMaxCanvasSide) {
    throw Error(std::to_string(s.TileCount) + " tiles of " + std::to_string(s.TileSize) +
                " pixels with a margin of " + std::to_string(s.Margin) + " make a mosaic " +
                std::to_string(side) + " pixels long; the longer side must stay within " +
                std::to_string(kMaxCanvasSide) + " pixels");
  }
}

void LinkedLimits::SetCount(int value) {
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
  const std::optional<int> max = TileSizeMaximum(count.value, margin.value);
  if (!max) return;
  if (*max < size.minimum) {
    // Not even the smallest tiles fit: fewer tiles instead, as many as fit at the smallest size.
    const int fitting = (kMaxCanvasSide - margin.value) / (size.minimum + margin.value);
    // With margin 20, a count of 300 leaves (9500 - 6020) / 300 = 11 pixels per tile, so the count
    // drops to 9480 / 40 = 237. SetCount then re-enters LimitSize, which sets the size's maximum
    // to 20, so nothing is left to do here.
    count.maximum = fitting;
    SetCount(fitting);
    return;
  }
  size.maximum = *max;
  if (size.value > size.maximum) SetSize(size.maximum);
}

void LinkedLimits::OnCountChanged() {
  LimitSize();
}
void LinkedLimits::OnMarginChanged() {
  LimitSize();
}

void LinkedLimits::OnSizeChanged() {
  const std::optional<int> max = TileCountMaximum(count.value, size.value, margin.value);
  if (!max) return;
  count.maximum = *max;
  if (count.value > count.maximum) SetCount(count.maximum);
}

}  // namespace tesserine

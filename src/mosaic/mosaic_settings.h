#pragma once

#include <cstdint>
#include <optional>

#include "imaging/colour.h"

namespace tesserine {

// The longer side of a mosaic held in memory, shown and edited in the main window.
inline constexpr int kMaxCanvasSide = 9500;
// A poster is rendered as a stream straight into its file, so it may be far longer, with larger
// tiles.
inline constexpr int kMaxPosterSide = 100000;
inline constexpr int kMaxPosterTileSize = 400;
inline constexpr int kMinTileCount = 20;
inline constexpr int kInitialMaxTileCount = 200;
inline constexpr int kMinTileSize = 20;
inline constexpr int kInitialMaxTileSize = 70;
inline constexpr int kMinMargin = 0;
inline constexpr int kMaxMargin = 20;
inline constexpr int kMinTilt = -30;
inline constexpr int kMaxTilt = 30;
inline constexpr int kMinOverlayPercent = 5;
inline constexpr int kMaxOverlayPercent = 95;
inline constexpr int kMinRepeatDistance = 0;
inline constexpr int kMaxRepeatDistance = 20;
inline constexpr int kDefaultRepeatDistance = 2;
inline constexpr int kMinMaxUses = 0;
inline constexpr int kMaxMaxUses = 100000;
// Best match's defaults, chosen on photos of four kinds and two libraries that hold none of their
// crops (bench/bench_best_match_kinds.py): against one shift per tile, no harmony and no limit,
// they bring the colour nearer by a quarter and show twice as many of the library's photos.
inline constexpr int kDefaultMaxUses = 20;
inline constexpr int kDefaultHarmonyPercent = 75;
inline constexpr int kMinDpi = 50;
inline constexpr int kMaxDpi = 1200;
inline constexpr int kDefaultDpi = 300;
inline constexpr int kMinHarmonyPercent = 0;
inline constexpr int kMaxHarmonyPercent = 100;

enum class MosaicKind { kNone = -1, kSameImage = 0, kDifferentImages = 1, kWebSearch = 2 };

// How a mosaic of different images gives each cell its tile: drawn at random, or the library
// tile that looks most like the cell.
enum class TilePlacement { kRandom = 0, kBestMatch = 1 };

struct MosaicSettings {
  MosaicKind Kind = MosaicKind::kNone;
  bool GrayLevels = false;
  int TileCount = 80;  // tiles along the picture's longer side
  int TileSize = 40;   // pixels
  int Margin = 0;      // pixels around the mosaic and between tiles
  int Tilt = 0;        // degrees; positive turns tiles clockwise
  bool RandomTilt = false;
  int OverlayPercent = 30;  // as the user sees it; the engine reads OverlayOpacity
  int OverlayOpacity = 76;  // 0..255
  Colour BackgroundColour = 0;
  TilePlacement Placement = TilePlacement::kRandom;
  // With best match: no tile is used twice within this many cells (0 allows repeats).
  int RepeatDistance = kDefaultRepeatDistance;
  // With best match: no picture is laid in more cells than this (0 sets no limit), and, when
  // UseAll is on and the grid has at least as many cells as the library has readable pictures,
  // every readable picture is laid at least once.
  int MaxUses = kDefaultMaxUses;
  bool UseAll = false;
  // With best match: how far the library's colours are moved towards the picture's as a whole
  // (the mean and spread of each CIELAB channel), in per cent; 0 leaves them as they are.
  int HarmonyPercent = kDefaultHarmonyPercent;
  // With best match: each tile shifted by a field that follows its cell's four quadrants rather
  // than by one colour.
  bool FineShift = true;
  // The resolution the mosaic is made for, recorded in its file (dots per inch).
  int Dpi = kDefaultDpi;
};

// The overlay opacity the track bar gives for a percentage: floor(percent x 2.5).
constexpr int OpacityFromPercent(int percent) {
  return percent * 5 / 2;
}

// Side of a mosaic of `count` tiles of `size` pixels with `margin`: count x size + (count + 1) x
// margin.
constexpr std::int64_t CanvasSide(int count, int size, int margin) {
  return std::int64_t{count} * size + (std::int64_t{count} + 1) * margin;
}

// The tile size's upper limit for a count and margin: (B - (N + 1) M) div N, B the bound on the
// longer side; nothing when the count is 0.
std::optional<int> TileSizeMaximum(int count, int margin, int side_bound = kMaxCanvasSide);
// The tile count's upper limit: (B - (N + 1) M) div T, the current count N kept in the margin
// term; nothing when the size is 0.
std::optional<int> TileCountMaximum(int count, int size, int margin,
                                    int side_bound = kMaxCanvasSide);

// Throws Error with a message a user can act on when the settings cannot make a mosaic held in
// memory: a tile size below 20, a count below 20, a margin, tilt or resolution out of range, or a
// longer side past 9500.
void CheckMosaicSettings(const MosaicSettings& settings);
// The same checks for a poster: tiles of 20 to 400 pixels, a longer side up to 100000.
void CheckPosterSettings(const MosaicSettings& settings);

// A mosaic longer than the main window holds (count x size + (count + 1) x margin > 9500 on its
// longer side, which the count names) is a poster.
constexpr bool IsPoster(const MosaicSettings& settings) {
  return CanvasSide(settings.TileCount, settings.TileSize, settings.Margin) > kMaxCanvasSide;
}

// The three linked numeric boxes of the settings window (tile count, tile size, margin), as a
// model: each On...Changed runs after the box's value changed, adjusts the other boxes' maxima
// and lowers their values to them, chaining as the boxes' own change events would.
struct NumericBox {
  int value;
  int minimum;
  int maximum;
};

struct LinkedLimits {
  NumericBox count{80, kMinTileCount, kInitialMaxTileCount};
  NumericBox size{40, kMinTileSize, kInitialMaxTileSize};
  NumericBox margin{0, kMinMargin, kMaxMargin};
  // The bound on the mosaic's longer side, and the largest tile size the limits ever offer. A
  // mosaic held in memory keeps 9500 and no ceiling of its own: its size box starts at 70 and then
  // follows the count. A poster's side goes up to 100000, its tiles to 400.
  int side_bound = kMaxCanvasSide;
  int size_ceiling = kMaxCanvasSide;

  // The limits of a poster, the size box starting at its ceiling.
  static LinkedLimits ForPosters();

  void OnCountChanged();
  void OnSizeChanged();
  void OnMarginChanged();

 private:
  void SetCount(int value);
  void SetSize(int value);
  void LimitSize();
};

}  // namespace tesserine

#pragma once

// Harmony: a library's colours moved towards a picture's as a whole before best match, by moving
// the mean and the spread of each CIELAB channel of the library towards the picture's.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/image.h"
#include "mosaic/mosaic_render.h"
#include "mosaic/tile_library.h"
#include "mosaic/tile_signature.h"

namespace tesserine {

// The mean and the standard deviation of L*, a* and b* (D65) over a set of pixels.
struct LabStatistics {
  std::array<double, 3> mean{};
  std::array<double, 3> deviation{};
};

// Over every pixel of the pictures; a picture of more than about a million pixels is read on a
// regular lattice of about that many, which gives the same statistics to well within a rounding.
LabStatistics LabStatisticsOf(const std::vector<ImageView>& pictures);

// sRGB to CIELAB and back, for one colour.
std::array<double, 3> LabOf(Colour colour);
Colour ColourOfLab(const std::array<double, 3>& lab);

// Moves colours with statistics `from` towards statistics `to`, at `percent` of the way (0 leaves
// them as they are, 100 gives them the target's mean and spread, gamut allowing).
class ColourHarmony {
 public:
  ColourHarmony(const LabStatistics& from, const LabStatistics& to, int percent);
  Colour Apply(Colour colour) const;
  // The whole picture, from `in` to `out` (sized to it).
  void Apply(const ImageView& in, Image& out) const;

 private:
  std::array<double, 3> scale_{};
  std::array<double, 3> offset_{};
};

// The tiles of `tiles` (of which `usable` say which take part in the library's statistics) with
// the harmony towards `picture` applied to their pixels and to their averages: in memory, or,
// when they would take more than `memory_budget` bytes, in a temporary file as the library's
// own tiles are (in memory where no such file can be made). The signatures are those of the
// harmonised tiles. `tiles` is kept and released with them.
struct HarmonisedLibrary {
  std::unique_ptr<MosaicTiles> tiles;
  std::vector<TileSignature> signatures;
};
HarmonisedLibrary HarmoniseTiles(std::unique_ptr<MosaicTiles> tiles, int count,
                                 const std::vector<bool>& usable, const ImageView& picture,
                                 int percent, std::int64_t memory_budget = kTileMemoryBudget);

}  // namespace tesserine

#pragma once

#include "mosaic/mosaic_settings.h"

namespace tesserine {

// Columns, rows and canvas size of a mosaic of a width x height picture. The tile count applies
// to the longer side; a square picture counts as landscape.
struct MosaicGrid {
  int Columns = 0;
  int Rows = 0;
  int CanvasWidth = 0;
  int CanvasHeight = 0;
};

MosaicGrid ComputeMosaicGrid(int picture_width, int picture_height, const MosaicSettings& settings);

// True when the picture is narrower than it is tall (the count then names the vertical side).
constexpr bool IsPortrait(int width, int height) {
  return width < height;
}

}  // namespace tesserine

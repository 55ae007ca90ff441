/*
 * Turns a picture's size and the mosaic settings into a grid of cells that follows the picture's
 * proportions, then derives the canvas size in pixels from it.
 */
#include "mosaic/mosaic_grid.h"

#include "imaging/error.h"
#include "imaging/resample.h"

namespace tesserine {

MosaicGrid ComputeMosaicGrid(int picture_width, int picture_height,
                             const MosaicSettings& settings) {
  if (picture_width <= 0 || picture_height <= 0)
    throw Error("there is no picture to make a mosaic of");
  MosaicGrid grid;
  // The reference picture is resampled with the -1 rule, so the other count is its result.
  const auto [columns, rows] =
      IsPortrait(picture_width, picture_height)
          ? ResolveResampleSize(picture_width, picture_height, -1, settings.TileCount)
          : ResolveResampleSize(picture_width, picture_height, settings.TileCount, -1);
  grid.Columns = columns;
  grid.Rows = rows;
  // One margin comes first and each tile brings another after it: 80 columns of 40 pixels with
  // margin 2 give 2 + 80 x 42 = 3362.
  grid.CanvasWidth = settings.Margin + columns * (settings.TileSize + settings.Margin);
  grid.CanvasHeight = settings.Margin + rows * (settings.TileSize + settings.Margin);
  return grid;
}

}  // namespace tesserine

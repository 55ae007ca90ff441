#pragma once

#include "imaging/progress_host.h"
#include "imaging/working_image.h"
#include "mosaic/mosaic_settings.h"

namespace tesserine {

// Builds the mosaic of the working image out of itself: its centred square, scaled to the tile
// size, is the tile of every cell. In gray-level mode the working image is first converted. The
// mosaic replaces the working image's picture, which is used up as the work goes: after a failure
// or a stop the working image is empty (the document puts back the copy it keeps).
void MakeSameImageMosaic(WorkingImage& working, const MosaicSettings& settings, ProgressHost& host);

// The centred square of a width x height picture: left, top and side. An odd difference leaves
// the extra column or row on the right or at the bottom.
struct SquareCut {
  int left = 0;
  int top = 0;
  int side = 0;
};
SquareCut CentredSquare(int width, int height);

}  // namespace tesserine

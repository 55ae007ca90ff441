#pragma once

#include "imaging/image.h"

namespace tesserine {

// Removes the line structure of an interlaced picture by replacing every second row, counted
// from the bottom row upwards, with a copy of the row above it. With `automatic` it first
// measures the mean difference of luminance (21 R + 71 G + 8 B) div 100 between rows 0 and 1,
// 2 and 3, ... and acts only when that mean, over the whole picture, is above 5.0.
// Returns true when the picture was de-interlaced, false when it was left as it was.
bool Deinterlace(Image& image, bool automatic);

// The measure that `Deinterlace` compares with 5.0.
double InterlaceMeasure(const Image& image);

}  // namespace tesserine

#pragma once

#include "imaging/colour.h"
#include "imaging/image.h"

namespace tesserine {

// Keeps the rectangle from (left, top) to (right, bottom), both inclusive. Throws Error when the
// rectangle does not lie inside the image.
void Crop(Image& image, int left, int top, int right, int bottom);

// Each pixel becomes v = (21 R + 71 G + 8 B) div 100 in all three channels.
void ConvertToGray(Image& image);

// Adds a signed offset to each channel, clamping to 0..255.
void IntensityRGBall(Image& image, int d_red, int d_green, int d_blue);

// Every pixel becomes the colour.
void Fill(Image& image, Colour colour);

// Changes the size without scaling: the old content stays at the top-left and any new area takes
// `background`.
void ImageResize(Image& image, int new_width, int new_height, Colour background);

// The destination becomes a copy of the whole source.
inline void CopyInto(const Image& source, Image& destination) {
  destination = source;
}

}  // namespace tesserine

#pragma once

#include "filters/row_stages.h"
#include "imaging/image.h"

namespace tesserine {

// Whether a pixel counts as white for the white balance: in hue, saturation and lightness (hue
// from 0 to 1) its lightness is above 0.7, its saturation below 0.3, and its hue outside the
// bands 0.01-0.04, 0.35-0.50 and 0.57-0.59 (skin and foliage tones that are often light but
// should not be made neutral).
bool IsWhitePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Makes near-white regions neutral: each channel is scaled so that its mean over the white pixels
// becomes 255, v -> v x 255 / mean, truncated and clamped. A picture with no white pixel is left
// as it is.
void WhiteBalance_AutoWhite(Image& image, const FilterProgress& events = {});

}  // namespace tesserine

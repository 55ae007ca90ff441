#pragma once

#include "filters/row_stages.h"
#include "imaging/image.h"
#include "imaging/simd.h"

namespace tesserine {

// Scales the colour saturation: every channel c becomes Y + percent / 100 x (c - Y), with
// Y = 0.3 R + 0.59 G + 0.11 B, rounded and clamped. 100 keeps the picture, 0 makes it grey.
// Throws Error for a percentage outside 0..1000.
void ScaleSaturation(Image& image, int percent, const FilterProgress& events = {});

// Brightens dark regions and balances local contrast, then scales the saturation.
//
// The luminance of each pixel is raised or lowered against the smoothed luminance of its
// surroundings in two passes, a wide neighbourhood and then a narrow one; each channel is
// rebuilt from the new luminance and taken through the output curve 255 x (x / 255)^(1 / gamma);
// last, the saturation is scaled to `saturation` per cent as `ScaleSaturation` does.
// Every vector width gives the same bytes.
void AutoImageEnhance3(Image& image, int saturation, double gamma,
                       const FilterProgress& events = {},
                       VectorWidth vectors = VectorWidth::kWidest);

}  // namespace tesserine

#pragma once

#include "filters/row_stages.h"
#include "imaging/image.h"

namespace tesserine {

// Stretches each channel to the full range: its smallest value over the picture becomes 0, its
// largest 255, and every value v between them (v - smallest) x 255 / (largest - smallest),
// truncated. A channel whose values are all equal has nothing to stretch and is left as it is.
void AdjustGainOffset(Image& image, const FilterProgress& events = {});

}  // namespace tesserine

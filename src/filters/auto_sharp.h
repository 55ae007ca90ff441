#pragma once

#include "filters/row_stages.h"
#include "imaging/image.h"

namespace tesserine {

// Sharpens the picture along its edges and leaves flat areas as they are.
//
// `edge_rate` is the fraction of the pixels that count as edges, the strongest by their gradient.
// On an edge a pixel is pushed away from the mean of its 3 x 3 neighbourhood, channel by
// channel, by intensity / 10 times its difference from that mean, truncated and clamped; the
// strength falls off smoothly to nothing within a few pixels of the edges. Every pixel is
// computed from the picture as it was before.
void AutoSharp(Image& image, int intensity, double edge_rate, const FilterProgress& events = {});

}  // namespace tesserine

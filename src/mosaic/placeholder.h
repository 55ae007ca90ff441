#pragma once

#include "imaging/image.h"

namespace tesserine {

inline constexpr int kPlaceholderSide = 100;

// The picture that stands in a tile library for one that cannot be read: a white square of 100 x
// 100 pixels with a large blue question mark and its gray shadow. Drawn once, then shared.
const Image& PlaceholderPicture();

}  // namespace tesserine

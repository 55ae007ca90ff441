#pragma once

#include <cstdint>
#include <vector>

#include "imaging/image.h"

namespace tesserine {

// Writers for the uncompressed bitmap formats. Written directly rather than through ImageMagick,
// whose pixel cache (8 bytes a pixel, capped by the system policy) cannot take the largest
// mosaics and would only copy the rows around.

enum class BitmapFormat {
  kBmp,   // Windows bitmap, 24 bits, version 3 header: the variant every reader understands
  kTga,   // Targa, uncompressed true colour, rows stored top down
  kPpm,   // binary portable pixmap (P6)
  kPgm,   // binary portable graymap (P5), Rec. 601 luma
  kPbm,   // binary portable bitmap (P4), luma threshold at mid-grey
  kWbmp,  // wireless bitmap, type 0, luma threshold at mid-grey
};

std::vector<std::uint8_t> EncodeBitmap(const ImageView& image, BitmapFormat format);

}  // namespace tesserine

#pragma once

#include <cstdint>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/progress.h"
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
  kPsd,   // Photoshop document, 8-bit RGB, one flattened picture, uncompressed planes
};

// Writes the picture to `out` a band of rows at a time, so memory holds one band and a stop
// (a cancelled `cancel`, throwing Cancelled) is seen between bands.
void EncodeBitmap(const ImageView& image, BitmapFormat format, AtomicFile& out,
                  const ProgressFn& progress = {}, const CancelToken* cancel = nullptr);

}  // namespace tesserine

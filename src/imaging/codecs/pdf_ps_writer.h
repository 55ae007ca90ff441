#pragma once

#include <cstdint>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

// One-page documents that show the picture at one point a pixel, the page as large as the
// picture. The picture is embedded as its JPEG (DCT) data, so a document is about the size of
// the JPEG file. ImageMagick's own writers for these formats need Ghostscript and are disabled by
// the usual security policy, hence writers of our own.

// Progress follows the JPEG encoding, where a cancelled `cancel` stops the work (throwing
// Cancelled).
std::vector<std::uint8_t> EncodePdf(const ImageView& image, int jpeg_quality,
                                    const ProgressFn& progress = {},
                                    const CancelToken* cancel = nullptr);

// PostScript level 2 (DCT decoding needs it); `encapsulated` writes an EPS file that other
// documents can place, without a page of its own.
std::vector<std::uint8_t> EncodePostScript(const ImageView& image, int jpeg_quality,
                                           bool encapsulated, const ProgressFn& progress = {},
                                           const CancelToken* cancel = nullptr);

}  // namespace tesserine

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/codecs/photo_metadata.h"
#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

bool LooksLikeJxl(std::span<const std::uint8_t> bytes);

// Decodes a JPEG XL code stream or container (the first frame of an animation) to 8-bit RGB, with
// its orientation applied, transparency composited on white and its colours converted to sRGB.
Image DecodeJxl(std::span<const std::uint8_t> bytes, const std::string& what);

// The EXIF block (as a TIFF structure) and XMP packet of a JPEG XL container's "Exif" and "xml "
// boxes, as they are; empty when there are none (a bare code stream has no boxes).
KeptMetadata ReadJxlMetadata(std::span<const std::uint8_t> bytes);

// Encodes a JPEG XL in sRGB: lossy at `quality` (1-99, the scale of the usual JPEG tools),
// lossless at 100. The EXIF and XMP of `metadata` (see MetadataToWrite), when there are any, go
// into boxes of a container.
// `progress` is called at each parallel step of the encoder, without a measure of the work done
// (0), so the host can let events run; a cancelled `cancel` makes that work fail, which stops the
// encoder (throwing Cancelled).
std::vector<std::uint8_t> EncodeJxl(const ImageView& image, int quality,
                                    const KeptMetadata& metadata = {},
                                    const ProgressFn& progress = {},
                                    const CancelToken* cancel = nullptr);

}  // namespace tesserine

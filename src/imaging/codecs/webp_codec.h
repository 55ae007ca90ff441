#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

bool LooksLikeWebp(std::span<const std::uint8_t> bytes);

// Decodes a still WebP, or the first frame of an animated one, to 8-bit RGB; transparency is
// composited on white. Its profile and orientation are applied by the caller (MakeUpright).
Image DecodeWebp(std::span<const std::uint8_t> bytes, const std::string& what);

// Encodes a WebP: lossy at `quality` (1-99), lossless at 100. Sides are limited to 16383 pixels.
// Progress is the encoder's own; a cancelled `cancel` stops it there (throwing Cancelled).
std::vector<std::uint8_t> EncodeWebp(const ImageView& image, int quality,
                                     const ProgressFn& progress = {},
                                     const CancelToken* cancel = nullptr);

// The WebP file with these EXIF (a TIFF structure), XMP and ICC chunks added; empty ones are left
// out. Returns an empty vector when the file cannot be taken apart.
std::vector<std::uint8_t> AddWebpMetadata(std::span<const std::uint8_t> webp,
                                          std::span<const std::uint8_t> exif,
                                          const std::string& xmp,
                                          std::span<const std::uint8_t> icc);

}  // namespace tesserine

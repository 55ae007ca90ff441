#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imaging/codecs/file_io.h"
#include "imaging/image.h"

namespace tesserine {

enum class HeifCompression { kHevc, kAv1 };

// HEIF files whose brand says HEVC (HEIC) or generic HEIF, and AVIF files (AV1 in HEIF).
bool LooksLikeHeic(std::span<const std::uint8_t> bytes);
bool LooksLikeAvif(std::span<const std::uint8_t> bytes);

// Decodes the primary picture of a HEIF or AVIF file to 8-bit RGB with its own rotation, mirror
// and crop applied, transparency composited on white and its colour profile converted to sRGB.
Image DecodeHeif(std::span<const std::uint8_t> bytes, const std::string& what);

// Encodes the picture as HEIC (HEVC) or AVIF (AV1) at `quality` (1-100) into `out`.
void EncodeHeif(const ImageView& image, HeifCompression compression, int quality, AtomicFile& out);

}  // namespace tesserine

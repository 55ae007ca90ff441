#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace tesserine {

bool LooksLikeJxl(std::span<const std::uint8_t> bytes);

// Decodes a JPEG XL code stream or container (the first frame of an animation) to 8-bit RGB, with
// its orientation applied, transparency composited on white and its colours converted to sRGB.
Image DecodeJxl(std::span<const std::uint8_t> bytes, const std::string& what);

// Encodes a JPEG XL in sRGB: lossy at `quality` (1-99, the scale of the usual JPEG tools),
// lossless at 100.
std::vector<std::uint8_t> EncodeJxl(const ImageView& image, int quality);

}  // namespace tesserine

#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "imaging/image.h"

namespace tesserine {

bool LooksLikePng(std::span<const std::uint8_t> bytes);

// Decodes a PNG of any colour type and depth to 8-bit RGB; transparency is composited on white.
Image DecodePng(std::span<const std::uint8_t> bytes, const std::string& what);

// Writes the picture as an 8-bit RGB PNG to an open stream.
void EncodePng(const ImageView& image, std::FILE* out);

}  // namespace tesserine

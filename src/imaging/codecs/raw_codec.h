#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imaging/image.h"

namespace tesserine {

// Develops a camera raw file (demosaicing, camera white balance, sRGB, 8 bits) at full size.
Image DecodeCameraRaw(std::span<const std::uint8_t> bytes, const std::string& what);

}  // namespace tesserine

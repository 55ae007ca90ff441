#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imaging/image.h"

namespace tesserine {

// Converts an RGB picture described by the ICC profile `icc` to sRGB in place (perceptual intent).
// An empty profile, or one that already describes sRGB, leaves the pixels alone. A profile that
// cannot be used (damaged, not an RGB or grey profile) leaves them alone too and is reported
// through ReportReadWarning: the picture is then taken as sRGB.
void ConvertProfileToSrgb(Image& image, std::span<const std::uint8_t> icc, const std::string& what);

// The sRGB profile the program writes into files that hold one.
std::span<const std::uint8_t> SrgbProfile();

}  // namespace tesserine

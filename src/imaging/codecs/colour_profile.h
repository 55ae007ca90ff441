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

// Converts 8-bit CMYK samples (4 per pixel, `rows` x `width`, Adobe-inverted when `inverted`)
// described by `icc` to sRGB into `image`. Returns false, touching nothing, when the profile
// cannot be used, so the caller falls back to its plain conversion.
bool ConvertCmykProfileToSrgb(const std::uint8_t* cmyk, std::ptrdiff_t cmyk_stride, bool inverted,
                              std::span<const std::uint8_t> icc, Image& image);

// The sRGB profile the program writes into files that hold one.
std::span<const std::uint8_t> SrgbProfile();

}  // namespace tesserine

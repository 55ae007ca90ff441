#pragma once

// What cameras and phones store beside the pixels: the EXIF orientation, read with Exiv2.

#include <cstdint>
#include <span>
#include <string>

#include "imaging/image.h"

namespace tesserine {

// The EXIF orientation (1-8) of a JPEG, PNG or WebP file; 1 when it has none, when the file is of
// another format (TIFF, HEIF and JPEG XL readers turn their pictures themselves) or when the
// metadata is damaged, which is then reported through ReportReadWarning naming `what`.
int ReadExifOrientation(std::span<const std::uint8_t> bytes, const std::string& what);

// Turns and mirrors the picture as the EXIF orientation says, so that it stands upright.
void ApplyOrientation(Image& image, int orientation);

// Both of the above: the picture decoded from `bytes`, made upright.
inline void MakeUpright(Image& image, std::span<const std::uint8_t> bytes,
                        const std::string& what) {
  ApplyOrientation(image, ReadExifOrientation(bytes, what));
}

}  // namespace tesserine

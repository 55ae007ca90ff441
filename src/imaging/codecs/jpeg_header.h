#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tesserine {

struct JpegFrameSize {
  int width = 0;
  int height = 0;
};

// The picture size that a JPEG's frame header declares, read from the markers alone without
// decoding anything; nothing when no frame header comes before the first scan or the data ends
// first.
std::optional<JpegFrameSize> ReadJpegFrameSize(std::span<const std::uint8_t> bytes);

}  // namespace tesserine

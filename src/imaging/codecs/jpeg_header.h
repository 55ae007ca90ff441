#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tesserine {

struct JpegFrame {
  int width = 0;
  int height = 0;
  // A progressive JPEG is decoded from coefficients held for the whole picture, so its decoding
  // needs memory in proportion to the full size whatever the output scale.
  bool progressive = false;
};

// What a JPEG's frame header declares, read from the markers alone without decoding anything;
// nothing when no frame header comes before the first scan or the data ends first.
std::optional<JpegFrame> ReadJpegFrame(std::span<const std::uint8_t> bytes);

}  // namespace tesserine

#include "imaging/codecs/jpeg_header.h"

namespace tesserine {

std::optional<JpegFrame> ReadJpegFrame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  std::size_t i = 2;
  while (i + 4 <= bytes.size()) {
    if (bytes[i] != 0xFF) return std::nullopt;
    const std::uint8_t marker = bytes[i + 1];
    // Any number of 0xFF fill bytes may precede a marker.
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    // Markers without a length field.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      i += 2;
      continue;
    }
    if (marker == 0xD9) return std::nullopt;
    const std::size_t length = std::size_t{bytes[i + 2]} << 8 | bytes[i + 3];
    if (length < 2) return std::nullopt;
    // Start-of-frame markers are C0 to CF, except DHT (C4), JPG (C8) and DAC (CC).
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || i + 9 > bytes.size()) return std::nullopt;
      const int height = bytes[i + 5] << 8 | bytes[i + 6];
      const int width = bytes[i + 7] << 8 | bytes[i + 8];
      const bool progressive = (marker & 0x03) == 0x02;  // C2, C6, CA and CE
      return JpegFrame{width, height, progressive};
    }
    if (marker == 0xDA) return std::nullopt;
    i += 2 + length;
  }
  return std::nullopt;
}

}  // namespace tesserine

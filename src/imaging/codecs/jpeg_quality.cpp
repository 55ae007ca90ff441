#include "imaging/codecs/jpeg_quality.h"

#include <algorithm>
#include <cstdlib>

namespace tesserine {
namespace {

// The luminance table of the JPEG standard's annex K, the base of the usual quality scale.
constexpr int kLuminance[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};

// Sum of the standard table scaled for `quality`, as the usual encoder scales it.
long ScaledSum(int quality) {
  const long scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  long sum = 0;
  for (const int v : kLuminance) sum += std::clamp((v * scale + 50) / 100, 1L, 255L);
  return sum;
}

// The sum of the 64 values of quantisation table 0, or -1 when there is none before the scan.
long LuminanceTableSum(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return -1;
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0xFF) return -1;
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return -1;  // the scan, or the end
    const std::size_t length = (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
    if (length < 2 || at + 2 + length > bytes.size()) return -1;
    if (marker == 0xDB) {
      std::size_t p = at + 4;
      const std::size_t end = at + 2 + length;
      while (p < end) {
        const int precision = bytes[p] >> 4, table = bytes[p] & 15;
        const std::size_t size = precision ? 128 : 64;
        if (p + 1 + size > end) return -1;
        if (table == 0) {
          long sum = 0;
          for (std::size_t i = 0; i < 64; ++i) {
            sum += precision ? (long{bytes[p + 1 + 2 * i]} << 8) | bytes[p + 2 + 2 * i]
                             : long{bytes[p + 1 + i]};
          }
          return sum;
        }
        p += 1 + size;
      }
    }
    at += 2 + length;
  }
  return -1;
}

}  // namespace

std::optional<int> EstimateJpegQuality(std::span<const std::uint8_t> bytes) {
  const long sum = LuminanceTableSum(bytes);
  if (sum <= 0) return std::nullopt;
  int best = 1;
  long best_gap = -1;
  for (int q = 1; q <= 100; ++q) {
    const long gap = std::labs(ScaledSum(q) - sum);
    if (best_gap < 0 || gap < best_gap) best_gap = gap, best = q;
  }
  return best;
}

}  // namespace tesserine

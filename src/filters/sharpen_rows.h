#pragma once

#include <cstdint>

#include "imaging/simd.h"

// The row kernels of the sharpening filter (auto_sharp.cpp). Where a kernel takes the vector
// width, the widest uses the processor's 512-bit registers when it has them, and the others the
// portable loop; the bytes are the same either way.
namespace tesserine::sharpen {

// Distances to the nearest edge pixel are counted up to kReach; every one past it is kFar.
inline constexpr int kReach = 3;
inline constexpr int kFar = kReach + 1;
// The largest gradient: |gx| + |gy| of a 3 x 3 Sobel operator on 8-bit luminance.
inline constexpr int kMaxGradient = 8 * 255;
// push = strength x (9 v - sum of the 3 x 3 neighbourhood) / kDivisor, truncated, the strength
// in 1/256 of the intensity: at full strength intensity / 10 x (v - mean of the neighbourhood).
inline constexpr int kDivisor = 9 * 10 * 256;
// Up to this intensity the push is worked out in 32-bit integers: strength x (9 v - sum) is at
// most kWideIntensity x 256 x 2040 in size, below 2^31.
inline constexpr int kWideIntensity = 4000;

// Luminance of a row of pixels: (77 R + 150 G + 29 B + 128) / 256.
void LumaRow(const std::uint8_t* pixels, int width, std::uint8_t* out,
             VectorWidth vectors = VectorWidth::kWidest);

// Sobel gradient of one row of luminance, the picture's border repeated outward.
void GradientRow(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down,
                 int width, std::uint16_t* out);

// Distance along the row to the nearest pixel whose gradient reaches the threshold, kFar when it
// is farther than the reach. `marks` has room for width + 2 x kReach bytes.
void RowDistances(const std::uint16_t* gradient, int width, int threshold, std::uint8_t* marks,
                  std::uint8_t* out);

// Distance to the nearest edge pixel in the chessboard metric: the least of max(|k|, distance
// along row k) over the rows k = -kReach .. kReach around the row, `along[k + kReach]`, null for
// a row past the picture's top or bottom.
void NearestEdgeRow(const std::uint8_t* const* along, int width, std::uint8_t* out);

// Whether any of `count` distances is within the reach.
bool AnyWithinReach(const std::uint8_t* distance, int count);

// trunc(product / kDivisor) for |product| < 2^31, without a division: |product| / 512 by a shift,
// then / 45 by a multiply in float, which gives floor(a / 45) for every a below 2^22 that the
// shift leaves (the tests check each one).
inline int TruncatedQuotient(int product) {
  static_assert(kDivisor == 512 * 45);
  const int a = (product < 0 ? -product : product) >> 9;
  const int q = static_cast<int>(static_cast<float>(a) * (1.0f / 45));
  return product < 0 ? -q : q;
}

// The push of pixels [x0, x1) of a row, read from the rows above, at and below it as they were
// and written to `out` (a row of its own): each pixel moves away from the mean of its 3 x 3
// neighbourhood, channel by channel, by strength[distance] x its difference / kDivisor x 9,
// truncated and clamped. The row's end pixels are repeated outward. `strength` has kFar + 1
// entries, each at most intensity x 256.
void PushRun(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, int width,
             const std::uint8_t* distance, const long long* strength, int intensity, int x0, int x1,
             std::uint8_t* out, VectorWidth vectors = VectorWidth::kWidest);

}  // namespace tesserine::sharpen

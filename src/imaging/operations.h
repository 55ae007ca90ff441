#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/colour.h"
#include "imaging/image.h"

namespace tesserine {

// Keeps the rectangle from (left, top) to (right, bottom), both inclusive. Throws Error when the
// rectangle does not lie inside the image.
void Crop(Image& image, int left, int top, int right, int bottom);

// Each pixel becomes v = (21 R + 71 G + 8 B) div 100 in all three channels.
void ConvertToGray(Image& image);

// Adds a signed offset to each channel, clamping to 0..255.
void IntensityRGBall(Image& image, int d_red, int d_green, int d_blue);

// IntensityRGBall's shift, set up once and applied row by row, from one buffer into another (or
// in place): for pictures copied and shifted in the same pass.
class IntensityShift {
 public:
  IntensityShift() : IntensityShift(0, 0, 0) {}
  IntensityShift(int d_red, int d_green, int d_blue);
  bool IsNone() const { return delta_[0] == 0 && delta_[1] == 0 && delta_[2] == 0; }
  // `bytes` bytes of whole pixels from `source` to `out`, which may be the same memory.
  void Apply(const std::uint8_t* source, std::uint8_t* out, std::size_t bytes) const;

 private:
  int delta_[3];
  // The positive and negative parts of the shift over 48 bytes (16 pixels).
  alignas(16) std::uint8_t up_[48];
  alignas(16) std::uint8_t down_[48];
};

// Every pixel becomes the colour.
void Fill(Image& image, Colour colour);

// Changes the size without scaling: the old content stays at the top-left and any new area takes
// `background`.
void ImageResize(Image& image, int new_width, int new_height, Colour background);

// The destination becomes a copy of the whole source.
inline void CopyInto(const Image& source, Image& destination) {
  destination = source;
}

}  // namespace tesserine

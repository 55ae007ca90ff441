#pragma once

#include <span>

#include "imaging/colour.h"
#include "imaging/image.h"
#include "imaging/operations.h"

namespace tesserine {

// Size of the bounding box that holds a width x height picture turned by `degrees`.
void RotatedSize(int width, int height, double degrees, int& out_width, int& out_height);

// Turns the picture about its centre, counter-clockwise for a positive angle, with bilinear
// antialiasing. The picture grows to its bounding box; corners not covered by the turned picture
// take `fill`. An angle of exactly 0 leaves the picture untouched.
void Rotate(Image& image, double degrees, Colour fill);

// As Rotate, writing the result into `out` (which must not be `source`). With `wanted`, one span
// of columns [begin, end) for each row of the result, only those pixels are made (for a picture
// partly hidden once laid): the others may hold anything. With `shift`, the source is turned as
// if shifted by it first (the fill is not shifted).
struct ColumnSpan {
  int begin = 0;
  int end = 0;
};
void RotateInto(const ImageView& source, Image& out, double degrees, Colour fill,
                std::span<const ColumnSpan> wanted = {}, const IntensityShift* shift = nullptr);
inline void RotateInto(const Image& source, Image& out, double degrees, Colour fill,
                       std::span<const ColumnSpan> wanted = {},
                       const IntensityShift* shift = nullptr) {
  RotateInto(source.View(), out, degrees, fill, wanted, shift);
}

// The instruction sets RotateInto can make its pixels with, all giving the same bytes. The best
// the processor has is used unless one is chosen (for tests comparing them).
enum class RotateKernel { kPlain, kSse2, kAvx2, kBest };
bool RotateKernelAvailable(RotateKernel kernel);
void SetRotateKernel(RotateKernel kernel);

}  // namespace tesserine

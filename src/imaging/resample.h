#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "imaging/image.h"

namespace tesserine {

enum class ResampleFilter {
  // Shrinking: area-weighted mean of the covered source pixels. Growing: bicubic interpolation.
  kBicubic,
  // Shrinking: plain mean of the source pixels whose centres the output pixel covers. Growing:
  // linear interpolation between the two nearest source pixels.
  kFastLinear,
};

// Applies the -1 rule: a side given as -1 follows the aspect ratio, truncated, at least 1.
std::pair<int, int> ResolveResampleSize(int old_width, int old_height, int new_width,
                                        int new_height);

// Computes rows of `source` scaled to dst_width x dst_height, axis by axis. Any range of rows can
// be asked for from any thread; a row's pixels do not depend on how rows are split up.
class Resampler {
 public:
  Resampler(const ImageView& source, int dst_width, int dst_height, ResampleFilter filter);

  int Width() const { return dst_width_; }
  int Height() const { return dst_height_; }

  // Writes output rows [y0, y1) to `out`, row y at out + (y - y0) * stride.
  void RowsInto(int y0, int y1, std::uint8_t* out, std::ptrdiff_t stride) const {
    RowsInto(y0, y1, 0, dst_width_, out, stride);
  }
  // The same for the columns [x0, x1) of those rows alone, column x0 at the start of each row of
  // `out`: the pixels are those of the whole rows.
  void RowsInto(int y0, int y1, int x0, int x1, std::uint8_t* out, std::ptrdiff_t stride) const;

  struct Axis {
    std::vector<int> first;      // first source index of each output index
    std::vector<int> count;      // number of source indices it reads
    std::vector<float> weights;  // `taps` weights per output index
    int taps = 0;
    bool fixed = false;  // every output index reads exactly `taps` source indices
  };

 private:
  ImageView source_;
  int dst_width_;
  int dst_height_;
  Axis horizontal_;
  Axis vertical_;
};

// The image scaled to the new size (after the -1 rule), in place.
void Resample(Image& image, int new_width, int new_height, ResampleFilter filter);
// As Resample, but the result goes into `destination`, which takes the new size.
void ResampleInto(const ImageView& source, Image& destination, int new_width, int new_height,
                  ResampleFilter filter);

}  // namespace tesserine

#pragma once

#include <vector>

#include "imaging/image.h"

namespace tesserine {

// A picture reduced by a whole factor as its rows arrive, top to bottom, in bands of any height:
// each pixel is the rounded mean of the factor x factor block it stands for (of the pixels there
// are, at the right and bottom edges). Holds one row of sums whatever the picture's height.
class BlockReduction {
 public:
  BlockReduction(int width, int height, int factor);

  // Rows [top, top + rows.height) of the picture, the next ones.
  void Add(const ImageView& rows, int top);
  // The reduced picture, once every row has been added.
  Image Take() { return std::move(reduced_); }

 private:
  int width_;
  int height_;
  int factor_;
  Image reduced_;
  std::vector<std::uint32_t> sums_;  // a column's sum over the block's rows so far
};

}  // namespace tesserine

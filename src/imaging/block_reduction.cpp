#include "imaging/block_reduction.h"

#include <algorithm>

#include "imaging/parallel.h"

namespace tesserine {

BlockReduction::BlockReduction(int width, int height, int factor)
    : width_(width),
      height_(height),
      factor_(std::max(1, factor)),
      reduced_((width + factor_ - 1) / factor_, (height + factor_ - 1) / factor_),
      sums_(static_cast<std::size_t>(width) * 3, 0) {}

void BlockReduction::Add(const ImageView& rows, int top) {
  const int out_width = reduced_.Width();
  // The rows of a block are first summed column by column, a loop the compiler vectorises, and
  // each block's columns once the block's last row has come. Each worker takes whole blocks of
  // columns.
  ParallelFor(out_width, [&](int px0, int px1) {
    const std::size_t c0 = static_cast<std::size_t>(px0) * static_cast<std::size_t>(factor_) * 3;
    const std::size_t c1 = static_cast<std::size_t>(std::min(width_, px1 * factor_)) * 3;
    for (int r = 0; r < rows.height; ++r) {
      const std::uint8_t* row = rows.Row(r);
      std::uint32_t* sum = sums_.data();
      for (std::size_t c = c0; c < c1; ++c) sum[c] += row[c];
      const int y = top + r;
      if ((y + 1) % factor_ != 0 && y + 1 != height_) continue;
      const int py = y / factor_;
      const int block_rows = y + 1 - py * factor_;
      std::uint8_t* out = reduced_.Row(py);
      for (int px = px0; px < px1; ++px) {
        const int x0 = px * factor_;
        const int x1 = std::min(width_, x0 + factor_);
        const auto block = static_cast<std::uint32_t>(block_rows * (x1 - x0));
        for (int ch = 0; ch < 3; ++ch) {
          std::uint32_t total = 0;
          for (int x = x0; x < x1; ++x) total += sum[3 * static_cast<std::size_t>(x) + ch];
          out[3 * px + ch] = static_cast<std::uint8_t>((total + block / 2) / block);
        }
      }
      std::fill(sum + c0, sum + c1, 0u);
    }
  });
}

}  // namespace tesserine

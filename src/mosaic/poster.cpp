#include "mosaic/poster.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/parallel.h"

namespace tesserine {
namespace {

// Columns of a band rendered by one worker at a time.
constexpr int kChunkColumns = 512;
// Bands rendered between two releases of the tiles' pages.
constexpr int kBandsPerRelease = 8;

// The reduced copy, made block by block as the bands go by: each pixel sums a factor x factor
// block of the poster (smaller at the right and bottom edges).
class Reduction {
 public:
  Reduction(int width, int height)
      : width_(width),
        height_(height),
        factor_(
            std::max(1, (std::max(width, height) + kPosterPreviewSide - 1) / kPosterPreviewSide)),
        reduced_((width + factor_ - 1) / factor_, (height + factor_ - 1) / factor_),
        sums_(static_cast<std::size_t>(reduced_.Width()) * 3, 0) {}

  // Rows [top, top + rows.height) of the poster.
  void Add(const ImageView& rows, int top) {
    const int out_width = reduced_.Width();
    ParallelFor(out_width, [&](int px0, int px1) {
      for (int r = 0; r < rows.height; ++r) {
        const int y = top + r;
        const std::uint8_t* row = rows.Row(r);
        for (int px = px0; px < px1; ++px) {
          const int x1 = std::min(width_, (px + 1) * factor_);
          std::uint32_t* sum = &sums_[static_cast<std::size_t>(px) * 3];
          for (int x = px * factor_; x < x1; ++x) {
            sum[0] += row[3 * x];
            sum[1] += row[3 * x + 1];
            sum[2] += row[3 * x + 2];
          }
        }
        if ((y + 1) % factor_ != 0 && y + 1 != height_) continue;
        const int py = y / factor_;
        const int block_rows = y + 1 - py * factor_;
        std::uint8_t* out = reduced_.Row(py);
        for (int px = px0; px < px1; ++px) {
          const int block = block_rows * (std::min(width_, (px + 1) * factor_) - px * factor_);
          std::uint32_t* sum = &sums_[static_cast<std::size_t>(px) * 3];
          for (int c = 0; c < 3; ++c) {
            out[3 * px + c] = static_cast<std::uint8_t>((sum[c] + block / 2) / block);
            sum[c] = 0;
          }
        }
      }
    });
  }

  Image Take() { return std::move(reduced_); }

 private:
  int width_;
  int height_;
  int factor_;
  Image reduced_;
  std::vector<std::uint32_t> sums_;
};

}  // namespace

PosterOutcome RenderPoster(const MosaicRenderer& renderer, PosterWriter& writer,
                           ProgressHost& host) {
  const int width = renderer.Width();
  const int height = renderer.Height();
  const int band = writer.BandHeight();
  const int bands = (height + band - 1) / band;
  const int chunks = (width + kChunkColumns - 1) / kChunkColumns;
  Image rows = Image::Band(width, std::min(band, height));
  Reduction reduction(width, height);
  host.SetGaugeMaximum(bands);
  host.SetGaugePosition(0);
  host.Step();
  for (int b = 0; b < bands; ++b) {
    const int top = b * band;
    const int count = std::min(band, height - top);
    ParallelForDynamic(chunks, [&](int c) {
      const int x = c * kChunkColumns;
      renderer.RenderRegion(x, top, std::min(kChunkColumns, width - x), count, rows.Row(0) + 3 * x,
                            rows.Stride());
    });
    const ImageView done = rows.View().Sub(0, 0, width, count);
    reduction.Add(done, top);
    writer.WriteBand(done);
    if (b % kBandsPerRelease == kBandsPerRelease - 1) renderer.Tiles().ReleasePages();
    host.SetGaugePosition(b + 1);
    host.Step();
  }
  writer.Commit();
  return {width, height, reduction.Take()};
}

}  // namespace tesserine

#include "mosaic/poster.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "imaging/parallel.h"

namespace tesserine {
namespace {

// Columns of a band rendered by one worker at a time.
constexpr int kChunkColumns = 512;
// Bands rendered between two releases of the tiles' pages.
constexpr int kBandsPerRelease = 8;

// The reduced copy, made block by block as the bands go by: each pixel averages a factor x factor
// block of the poster (smaller at the right and bottom edges). The rows of a block are first
// summed column by column, a loop the compiler vectorises, and each block's columns once the
// block's last row has come.
class Reduction {
 public:
  Reduction(int width, int height)
      : width_(width),
        height_(height),
        factor_(
            std::max(1, (std::max(width, height) + kPosterPreviewSide - 1) / kPosterPreviewSide)),
        reduced_((width + factor_ - 1) / factor_, (height + factor_ - 1) / factor_),
        sums_(static_cast<std::size_t>(width) * 3, 0) {}

  // Rows [top, top + rows.height) of the poster.
  void Add(const ImageView& rows, int top) {
    const int out_width = reduced_.Width();
    // Each worker takes whole blocks of columns.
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
          const std::uint32_t block = static_cast<std::uint32_t>(block_rows * (x1 - x0));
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

  Image Take() { return std::move(reduced_); }

 private:
  int width_;
  int height_;
  int factor_;
  Image reduced_;
  std::vector<std::uint32_t> sums_;  // a column's sum over the block's rows so far
};

// Runs `task` on the pool while the calling thread lets the host's pending events run, so that a
// window repaints while the disk takes its time (the sync and the renames of a commit). The
// task's failure is passed on.
void WhileEventsRun(ProgressHost& host, const std::function<void()>& task) {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::exception_ptr failure;
  RunInBackground([&] {
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
    changed.notify_all();
  });
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; })) break;
    }
    host.ProcessPendingEvents();
  }
  if (failure) std::rethrow_exception(failure);
}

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
  // Past the last band nothing stops the poster: the files are put in place.
  WhileEventsRun(host, [&] { writer.Commit(); });
  return {width, height, reduction.Take()};
}

}  // namespace tesserine

#include "mosaic/poster.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "imaging/block_reduction.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

// Columns of a band rendered by one worker at a time.
constexpr int kChunkColumns = 512;
// Bands rendered between two releases of the tiles' pages.
constexpr int kBandsPerRelease = 8;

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
  BlockReduction reduction(width, height,
                           (std::max(width, height) + kPosterPreviewSide - 1) / kPosterPreviewSide);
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

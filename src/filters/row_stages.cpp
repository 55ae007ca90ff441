#include "filters/row_stages.h"

#include <algorithm>

#include "imaging/parallel.h"

namespace tesserine {
namespace {

// A stage's items go in this many bands at most, each taken by the next free worker: a worker
// slowed by other work on the machine takes fewer bands instead of holding the stage up. Each
// band finished in order moves the gauge, so it moves smoothly.
constexpr int kBandsPerStage = 64;

}  // namespace

RowStages::RowStages(const FilterProgress& events, long long total_rows)
    : events_(events), reporter_(events.progress), total_(std::max(1LL, total_rows)) {}

void RowStages::Run(int count, const std::function<void(int begin, int end)>& body, int rows_each) {
  if (events_.cancel) events_.cancel->ThrowIfCancelled();
  if (count <= 0) return;
  const int bands = std::min(count, kBandsPerStage);
  const auto band_start = [&](int b) {
    return static_cast<int>(static_cast<long long>(count) * b / bands);
  };
  const long long stage_rows = static_cast<long long>(count) * rows_each;
  // Only the calling thread reports, as the host expects, and the workers never wait for it.
  std::function<void(int)> band_done;
  if (events_.progress || events_.cancel) {
    band_done = [&](int b) {
      reporter_.Report(done_ + stage_rows * band_start(b + 1) / count, total_);
      if (events_.cancel) events_.cancel->ThrowIfCancelled();
    };
  }
  ParallelForOrdered(
      bands, [&](int b) { body(band_start(b), band_start(b + 1)); }, band_done);
  done_ += stage_rows;
  reporter_.Report(std::min(done_, total_), total_);
}

void RowStages::Finish() {
  reporter_.Report(total_, total_);
  if (events_.finished) events_.finished();
}

}  // namespace tesserine

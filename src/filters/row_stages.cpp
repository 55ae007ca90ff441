#include "filters/row_stages.h"

#include <algorithm>

#include "imaging/parallel.h"

namespace tesserine {
namespace {

// About 50 reports a stage, so the gauge moves smoothly.
constexpr int kReportsPerStage = 50;

}  // namespace

RowStages::RowStages(const FilterProgress& events, long long total_rows)
    : events_(events), reporter_(events.progress), total_(std::max(1LL, total_rows)) {}

void RowStages::Run(int count, const std::function<void(int begin, int end)>& body, int rows_each) {
  if (events_.cancel) events_.cancel->ThrowIfCancelled();
  if ((!events_.progress && !events_.cancel) || count <= 0) {
    ParallelFor(count, body);
    done_ += static_cast<long long>(std::max(count, 0)) * rows_each;
    return;
  }
  // Only the calling thread reports, as the host expects, and the workers never wait for it:
  // the first chunk, which runs on this thread, goes in short bands, each followed by a report
  // that takes the chunk's share done as the whole stage's.
  const long long stage_rows = static_cast<long long>(count) * rows_each;
  ParallelFor(count, [&](int begin, int end) {
    if (begin != 0) {
      body(begin, end);
      return;
    }
    const int length = end - begin;
    const int band = std::max(1, (count + kReportsPerStage - 1) / kReportsPerStage);
    for (int b = begin; b < end; b += band) {
      const int e = std::min(end, b + band);
      body(b, e);
      reporter_.Report(done_ + stage_rows * (e - begin) / length, total_);
      if (events_.cancel) events_.cancel->ThrowIfCancelled();
    }
  });
  done_ += stage_rows;
  reporter_.Report(std::min(done_, total_), total_);
}
void RowStages::Finish() {
  reporter_.Report(total_, total_);
  if (events_.finished) events_.finished();
}

}  // namespace tesserine

#include "filters/row_stages.h"

#include <algorithm>

#include "imaging/parallel.h"

namespace tesserine {
namespace {

// About 50 reports a stage: the gauge moves smoothly, and the workers are started few enough
// times that a table lookup over a large photo does not notice it.
constexpr int kBandsPerStage = 50;
constexpr int kMinBandRows = 16;

}  // namespace

RowStages::RowStages(const FilterProgress& events, long long total_rows)
    : events_(events), reporter_(events.progress), total_(std::max(1LL, total_rows)) {}

void RowStages::Run(int count, const std::function<void(int begin, int end)>& body, int rows_each) {
  if (!events_.progress) {
    ParallelFor(count, body);
    return;
  }
  const int min_band = std::max(1, kMinBandRows / std::max(1, rows_each));
  const int band = std::max(min_band, (count + kBandsPerStage - 1) / kBandsPerStage);
  for (int begin = 0; begin < count; begin += band) {
    const int end = std::min(count, begin + band);
    ParallelFor(end - begin, [&](int b, int e) { body(begin + b, begin + e); });
    done_ += static_cast<long long>(end - begin) * rows_each;
    reporter_.Report(std::min(done_, total_), total_);
  }
}

void RowStages::Finish() {
  reporter_.Report(total_, total_);
  if (events_.finished) events_.finished();
}

}  // namespace tesserine

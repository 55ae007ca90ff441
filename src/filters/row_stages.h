#pragma once

#include <functional>

#include "imaging/cancel.h"
#include "imaging/codecs/progress.h"

namespace tesserine {

// What a filter tells its host while it works: the per cent of its rows done, then the end of
// the work; and the token that stops it (checked on the calling thread between bands of rows,
// throwing Cancelled).
struct FilterProgress {
  ProgressFn progress;
  std::function<void()> finished;
  const CancelToken* cancel = nullptr;
};

// Runs the row loops of a filter's stages over the workers and reports the per cent of all the
// stages' rows done, from the calling thread only. The body may be called on any split of the
// rows: every row is computed from the stage's inputs alone, so the split never changes a
// result.
class RowStages {
 public:
  RowStages(const FilterProgress& events, long long total_rows);

  // Runs body(begin, end) over items [0, count) of one stage, each item `rows_each` rows of the
  // total (a band of rows that the body handles together).
  void Run(int count, const std::function<void(int begin, int end)>& body, int rows_each = 1);
  // Reports 100 per cent, then the end of the work.
  void Finish();

 private:
  const FilterProgress& events_;
  ProgressReporter reporter_;
  long long total_;
  long long done_ = 0;
};

}  // namespace tesserine

#pragma once

#include <functional>

namespace tesserine {

// Number of worker threads for parallel loops: TESSERINE_THREADS when set (at least 1), else the
// hardware's.
int WorkerCount();

// Overrides the worker count (0 restores the default); for tests that check results do not
// depend on it.
void SetWorkerCount(int count);

// Runs body(begin, end) over [0, count) split into contiguous chunks, one per worker, and waits.
// Chunks never overlap, so results do not depend on the number of workers as long as the body
// computes each index from the inputs alone.
void ParallelFor(int count, const std::function<void(int begin, int end)>& body);

}  // namespace tesserine

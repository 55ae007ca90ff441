#pragma once

#include <functional>

namespace tesserine {

// Number of threads that parallel loops use, the calling one included: TESSERINE_THREADS when set
// (at least 1), else the hardware's.
int WorkerCount();

// Overrides the worker count (0 restores the default); for tests that check results do not
// depend on it.
void SetWorkerCount(int count);

// Every parallel loop runs on one pool of threads, started once and kept for the program's life;
// the calling thread takes part. A loop called from inside another one runs on the same pool.
// The first exception a body throws is passed on once every part that started has ended; the
// parts not yet started are dropped.

// Runs body(begin, end) over [0, count) split into contiguous chunks, one per worker, and waits.
// Chunks never overlap, so results do not depend on the number of workers as long as the body
// computes each index from the inputs alone. The calling thread runs the first chunk (begin 0)
// before any other, so a body may report progress from it alone.
void ParallelFor(int count, const std::function<void(int begin, int end)>& body);

// Runs body(i) for every i in [0, count), each index taken by the next free thread: for items of
// very different costs (files of different sizes).
void ParallelForDynamic(int count, const std::function<void(int index)>& body);

// As ParallelForDynamic, and calls done(i) on the calling thread for i = 0, 1, ..., count - 1 in
// turn, each once items 0 .. i are finished: ordered progress. When done throws (the user stopped
// the work), the items not yet started are dropped and the exception is passed on.
void ParallelForOrdered(int count, const std::function<void(int index)>& body,
                        const std::function<void(int index)>& done);

// Runs task() on one of the pool's threads and returns at once, for work whose result comes back
// by other means (a thumbnail sent to a window). The parts of loops are taken before waiting
// background tasks, so a loop is slowed by at most the tasks already running. An exception the
// task throws is dropped. The pool has at least one thread for them, even with one worker.
void RunInBackground(std::function<void()> task);

}  // namespace tesserine

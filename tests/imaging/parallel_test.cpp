// The thread pool behind every parallel loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "imaging/parallel.h"

namespace tesserine {
namespace {

class ParallelTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { SetWorkerCount(GetParam()); }
  void TearDown() override { SetWorkerCount(0); }
};

TEST_P(ParallelTest, EveryIndexOnceAndTheFirstChunkOnTheCallingThread) {
  for (const int count : {1, 2, 7, 100, 1001}) {
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
    std::thread::id first_chunk;
    ParallelFor(count, [&](int begin, int end) {
      if (begin == 0) first_chunk = std::this_thread::get_id();
      for (int i = begin; i < end; ++i) ++seen[static_cast<std::size_t>(i)];
    });
    for (const auto& s : seen) ASSERT_EQ(s, 1) << count;
    EXPECT_EQ(first_chunk, std::this_thread::get_id());

    std::vector<std::atomic<int>> dynamic(static_cast<std::size_t>(count));
    ParallelForDynamic(count, [&](int i) { ++dynamic[static_cast<std::size_t>(i)]; });
    for (const auto& s : dynamic) ASSERT_EQ(s, 1) << count;
  }
}

TEST_P(ParallelTest, ThreadsAreKeptNotStartedPerCall) {
  // A helper thread that lives on counts every call it served; one started per call counts one.
  static thread_local int served = 0;
  std::atomic<int> most{0};
  const std::thread::id caller = std::this_thread::get_id();
  for (int call = 0; call < 20; ++call) {
    ParallelFor(64, [&](int, int) {
      // Long enough for the helpers to wake and take their chunks.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (std::this_thread::get_id() == caller) return;
      const int now = ++served;
      int seen = most;
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
    });
  }
  if (GetParam() > 1) {
    EXPECT_GT(most, 1) << "every call had threads of its own";
  }
}

TEST_P(ParallelTest, NestedLoopsAndFailures) {
  // A loop inside a loop's body, as a filter inside a tile's preparation would run.
  std::atomic<long> sum{0};
  ParallelFor(8, [&](int b0, int b1) {
    for (int b = b0; b < b1; ++b) {
      ParallelFor(100, [&](int i0, int i1) {
        for (int i = i0; i < i1; ++i) sum += i;
      });
    }
  });
  EXPECT_EQ(sum, 8L * 4950);

  // The first failure is passed on once every started part has ended; later parts are dropped.
  std::atomic<int> ran{0};
  EXPECT_THROW(ParallelForDynamic(10000,
                                  [&](int i) {
                                    ++ran;
                                    if (i == 3) throw std::runtime_error("broken file");
                                    // Slow enough that the failure is seen long before the end,
                                    // however the threads are scheduled.
                                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                  }),
               std::runtime_error);
  EXPECT_LT(ran, 10000);
}

TEST_P(ParallelTest, OrderedProgressComesInOrderAndStopsWhenAsked) {
  std::vector<int> reported;
  std::vector<std::atomic<int>> finished(50);
  ParallelForOrdered(
      50,
      [&](int i) {
        // Later items finish first, so the order must be restored.
        std::this_thread::sleep_for(std::chrono::microseconds((50 - i) * 20));
        finished[static_cast<std::size_t>(i)] = 1;
      },
      [&](int i) {
        for (int k = 0; k <= i; ++k) ASSERT_EQ(finished[static_cast<std::size_t>(k)], 1);
        reported.push_back(i);
      });
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(reported, expected);

  // A stop at the fifth report: the items not yet started are dropped.
  std::atomic<int> ran{0};
  int reports = 0;
  EXPECT_THROW(ParallelForOrdered(
                   2000,
                   [&](int) {
                     ++ran;
                     std::this_thread::sleep_for(std::chrono::microseconds(100));
                   },
                   [&](int i) {
                     ++reports;
                     if (i == 4) throw std::runtime_error("stopped");
                   }),
               std::runtime_error);
  EXPECT_EQ(reports, 5);
  EXPECT_LT(ran, 2000);
}

// Background tasks run on the pool's kept threads, never the caller's, even with one worker, and a
// loop started meanwhile still ends.
TEST_P(ParallelTest, BackgroundTasksRunOnTheKeptThreads) {
  static thread_local int served = 0;
  std::mutex mutex;
  std::condition_variable all_done;
  int finished = 0;
  int most = 0;
  bool on_caller = false;
  const std::thread::id caller = std::this_thread::get_id();
  constexpr int kTasks = 50;
  for (int i = 0; i < kTasks; ++i) {
    RunInBackground([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const int now = ++served;
      std::lock_guard<std::mutex> lock(mutex);
      on_caller = on_caller || std::this_thread::get_id() == caller;
      most = std::max(most, now);
      ++finished;
      all_done.notify_all();
    });
  }
  std::atomic<int> sum{0};
  ParallelFor(100, [&](int begin, int end) { sum += end - begin; });
  EXPECT_EQ(sum, 100);
  RunInBackground([] { throw std::runtime_error("dropped"); });
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(
      all_done.wait_for(lock, std::chrono::seconds(10), [&] { return finished == kTasks; }));
  EXPECT_FALSE(on_caller);
  EXPECT_GT(most, 1) << "every task had a thread of its own";
}

INSTANTIATE_TEST_SUITE_P(Workers, ParallelTest, ::testing::Values(1, 2, 3, 8));

}  // namespace
}  // namespace tesserine

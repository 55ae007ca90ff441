#include "imaging/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tesserine {
namespace {

std::atomic<int> g_override{0};

// One loop's tasks, shared by the threads that take part in it.
struct Job {
  std::function<void(int)> task;
  int count = 0;
  // Guarded by the pool's mutex.
  int next = 0;
  int started = 0;
  int finished = 0;
  std::vector<char> done;
  std::exception_ptr failure;
  std::condition_variable changed;
};

class Pool {
 public:
  static Pool& Instance() {
    // Never destroyed: its threads may still be parked when the program's statics go.
    static Pool* pool = new Pool;
    return *pool;
  }

  // Runs job's tasks on up to `helpers` pool threads and this one. `first` (unless negative) is
  // run here before anything else. `done` (may be empty) sees every finished index in order, on
  // this thread.
  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Grow(std::max(1, WorkerCount() - 1));
      background_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  void Run(Job& job, int helpers, int first, const std::function<void(int)>& done) {
    job.done.assign(static_cast<std::size_t>(job.count), 0);
    if (helpers > 0) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        Grow(helpers);
        queue_.push_back(&job);
      }
      for (int i = 0; i < helpers; ++i) wake_.notify_one();
    }
    if (first >= 0) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++job.started;
      }
      RunTask(job, first);
    }
    int reported = 0;
    std::exception_ptr stop;
    // Tells `done` of every index finished in order so far.
    auto report = [&] {
      while (done && !stop && reported < job.count) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (!job.done[static_cast<std::size_t>(reported)]) return;
        }
        try {
          done(reported++);
        } catch (...) {
          stop = std::current_exception();
          std::lock_guard<std::mutex> lock(mutex_);
          job.next = job.count;
        }
      }
    };
    for (;;) {
      report();
      int index;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        index = Claim(job);
      }
      if (index < 0) break;
      RunTask(job, index);
    }
    // Nothing is left to start. The tasks other threads took are waited for, and reported in
    // order as they end.
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        queue_.erase(std::remove(queue_.begin(), queue_.end(), &job), queue_.end());
        const bool reportable =
            done && !stop && reported < job.count && job.done[static_cast<std::size_t>(reported)];
        if (!reportable) {
          if (job.finished >= job.started) break;
          job.changed.wait(lock);
          continue;
        }
      }
      report();
    }
    report();
    if (stop) std::rethrow_exception(stop);
    if (job.failure) std::rethrow_exception(job.failure);
  }

 private:
  void Grow(int helpers) {
    while (static_cast<int>(threads_.size()) < helpers) {
      threads_.emplace_back([this] { Work(); });
    }
  }

  // The next index to start, or -1 when none is left. Called with the mutex held.
  static int Claim(Job& job) {
    if (job.next >= job.count) return -1;
    ++job.started;
    return job.next++;
  }

  void RunTask(Job& job, int index) {
    std::exception_ptr failure;
    try {
      job.task(index);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure) {
      if (!job.failure) job.failure = failure;
      job.next = job.count;  // the parts not yet started are dropped
    }
    job.done[static_cast<std::size_t>(index)] = 1;
    ++job.finished;
    // Under the lock: once the caller sees the last task finished, the job may be gone.
    job.changed.notify_all();
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !queue_.empty() || !background_.empty(); });
      if (queue_.empty()) {
        std::function<void()> task = std::move(background_.front());
        background_.pop_front();
        lock.unlock();
        try {
          task();
        } catch (...) {
          // Nobody waits for a background task; its own code reports what it must.
        }
        task = nullptr;  // what it holds goes before the lock is taken again
        lock.lock();
        continue;
      }
      Job* job = queue_.front();
      const int index = Claim(*job);
      if (index < 0) {
        // Nothing left to start: the job leaves the queue; its caller waits for the rest.
        queue_.erase(std::remove(queue_.begin(), queue_.end(), job), queue_.end());
        continue;
      }
      lock.unlock();
      RunTask(*job, index);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job*> queue_;
  std::deque<std::function<void()>> background_;
  std::vector<std::thread> threads_;
};

}  // namespace

void SetWorkerCount(int count) {
  g_override = count;
}

int WorkerCount() {
  if (const int o = g_override.load(); o > 0) return o;
  static const int count = [] {
    if (const char* env = std::getenv("TESSERINE_THREADS")) {
      const int n = std::atoi(env);
      if (n >= 1) return std::min(n, 64);
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  }();
  return count;
}

void ParallelFor(int count, const std::function<void(int begin, int end)>& body) {
  if (count <= 0) return;
  const int workers = std::min(WorkerCount(), count);
  if (workers == 1) {
    body(0, count);
    return;
  }
  Job job;
  job.count = workers;
  job.task = [&](int w) {
    const int begin = static_cast<int>(static_cast<long long>(count) * w / workers);
    const int end = static_cast<int>(static_cast<long long>(count) * (w + 1) / workers);
    body(begin, end);
  };
  // The first chunk is this thread's.
  job.next = 1;
  Pool::Instance().Run(job, workers - 1, 0, {});
}

void RunInBackground(std::function<void()> task) {
  Pool::Instance().Post(std::move(task));
}

void ParallelForDynamic(int count, const std::function<void(int index)>& body) {
  ParallelForOrdered(count, body, {});
}

void ParallelForOrdered(int count, const std::function<void(int index)>& body,
                        const std::function<void(int index)>& done) {
  if (count <= 0) return;
  const int workers = std::min(WorkerCount(), count);
  if (workers == 1) {
    for (int i = 0; i < count; ++i) {
      body(i);
      if (done) done(i);
    }
    return;
  }
  Job job;
  job.count = count;
  job.task = body;
  Pool::Instance().Run(job, workers - 1, -1, done);
}

}  // namespace tesserine

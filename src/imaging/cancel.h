#pragma once

#include <atomic>

#include "imaging/error.h"

namespace tesserine {

// Asks long work to stop. The host (a stop button, Escape, a signal handler) calls Cancel() from
// any thread; the work checks between rows, tiles, files or requests and throws Cancelled, leaving
// the document as it was before the job.
class CancelToken {
 public:
  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  void Reset() { cancelled_.store(false, std::memory_order_relaxed); }
  bool IsCancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  void ThrowIfCancelled() const;

 private:
  std::atomic<bool> cancelled_{false};
};

// Thrown when work stops at the user's request: not a failure to report.
class Cancelled : public Error {
 public:
  Cancelled() : Error(ErrorKind::kCancelled, "stopped") {}
};

inline void CancelToken::ThrowIfCancelled() const {
  if (IsCancelled()) throw Cancelled();
}

}  // namespace tesserine

#pragma once

#include <functional>

namespace tesserine {

// Progress of a long read or write, in per cent (0..100). The callback must not throw: codecs call
// it between calls into C libraries whose state would otherwise leak.
using ProgressFn = std::function<void(int percent)>;

class Image;
// A first, rough picture of a file still being read, for a host that wants to show something
// early. The reader has no further use for the picture: the host may keep it (move it away).
using PreviewFn = std::function<void(Image& rough)>;

// Calls `progress` only when the per-cent value changes, so row loops can report every row
// without flooding a host that repaints on each call.
class ProgressReporter {
 public:
  explicit ProgressReporter(const ProgressFn& progress) : progress_(progress) {}
  void Report(long long done, long long total) {
    if (!progress_ || total <= 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent != last_) {
      last_ = percent;
      progress_(percent);
    }
  }

 private:
  const ProgressFn& progress_;
  int last_ = -1;
};

}  // namespace tesserine

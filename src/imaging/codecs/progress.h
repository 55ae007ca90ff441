#pragma once

#include <functional>

namespace tesserine {

// Progress of a long read or write, in per cent (0..100). The callback must not throw: codecs call
// it between calls into C libraries whose state would otherwise leak.
using ProgressFn = std::function<void(int percent)>;

class Image;
// A first, rough picture of a file still being read, for a host that wants to show something
// early: `picture` at the size of the whole, and `reduced` the same at an eighth of it (rounded
// up), each pixel one of the picture's blocks, when the reader made it so (empty otherwise), for
// a view that draws from it rather than reduce the picture. The reader has no further use for
// either: the host may keep them (move them away).
struct RoughPicture {
  Image& picture;
  Image& reduced;
};
using PreviewFn = std::function<void(RoughPicture& rough)>;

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

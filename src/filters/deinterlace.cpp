#include "filters/deinterlace.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "imaging/parallel.h"

namespace tesserine {
namespace {

int Luma(const std::uint8_t* p) {
  return (21 * p[0] + 71 * p[1] + 8 * p[2]) / 100;
}

// Sum of |Y(i) - Y(i + 1)| over the pixels of rows i = 0, 2, 4, ... while i < height - 2.
long long InterlaceSum(const Image& image) {
  const int pairs = image.Height() > 2 ? (image.Height() - 2 + 1) / 2 : 0;
  long long sum = 0;
  std::mutex merge;
  ParallelFor(pairs, [&](int k0, int k1) {
    long long part = 0;
    for (int k = k0; k < k1; ++k) {
      const std::uint8_t* top = image.Row(2 * k);
      const std::uint8_t* below = image.Row(2 * k + 1);
      for (int x = 0; x < image.Width() * 3; x += 3) {
        part += std::abs(Luma(top + x) - Luma(below + x));
      }
    }
    const std::lock_guard lock(merge);
    sum += part;
  });
  return sum;
}

}  // namespace

double InterlaceMeasure(const Image& image) {
  if (image.Empty()) return 0;
  return static_cast<double>(InterlaceSum(image)) /
         (static_cast<double>(image.Width()) * image.Height());
}

bool Deinterlace(Image& image, bool automatic) {
  if (image.Empty()) return false;
  // The comparison with 5.0 in integers: sum / (w h) > 5 exactly when sum > 5 w h.
  if (automatic &&
      InterlaceSum(image) <= 5LL * image.Width() * static_cast<long long>(image.Height())) {
    return false;
  }
  // Rows h - 1, h - 3, ... down to row 1 take the row above. The copies read only rows that are
  // never written, so they run in any order.
  const int height = image.Height();
  const int copies = height / 2;
  const std::size_t bytes = static_cast<std::size_t>(image.Stride());
  ParallelFor(copies, [&](int k0, int k1) {
    for (int k = k0; k < k1; ++k) {
      const int row = height - 1 - 2 * k;
      std::memcpy(image.Row(row), image.Row(row - 1), bytes);
    }
  });
  return true;
}

}  // namespace tesserine

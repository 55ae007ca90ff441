/*
 * Helpers for checking long work and its pictures: a progress host that stores what it is told,
 * and a mean over part of an image. Recorder keeps texts and maxima in one list but positions in
 * another, so the order between the two lists is not recorded. It takes no lock.
 */
#pragma once

#include <array>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/progress_host.h"

namespace tesserine {

// Records what long work tells its host, in order.
class Recorder : public ProgressHost {
 public:
  void SetStatus(const std::string& text) override { log.push_back("status:" + text); }
  void SetGaugeMaximum(int maximum) override { log.push_back("max:" + std::to_string(maximum)); }
  void SetGaugePosition(int position) override { positions.push_back(position); }
  void ProcessPendingEvents() override { ++pending; }
  std::vector<std::string> log;
  std::vector<int> positions;
  int pending = 0;
};

// Mean colour of a rectangle, channel by channel.
inline std::array<double, 3> MeanOf(const Image& image, int left, int top, int w, int h) {
  std::array<double, 3> sum{0, 0, 0};
  for (int y = top; y < top + h; ++y) {
    for (int x = left; x < left + w; ++x) {
      for (int c = 0; c < 3; ++c) sum[static_cast<std::size_t>(c)] += image.Row(y)[3 * x + c];
    }
  }
  // The rectangle must have an area and lie inside the image, as nothing here clips it.
  for (double& s : sum) s /= double(w) * h;
  return sum;
}

}  // namespace tesserine

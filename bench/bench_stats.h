#pragma once

#include <algorithm>
#include <vector>

// Median and worst of a benchmark's timings, in milliseconds.
struct Stats {
  double median = 0;
  double worst = 0;
};

inline Stats Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

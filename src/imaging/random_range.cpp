/*
 * Draws scale one shared state onto the asked range, so call order decides results.
 */
#include "imaging/random_range.h"

namespace tesserine {
namespace {
std::uint32_t g_seed = 0;
}

// An empty range leaves the state unadvanced; otherwise the product's high 32 bits, below `range`,
// are the offset: from seed 1, (0, 100) gives 3.
int RandomRange(int a, int b) {
  if (b <= a) return a;
  g_seed = g_seed * 134775813u + 1u;
  const auto range = static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - a);
  const auto draw = static_cast<std::uint32_t>((std::uint64_t{g_seed} * range) >> 32);
  return static_cast<int>(static_cast<std::int64_t>(a) + draw);
}

std::uint32_t RandomSeed() {
  return g_seed;
}
void SetRandomSeed(std::uint32_t seed) {
  g_seed = seed;
}

}  // namespace tesserine

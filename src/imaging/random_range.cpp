/*
 * Draws integers through one common step, so equal seeds and ranges give equal results.
 */
#include "imaging/random_range.h"

namespace tesserine {
namespace {

std::uint32_t g_seed = 0;

int Draw(std::uint32_t& seed, int a, int b) {
  // An empty range leaves the seed unstepped.
  if (b <= a) return a;
  seed = seed * 134775813u + 1u;
  const auto range = static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - a);
  // The high half stays below range: seed 0x80000000 with range 10 gives 5.
  const auto draw = static_cast<std::uint32_t>((std::uint64_t{seed} * range) >> 32);
  return static_cast<int>(static_cast<std::int64_t>(a) + draw);
}

}  // namespace

int RandomRange(int a, int b) {
  return Draw(g_seed, a, b);
}

std::uint32_t RandomSeed() {
  return g_seed;
}
void SetRandomSeed(std::uint32_t seed) {
  g_seed = seed;
}

int RandomSequence::Range(int a, int b) {
  return Draw(seed_, a, b);
}

}  // namespace tesserine

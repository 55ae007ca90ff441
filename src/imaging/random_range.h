#pragma once

#include <cstdint>

namespace tesserine {

// The program-wide generator: a 32-bit linear congruential generator that starts from seed 0 and
// is never reseeded, so every start of the program repeats the same sequence of draws.
// RandomRange(a, b) returns an integer from a to b - 1 (a when b <= a).
int RandomRange(int a, int b);

// The generator's state, for tests that need a known starting point.
std::uint32_t RandomSeed();
void SetRandomSeed(std::uint32_t seed);

// The same generator with a state of its own: started from RandomSeed(), it draws what the
// program's generator would draw next, and leaves that one where it is (a preview made on another
// thread draws the tilts the mosaic will draw).
class RandomSequence {
 public:
  explicit RandomSequence(std::uint32_t seed) : seed_(seed) {}
  int Range(int a, int b);
  std::uint32_t Seed() const { return seed_; }

 private:
  std::uint32_t seed_;
};

}  // namespace tesserine

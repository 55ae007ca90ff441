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

}  // namespace tesserine

#pragma once

namespace tesserine {

// How many values Exp2Floats may work out at once: as many as the processor allows (four with
// AVX2 and fused multiply-adds, eight with AVX-512), or at most four, or one by one.
enum class Exp2Lanes { kWidest, kFour, kOne };

// out[i] = std::exp2(in[i]) for i in [0, count), the very floats the C library gives, whatever
// the lanes. in and out may be the same array.
void Exp2Floats(const float* in, float* out, int count, Exp2Lanes lanes = Exp2Lanes::kWidest);

}  // namespace tesserine

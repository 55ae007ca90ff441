#pragma once

#include "imaging/simd.h"

namespace tesserine {

// out[i] = std::exp2(in[i]) for i in [0, count), the very floats the C library gives, four at a
// time with AVX2 and fused multiply-adds, eight with AVX-512, whatever the width. in and out may
// be the same array.
void Exp2Floats(const float* in, float* out, int count, VectorWidth width = VectorWidth::kWidest);

}  // namespace tesserine

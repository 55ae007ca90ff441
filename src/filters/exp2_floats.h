#pragma once

namespace tesserine {

// out[i] = std::exp2(in[i]) for i in [0, count), the very floats the C library gives, four or
// eight at a time where the processor has AVX2 and fused multiply-adds. in and out may be the
// same array.
void Exp2Floats(const float* in, float* out, int count);

}  // namespace tesserine

#pragma once

// Marks a hot loop's function to be compiled twice, for AVX2 and for the baseline, the choice
// made once at load time by the processor's abilities. Pixel results are the same either way
// (integer code, or float code without fused multiply-adds).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TESSERINE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TESSERINE_VECTOR_CLONES
#endif

// As TESSERINE_VECTOR_CLONES, with a third version for processors with 512-bit registers
// (AVX-512 F, BW, CD, DQ and VL), for loops of bytes that fill them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TESSERINE_WIDE_VECTOR_CLONES \
  __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define TESSERINE_WIDE_VECTOR_CLONES
#endif

namespace tesserine {

// What the processor offers, asked once: AVX2; AVX2 with fused multiply-adds; 512-bit registers
// with byte permutes (AVX-512 F, BW, VL, DQ and VBMI). False on other processors and compilers.
#if defined(__x86_64__) && defined(__GNUC__)
inline bool ProcessorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
inline bool ProcessorHasAvx2Fma() {
  static const bool has = ProcessorHasAvx2() && __builtin_cpu_supports("fma");
  return has;
}
inline bool ProcessorHasAvx512Bytes() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("avx512dq") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has;
}
#else
inline bool ProcessorHasAvx2() {
  return false;
}
inline bool ProcessorHasAvx2Fma() {
  return false;
}
inline bool ProcessorHasAvx512Bytes() {
  return false;
}
#endif

// How wide the vector code of a loop may be: as wide as the processor allows (512 bits where it
// has AVX-512), at most 256 bits (AVX2), or none. Every width gives the same bytes; the narrower
// ones are for tests.
enum class VectorWidth { kWidest, k256Bits, kNone };

}  // namespace tesserine

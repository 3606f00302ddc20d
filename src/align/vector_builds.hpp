// The function attributes of the vector builds of the alignment's inner loops.
#ifndef CAFIT_ALIGN_VECTOR_BUILDS_HPP_
#define CAFIT_ALIGN_VECTOR_BUILDS_HPP_

// Each build is chosen at run time by what the processor offers (geometry/cpu.hpp); the rest
// of the program keeps the baseline instruction set.
#if defined(__x86_64__)
#include <immintrin.h>
#define CAFIT_ALIGN_AVX2 __attribute__((target("avx2")))
#define CAFIT_ALIGN_AVX512 __attribute__((target("avx512f")))
// GCC 12 takes the undefined start values inside its AVX-512 intrinsics for uninitialised
// ones: the warning is off between these two.
// clang-format off
#if defined(__GNUC__) && !defined(__clang__)
#define CAFIT_ALIGN_AVX512_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define CAFIT_ALIGN_AVX512_END _Pragma("GCC diagnostic pop")
#else
#define CAFIT_ALIGN_AVX512_BEGIN
#define CAFIT_ALIGN_AVX512_END
#endif
// clang-format on
#endif

#endif  // CAFIT_ALIGN_VECTOR_BUILDS_HPP_

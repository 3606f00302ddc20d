// The floating-point mode every run computes in.
#include "run/fp_mode.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif
#include <cfenv>

namespace cafit {

void set_fp_mode() {
#if defined(__x86_64__) || defined(__i386__)
  // MXCSR: FTZ (bit 15), DAZ (bit 6), all six exception masks (bits 7-12), flags cleared,
  // rounding to nearest.
  constexpr unsigned ftz = 1u << 15;
  constexpr unsigned daz = 1u << 6;
  constexpr unsigned all_masks = 0x3Fu << 7;
  _mm_setcsr(ftz | daz | all_masks);
#elif defined(__aarch64__)
  // FPCR: FZ (bit 24); exception traps are off by default.
  unsigned long fpcr = 0;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  fpcr |= 1ul << 24;
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#endif
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace cafit

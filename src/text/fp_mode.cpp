// The floating-point mode every comparison computes in.
#include "text/fp_mode.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif
#include <cfenv>

namespace cafit {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// MXCSR: FTZ (bit 15), DAZ (bit 6), all six exception masks (bits 7-12), flags cleared,
// rounding to nearest.
constexpr unsigned tool_mxcsr = (1u << 15) | (1u << 6) | (0x3Fu << 7);
#elif defined(__aarch64__)
// FPCR: FZ (bit 24) on; rounding to nearest (RMode, bits 22-23, zero) and every exception
// trap (bits 8-12 and 15) off.
constexpr unsigned long flush_to_zero = 1ul << 24;
constexpr unsigned long cleared = (3ul << 22) | (0x1Ful << 8) | (1ul << 15);
unsigned long read_fpcr() {
  unsigned long fpcr = 0;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  return fpcr;
}
void write_fpcr(unsigned long fpcr) {
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
}
#endif

}  // namespace

void set_fp_mode() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(tool_mxcsr);
#elif defined(__aarch64__)
  write_fpcr((read_fpcr() & ~cleared) | flush_to_zero);
#endif
  std::feclearexcept(FE_ALL_EXCEPT);
}

FpModeGuard::FpModeGuard() {
#if defined(__x86_64__) || defined(__i386__)
  saved_ = _mm_getcsr();
  _mm_setcsr(tool_mxcsr);
#elif defined(__aarch64__)
  saved_ = read_fpcr();
  write_fpcr((saved_ & ~cleared) | flush_to_zero);
#endif
}

FpModeGuard::~FpModeGuard() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(static_cast<unsigned>(saved_));
#elif defined(__aarch64__)
  write_fpcr(saved_);
#endif
}

}  // namespace cafit

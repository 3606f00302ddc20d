// What the running processor offers the vector builds of the inner loops.
#include "text/cpu.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
// glibc's feature table (glibc 2.33 on, the only C library with this header); its header
// declares C's _Bool, which only GCC accepts in C++. (No other header is included before
// this test, so glibc's own macros cannot be asked yet.)
#if !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define CAFIT_GLIBC_CPU_FEATURES 1
#endif
#endif

namespace cafit {

CpuDescription describe_cpu(unsigned leaf1_eax, bool avx2, bool avx512f) {
  CpuDescription d;
  const unsigned base_family = (leaf1_eax >> 8) & 0xF;
  const unsigned base_model = (leaf1_eax >> 4) & 0xF;
  unsigned family = base_family;
  unsigned model = base_model;
  if (base_family == 0xF) family += (leaf1_eax >> 20) & 0xFF;
  if (base_family == 0x6 || base_family == 0xF) model += ((leaf1_eax >> 16) & 0xF) << 4;
  d.family = static_cast<int>(family);
  d.model = static_cast<int>(model);
  d.avx2 = avx2;
  d.avx512f = avx512f;
  return d;
}

CpuDescription ask_processor() {
#if defined(__x86_64__)
  // Three CPUIDs and one XGETBV, never libgcc's __builtin_cpu_supports: that links a
  // constructor into every program, which asks the processor a dozen times at each start.
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  const unsigned top_leaf = __get_cpuid_max(0, nullptr);
  if (top_leaf < 1) return CpuDescription{};
  __cpuid(1, eax, ebx, ecx, edx);
  const unsigned leaf1_eax = eax;
  const unsigned leaf1_ecx = ecx;
  // The system saves the vector registers (XCR0): bits 1-2 for the 256-bit state, 5-7 for
  // the AVX-512 mask and upper registers.
  const bool osxsave = (leaf1_ecx >> 27) & 1;
  const bool avx = (leaf1_ecx >> 28) & 1;
  unsigned xcr0 = 0;
  if (osxsave) {
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
  }
  const bool ymm_saved = (xcr0 & 0x6) == 0x6;
  const bool zmm_saved = ymm_saved && (xcr0 & 0xE0) == 0xE0;
  unsigned leaf7_ebx = 0;
  if (top_leaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    leaf7_ebx = ebx;
  }
  CpuDescription d = describe_cpu(leaf1_eax, avx && ymm_saved && ((leaf7_ebx >> 5) & 1),
                                  zmm_saved && ((leaf7_ebx >> 16) & 1));
  d.pclmul = (leaf1_ecx >> 1) & 1;
  return d;
#else
  return CpuDescription{};
#endif
}

namespace {

CpuDescription ask_cpu() {
#if defined(CAFIT_GLIBC_CPU_FEATURES)
  // The C library has asked the processor at start-up already; asking it again (CPUID) costs
  // microseconds on a virtual machine, where every CPUID exits to the hypervisor.
  const unsigned eax = __x86_get_cpuid_feature_leaf(CPUID_INDEX_1)->cpuid_array[0];
  CpuDescription d = describe_cpu(eax, CPU_FEATURE_ACTIVE(AVX2), CPU_FEATURE_ACTIVE(AVX512F));
  d.pclmul = CPU_FEATURE_ACTIVE(PCLMULQDQ);
  return d;
#else
  return ask_processor();
#endif
}

}  // namespace

const CpuDescription& running_cpu() {
  static const CpuDescription cpu = ask_cpu();
  return cpu;
}

}  // namespace cafit

// What the running processor offers the vector builds of the inner loops.
#include "text/cpu.hpp"

#if defined(__x86_64__)
// glibc's feature table (glibc 2.33 on); its header declares C's _Bool, which only GCC
// accepts in C++.
#if defined(__GLIBC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define CAFIT_GLIBC_CPU_FEATURES 1
#else
#include <cpuid.h>
#endif
#endif

namespace cafit {

namespace {

CpuDescription ask_cpu() {
#if defined(CAFIT_GLIBC_CPU_FEATURES)
  // The C library has asked the processor at start-up already; asking it again (CPUID) costs
  // microseconds on a virtual machine, where every CPUID exits to the hypervisor.
  const unsigned eax = __x86_get_cpuid_feature_leaf(CPUID_INDEX_1)->cpuid_array[0];
  return describe_cpu(eax, CPU_FEATURE_ACTIVE(AVX2), CPU_FEATURE_ACTIVE(AVX512F));
#elif defined(__x86_64__)
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) eax = 0;
  __builtin_cpu_init();
  return describe_cpu(eax, __builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("avx512f") != 0);
#else
  return CpuDescription{};
#endif
}

}  // namespace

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

const CpuDescription& running_cpu() {
  static const CpuDescription cpu = ask_cpu();
  return cpu;
}

}  // namespace cafit

// The processor's description, from the C library's table and from the processor itself.
#include <gtest/gtest.h>

#include "text/cpu.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// Both sources agree with the compiler's own probe (libgcc's, which the program does not
// link), flag by flag: a wrong flag would send a loop to instructions the processor lacks,
// or keep it from its fastest build.
TEST(Cpu, BothSourcesAgreeWithTheCompilersProbe) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  ASSERT_NE(__get_cpuid(1, &eax, &ebx, &ecx, &edx), 0);
  const cafit::CpuDescription want = cafit::describe_cpu(eax, __builtin_cpu_supports("avx2") != 0,
                                                         __builtin_cpu_supports("avx512f") != 0);
  const bool pclmul = __builtin_cpu_supports("pclmul") != 0;
  const cafit::CpuDescription table = cafit::running_cpu();
  const cafit::CpuDescription asked = cafit::ask_processor();
  for (const cafit::CpuDescription* got : {&table, &asked}) {
    SCOPED_TRACE(got == &table ? "running_cpu" : "ask_processor");
    EXPECT_EQ(got->family, want.family);
    EXPECT_EQ(got->model, want.model);
    EXPECT_EQ(got->avx2, want.avx2);
    EXPECT_EQ(got->avx512f, want.avx512f);
    EXPECT_EQ(got->pclmul, pclmul);
  }
  EXPECT_GT(want.family, 0);
  RecordProperty("cpu", std::to_string(want.family) + "/" + std::to_string(want.model) +
                            (want.avx2 ? " avx2" : "") + (want.avx512f ? " avx512f" : "") +
                            (pclmul ? " pclmul" : ""));
#else
  GTEST_SKIP() << "no x86-64 processor to ask";
#endif
}

}  // namespace

// What the running processor offers the vector builds of the inner loops.
#ifndef CAFIT_TEXT_CPU_HPP_
#define CAFIT_TEXT_CPU_HPP_

namespace cafit {

struct CpuDescription {
  int family = 0;  // x86 display family (base plus extended), 0 elsewhere
  int model = 0;   // display model (base plus extended)
  // Usable: the processor has the instructions and the system saves their registers.
  bool avx2 = false;
  bool avx512f = false;
};

// Asked once per process; the same description on every call.
const CpuDescription& running_cpu();

// The description from CPUID leaf 1's EAX (family and model fields) and the two flags.
CpuDescription describe_cpu(unsigned leaf1_eax, bool avx2, bool avx512f);

}  // namespace cafit

#endif  // CAFIT_TEXT_CPU_HPP_

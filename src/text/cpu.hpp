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
  bool pclmul = false;  // carry-less multiplication (PCLMULQDQ)
};

// Asked once per process, on the first call: from the C library's table where it has one
// (glibc, filled at start-up), else from the processor itself. The same description on every
// call.
const CpuDescription& running_cpu();

// The description from the processor itself (CPUID and XGETBV on x86-64, each a trip to the
// hypervisor on a virtual machine), asked anew on every call; a plain description elsewhere.
CpuDescription ask_processor();

// The description from CPUID leaf 1's EAX (family and model fields) and the two flags (and
// no PCLMULQDQ).
CpuDescription describe_cpu(unsigned leaf1_eax, bool avx2, bool avx512f);

}  // namespace cafit

#endif  // CAFIT_TEXT_CPU_HPP_

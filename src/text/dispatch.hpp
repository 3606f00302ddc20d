// The builds of an inner loop for several instruction sets, and the one this processor runs.
#ifndef CAFIT_TEXT_DISPATCH_HPP_
#define CAFIT_TEXT_DISPATCH_HPP_

#include <cstddef>

#include "text/cpu.hpp"

namespace cafit {

// The instruction sets a build may be compiled for (with function-level target attributes,
// never for the whole program), narrowest first.
enum class Isa { plain, sse2, avx2, avx512 };

// "plain", "sse2", "avx2", "avx512".
const char* isa_name(Isa isa);

// Whether a processor of this description runs code built for `isa`: the plain build and
// SSE2 (part of every x86-64 processor, and WebAssembly SIMD in the page) wherever they are
// compiled at all, the others where the processor has the instructions and the system saves
// their registers.
bool runs(const CpuDescription& cpu, Isa isa);

// The widest instruction set a processor of this description runs.
Isa widest_isa(const CpuDescription& cpu);

// One build of a family of inner loops: the instruction set it needs and its table of
// function pointers. Every build of a family performs the same IEEE operations in the same
// order on each value (vector lanes hold different values, never parts of one sum), so every
// build gives the same bits and the choice decides the speed alone.
template <typename Loops>
struct Build {
  Isa isa;
  Loops loops;
  const char* name() const { return isa_name(isa); }
};

// The build to run on a processor of this description, of a family's builds (the plain one
// first, the others by increasing width): the widest that the processor runs and that is no
// wider than `wanted`. A family keeps its choice in a function-local static: made once, on
// first use, from running_cpu(), which asks the processor once per process.
template <typename Loops, std::size_t N>
const Build<Loops>& pick_build(const Build<Loops> (&builds)[N], const CpuDescription& cpu,
                               Isa wanted) {
  std::size_t chosen = 0;
  for (std::size_t k = 1; k < N; ++k) {
    if (builds[k].isa <= wanted && runs(cpu, builds[k].isa)) chosen = k;
  }
  return builds[chosen];
}

}  // namespace cafit

#endif  // CAFIT_TEXT_DISPATCH_HPP_

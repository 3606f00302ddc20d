// The builds of an inner loop for several instruction sets, and the one this processor runs.
#include "text/dispatch.hpp"

namespace cafit {

const char* isa_name(Isa isa) {
  switch (isa) {
    case Isa::plain:
      return "plain";
    case Isa::sse2:
      return "sse2";
    case Isa::avx2:
      return "avx2";
    case Isa::avx512:
      return "avx512";
  }
  return "plain";
}

bool runs(const CpuDescription& cpu, Isa isa) {
  switch (isa) {
    case Isa::plain:
    case Isa::sse2:
      return true;
    case Isa::avx2:
      return cpu.avx2;
    case Isa::avx512:
      return cpu.avx512f;
  }
  return false;
}

Isa widest_isa(const CpuDescription& cpu) {
  if (cpu.avx512f) return Isa::avx512;
  if (cpu.avx2) return Isa::avx2;
  return Isa::sse2;
}

}  // namespace cafit

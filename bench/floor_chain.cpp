// Timing floors: the two files read as floor_read does, then a chain of 4,498,500 additions.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "floor_read_file.hpp"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

using floor_bench::read_file;

namespace {

// The terms are computed ahead into a small table that stays in the first-level cache, so
// what is timed is the chain of dependent additions alone.
constexpr int table_size = 4096;
double terms[table_size];

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: floor_chain file1 file2 [points [sqrt]]\n", stderr);
    return 1;
  }
  unsigned mix = 1;
  const long a = read_file(argv[1], mix);
  const long b = read_file(argv[2], mix);
  if (a < 0 || b < 0) return 2;
  const long points = argc > 3 ? std::atol(argv[3]) : 3000;
  const long count = points * (points - 1) / 2;
  // The values depend on the file contents, so nothing can be folded at compile time.
  for (int k = 0; k < table_size; ++k) {
    terms[k] = static_cast<double>((mix + static_cast<unsigned>(k) * 2654435761u) % 1000u) * 1e-3;
  }
  // One running sum in index order: without value-changing optimisations the compiler may
  // neither split nor reorder it, and the printed result keeps it alive.
  double s = 0.0;
  const bool with_sqrt = argc > 4 && std::strcmp(argv[4], "sqrt") == 0;
  if (!with_sqrt) {
    for (long k = 0; k < count; ++k) s = s + terms[k & (table_size - 1)];
  } else {
    // Each term also needs two double square roots, two at a time in vector registers,
    // ahead of its addition: the least work any exact distance RMSD has to do.
    long k = 0;
#if defined(__x86_64__)
    alignas(16) double t[2];
    for (; k + 2 <= count; k += 2) {
      const int e = static_cast<int>(k & (table_size - 1));
      const __m128d p = _mm_loadu_pd(terms + e);
      const __m128d q = _mm_add_pd(p, _mm_set1_pd(0.5));
      const __m128d d = _mm_sub_pd(_mm_sqrt_pd(p), _mm_sqrt_pd(q));
      _mm_store_pd(t, _mm_mul_pd(d, d));
      s = s + t[0];
      s = s + t[1];
    }
#endif
    for (; k < count; ++k) {
      const double p = terms[k & (table_size - 1)];
      const double d = __builtin_sqrt(p) - __builtin_sqrt(p + 0.5);
      s = s + d * d;
    }
  }
  std::printf("%ld %ld %.17g\n", a, b, s);
  return 0;
}

// The SSE2, AVX2 and AVX-512 builds of the distance RMSD loop, and which one runs.
#include "geometry/drmsd_variants.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__wasm_simd128__)
// Emscripten's SSE2 intrinsics, which compile to WebAssembly SIMD: the page's build.
#include <emmintrin.h>
#endif

namespace cafit {

namespace {

#if defined(__x86_64__) || defined(__wasm_simd128__)

// Every vector build walks row i (j = i+1 .. n-1) in steps of W pairs: the W points j are
// loaded from the point-after-point layout and split into their x, y and z components,
// the W terms are computed side by side, and then added to s one at a time in j order.
// The square roots of later steps do not depend on s, so the processor overlaps them
// with the additions; what a row leaves over (fewer than W pairs) takes the scalar path.

// --- SSE2: 2 pairs per step, part of every x86-64 processor (and, as WebAssembly SIMD, of
// the page's build, whose square roots are otherwise one at a time).

// Points j, j+1 (6 doubles from p) as x, y, z pairs.
inline void split2(const double* p, __m128d& x, __m128d& y, __m128d& z) {
  const __m128d p0 = _mm_loadu_pd(p);      // x0 y0
  const __m128d p1 = _mm_loadu_pd(p + 2);  // z0 x1
  const __m128d p2 = _mm_loadu_pd(p + 4);  // y1 z1
  x = _mm_shuffle_pd(p0, p1, 2);
  y = _mm_shuffle_pd(p0, p2, 1);
  z = _mm_shuffle_pd(p1, p2, 2);
}

inline __m128d distance2(const double* pi, const double* pj) {
  __m128d x, y, z;
  split2(pj, x, y, z);
  const __m128d dx = _mm_sub_pd(_mm_set1_pd(pi[0]), x);
  const __m128d dy = _mm_sub_pd(_mm_set1_pd(pi[1]), y);
  const __m128d dz = _mm_sub_pd(_mm_set1_pd(pi[2]), z);
  const __m128d q =
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)), _mm_mul_pd(dz, dz));
  return _mm_sqrt_pd(q);
}

double drmsd_sse2(const double* x, const double* y, int n) {
  double s = 0.0;
  alignas(16) double t[2];
  for (int i = 0; i < n - 1; ++i) {
    const double* xi = x + 3 * i;
    const double* yi = y + 3 * i;
    int j = i + 1;
    for (; j + 2 <= n; j += 2) {
      const __m128d d = _mm_sub_pd(distance2(xi, x + 3 * j), distance2(yi, y + 3 * j));
      _mm_store_pd(t, _mm_mul_pd(d, d));
      s = s + t[0];
      s = s + t[1];
    }
    for (; j < n; ++j) s = s + drmsd_pair_term(xi, x + 3 * j, yi, y + 3 * j);
  }
  return drmsd_result(s, n);
}

#endif

#if defined(__x86_64__)

// --- AVX2: 4 pairs per step. Only AVX and AVX2 instructions are enabled, never FMA.

#define CAFIT_AVX2 __attribute__((target("avx2")))

// Points j .. j+3 (12 doubles from p) as x, y, z quadruples: blends gather each component's
// four values into one register, a permutation puts them in order.
CAFIT_AVX2 inline void split4(const double* p, __m256d& x, __m256d& y, __m256d& z) {
  const __m256d a = _mm256_loadu_pd(p);      // x0 y0 z0 x1
  const __m256d b = _mm256_loadu_pd(p + 4);  // y1 z1 x2 y2
  const __m256d c = _mm256_loadu_pd(p + 8);  // z2 x3 y3 z3
  // x0 x3 x2 x1 -> x0 x1 x2 x3
  x = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(a, b, 0x4), c, 0x2), 0x6C);
  // y1 y0 y3 y2 -> y0 y1 y2 y3
  y = _mm256_permute_pd(_mm256_blend_pd(_mm256_blend_pd(a, b, 0x9), c, 0x4), 0x5);
  // z2 z1 z0 z3 -> z0 z1 z2 z3
  z = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(a, b, 0x2), c, 0x9), 0xC6);
}

CAFIT_AVX2 inline __m256d distance4(const double* pi, const double* pj) {
  __m256d x, y, z;
  split4(pj, x, y, z);
  const __m256d dx = _mm256_sub_pd(_mm256_set1_pd(pi[0]), x);
  const __m256d dy = _mm256_sub_pd(_mm256_set1_pd(pi[1]), y);
  const __m256d dz = _mm256_sub_pd(_mm256_set1_pd(pi[2]), z);
  const __m256d q = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)),
                                  _mm256_mul_pd(dz, dz));
  return _mm256_sqrt_pd(q);
}

CAFIT_AVX2 double drmsd_avx2(const double* x, const double* y, int n) {
  double s = 0.0;
  alignas(32) double t[4];
  for (int i = 0; i < n - 1; ++i) {
    const double* xi = x + 3 * i;
    const double* yi = y + 3 * i;
    int j = i + 1;
    for (; j + 4 <= n; j += 4) {
      const __m256d d = _mm256_sub_pd(distance4(xi, x + 3 * j), distance4(yi, y + 3 * j));
      _mm256_store_pd(t, _mm256_mul_pd(d, d));
      s = s + t[0];
      s = s + t[1];
      s = s + t[2];
      s = s + t[3];
    }
    for (; j < n; ++j) s = s + drmsd_pair_term(xi, x + 3 * j, yi, y + 3 * j);
  }
  return drmsd_result(s, n);
}

// --- AVX-512: 8 pairs per step, AVX-512F instructions only.

#define CAFIT_AVX512 __attribute__((target("avx512f")))

// Points j .. j+7 (24 doubles from p) as x, y, z octets: the first five values of each
// component come from the first two loads, the last three from the third.
CAFIT_AVX512 inline void split8(const double* p, __m512d& x, __m512d& y, __m512d& z) {
  const __m512d a = _mm512_loadu_pd(p);
  const __m512d b = _mm512_loadu_pd(p + 8);
  const __m512d c = _mm512_loadu_pd(p + 16);
  const __m512i x_ab = _mm512_setr_epi64(0, 3, 6, 9, 12, 15, 0, 0);
  const __m512i x_c = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 10, 13);
  const __m512i y_ab = _mm512_setr_epi64(1, 4, 7, 10, 13, 0, 0, 0);
  const __m512i y_c = _mm512_setr_epi64(0, 1, 2, 3, 4, 8, 11, 14);
  const __m512i z_ab = _mm512_setr_epi64(2, 5, 8, 11, 14, 0, 0, 0);
  const __m512i z_c = _mm512_setr_epi64(0, 1, 2, 3, 4, 9, 12, 15);
  x = _mm512_permutex2var_pd(_mm512_permutex2var_pd(a, x_ab, b), x_c, c);
  y = _mm512_permutex2var_pd(_mm512_permutex2var_pd(a, y_ab, b), y_c, c);
  z = _mm512_permutex2var_pd(_mm512_permutex2var_pd(a, z_ab, b), z_c, c);
}

CAFIT_AVX512 inline __m512d distance8(const double* pi, const double* pj) {
  __m512d x, y, z;
  split8(pj, x, y, z);
  const __m512d dx = _mm512_sub_pd(_mm512_set1_pd(pi[0]), x);
  const __m512d dy = _mm512_sub_pd(_mm512_set1_pd(pi[1]), y);
  const __m512d dz = _mm512_sub_pd(_mm512_set1_pd(pi[2]), z);
  const __m512d q = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)),
                                  _mm512_mul_pd(dz, dz));
  // The zero-masking form with every lane selected is the plain square root; the unmasked
  // intrinsic trips GCC 12's uninitialised-variable warning inside its own header.
  return _mm512_maskz_sqrt_pd(static_cast<__mmask8>(0xFF), q);
}

CAFIT_AVX512 double drmsd_avx512(const double* x, const double* y, int n) {
  double s = 0.0;
  alignas(64) double t[8];
  for (int i = 0; i < n - 1; ++i) {
    const double* xi = x + 3 * i;
    const double* yi = y + 3 * i;
    int j = i + 1;
    for (; j + 8 <= n; j += 8) {
      const __m512d d = _mm512_sub_pd(distance8(xi, x + 3 * j), distance8(yi, y + 3 * j));
      _mm512_store_pd(t, _mm512_mul_pd(d, d));
      for (int k = 0; k < 8; ++k) s = s + t[k];
    }
    for (; j < n; ++j) s = s + drmsd_pair_term(xi, x + 3 * j, yi, y + 3 * j);
  }
  return drmsd_result(s, n);
}

#endif

const DrmsdBuild builds[] = {
    {Isa::plain, {drmsd_scalar}},
#if defined(__x86_64__) || defined(__wasm_simd128__)
    {Isa::sse2, {drmsd_sse2}},
#endif
#if defined(__x86_64__)
    {Isa::avx2, {drmsd_avx2}},
    {Isa::avx512, {drmsd_avx512}},
#endif
};

constexpr int build_count = static_cast<int>(sizeof builds / sizeof builds[0]);

}  // namespace

int drmsd_build_count() {
  return build_count;
}

const DrmsdBuild& drmsd_build(int k) {
  return builds[k];
}

Isa drmsd_isa_for(const CpuDescription& cpu) {
  // The loop is bound by the throughput of the square-root unit. On Intel cores and on AMD
  // cores before Zen 5 it does about the same number of double square roots per cycle at every
  // vector width, and the narrower loop wins: at 3000 points on a Sapphire Rapids class Xeon
  // AVX2 7.7 ms, SSE2 7.9 ms, AVX-512 8.5 ms (its clock drops), scalar 15.6 ms; Zen 4 splits
  // 512-bit operations in two. Zen 5 (AMD family 26, which no Intel part uses) has full-width
  // 512-bit units: 3.9 ms with AVX-512 against 5.9 ms with AVX2.
  if (cpu.avx512f && cpu.family >= 26) return Isa::avx512;
  if (cpu.avx2) return Isa::avx2;
  if (cpu.avx512f) return Isa::avx512;
  return Isa::sse2;
}

const DrmsdBuild& drmsd_chosen_build() {
  return pick_build(builds, running_cpu(), drmsd_isa_for(running_cpu()));
}

}  // namespace cafit

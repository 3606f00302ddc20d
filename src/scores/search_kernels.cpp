// The inner loops of the superposition search, in a plain build and an AVX2 build.
#include "scores/search_kernels.hpp"

#include "text/dispatch.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__wasm_simd128__)
// Emscripten's SSE2 intrinsics, which compile to WebAssembly SIMD: the page's build.
#include <emmintrin.h>
#endif

namespace cafit {

namespace {

// --- The plain build: scalar loops the compiler may vectorise over points (each value on
// its own), with SSE2 comparisons for the counts where there is SSE2.

// Points from .. n - 1 of squared_distances.
void squared_distances_from(std::size_t from, const Fit& fit, const double* soa, std::size_t n,
                            double* d2) {
  const double* X0 = soa;
  const double* X1 = X0 + n;
  const double* X2 = X1 + n;
  const double* Y0 = X2 + n;
  const double* Y1 = Y0 + n;
  const double* Y2 = Y1 + n;
  const auto& u = fit.rotation;
  const auto& t = fit.translation;
  for (std::size_t k = from; k < n; ++k) {
    const double mx = ((t[0] + u[0][0] * X0[k]) + u[0][1] * X1[k]) + u[0][2] * X2[k];
    const double my = ((t[1] + u[1][0] * X0[k]) + u[1][1] * X1[k]) + u[1][2] * X2[k];
    const double mz = ((t[2] + u[2][0] * X0[k]) + u[2][1] * X1[k]) + u[2][2] * X2[k];
    const double dx = mx - Y0[k];
    const double dy = my - Y1[k];
    const double dz = mz - Y2[k];
    d2[k] = (dx * dx + dy * dy) + dz * dz;
  }
}

void squared_distances_plain(const Fit& fit, const double* soa, std::size_t n, double* d2) {
  squared_distances_from(0, fit, soa, n, d2);
}

void count_tail(const double* d2, std::size_t from, std::size_t n, const double* limits,
                std::int64_t* count) {
  for (std::size_t k = from; k < n; ++k) {
    const double e = d2[k];
    for (int c = 0; c < 5; ++c) count[c] += e <= limits[c] ? 1 : 0;
    count[5] += e < limits[5] ? 1 : 0;
  }
}

void count_within_plain(const double* d2, std::size_t n, const double* limits, std::int64_t* count) {
  std::size_t k = 0;
#if defined(__x86_64__) || defined(__wasm_simd128__)
  // Two values at a time; a true comparison is all ones: -1 in a 64-bit lane.
  __m128i acc[6];
  __m128d lim[6];
  for (int c = 0; c < 6; ++c) {
    acc[c] = _mm_setzero_si128();
    lim[c] = _mm_set1_pd(limits[c]);
  }
  for (; k + 2 <= n; k += 2) {
    const __m128d e = _mm_loadu_pd(d2 + k);
    for (int c = 0; c < 5; ++c) acc[c] = _mm_sub_epi64(acc[c], _mm_castpd_si128(_mm_cmple_pd(e, lim[c])));
    acc[5] = _mm_sub_epi64(acc[5], _mm_castpd_si128(_mm_cmplt_pd(e, lim[5])));
  }
  for (int c = 0; c < 6; ++c) {
    alignas(16) std::int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc[c]);
    count[c] += lanes[0] + lanes[1];
  }
#endif
  count_tail(d2, k, n, limits, count);
}

void sum_listed_plain(const double* moments, const int* list, std::size_t m, Moments& out) {
  double s[2][moment_stride] = {};
  for (std::size_t i = 0; i < moment_stride; ++i) s[0][i] = out.s[i];
  for (std::size_t j = 0; j < m; ++j) {
    const double* p = moments + moment_stride * static_cast<std::size_t>(list[j]);
    for (std::size_t i = 0; i < moment_stride; ++i) s[j & 1][i] += p[i];
  }
  for (std::size_t i = 0; i < moment_stride; ++i) out.s[i] = s[0][i] + s[1][i];
  out.w += static_cast<double>(m);
}

void sum_weighted_plain(const double* moments, const double* w, std::size_t n, Moments& out) {
  double s[moment_stride];
  double total = out.w;
  for (std::size_t i = 0; i < moment_stride; ++i) s[i] = out.s[i];
  for (std::size_t k = 0; k < n; ++k) {
    const double wk = w[k];
    const double* p = moments + moment_stride * k;
    total += wk;
    for (std::size_t i = 0; i < moment_stride; ++i) s[i] += wk * p[i];
  }
  for (std::size_t i = 0; i < moment_stride; ++i) out.s[i] = s[i];
  out.w = total;
}

double term_sum_plain(const double* d2, std::size_t n, double c2, bool all) {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t k = 0;
#if defined(__x86_64__) || defined(__wasm_simd128__)
  // Lanes of s01 hold parts 0 and 1, of s23 parts 2 and 3.
  __m128d s01 = _mm_setzero_pd();
  __m128d s23 = _mm_setzero_pd();
  const __m128d c = _mm_set1_pd(c2);
  for (; k + 4 <= n; k += 4) {
    const __m128d e01 = _mm_loadu_pd(d2 + k);
    const __m128d e23 = _mm_loadu_pd(d2 + k + 2);
    __m128d t01 = _mm_div_pd(c, _mm_add_pd(c, e01));
    __m128d t23 = _mm_div_pd(c, _mm_add_pd(c, e23));
    if (!all) {
      t01 = _mm_and_pd(t01, _mm_cmplt_pd(e01, c));
      t23 = _mm_and_pd(t23, _mm_cmplt_pd(e23, c));
    }
    s01 = _mm_add_pd(s01, t01);
    s23 = _mm_add_pd(s23, t23);
  }
  _mm_storeu_pd(s, s01);
  _mm_storeu_pd(s + 2, s23);
#endif
  for (; k < n; ++k) {
    const double e = d2[k];
    s[k & 3] = s[k & 3] + (all || e < c2 ? c2 / (c2 + e) : 0.0);
  }
  return (s[0] + s[1]) + (s[2] + s[3]);
}

void measure_plain(const Fit& fit, const double* soa, std::size_t n, const double* limits, double c2,
                   double* d2, std::int64_t* count, double* sums) {
  squared_distances_plain(fit, soa, n, d2);
  count_within_plain(d2, n, limits, count);
  sums[0] = term_sum_plain(d2, n, c2, true);
  sums[1] = term_sum_plain(d2, n, limits[5], false);
}

void barrier_weights_from(std::size_t from, const double* d2, const double* keep, std::size_t n, double c2,
                          double mu, double* w) {
  const double inv = 1.0 / c2;
  for (std::size_t k = from; k < n; ++k) {
    const double h = c2 / (c2 + d2[k]);
    w[k] = keep[k] != 0.0 ? (h * h) * inv + mu / (c2 - d2[k]) : 0.0;
  }
}

void barrier_weights_plain(const double* d2, const double* keep, std::size_t n, double c2, double mu,
                           double* w) {
  barrier_weights_from(0, d2, keep, n, c2, mu, w);
}

std::size_t cut_list_from(std::size_t from, std::size_t m, const double* d2, std::size_t n, double cut2,
                          const std::uint64_t* keys, int* list, std::uint64_t& key) {
  for (std::size_t k = from; k < n; ++k) {
    const bool inside = d2[k] <= cut2;
    list[m] = static_cast<int>(k);
    m += inside ? 1 : 0;
    key += keys[k] & (std::uint64_t{0} - static_cast<std::uint64_t>(inside));
  }
  return m;
}

std::size_t cut_list_plain(const double* d2, std::size_t n, double cut2, const std::uint64_t* keys,
                           int* list, std::uint64_t& key) {
  return cut_list_from(0, 0, d2, n, cut2, keys, list, key);
}

#if defined(__x86_64__)

// --- AVX2: four points (distances, counts) or four moment components (sums) at a time. Only
// AVX and AVX2 instructions are enabled, never FMA.

#define CAFIT_AVX2 __attribute__((target("avx2")))

// A fit in broadcast vectors, and the squared distances of four points after it.
struct MoveAvx2 {
  __m256d u[3][3];
  __m256d t[3];
};

CAFIT_AVX2 MoveAvx2 move_avx2(const Fit& fit) {
  MoveAvx2 m;
  for (std::size_t i = 0; i < 3; ++i) {
    m.t[i] = _mm256_set1_pd(fit.translation[i]);
    for (std::size_t j = 0; j < 3; ++j) m.u[i][j] = _mm256_set1_pd(fit.rotation[i][j]);
  }
  return m;
}

// Points k .. k + 3 of squared_distances (soa as there, n values each).
CAFIT_AVX2 inline __m256d squared_distances4(const MoveAvx2& mv, const double* soa, std::size_t n, std::size_t k) {
  const __m256d x = _mm256_loadu_pd(soa + k);
  const __m256d y = _mm256_loadu_pd(soa + n + k);
  const __m256d z = _mm256_loadu_pd(soa + 2 * n + k);
  __m256d d[3];
  for (std::size_t i = 0; i < 3; ++i) {
    __m256d m = _mm256_add_pd(mv.t[i], _mm256_mul_pd(mv.u[i][0], x));
    m = _mm256_add_pd(m, _mm256_mul_pd(mv.u[i][1], y));
    m = _mm256_add_pd(m, _mm256_mul_pd(mv.u[i][2], z));
    d[i] = _mm256_sub_pd(m, _mm256_loadu_pd(soa + (3 + i) * n + k));
  }
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d[0], d[0]), _mm256_mul_pd(d[1], d[1])), _mm256_mul_pd(d[2], d[2]));
}

CAFIT_AVX2 void squared_distances_avx2(const Fit& fit, const double* soa, std::size_t n, double* d2) {
  const MoveAvx2 mv = move_avx2(fit);
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) _mm256_storeu_pd(d2 + k, squared_distances4(mv, soa, n, k));
  squared_distances_from(k, fit, soa, n, d2);
}

CAFIT_AVX2 void count_within_avx2(const double* d2, std::size_t n, const double* limits,
                                  std::int64_t* count) {
  __m256i acc[6];
  __m256d lim[6];
  for (int c = 0; c < 6; ++c) {
    acc[c] = _mm256_setzero_si256();
    lim[c] = _mm256_set1_pd(limits[c]);
  }
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d e = _mm256_loadu_pd(d2 + k);
    for (int c = 0; c < 5; ++c) {
      acc[c] = _mm256_sub_epi64(acc[c], _mm256_castpd_si256(_mm256_cmp_pd(e, lim[c], _CMP_LE_OQ)));
    }
    acc[5] = _mm256_sub_epi64(acc[5], _mm256_castpd_si256(_mm256_cmp_pd(e, lim[5], _CMP_LT_OQ)));
  }
  for (int c = 0; c < 6; ++c) {
    alignas(32) std::int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc[c]);
    count[c] += (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  }
  count_tail(d2, k, n, limits, count);
}

CAFIT_AVX2 void sum_listed_avx2(const double* moments, const int* list, std::size_t m, Moments& out) {
  __m256d s[4];
  __m256d t[4];
  for (int i = 0; i < 4; ++i) {
    s[i] = _mm256_loadu_pd(out.s + 4 * i);
    t[i] = _mm256_setzero_pd();
  }
  std::size_t j = 0;
  for (; j + 2 <= m; j += 2) {
    const double* p = moments + moment_stride * static_cast<std::size_t>(list[j]);
    const double* q = moments + moment_stride * static_cast<std::size_t>(list[j + 1]);
    for (int i = 0; i < 4; ++i) {
      s[i] = _mm256_add_pd(s[i], _mm256_loadu_pd(p + 4 * i));
      t[i] = _mm256_add_pd(t[i], _mm256_loadu_pd(q + 4 * i));
    }
  }
  if (j < m) {
    const double* p = moments + moment_stride * static_cast<std::size_t>(list[j]);
    for (int i = 0; i < 4; ++i) s[i] = _mm256_add_pd(s[i], _mm256_loadu_pd(p + 4 * i));
  }
  for (int i = 0; i < 4; ++i) _mm256_storeu_pd(out.s + 4 * i, _mm256_add_pd(s[i], t[i]));
  out.w += static_cast<double>(m);
}

CAFIT_AVX2 void sum_weighted_avx2(const double* moments, const double* w, std::size_t n, Moments& out) {
  __m256d s[4];
  for (int i = 0; i < 4; ++i) s[i] = _mm256_loadu_pd(out.s + 4 * i);
  double total = out.w;
  for (std::size_t k = 0; k < n; ++k) {
    const __m256d wk = _mm256_set1_pd(w[k]);
    const double* p = moments + moment_stride * k;
    total += w[k];
    for (int i = 0; i < 4; ++i) s[i] = _mm256_add_pd(s[i], _mm256_mul_pd(wk, _mm256_loadu_pd(p + 4 * i)));
  }
  for (int i = 0; i < 4; ++i) _mm256_storeu_pd(out.s + 4 * i, s[i]);
  out.w = total;
}

CAFIT_AVX2 double term_sum_avx2(const double* d2, std::size_t n, double c2, bool all) {
  // Lane j holds part j.
  __m256d acc = _mm256_setzero_pd();
  const __m256d c = _mm256_set1_pd(c2);
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d e = _mm256_loadu_pd(d2 + k);
    __m256d t = _mm256_div_pd(c, _mm256_add_pd(c, e));
    if (!all) t = _mm256_and_pd(t, _mm256_cmp_pd(e, c, _CMP_LT_OQ));
    acc = _mm256_add_pd(acc, t);
  }
  alignas(32) double s[4];
  _mm256_store_pd(s, acc);
  for (; k < n; ++k) {
    const double e = d2[k];
    s[k & 3] = s[k & 3] + (all || e < c2 ? c2 / (c2 + e) : 0.0);
  }
  return (s[0] + s[1]) + (s[2] + s[3]);
}

CAFIT_AVX2 void measure_avx2(const Fit& fit, const double* soa, std::size_t n, const double* limits,
                             double c2, double* d2, std::int64_t* count, double* sums) {
  // squared_distances_avx2, count_within_avx2 and the two sums of term_sum_avx2 in one pass:
  // the same operations on each value.
  const MoveAvx2 mv = move_avx2(fit);
  __m256i acc[6];
  __m256d lim[6];
  for (int c = 0; c < 6; ++c) {
    acc[c] = _mm256_setzero_si256();
    lim[c] = _mm256_set1_pd(limits[c]);
  }
  const __m256d tc = _mm256_set1_pd(c2);
  __m256d tm = _mm256_setzero_pd();
  __m256d ms = _mm256_setzero_pd();
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d e = squared_distances4(mv, soa, n, k);
    _mm256_storeu_pd(d2 + k, e);
    for (int c = 0; c < 5; ++c) {
      acc[c] = _mm256_sub_epi64(acc[c], _mm256_castpd_si256(_mm256_cmp_pd(e, lim[c], _CMP_LE_OQ)));
    }
    const __m256d in_maxsub = _mm256_cmp_pd(e, lim[5], _CMP_LT_OQ);
    acc[5] = _mm256_sub_epi64(acc[5], _mm256_castpd_si256(in_maxsub));
    tm = _mm256_add_pd(tm, _mm256_div_pd(tc, _mm256_add_pd(tc, e)));
    ms = _mm256_add_pd(ms, _mm256_and_pd(_mm256_div_pd(lim[5], _mm256_add_pd(lim[5], e)), in_maxsub));
  }
  for (int c = 0; c < 6; ++c) {
    alignas(32) std::int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc[c]);
    count[c] += (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  }
  alignas(32) double s[2][4];
  _mm256_store_pd(s[0], tm);
  _mm256_store_pd(s[1], ms);
  squared_distances_from(k, fit, soa, n, d2);
  count_tail(d2, k, n, limits, count);
  const double c[2] = {c2, limits[5]};
  for (int j = 0; j < 2; ++j) {
    for (std::size_t i = k; i < n; ++i) {
      const double e = d2[i];
      s[j][i & 3] = s[j][i & 3] + (j == 0 || e < c[j] ? c[j] / (c[j] + e) : 0.0);
    }
    sums[j] = (s[j][0] + s[j][1]) + (s[j][2] + s[j][3]);
  }
}

CAFIT_AVX2 void barrier_weights_avx2(const double* d2, const double* keep, std::size_t n, double c2,
                                    double mu, double* w) {
  const __m256d c = _mm256_set1_pd(c2);
  const __m256d inv = _mm256_set1_pd(1.0 / c2);
  const __m256d m = _mm256_set1_pd(mu);
  const __m256d zero = _mm256_setzero_pd();
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d e = _mm256_loadu_pd(d2 + k);
    const __m256d h = _mm256_div_pd(c, _mm256_add_pd(c, e));
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(h, h), inv), _mm256_div_pd(m, _mm256_sub_pd(c, e)));
    _mm256_storeu_pd(w + k, _mm256_and_pd(v, _mm256_cmp_pd(_mm256_loadu_pd(keep + k), zero, _CMP_NEQ_UQ)));
  }
  barrier_weights_from(k, d2, keep, n, c2, mu, w);
}

// For each 4-bit mask, the positions of its set bits in order, then the others.
alignas(16) constexpr int inside_first[16][4] = {
    {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 0, 2, 3}, {0, 1, 2, 3}, {2, 0, 1, 3}, {0, 2, 1, 3}, {1, 2, 0, 3}, {0, 1, 2, 3},
    {3, 0, 1, 2}, {0, 3, 1, 2}, {1, 3, 0, 2}, {0, 1, 3, 2}, {2, 3, 0, 1}, {0, 2, 3, 1}, {1, 2, 3, 0}, {0, 1, 2, 3}};

CAFIT_AVX2 std::size_t cut_list_avx2(const double* d2, std::size_t n, double cut2, const std::uint64_t* keys,
                                     int* list, std::uint64_t& key) {
  // Four points at a time: their comparison as a 4-bit mask lists the inside ones, and masks
  // their keys into four lane sums.
  const __m256d cut = _mm256_set1_pd(cut2);
  __m256i sum = _mm256_setzero_si256();
  std::size_t m = 0;
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d inside = _mm256_cmp_pd(_mm256_loadu_pd(d2 + k), cut, _CMP_LE_OQ);
    sum = _mm256_add_epi64(
        sum, _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + k)), _mm256_castpd_si256(inside)));
    const auto mask = static_cast<unsigned>(_mm256_movemask_pd(inside));
    // All four lanes' indices stored, the inside ones first; the next store overwrites the rest.
    const __m128i at = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(k)),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(inside_first[mask])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(list + m), at);
    m += static_cast<std::size_t>(__builtin_popcount(mask));
  }
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
  key += (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  return cut_list_from(k, m, d2, n, cut2, keys, list, key);
}

#endif

const SearchBuild builds[] = {
    {Isa::plain,
     {squared_distances_plain, count_within_plain, sum_listed_plain, sum_weighted_plain,
      term_sum_plain, measure_plain, barrier_weights_plain, cut_list_plain}},
#if defined(__x86_64__)
    {Isa::avx2,
     {squared_distances_avx2, count_within_avx2, sum_listed_avx2, sum_weighted_avx2, term_sum_avx2,
      measure_avx2, barrier_weights_avx2, cut_list_avx2}},
#endif
};

constexpr int build_count = static_cast<int>(sizeof builds / sizeof builds[0]);

}  // namespace

int search_build_count() {
  return build_count;
}

const SearchBuild& search_build(int k) {
  return builds[k];
}

const SearchKernels& search_kernels() {
  // Chosen once per process; every build gives the same bits, so the choice decides the speed
  // only.
  static const SearchKernels& chosen =
      pick_build(builds, running_cpu(), widest_isa(running_cpu())).loops;
  return chosen;
}

}  // namespace cafit

// The inner loops of the superposition search, in a plain build, an AVX2 and an AVX-512 build.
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

void count_within_plain(const double* d2, std::size_t n, const double* limits,
                        std::int64_t* count) {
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
    for (int c = 0; c < 5; ++c)
      acc[c] = _mm_sub_epi64(acc[c], _mm_castpd_si128(_mm_cmple_pd(e, lim[c])));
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

// The answers to a query for points from .. n - 1, added to what it holds.
void answer_from(std::size_t from, const double* d2, std::size_t n, const std::uint64_t* keys,
                 CutQuery& q) {
  for (int c = 0; c < q.cuts; ++c) {
    for (std::size_t k = from; k < n; ++k) {
      const bool inside = d2[k] <= q.cut2[c];
      q.within[c] += inside ? 1 : 0;
      const std::uint64_t mask = std::uint64_t{0} - static_cast<std::uint64_t>(inside);
      q.key[c].lo += keys[k] & mask;
      q.key[c].hi += keys[n + k] & mask;
      if (c == 0 && q.list != nullptr) {
        q.list[q.listed] = static_cast<int>(k);
        q.listed += inside ? 1 : 0;
      }
    }
  }
}

void clear_answers(CutQuery& q) {
  for (int c = 0; c < max_query_cuts; ++c) {
    q.within[c] = 0;
    q.key[c] = SetKey{};
  }
  q.listed = 0;
}

// The two sums of measure from parts s (four each) of the points before `from`: the terms
// of the points from .. n - 1 added to their parts, then the parts joined.
void join_sums(const double* d2, std::size_t from, std::size_t n, double c2, double maxsub2,
               double (*s)[4], double* sums) {
  const double c[2] = {c2, maxsub2};
  for (int j = 0; j < 2; ++j) {
    for (std::size_t i = from; i < n; ++i) {
      const double e = d2[i];
      s[j][i & 3] = s[j][i & 3] + (j == 0 || e < c[j] ? c[j] / (c[j] + e) : 0.0);
    }
    sums[j] = (s[j][0] + s[j][1]) + (s[j][2] + s[j][3]);
  }
}

using MeasureLoop = void (*)(const Fit& fit, const double* soa, std::size_t n, const double* limits,
                             double c2, const std::uint64_t* keys, CutQuery& query, double* d2,
                             std::int64_t* count, double* sums);

// measure by the loop of a build that takes no cut, one, or all (the query's unused ones
// then cut at -1, within which no point lies).
void measure_by_cuts(MeasureLoop none, MeasureLoop one, MeasureLoop all, const Fit& fit,
                     const double* soa, std::size_t n, const double* limits, double c2,
                     const std::uint64_t* keys, CutQuery& query, double* d2, std::int64_t* count,
                     double* sums) {
  if (query.cuts == 0) {
    none(fit, soa, n, limits, c2, keys, query, d2, count, sums);
  } else if (query.cuts == 1) {
    one(fit, soa, n, limits, c2, keys, query, d2, count, sums);
  } else {
    const int cuts = query.cuts;
    for (int c = cuts; c < max_query_cuts; ++c) query.cut2[c] = -1.0;
    query.cuts = max_query_cuts;
    all(fit, soa, n, limits, c2, keys, query, d2, count, sums);
    query.cuts = cuts;
  }
}

void measure_plain(const Fit& fit, const double* soa, std::size_t n, const double* limits,
                   double c2, const std::uint64_t* keys, CutQuery& query, double* d2,
                   std::int64_t* count, double* sums) {
  squared_distances_plain(fit, soa, n, d2);
  count_within_plain(d2, n, limits, count);
  sums[0] = term_sum_plain(d2, n, c2, true);
  sums[1] = term_sum_plain(d2, n, limits[5], false);
  clear_answers(query);
  answer_from(0, d2, n, keys, query);
}

void barrier_weights_from(std::size_t from, const double* d2, const double* keep, std::size_t n,
                          double c2, double mu, double* w) {
  const double inv = 1.0 / c2;
  for (std::size_t k = from; k < n; ++k) {
    const double h = c2 / (c2 + d2[k]);
    w[k] = keep[k] != 0.0 ? (h * h) * inv + mu / (c2 - d2[k]) : 0.0;
  }
}

void barrier_weights_plain(const double* d2, const double* keep, std::size_t n, double c2,
                           double mu, double* w) {
  barrier_weights_from(0, d2, keep, n, c2, mu, w);
}

std::size_t cut_list_from(std::size_t from, std::size_t m, const double* d2, std::size_t n,
                          double cut2, const std::uint64_t* keys, int* list, SetKey& key) {
  for (std::size_t k = from; k < n; ++k) {
    const bool inside = d2[k] <= cut2;
    list[m] = static_cast<int>(k);
    m += inside ? 1 : 0;
    const std::uint64_t mask = std::uint64_t{0} - static_cast<std::uint64_t>(inside);
    key.lo += keys[k] & mask;
    key.hi += keys[n + k] & mask;
  }
  return m;
}

std::size_t cut_list_plain(const double* d2, std::size_t n, double cut2, const std::uint64_t* keys,
                           int* list, SetKey& key) {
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
CAFIT_AVX2 inline __m256d squared_distances4(const MoveAvx2& mv, const double* soa, std::size_t n,
                                             std::size_t k) {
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
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d[0], d[0]), _mm256_mul_pd(d[1], d[1])),
                       _mm256_mul_pd(d[2], d[2]));
}

CAFIT_AVX2 void squared_distances_avx2(const Fit& fit, const double* soa, std::size_t n,
                                       double* d2) {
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

CAFIT_AVX2 void sum_listed_avx2(const double* moments, const int* list, std::size_t m,
                                Moments& out) {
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

CAFIT_AVX2 void sum_weighted_avx2(const double* moments, const double* w, std::size_t n,
                                  Moments& out) {
  __m256d s[4];
  for (int i = 0; i < 4; ++i) s[i] = _mm256_loadu_pd(out.s + 4 * i);
  double total = out.w;
  for (std::size_t k = 0; k < n; ++k) {
    const __m256d wk = _mm256_set1_pd(w[k]);
    const double* p = moments + moment_stride * k;
    total += w[k];
    for (int i = 0; i < 4; ++i)
      s[i] = _mm256_add_pd(s[i], _mm256_mul_pd(wk, _mm256_loadu_pd(p + 4 * i)));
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

// The sum of the four 64-bit lanes (modulo 2^64).
CAFIT_AVX2 inline std::uint64_t lane_sum(__m256i v) {
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

// For each 4-bit mask, the positions of its set bits in order, then the others.
alignas(16) constexpr int inside_first[16][4] = {
    {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 0, 2, 3}, {0, 1, 2, 3}, {2, 0, 1, 3}, {0, 2, 1, 3},
    {1, 2, 0, 3}, {0, 1, 2, 3}, {3, 0, 1, 2}, {0, 3, 1, 2}, {1, 3, 0, 2}, {0, 1, 3, 2},
    {2, 3, 0, 1}, {0, 2, 3, 1}, {1, 2, 3, 0}, {0, 1, 2, 3}};

// Points k .. k + 3 listed where `inside` (all four lanes' indices stored, the inside ones
// first; the next store overwrites the rest); returns how many were inside.
CAFIT_AVX2 inline std::size_t list4(__m256d inside, std::size_t k, int* at) {
  const auto mask = static_cast<unsigned>(_mm256_movemask_pd(inside));
  const __m128i idx =
      _mm_add_epi32(_mm_set1_epi32(static_cast<int>(k)),
                    _mm_load_si128(reinterpret_cast<const __m128i*>(inside_first[mask])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), idx);
  return static_cast<std::size_t>(__builtin_popcount(mask));
}

// measure with K cuts of the query taken (the query's others must be none).
template <int K>
CAFIT_AVX2 void measure_avx2_cuts(const Fit& fit, const double* soa, std::size_t n,
                                  const double* limits, double c2, const std::uint64_t* keys,
                                  CutQuery& query, double* d2, std::int64_t* count, double* sums) {
  // squared_distances_avx2, count_within_avx2, the two sums of term_sum_avx2 and the query's
  // counts, keys and list in one pass: the same operations on each value.
  const MoveAvx2 mv = move_avx2(fit);
  __m256i acc[6];
  __m256d lim[6];
  for (int c = 0; c < 6; ++c) {
    acc[c] = _mm256_setzero_si256();
    lim[c] = _mm256_set1_pd(limits[c]);
  }
  __m256d qcut[K > 0 ? K : 1];
  __m256i qkey[K > 0 ? K : 1];
  __m256i qkey_hi[K > 0 ? K : 1];
  __m256i qin[K > 0 ? K : 1];
  for (int c = 0; c < K; ++c) {
    qcut[c] = _mm256_set1_pd(query.cut2[c]);
    qkey[c] = _mm256_setzero_si256();
    qkey_hi[c] = _mm256_setzero_si256();
    qin[c] = _mm256_setzero_si256();
  }
  int* list = query.list;
  std::size_t listed = 0;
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
    ms = _mm256_add_pd(ms,
                       _mm256_and_pd(_mm256_div_pd(lim[5], _mm256_add_pd(lim[5], e)), in_maxsub));
    if (K > 0) {
      const __m256i kv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + k));
      const __m256i kh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + n + k));
      for (int c = 0; c < K; ++c) {
        const __m256d inside = _mm256_cmp_pd(e, qcut[c], _CMP_LE_OQ);
        qkey[c] = _mm256_add_epi64(qkey[c], _mm256_and_si256(kv, _mm256_castpd_si256(inside)));
        qkey_hi[c] =
            _mm256_add_epi64(qkey_hi[c], _mm256_and_si256(kh, _mm256_castpd_si256(inside)));
        qin[c] = _mm256_sub_epi64(qin[c], _mm256_castpd_si256(inside));
        if (c == 0 && list != nullptr) listed += list4(inside, k, list + listed);
      }
    }
  }
  alignas(32) std::int64_t lanes[4];
  for (int c = 0; c < 6; ++c) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc[c]);
    count[c] += (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  }
  clear_answers(query);
  for (int c = 0; c < K; ++c) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), qin[c]);
    query.within[c] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    query.key[c].lo = lane_sum(qkey[c]);
    query.key[c].hi = lane_sum(qkey_hi[c]);
  }
  query.listed = listed;
  alignas(32) double s[2][4];
  _mm256_store_pd(s[0], tm);
  _mm256_store_pd(s[1], ms);
  squared_distances_from(k, fit, soa, n, d2);
  count_tail(d2, k, n, limits, count);
  answer_from(k, d2, n, keys, query);
  join_sums(d2, k, n, c2, limits[5], s, sums);
}

CAFIT_AVX2 void measure_avx2(const Fit& fit, const double* soa, std::size_t n, const double* limits,
                             double c2, const std::uint64_t* keys, CutQuery& query, double* d2,
                             std::int64_t* count, double* sums) {
  measure_by_cuts(measure_avx2_cuts<0>, measure_avx2_cuts<1>, measure_avx2_cuts<max_query_cuts>,
                  fit, soa, n, limits, c2, keys, query, d2, count, sums);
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
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(h, h), inv),
                                    _mm256_div_pd(m, _mm256_sub_pd(c, e)));
    _mm256_storeu_pd(w + k,
                     _mm256_and_pd(v, _mm256_cmp_pd(_mm256_loadu_pd(keep + k), zero, _CMP_NEQ_UQ)));
  }
  barrier_weights_from(k, d2, keep, n, c2, mu, w);
}

CAFIT_AVX2 std::size_t cut_list_avx2(const double* d2, std::size_t n, double cut2,
                                     const std::uint64_t* keys, int* list, SetKey& key) {
  // Four points at a time: their comparison as a 4-bit mask lists the inside ones, and masks
  // their keys into four lane sums.
  const __m256d cut = _mm256_set1_pd(cut2);
  __m256i sum = _mm256_setzero_si256();
  __m256i sum_hi = _mm256_setzero_si256();
  std::size_t m = 0;
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d inside = _mm256_cmp_pd(_mm256_loadu_pd(d2 + k), cut, _CMP_LE_OQ);
    sum = _mm256_add_epi64(
        sum, _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + k)),
                              _mm256_castpd_si256(inside)));
    sum_hi = _mm256_add_epi64(
        sum_hi, _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + n + k)),
                                 _mm256_castpd_si256(inside)));
    const auto mask = static_cast<unsigned>(_mm256_movemask_pd(inside));
    // All four lanes' indices stored, the inside ones first; the next store overwrites the rest.
    const __m128i at =
        _mm_add_epi32(_mm_set1_epi32(static_cast<int>(k)),
                      _mm_load_si128(reinterpret_cast<const __m128i*>(inside_first[mask])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(list + m), at);
    m += static_cast<std::size_t>(__builtin_popcount(mask));
  }
  key.lo += lane_sum(sum);
  key.hi += lane_sum(sum_hi);
  return cut_list_from(k, m, d2, n, cut2, keys, list, key);
}

// --- AVX-512: eight points (distances, counts, lists) or eight moment components (sums) at
// a time. Only AVX-512F instructions (and those of the narrower sets) are enabled; no FMA is
// written and none is contracted.

#define CAFIT_AVX512 __attribute__((target("avx512f")))

struct MoveAvx512 {
  __m512d u[3][3];
  __m512d t[3];
};

CAFIT_AVX512 MoveAvx512 move_avx512(const Fit& fit) {
  MoveAvx512 m;
  for (std::size_t i = 0; i < 3; ++i) {
    m.t[i] = _mm512_set1_pd(fit.translation[i]);
    for (std::size_t j = 0; j < 3; ++j) m.u[i][j] = _mm512_set1_pd(fit.rotation[i][j]);
  }
  return m;
}

// Points k .. k + 7 of squared_distances, those of `lanes` (the others 0 in, whatever out).
CAFIT_AVX512 inline __m512d squared_distances8(const MoveAvx512& mv, const double* soa,
                                               std::size_t n, std::size_t k, __mmask8 lanes) {
  const __m512d x = _mm512_maskz_loadu_pd(lanes, soa + k);
  const __m512d y = _mm512_maskz_loadu_pd(lanes, soa + n + k);
  const __m512d z = _mm512_maskz_loadu_pd(lanes, soa + 2 * n + k);
  __m512d d[3];
  for (std::size_t i = 0; i < 3; ++i) {
    __m512d m = _mm512_add_pd(mv.t[i], _mm512_mul_pd(mv.u[i][0], x));
    m = _mm512_add_pd(m, _mm512_mul_pd(mv.u[i][1], y));
    m = _mm512_add_pd(m, _mm512_mul_pd(mv.u[i][2], z));
    d[i] = _mm512_sub_pd(m, _mm512_maskz_loadu_pd(lanes, soa + (3 + i) * n + k));
  }
  return _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(d[0], d[0]), _mm512_mul_pd(d[1], d[1])),
                       _mm512_mul_pd(d[2], d[2]));
}

// The sum of the eight 64-bit lanes (modulo 2^64).
CAFIT_AVX512 inline std::uint64_t lane_sum(__m512i v) {
  alignas(64) std::uint64_t lanes[8];
  _mm512_store_si512(lanes, v);
  std::uint64_t sum = 0;
  for (const std::uint64_t x : lanes) sum += x;
  return sum;
}

// Eight terms added to four parts in point order: the first four, then the last four. (The
// zero-masking extracts with every lane selected are the plain ones; the unmasked intrinsics
// and the cast trip GCC 12's uninitialised-variable warning inside its own header.)
CAFIT_AVX512 inline __m256d add_parts(__m256d parts, __m512d terms) {
  const __m256d low = _mm512_maskz_extractf64x4_pd(static_cast<__mmask8>(0xF), terms, 0);
  const __m256d high = _mm512_maskz_extractf64x4_pd(static_cast<__mmask8>(0xF), terms, 1);
  return _mm256_add_pd(_mm256_add_pd(parts, low), high);
}

// Points k .. k + 7 listed where `inside`, in order; the store of eight indices overwrites
// what follows. Returns how many were inside.
CAFIT_AVX512 inline std::size_t list8(__mmask8 inside, std::size_t k, int* at) {
  const __m512i idx =
      _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(k)),
                       _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m512i packed = _mm512_maskz_compress_epi32(static_cast<__mmask16>(inside), idx);
  // (The zero-masking extract of the low half, for the warning of add_parts.)
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                      _mm512_maskz_extracti64x4_epi64(static_cast<__mmask8>(0xF), packed, 0));
  return static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(inside)));
}

// Counts of up to seven comparisons a lane, packed in one 64-bit lane as fields of
// count_bits bits: comparison c adds 1 << (count_bits * c) where true. A field holds the
// blocks of up to count_flush passes before the counts are taken out.
constexpr int count_bits = 9;
constexpr std::size_t count_flush = 63;
constexpr std::uint64_t count_field = (std::uint64_t{1} << count_bits) - 1;

// Adds field c of every lane of `packed` to out[c], for the first `fields`, and clears it.
CAFIT_AVX512 inline void unpack_counts(__m512i& packed, int fields, std::int64_t* out) {
  const std::uint64_t sum = lane_sum(packed);
  for (int c = 0; c < fields; ++c)
    out[c] += static_cast<std::int64_t>((sum >> (count_bits * c)) & count_field);
  packed = _mm512_setzero_si512();
}

template <int K>
CAFIT_AVX512 void measure_avx512_cuts(const Fit& fit, const double* soa, std::size_t n,
                                      const double* limits, double c2, const std::uint64_t* keys,
                                      CutQuery& query, double* d2, std::int64_t* count,
                                      double* sums) {
  // The points in blocks of eight, the last block masked to the points there are: a lane
  // outside adds +0 to the sums' parts (which are +0 or positive: nothing) and nothing to the
  // counts and keys. The six counts (and with one cut, the cut's) are fields of one packed
  // lane sum; with more cuts, each cut's count is its mask's bits.
  constexpr bool packed_within = K == 1;
  const MoveAvx512 mv = move_avx512(fit);
  __m512d lim[6];
  __m512i bit[7];
  for (int c = 0; c < 6; ++c) lim[c] = _mm512_set1_pd(limits[c]);
  for (int c = 0; c < 7; ++c)
    bit[c] = _mm512_set1_epi64(static_cast<long long>(1ull << (count_bits * c)));
  std::int64_t counted[7] = {0, 0, 0, 0, 0, 0, 0};
  __m512i packed = _mm512_setzero_si512();
  __m512d qcut[K > 0 ? K : 1];
  __m512i qkey[K > 0 ? K : 1];
  __m512i qkey_hi[K > 0 ? K : 1];
  std::int64_t qin[K > 0 ? K : 1];
  for (int c = 0; c < K; ++c) {
    qcut[c] = _mm512_set1_pd(query.cut2[c]);
    qkey[c] = _mm512_setzero_si512();
    qkey_hi[c] = _mm512_setzero_si512();
    qin[c] = 0;
  }
  int* list = query.list;
  std::size_t listed = 0;
  const __m512d tc = _mm512_set1_pd(c2);
  __m256d tm = _mm256_setzero_pd();
  __m256d ms = _mm256_setzero_pd();
  const __m512i step = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0);
  // One block at k, of the points in `lanes` (all eight but in the last block).
  const auto block = [&](std::size_t k, __mmask8 lanes, bool full) CAFIT_AVX512 {
    const __m512d e = squared_distances8(mv, soa, n, k, lanes);
    _mm512_mask_storeu_pd(d2 + k, lanes, e);
    for (int c = 0; c < 5; ++c) {
      const __mmask8 in = _mm512_mask_cmp_pd_mask(lanes, e, lim[c], _CMP_LE_OQ);
      packed = _mm512_mask_add_epi64(packed, in, packed, bit[c]);
    }
    const __mmask8 in_maxsub = _mm512_mask_cmp_pd_mask(lanes, e, lim[5], _CMP_LT_OQ);
    packed = _mm512_mask_add_epi64(packed, in_maxsub, packed, bit[5]);
    tm = add_parts(tm, _mm512_maskz_div_pd(lanes, tc, _mm512_add_pd(tc, e)));
    ms = add_parts(ms, _mm512_maskz_div_pd(in_maxsub, lim[5], _mm512_add_pd(lim[5], e)));
    if (K > 0) {
      const __m512i kv = _mm512_maskz_loadu_epi64(lanes, keys + k);
      const __m512i kh = _mm512_maskz_loadu_epi64(lanes, keys + n + k);
      for (int c = 0; c < K; ++c) {
        const __mmask8 inside = _mm512_mask_cmp_pd_mask(lanes, e, qcut[c], _CMP_LE_OQ);
        qkey[c] = _mm512_mask_add_epi64(qkey[c], inside, qkey[c], kv);
        qkey_hi[c] = _mm512_mask_add_epi64(qkey_hi[c], inside, qkey_hi[c], kh);
        if (packed_within) {
          packed = _mm512_mask_add_epi64(packed, inside, packed, bit[6]);
        } else {
          qin[c] += __builtin_popcount(static_cast<unsigned>(inside));
        }
        if (c == 0 && list != nullptr) {
          if (full) {
            const __m512i idx = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(k)), step);
            const __m512i at = _mm512_maskz_compress_epi32(static_cast<__mmask16>(inside), idx);
            // (The zero-masking extract of the low half, for the warning of add_parts.)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(list + listed),
                                _mm512_maskz_extracti64x4_epi64(static_cast<__mmask8>(0xF), at, 0));
            listed += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(inside)));
          } else {
            // The last block: one index at a time, so nothing is written past n.
            for (unsigned bits = inside; bits != 0; bits &= bits - 1)
              list[listed++] = static_cast<int>(k) + __builtin_ctz(bits);
          }
        }
      }
    }
  };
  const int fields = packed_within ? 7 : 6;
  std::size_t k = 0;
  std::size_t since_flush = 0;
  for (; k + 8 <= n; k += 8) {
    block(k, static_cast<__mmask8>(0xFF), true);
    if (++since_flush == count_flush) {
      unpack_counts(packed, fields, counted);
      since_flush = 0;
    }
  }
  if (k < n) block(k, static_cast<__mmask8>((1u << (n - k)) - 1), false);
  unpack_counts(packed, fields, counted);
  for (int c = 0; c < 6; ++c) count[c] += counted[c];
  clear_answers(query);
  for (int c = 0; c < K; ++c) {
    query.within[c] = packed_within ? counted[6] : qin[c];
    query.key[c].lo = lane_sum(qkey[c]);
    query.key[c].hi = lane_sum(qkey_hi[c]);
  }
  query.listed = listed;
  alignas(32) double s[2][4];
  _mm256_store_pd(s[0], tm);
  _mm256_store_pd(s[1], ms);
  for (int j = 0; j < 2; ++j) sums[j] = (s[j][0] + s[j][1]) + (s[j][2] + s[j][3]);
}

CAFIT_AVX512 void measure_avx512(const Fit& fit, const double* soa, std::size_t n,
                                 const double* limits, double c2, const std::uint64_t* keys,
                                 CutQuery& query, double* d2, std::int64_t* count, double* sums) {
  measure_by_cuts(measure_avx512_cuts<0>, measure_avx512_cuts<1>,
                  measure_avx512_cuts<max_query_cuts>, fit, soa, n, limits, c2, keys, query, d2,
                  count, sums);
}

CAFIT_AVX512 void sum_listed_avx512(const double* moments, const int* list, std::size_t m,
                                    Moments& out) {
  __m512d s0 = _mm512_loadu_pd(out.s);
  __m512d s1 = _mm512_loadu_pd(out.s + 8);
  __m512d t0 = _mm512_setzero_pd();
  __m512d t1 = _mm512_setzero_pd();
  std::size_t j = 0;
  for (; j + 2 <= m; j += 2) {
    const double* p = moments + moment_stride * static_cast<std::size_t>(list[j]);
    const double* q = moments + moment_stride * static_cast<std::size_t>(list[j + 1]);
    s0 = _mm512_add_pd(s0, _mm512_loadu_pd(p));
    s1 = _mm512_add_pd(s1, _mm512_loadu_pd(p + 8));
    t0 = _mm512_add_pd(t0, _mm512_loadu_pd(q));
    t1 = _mm512_add_pd(t1, _mm512_loadu_pd(q + 8));
  }
  if (j < m) {
    const double* p = moments + moment_stride * static_cast<std::size_t>(list[j]);
    s0 = _mm512_add_pd(s0, _mm512_loadu_pd(p));
    s1 = _mm512_add_pd(s1, _mm512_loadu_pd(p + 8));
  }
  _mm512_storeu_pd(out.s, _mm512_add_pd(s0, t0));
  _mm512_storeu_pd(out.s + 8, _mm512_add_pd(s1, t1));
  out.w += static_cast<double>(m);
}

CAFIT_AVX512 void sum_weighted_avx512(const double* moments, const double* w, std::size_t n,
                                      Moments& out) {
  __m512d s0 = _mm512_loadu_pd(out.s);
  __m512d s1 = _mm512_loadu_pd(out.s + 8);
  double total = out.w;
  for (std::size_t k = 0; k < n; ++k) {
    const __m512d wk = _mm512_set1_pd(w[k]);
    const double* p = moments + moment_stride * k;
    total += w[k];
    s0 = _mm512_add_pd(s0, _mm512_mul_pd(wk, _mm512_loadu_pd(p)));
    s1 = _mm512_add_pd(s1, _mm512_mul_pd(wk, _mm512_loadu_pd(p + 8)));
  }
  _mm512_storeu_pd(out.s, s0);
  _mm512_storeu_pd(out.s + 8, s1);
  out.w = total;
}

CAFIT_AVX512 std::size_t cut_list_avx512(const double* d2, std::size_t n, double cut2,
                                         const std::uint64_t* keys, int* list, SetKey& key) {
  const __m512d cut = _mm512_set1_pd(cut2);
  __m512i sum = _mm512_setzero_si512();
  __m512i sum_hi = _mm512_setzero_si512();
  std::size_t m = 0;
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __mmask8 inside = _mm512_cmp_pd_mask(_mm512_loadu_pd(d2 + k), cut, _CMP_LE_OQ);
    sum = _mm512_mask_add_epi64(sum, inside, sum, _mm512_loadu_si512(keys + k));
    sum_hi = _mm512_mask_add_epi64(sum_hi, inside, sum_hi, _mm512_loadu_si512(keys + n + k));
    m += list8(inside, k, list + m);
  }
  key.lo += lane_sum(sum);
  key.hi += lane_sum(sum_hi);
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
    // The loops outside the candidates' passes gain nothing from the wider vectors: AVX2's.
    {Isa::avx512,
     {squared_distances_avx2, count_within_avx2, sum_listed_avx512, sum_weighted_avx512,
      term_sum_avx2, measure_avx512, barrier_weights_avx2, cut_list_avx512}},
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

Isa search_isa_for(const CpuDescription& cpu) {
  // On AMD's Zen 5 (family 26), whose 512-bit units are full width, the candidates' pass in
  // its AVX-512 form takes about two thirds of the AVX2 one's time (bm_candidate_pass: 80
  // against 134 ns at 76 pairs, 2.58 against 3.84 us at 3000). Zen 4 splits 512-bit
  // operations in two and Intel cores lower their clock for them: AVX2 there, as for the
  // distance RMSD.
  if (cpu.avx512f && cpu.family >= 26) return Isa::avx512;
  if (cpu.avx2) return Isa::avx2;
  if (cpu.avx512f) return Isa::avx512;
  return Isa::sse2;
}

const SearchKernels& search_kernels() {
  // Chosen once per process; every build gives the same bits, so the choice decides the speed
  // only.
  static const SearchKernels& chosen =
      pick_build(builds, running_cpu(), search_isa_for(running_cpu())).loops;
  return chosen;
}

}  // namespace cafit

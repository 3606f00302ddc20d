// The inner loops of the superposition search, in a plain build and an AVX2 build.
#include "compare/search_kernels.hpp"

#include "geometry/cpu.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__wasm_simd128__)
// Emscripten's SSE2 intrinsics, which compile to WebAssembly SIMD: the page's build.
#include <emmintrin.h>
#endif

namespace cafit {

namespace {

// Supplies the arithmetic of the superposition search as a table of interchangeable builds:
// squared distances after a fit, counts within six limits, sums of moment rows, and sums of score
// terms. The plain and AVX2 versions do their floating-point additions in the same grouping, which
// is what lets them agree to the bit. choose walks the table from its end to the first build the
// processor can run, and search_kernels keeps that answer for the process. tm_sum and maxsub_sum
// reach the same term loop through it, the second with the cutoff here, 3.5 squared or 12.25.
constexpr double maxsub_limit = 3.5 * 3.5;

// Fills the usable slot of the plain entry; choose returns that entry without asking.
bool always_usable() {
  return true;
}

// --- The plain build: scalar loops the compiler may vectorise over points (each value on
// its own), with SSE2 comparisons for the counts where there is SSE2.

// Points from .. n - 1 of squared_distances.
void squared_distances_from(std::size_t from, const Fit& fit, const double* soa, std::size_t n,
                            double* d2) {
  // The six coordinate runs lie one after another, each n long, so Y0 starts at soa + 3n. Hence n
  // must be the full count of points even when the loop starts at a later one.
  const double* X0 = soa;
  const double* X1 = X0 + n;
  const double* X2 = X1 + n;
  const double* Y0 = X2 + n;
  const double* Y1 = Y0 + n;
  const double* Y2 = Y1 + n;
  const auto& u = fit.rotation;
  const auto& t = fit.translation;
  for (std::size_t k = from; k < n; ++k) {
    // The translation comes first and the products are added left to right, as in the AVX2 loop.
    // Another grouping would round differently, and a point's distance would then depend on
    // whether it fell in the vector part or the tail.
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

// Adds to count without clearing it, so the caller sets the starting values. The first five limits
// are inclusive and the sixth is strict: a value equal to limits[0] counts there, one equal to
// limits[5] does not.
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
    // Subtracting the mask adds one to a lane where the comparison holds and zero elsewhere, with
    // no branch.
    for (int c = 0; c < 5; ++c) acc[c] = _mm_sub_epi64(acc[c], _mm_castpd_si128(_mm_cmple_pd(e, lim[c])));
    acc[5] = _mm_sub_epi64(acc[5], _mm_castpd_si128(_mm_cmplt_pd(e, lim[5])));
  }
  for (int c = 0; c < 6; ++c) {
    alignas(16) std::int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc[c]);
    count[c] += lanes[0] + lanes[1];
  }
#endif
  // Takes what the pairs left over: for n = 5 the loop stops at k = 4 and one value remains.
  // Without SSE2, k is still 0 and the whole array is counted here.
  count_tail(d2, k, n, limits, count);
}

// Adds the listed rows to what out already holds, in list order. An index listed twice is added
// twice, and w grows by m, one for each entry.
void sum_listed_plain(const double* moments, const int* list, std::size_t m, Moments& out) {
  double s[moment_stride];
  for (std::size_t i = 0; i < moment_stride; ++i) s[i] = out.s[i];
  for (std::size_t j = 0; j < m; ++j) {
    const double* p = moments + moment_stride * static_cast<std::size_t>(list[j]);
    for (std::size_t i = 0; i < moment_stride; ++i) s[i] += p[i];
  }
  for (std::size_t i = 0; i < moment_stride; ++i) out.s[i] = s[i];
  out.w += static_cast<double>(m);
}

// Like sum_listed_plain, but takes the first n rows, each scaled by its weight, and adds the
// weights themselves to w.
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

// Sums c2 / (c2 + e) in four parts, point k going to part k mod 4, so that two-lane, four-lane and
// scalar code add the same numbers in the same order. With c2 = 4, a value of 0 gives 1 and a
// value of 4 gives 0.5; when all is false, the value 4 gives 0, because the cutoff is strict.
double term_sum_plain(const double* d2, std::size_t n, double c2, bool all) {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t k = 0;
#if defined(__x86_64__) || defined(__wasm_simd128__)
  // Lanes of s01 hold parts 0 and 1, of s23 parts 2 and 3.
  __m128d s01 = _mm_setzero_pd();
  __m128d s23 = _mm_setzero_pd();
  const __m128d c = _mm_set1_pd(c2);
  // Steps by four although a register holds two, so k is a multiple of four when the scalar loop
  // starts and k & 3 still names the right part. For n = 6, points 4 and 5 go to parts 0 and 1.
  for (; k + 4 <= n; k += 4) {
    const __m128d e01 = _mm_loadu_pd(d2 + k);
    const __m128d e23 = _mm_loadu_pd(d2 + k + 2);
    __m128d t01 = _mm_div_pd(c, _mm_add_pd(c, e01));
    __m128d t23 = _mm_div_pd(c, _mm_add_pd(c, e23));
    if (!all) {
      // The mask turns the term of a point at or past the cutoff into 0.0, the value the scalar
      // loop adds for it.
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

#if defined(__x86_64__)

// --- AVX2: four points (distances, counts) or four moment components (sums) at a time. Only
// AVX and AVX2 instructions are enabled, never FMA.

#define CAFIT_AVX2 __attribute__((target("avx2")))

CAFIT_AVX2 void squared_distances_avx2(const Fit& fit, const double* soa, std::size_t n, double* d2) {
  const double* X0 = soa;
  const double* X1 = X0 + n;
  const double* X2 = X1 + n;
  const double* Y0 = X2 + n;
  const double* Y1 = Y0 + n;
  const double* Y2 = Y1 + n;
  const auto& u = fit.rotation;
  const auto& t = fit.translation;
  __m256d uu[3][3];
  __m256d tt[3];
  for (int i = 0; i < 3; ++i) {
    tt[i] = _mm256_set1_pd(t[static_cast<std::size_t>(i)]);
    for (int j = 0; j < 3; ++j) uu[i][j] = _mm256_set1_pd(u[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
  }
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d x = _mm256_loadu_pd(X0 + k);
    const __m256d y = _mm256_loadu_pd(X1 + k);
    const __m256d z = _mm256_loadu_pd(X2 + k);
    const __m256d q[3] = {_mm256_loadu_pd(Y0 + k), _mm256_loadu_pd(Y1 + k), _mm256_loadu_pd(Y2 + k)};
    __m256d d[3];
    for (int i = 0; i < 3; ++i) {
      // Multiplication and addition stay separate steps, each with its own rounding. A fused
      // multiply-add rounds once and would change the last bits against the plain build.
      __m256d m = _mm256_add_pd(tt[i], _mm256_mul_pd(uu[i][0], x));
      m = _mm256_add_pd(m, _mm256_mul_pd(uu[i][1], y));
      m = _mm256_add_pd(m, _mm256_mul_pd(uu[i][2], z));
      d[i] = _mm256_sub_pd(m, q[i]);
    }
    const __m256d s = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d[0], d[0]), _mm256_mul_pd(d[1], d[1])),
                                    _mm256_mul_pd(d[2], d[2]));
    _mm256_storeu_pd(d2 + k, s);
  }
  // The tail gets the full n and the start k, because the coordinate runs are located from n. For
  // n = 10 it computes points 8 and 9.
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
      // The ordered comparison is false for a NaN, just as the scalar <= is in count_tail.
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

// Four registers of four doubles cover sixteen values of a row, so this loop and moment_stride
// have to change together.
CAFIT_AVX2 void sum_listed_avx2(const double* moments, const int* list, std::size_t m, Moments& out) {
  __m256d s[4];
  for (int i = 0; i < 4; ++i) s[i] = _mm256_loadu_pd(out.s + 4 * i);
  for (std::size_t j = 0; j < m; ++j) {
    const double* p = moments + moment_stride * static_cast<std::size_t>(list[j]);
    for (int i = 0; i < 4; ++i) s[i] = _mm256_add_pd(s[i], _mm256_loadu_pd(p + 4 * i));
  }
  for (int i = 0; i < 4; ++i) _mm256_storeu_pd(out.s + 4 * i, s[i]);
  out.w += static_cast<double>(m);
}

CAFIT_AVX2 void sum_weighted_avx2(const double* moments, const double* w, std::size_t n, Moments& out) {
  __m256d s[4];
  for (int i = 0; i < 4; ++i) s[i] = _mm256_loadu_pd(out.s + 4 * i);
  double total = out.w;
  for (std::size_t k = 0; k < n; ++k) {
    const __m256d wk = _mm256_set1_pd(w[k]);
    const double* p = moments + moment_stride * k;
    // The weights are added one by one in point order, as in the plain build; splitting them over
    // lanes would round differently.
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
  // k is a multiple of four here, so the leftover points continue the parts that lanes 0 to 2
  // began.
  for (; k < n; ++k) {
    const double e = d2[k];
    s[k & 3] = s[k & 3] + (all || e < c2 ? c2 / (c2 + e) : 0.0);
  }
  return (s[0] + s[1]) + (s[2] + s[3]);
}

bool avx2_usable() {
  return running_cpu().avx2;
}

// The order matters: entry 0 is the fallback and later entries are preferred. The initialisers are
// positional, so the functions must stand in the order of the fields of SearchKernels.
const SearchKernels kernels[] = {
    {"plain", always_usable, squared_distances_plain, count_within_plain, sum_listed_plain,
     sum_weighted_plain, term_sum_plain},
    {"avx2", avx2_usable, squared_distances_avx2, count_within_avx2, sum_listed_avx2,
     sum_weighted_avx2, term_sum_avx2},
};

#else

const SearchKernels kernels[] = {
    {"plain", always_usable, squared_distances_plain, count_within_plain, sum_listed_plain,
     sum_weighted_plain, term_sum_plain},
};

#endif

constexpr int kernel_count = static_cast<int>(sizeof kernels / sizeof kernels[0]);

// Tries the entries from the last down to 1. With a single entry the loop does not run and the
// plain build is returned.
const SearchKernels& choose() {
  for (int k = kernel_count - 1; k > 0; --k) {
    if (kernels[k].usable()) return kernels[k];
  }
  return kernels[0];
}

}  // namespace

int search_kernel_count() {
  return kernel_count;
}

// k must lie in 0 .. search_kernel_count() - 1. A caller has to ask the entry's usable() before
// running it, since AVX2 instructions fault on a processor that lacks them.
const SearchKernels& search_kernel(int k) {
  return kernels[k];
}

const SearchKernels& search_kernels() {
  // Chosen once per process; every build gives the same bits, so the choice decides the speed
  // only.
  static const SearchKernels& chosen = choose();
  return chosen;
}

// Each term equals 1 / (1 + d2 / d0sq). The sum is not divided by a length, and d0sq must be
// positive, or a zero distance would give 0 / 0.
double tm_sum(const double* d2, std::size_t n, double d0sq) {
  return search_kernels().term_sum(d2, n, d0sq, true);
}

// Points with a squared distance of 12.25 or more add nothing.
double maxsub_sum(const double* d2, std::size_t n) {
  return search_kernels().term_sum(d2, n, maxsub_limit, false);
}

}  // namespace cafit

// The moments of paired points and the least-squares fit from their sums.
#include "geometry/moment_sums.hpp"

#include "geometry/quaternion_fit.hpp"
#include "geometry/u3b.hpp"
#include "geometry/vector_moves.hpp"

namespace cafit {

// Sums per-pair records of moments into a Moments and turns such sums into a least-squares fit.
// The summing loops add to whatever the Moments already holds, either a listed subset at weight
// one or a run of consecutive records with given weights, and each vector loop follows the plain
// loop's order of additions. solve_moments then moves the sums to the weighted centroids and
// passes them to least_squares_fit, which tries the quaternion solver first. The total weight must
// not be zero by then, because everything is divided by it.
Fit solve_moments(const Moments& m, const double* centre_x, const double* centre_y) {
  FitMoments f;
  const double inv = 1.0 / m.w;
  for (int i = 0; i < 3; ++i) {
    // Entries 0-2 sum x, 3-5 sum y and 6-14 the products y_i * x_j. Subtracting Sy * Sx / w
    // centres the products, so the origin the records were taken from drops out here; only the
    // means need the centres added back.
    for (int j = 0; j < 3; ++j) f.corr[i][j] = m.s[6 + 3 * i + j] - m.s[3 + i] * m.s[j] * inv;
    f.xmean[i] = m.s[i] * inv + centre_x[i];
    f.ymean[i] = m.s[3 + i] * inv + centre_y[i];
  }
  // The spread of both sets about their weighted centroids, which bounds the solver's eigenvalue.
  double centred = 0.0;
  for (int i = 0; i < 6; ++i) centred += m.s[i] * m.s[i];
  // For example, unit-weight x values 1 and 3 on one axis with every y zero give s[15] = 10 and
  // centred = 16, so 10 - 16 / 2 = 2, which is (-1)^2 + 1^2 about the mean 2.
  f.sumsq = m.s[15] - centred * inv;
  return least_squares_fit(f);
}

Fit least_squares_fit(const FitMoments& f) {
  double u[9];
  double t[3];
  // Stays 0 when the quaternion solver succeeds; only the fallback can change the status reported.
  int ier = 0;
  if (!quaternion_fit(f, u, t)) {
    double rms = 0.0;
    u3b_solve(f, 1, rms, u, t, ier, true);
  }
  Fit fit;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) fit.rotation[i][j] = u[i + 3 * j];  // u is column by column
    fit.translation[i] = t[i];
  }
  fit.status = static_cast<FitStatus>(ier);
  return fit;
}

// The plain loops: scalar, value by value, which the compiler may vectorise over a record's
// values (the same additions in the same order).

void sum_listed_plain(const double* records, const int* list, std::size_t m, Moments& out) {
  // Two running sums: even list positions go to s[0], which starts from the totals so far, odd
  // ones to s[1], which starts from zero. With three entries the result is ((out + p0) + p2) + p1.
  // The vector loops keep the same two sums, so changing this split here alone would change the
  // last bits between builds.
  double s[2][moment_stride] = {};
  for (std::size_t i = 0; i < moment_stride; ++i) s[0][i] = out.s[i];
  for (std::size_t j = 0; j < m; ++j) {
    const double* p = records + moment_stride * static_cast<std::size_t>(list[j]);
    for (std::size_t i = 0; i < moment_stride; ++i) s[j & 1][i] += p[i];
  }
  for (std::size_t i = 0; i < moment_stride; ++i) out.s[i] = s[0][i] + s[1][i];
  // Each listed record weighs one, and an index listed twice counts twice.
  out.w += static_cast<double>(m);
}

// One running sum in record order, unlike the listed loops; w[k] belongs to the k-th consecutive
// record.
void sum_weighted_plain(const double* records, const double* w, std::size_t n, Moments& out) {
  double s[moment_stride];
  double total = out.w;
  for (std::size_t i = 0; i < moment_stride; ++i) s[i] = out.s[i];
  for (std::size_t k = 0; k < n; ++k) {
    const double wk = w[k];
    const double* p = records + moment_stride * k;
    total += wk;
    for (std::size_t i = 0; i < moment_stride; ++i) s[i] += wk * p[i];
  }
  for (std::size_t i = 0; i < moment_stride; ++i) out.s[i] = s[i];
  out.w = total;
}

#if defined(__x86_64__)

// Four values of a record (AVX2) or eight (AVX-512) a vector.

CAFIT_AVX2 void sum_listed_avx2(const double* records, const int* list, std::size_t m,
                                Moments& out) {
  __m256d s[4];
  __m256d t[4];
  // Four vectors of four cover the 16 values of a record, so this loop relies on that record
  // length.
  for (int i = 0; i < 4; ++i) {
    s[i] = _mm256_loadu_pd(out.s + 4 * i);
    t[i] = _mm256_setzero_pd();
  }
  std::size_t j = 0;
  for (; j + 2 <= m; j += 2) {
    const double* p = records + moment_stride * static_cast<std::size_t>(list[j]);
    const double* q = records + moment_stride * static_cast<std::size_t>(list[j + 1]);
    for (int i = 0; i < 4; ++i) {
      s[i] = _mm256_add_pd(s[i], _mm256_loadu_pd(p + 4 * i));
      t[i] = _mm256_add_pd(t[i], _mm256_loadu_pd(q + 4 * i));
    }
  }
  // An odd last entry has an even position, so it belongs to s, as in the plain loop.
  if (j < m) {
    const double* p = records + moment_stride * static_cast<std::size_t>(list[j]);
    for (int i = 0; i < 4; ++i) s[i] = _mm256_add_pd(s[i], _mm256_loadu_pd(p + 4 * i));
  }
  for (int i = 0; i < 4; ++i) _mm256_storeu_pd(out.s + 4 * i, _mm256_add_pd(s[i], t[i]));
  out.w += static_cast<double>(m);
}

CAFIT_AVX2 void sum_weighted_avx2(const double* records, const double* w, std::size_t n,
                                  Moments& out) {
  __m256d s[4];
  for (int i = 0; i < 4; ++i) s[i] = _mm256_loadu_pd(out.s + 4 * i);
  double total = out.w;
  for (std::size_t k = 0; k < n; ++k) {
    const __m256d wk = _mm256_set1_pd(w[k]);
    const double* p = records + moment_stride * k;
    total += w[k];
    // Product first, then sum, as in the plain loop; a fused multiply-add would round once instead
    // of twice and could give other bits.
    for (int i = 0; i < 4; ++i)
      s[i] = _mm256_add_pd(s[i], _mm256_mul_pd(wk, _mm256_loadu_pd(p + 4 * i)));
  }
  for (int i = 0; i < 4; ++i) _mm256_storeu_pd(out.s + 4 * i, s[i]);
  out.w = total;
}

CAFIT_AVX512 void sum_listed_avx512(const double* records, const int* list, std::size_t m,
                                    Moments& out) {
  // s0 and s1 hold the two halves of the even-position sum, t0 and t1 those of the odd one.
  __m512d s0 = _mm512_loadu_pd(out.s);
  __m512d s1 = _mm512_loadu_pd(out.s + 8);
  __m512d t0 = _mm512_setzero_pd();
  __m512d t1 = _mm512_setzero_pd();
  std::size_t j = 0;
  for (; j + 2 <= m; j += 2) {
    const double* p = records + moment_stride * static_cast<std::size_t>(list[j]);
    const double* q = records + moment_stride * static_cast<std::size_t>(list[j + 1]);
    s0 = _mm512_add_pd(s0, _mm512_loadu_pd(p));
    s1 = _mm512_add_pd(s1, _mm512_loadu_pd(p + 8));
    t0 = _mm512_add_pd(t0, _mm512_loadu_pd(q));
    t1 = _mm512_add_pd(t1, _mm512_loadu_pd(q + 8));
  }
  if (j < m) {
    const double* p = records + moment_stride * static_cast<std::size_t>(list[j]);
    s0 = _mm512_add_pd(s0, _mm512_loadu_pd(p));
    s1 = _mm512_add_pd(s1, _mm512_loadu_pd(p + 8));
  }
  _mm512_storeu_pd(out.s, _mm512_add_pd(s0, t0));
  _mm512_storeu_pd(out.s + 8, _mm512_add_pd(s1, t1));
  out.w += static_cast<double>(m);
  // The upper halves cleared before plain code runs: plain SSE code after dirty wide registers
  // runs markedly slower on some processors.
  _mm256_zeroupper();
}

CAFIT_AVX512 void sum_weighted_avx512(const double* records, const double* w, std::size_t n,
                                      Moments& out) {
  __m512d s0 = _mm512_loadu_pd(out.s);
  __m512d s1 = _mm512_loadu_pd(out.s + 8);
  double total = out.w;
  for (std::size_t k = 0; k < n; ++k) {
    const __m512d wk = _mm512_set1_pd(w[k]);
    const double* p = records + moment_stride * k;
    total += w[k];
    s0 = _mm512_add_pd(s0, _mm512_mul_pd(wk, _mm512_loadu_pd(p)));
    s1 = _mm512_add_pd(s1, _mm512_mul_pd(wk, _mm512_loadu_pd(p + 8)));
  }
  _mm512_storeu_pd(out.s, s0);
  _mm512_storeu_pd(out.s + 8, s1);
  out.w = total;
  _mm256_zeroupper();
}

#endif

}  // namespace cafit

// The distance RMSD against a set whose distances are known: half the square roots.
#include "geometry/drmsd_fixed.hpp"

#include <cmath>
#include <cstddef>

#include "geometry/drmsd_variants.hpp"
#include "text/dispatch.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cafit {

namespace {

double distance(const double* p, const double* q) {
  const double dx = p[0] - q[0];
  const double dy = p[1] - q[1];
  const double dz = p[2] - q[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// One pair's term and its place in the running sum, as drmsd forms them.
inline double add_term(double s, double a, double b) {
  const double d = a - b;
  return s + d * d;
}

#if defined(__x86_64__)
// Four distances of a row at a time, from the coordinates laid out component by component;
// the squared differences are added to the one running sum one by one, in pair order.
__attribute__((target("avx2"))) double drmsd_fixed_avx2(const double* x, const double* b, int n) {
  std::vector<double> columns(3 * static_cast<std::size_t>(n));
  double* xs = columns.data();
  double* ys = xs + n;
  double* zs = ys + n;
  for (int k = 0; k < n; ++k) {
    xs[k] = x[3 * k];
    ys[k] = x[3 * k + 1];
    zs[k] = x[3 * k + 2];
  }
  double s = 0.0;
  alignas(32) double t[4];
  for (int i = 0; i < n - 1; ++i) {
    const __m256d xi = _mm256_set1_pd(xs[i]);
    const __m256d yi = _mm256_set1_pd(ys[i]);
    const __m256d zi = _mm256_set1_pd(zs[i]);
    int j = i + 1;
    for (; j + 4 <= n; j += 4) {
      const __m256d dx = _mm256_sub_pd(xi, _mm256_loadu_pd(xs + j));
      const __m256d dy = _mm256_sub_pd(yi, _mm256_loadu_pd(ys + j));
      const __m256d dz = _mm256_sub_pd(zi, _mm256_loadu_pd(zs + j));
      const __m256d a = _mm256_sqrt_pd(_mm256_add_pd(
          _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz)));
      const __m256d d = _mm256_sub_pd(a, _mm256_loadu_pd(b));
      _mm256_store_pd(t, _mm256_mul_pd(d, d));
      s = s + t[0];
      s = s + t[1];
      s = s + t[2];
      s = s + t[3];
      b += 4;
    }
    for (; j < n; ++j) s = add_term(s, distance(x + 3 * i, x + 3 * j), *b++);
  }
  return drmsd_result(s, n);
}
#endif

// The loop of one build of drmsd_fixed.
struct DrmsdFixedLoops {
  double (*run)(const double* x, const double* y_distances, int n);
};

const Build<DrmsdFixedLoops> builds[] = {
    {Isa::plain, {drmsd_fixed_plain}},
#if defined(__x86_64__)
    {Isa::avx2, {drmsd_fixed_avx2}},
#endif
};

}  // namespace

double drmsd_fixed_plain(const double* x, const double* b, int n) {
  double s = 0.0;
  for (int i = 0; i < n - 1; ++i) {
    for (int j = i + 1; j < n; ++j) s = add_term(s, distance(x + 3 * i, x + 3 * j), *b++);
  }
  return drmsd_result(s, n);
}

std::vector<double> pair_distances(const double* y, int n) {
  std::vector<double> out;
  if (n < 2) return out;
  out.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n - 1) / 2);
  for (int i = 0; i < n - 1; ++i) {
    for (int j = i + 1; j < n; ++j) out.push_back(distance(y + 3 * i, y + 3 * j));
  }
  return out;
}

double drmsd_fixed(const double* x, const double* y_distances, int n) {
  // Chosen once per process; every build gives the same bits.
  static double (*const run)(const double*, const double*, int) =
      pick_build(builds, running_cpu(), widest_isa(running_cpu())).loops.run;
  return run(x, y_distances, n);
}

}  // namespace cafit

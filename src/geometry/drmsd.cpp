// Distance RMSD of two point sets: the plain scalar loop and the choice of the build to run.
#include "geometry/drmsd.hpp"

#include "geometry/drmsd_variants.hpp"

namespace cafit {

double drmsd_scalar(const double* x, const double* y, int n) {
  double s = 0.0;
  for (int i = 0; i < n - 1; ++i) {
    const double* xi = x + 3 * i;
    const double* yi = y + 3 * i;
    for (int j = i + 1; j < n; ++j) s = s + drmsd_pair_term(xi, x + 3 * j, yi, y + 3 * j);
  }
  return drmsd_result(s, n);
}

double drmsd(const double* x, const double* y, int n) {
  // Chosen once per process; every build gives the same bits, so the choice only decides
  // the speed.
  static double (*const run)(const double*, const double*, int) = drmsd_chosen_build().loops.run;
  return run(x, y, n);
}

}  // namespace cafit

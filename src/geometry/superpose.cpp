// Least-squares superposition and distance RMSD on the caller's own coordinates.
#include <cafit/superpose.hpp>
#include <climits>
#include <stdexcept>
#include <vector>

#include "geometry/drmsd.hpp"
#include "geometry/u3b.hpp"
#include "run/fp_mode.hpp"

namespace cafit {

namespace {

int point_count(std::size_t n) {
  if (n > static_cast<std::size_t>(INT_MAX)) {
    throw std::invalid_argument("cafit: more points than an int can count");
  }
  return static_cast<int>(n);
}

}  // namespace

Fit fit_from_u3b(const double* u, const double* t, double rms, int ier) {
  Fit fit;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) fit.rotation[i][j] = u[i + 3 * j];  // u is column by column
    fit.translation[i] = t[i];
  }
  fit.residual = rms;
  fit.ier = ier;
  return fit;
}

Fit superpose(const double* x, const double* y, std::size_t n, const double* weights) {
  const int count = point_count(n);
  const FpModeGuard fp_mode;
  std::vector<double> ones;
  if (weights == nullptr) {
    ones.assign(n, 1.0);
    weights = ones.data();
  }
  double rms = 0.0;
  double u[9];
  double t[3];
  int ier = 0;
  u3b(weights, x, y, count, 1, rms, u, t, ier);
  return fit_from_u3b(u, t, rms, ier);
}

double distance_rmsd(const double* x, const double* y, std::size_t n) {
  const int count = point_count(n);
  const FpModeGuard fp_mode;
  return drmsd(x, y, count);
}

}  // namespace cafit

// Least-squares superposition and distance RMSD on the caller's own coordinates.
#include <cafit/superpose.hpp>
#include <climits>
#include <stdexcept>
#include <vector>

#include "geometry/drmsd.hpp"
#include "geometry/u3b.hpp"
#include "text/fp_mode.hpp"

namespace cafit {

namespace {

// Fits or compares two sets of n points, three doubles each, through loops that count in int, so a
// larger n throws before a coordinate is read.
int point_count(std::size_t n) {
  if (n > static_cast<std::size_t>(INT_MAX)) {
    throw std::invalid_argument("cafit: more points than an int can count");
  }
  return static_cast<int>(n);
}

}  // namespace

Fit superpose(const double* x, const double* y, std::size_t n, const double* weights) {
  const int count = point_count(n);
  const FpModeGuard fp_mode;
  // Declared outside the if because weights may point into it until fit_points returns.
  std::vector<double> ones;
  if (weights == nullptr) {
    ones.assign(n, 1.0);
    weights = ones.data();
  }
  return fit_points(weights, x, y, count);
}

double distance_rmsd(const double* x, const double* y, std::size_t n) {
  // Zero or one point passes this check and gives NaN, not an exception.
  const int count = point_count(n);
  const FpModeGuard fp_mode;
  return drmsd(x, y, count);
}

}  // namespace cafit

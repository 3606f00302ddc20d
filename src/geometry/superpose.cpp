// Least-squares superposition and distance RMSD on the caller's own coordinates.
#include <algorithm>
#include <cafit/superpose.hpp>
#include <climits>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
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

// The range of point sets the superposition computes reliably, measured against an SVD
// solution (bench/superpose_range.py). The closed-form eigenvalues raise the entries of the
// weighted correlation matrix to the 12th power, which underflows (subnormals are flushed to
// zero) or overflows: the rotations go wrong, with status 0 or -1, once the weighted sum of
// squared distances of a set from its centroid falls below about 1e-24 or rises above about
// 1e26 (3 to 1e6 points). The bounds below keep a margin of 1e4 and 1e6 from there. And the
// centring loses the digits by which the coordinates exceed the set's spread: within 1e8
// times its RMS distance from the centroid the rotation stays within 1e-11 of the SVD's,
// at 1e9 times within 1e-9, at 1e10 times 1e-7.
constexpr double min_spread = 1e-20;
constexpr double max_spread = 1e20;
constexpr double max_offset = 1e8;

std::string number_text(double v) {
  if (std::isnan(v)) return "nan";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3g", v);
  return buffer;
}

// Whether every point of positive weight stands at one place.
bool at_one_place(const double* p, std::size_t n, const double* weights) {
  const double* first = nullptr;
  for (std::size_t k = 0; k < n; ++k) {
    if (weights != nullptr && !(weights[k] > 0.0)) continue;
    const double* q = p + 3 * k;
    if (first == nullptr) first = q;
    if (q[0] != first[0] || q[1] != first[1] || q[2] != first[2]) return false;
  }
  return true;
}

// Refuses (std::invalid_argument) a point set outside that range. A set with no spread at all
// (every point that counts at one place), or weights the superposition refuses (a negative or
// NaN one, a sum that is not positive), is left to it: it says so by its status. The centroid
// is formed in the superposition's order, so that an overflow there is seen here too.
void check_range(const double* p, std::size_t n, const double* weights, const char* what) {
  auto weight = [&](std::size_t k) { return weights == nullptr ? 1.0 : weights[k]; };
  double wsum = 0.0;
  double mean[3] = {0.0, 0.0, 0.0};
  for (std::size_t k = 0; k < n; ++k) {
    if (!(weight(k) >= 0.0)) return;
    for (int i = 0; i < 3; ++i) mean[i] += weight(k) * p[3 * k + i];
    wsum += weight(k);
  }
  if (!(wsum > 0.0) || at_one_place(p, n, weights)) return;
  const double rwsum = 1.0 / wsum;
  for (double& m : mean) m *= rwsum;
  double spread = 0.0;
  double largest = 0.0;  // the largest coordinate of a point that counts
  for (std::size_t k = 0; k < n; ++k) {
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double d = p[3 * k + i] - mean[i];
      d2 += d * d;
      if (weight(k) > 0.0) largest = std::max(largest, std::fabs(p[3 * k + i]));
    }
    spread += weight(k) * d2;
  }
  const std::string prefix =
      std::string(what) + " is outside the range superpose computes reliably: ";
  if (!(spread >= min_spread && spread <= max_spread)) {
    throw std::invalid_argument(prefix +
                                "the weighted sum of squared distances of its points from their "
                                "centroid is " +
                                number_text(spread) + ", not within [" + number_text(min_spread) +
                                ", " + number_text(max_spread) +
                                "] (scale the coordinates or the weights)");
  }
  const double rms = std::sqrt(spread * rwsum);
  if (!(largest <= max_offset * rms)) {
    throw std::invalid_argument(prefix + "a coordinate (" + number_text(largest) + ") exceeds " +
                                number_text(max_offset) +
                                " times the points' RMS distance from their centroid (" +
                                number_text(rms) + "); move the points nearer the origin");
  }
}

}  // namespace

Fit superpose(const double* x, const double* y, std::size_t n, const double* weights) {
  const int count = point_count(n);
  const FpModeGuard fp_mode;
  check_range(x, n, weights, "x");
  check_range(y, n, weights, "y");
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

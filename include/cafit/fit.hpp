// The rigid motion that superposes one point set onto another, and moving points by it.
#ifndef CAFIT_FIT_HPP_
#define CAFIT_FIT_HPP_

#include <array>
#include <cafit/trace.hpp>

namespace cafit {

// How a superposition ended.
enum class FitStatus : int {
  unique = 0,        // the best motion is unique
  not_unique = -1,   // no points, or the best rotation is not unique (one of the best is given)
  bad_weights = -2,  // a negative or NaN weight, or weights that do not sum to a positive
                     // value: the motion is the identity and the residual 0
};

struct Fit {
  // rotation[i][j] is row i, column j. A point p of the moved set goes to
  // rotation * p + translation; the rotation is always proper (never a mirror).
  std::array<std::array<double, 3>, 3> rotation{{{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}}};
  std::array<double, 3> translation{{0, 0, 0}};
  // The least weighted sum of squared distances after the motion (not a mean, never < 0).
  double residual = 0.0;
  FitStatus status = FitStatus::not_unique;
};

// The point p moved by the fit: coordinate i is ((t[i] + u[i][0] p[0]) + u[i][1] p[1]) +
// u[i][2] p[2], summed in that order.
std::array<double, 3> apply(const Fit& fit, const std::array<double, 3>& p);

// The trace with every atom moved by the fit (computed as above from its single-precision
// coordinates, kept to the nearest float); numbers and names unchanged.
Trace apply(const Fit& fit, const Trace& trace);

}  // namespace cafit

#endif  // CAFIT_FIT_HPP_

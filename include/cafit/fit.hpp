// The rigid motion that superposes one point set onto another, and what is left after it.
#ifndef CAFIT_FIT_HPP_
#define CAFIT_FIT_HPP_

#include <array>

namespace cafit {

struct Fit {
  // rotation[i][j] is row i, column j. A point p of the moved set goes to
  // rotation * p + translation; the rotation is always proper (never a mirror).
  std::array<std::array<double, 3>, 3> rotation{{{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}}};
  std::array<double, 3> translation{{0, 0, 0}};
  // The least weighted sum of squared distances after the motion (not a mean, never < 0).
  double residual = 0.0;
  // 0: a unique best motion; -1: no points, or the best rotation is not unique (the motion
  // given is one of the best); -2: a negative or NaN weight, or weights that do not sum to
  // a positive value (identity, zero, zero).
  int ier = -1;
};

}  // namespace cafit

#endif  // CAFIT_FIT_HPP_

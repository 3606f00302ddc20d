// Least-squares superposition and distance RMSD on the caller's own coordinates.
#ifndef CAFIT_SUPERPOSE_HPP_
#define CAFIT_SUPERPOSE_HPP_

#include <cafit/fit.hpp>
#include <cstddef>

namespace cafit {

// The proper rotation and translation that carry x onto y (point k onto point k) with the
// least sum of weights[k] times the squared distance. x and y hold n points of three
// doubles, point after point (x[3*k + i]); weights holds n values, or is null for all 1.0.
// Throws std::invalid_argument for more points than an int can count.
Fit superpose(const double* x, const double* y, std::size_t n, const double* weights = nullptr);

// The root mean square, over all pairs of points {i, j}, of |x_i - x_j| - |y_i - y_j|, in
// the same layout; NaN for fewer than two points. Throws std::invalid_argument as above.
double distance_rmsd(const double* x, const double* y, std::size_t n);

}  // namespace cafit

#endif  // CAFIT_SUPERPOSE_HPP_

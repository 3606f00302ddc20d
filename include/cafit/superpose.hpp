// Least-squares superposition and distance RMSD on the caller's own coordinates.
#ifndef CAFIT_SUPERPOSE_HPP_
#define CAFIT_SUPERPOSE_HPP_

#include <cafit/fit.hpp>
#include <cstddef>

namespace cafit {

// The proper rotation and translation that carry x onto y (point k onto point k) with the
// least sum of weights[k] times the squared distance. x and y hold n points of three
// doubles, point after point (x[3*k + i]); weights holds n values, or is null for all 1.0.
//
// The result is reliable in this range, checked for x and y alike: the weighted sum of
// squared distances of the points from their centroid, S = sum(w |p - c|^2), is 0 (all points
// at one place: status not_unique) or within [1e-20, 1e20], and no coordinate of a point of
// positive weight exceeds 1e8 times the RMS distance sqrt(S / sum(w)); Angstrom or nanometre
// coordinates of molecules always are. Measured in that range against an SVD solution (3 to
// 100000 points): the rotation agrees to 1e-9 in every element, the residual to 1e-6 of the two
// sets' S summed. Outside it (a NaN among the coordinates too) std::invalid_argument says which
// set and why; weights that are negative, NaN or sum to no positive value give the status
// bad_weights instead. Nearly collinear points determine the rotation about their line poorly
// whatever their scale: 1e-6 for an ideal 80-residue alpha helix, 2e-3 for 160 residues.
// Throws std::invalid_argument also for more points than an int can count.
Fit superpose(const double* x, const double* y, std::size_t n, const double* weights = nullptr);

// The root mean square, over all pairs of points {i, j}, of |x_i - x_j| - |y_i - y_j|, in
// the same layout; NaN for fewer than two points. Throws std::invalid_argument as above.
double distance_rmsd(const double* x, const double* y, std::size_t n);

}  // namespace cafit

#endif  // CAFIT_SUPERPOSE_HPP_

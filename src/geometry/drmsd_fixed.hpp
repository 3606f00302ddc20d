// The distance RMSD against a set whose distances are known: half the square roots.
#ifndef CAFIT_GEOMETRY_DRMSD_FIXED_HPP_
#define CAFIT_GEOMETRY_DRMSD_FIXED_HPP_

#include <vector>

namespace cafit {

// The n(n - 1)/2 distances |y_i - y_j|, i < j, of a point set (point after point), in the
// order drmsd takes the pairs, each computed as drmsd computes it.
std::vector<double> pair_distances(const double* y, int n);

// drmsd(x, y, n) to the bit, given y's pair_distances instead of y: the processor's fastest
// build.
double drmsd_fixed(const double* x, const double* y_distances, int n);

// The same written out plainly, one pair at a time: what every build must match.
double drmsd_fixed_plain(const double* x, const double* y_distances, int n);

}  // namespace cafit

#endif  // CAFIT_GEOMETRY_DRMSD_FIXED_HPP_

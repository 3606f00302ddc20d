// The least-squares rotation from the correlation of two point sets, by the largest eigenvector
// of the 4x4 quaternion matrix: the superposition search's fast solver.
#ifndef CAFIT_GEOMETRY_QUATERNION_FIT_HPP_
#define CAFIT_GEOMETRY_QUATERNION_FIT_HPP_

#include "geometry/u3b.hpp"

namespace cafit {

// The proper rotation u (column by column, as u3b gives it) and translation t that carry x
// onto y with the least weighted sum of squared distances, from the moments u3b gathers
// (sumsq may be left 0; given, it speeds the solution). The largest eigenvalue comes from Newton's
// method on the characteristic polynomial started above it, its eigenvector from the adjugate;
// additions, multiplications, divisions and square roots only, so the bits are the same on every
// machine. Returns false, with u and t unset, where the rotation is not well determined (the two
// largest eigenvalues within about 1e-6 of each other, or no correlation): u3b_solve is then the
// answer.
bool quaternion_fit(const FitMoments& moments, double* u, double* t);

}  // namespace cafit

#endif  // CAFIT_GEOMETRY_QUATERNION_FIT_HPP_

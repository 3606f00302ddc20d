// Weighted least-squares rigid superposition of one point set onto another.
#ifndef CAFIT_GEOMETRY_U3B_HPP_
#define CAFIT_GEOMETRY_U3B_HPP_

#include <cafit/fit.hpp>

namespace cafit {

// Finds the proper rotation u and translation t that carry x onto y (point k onto
// point k) with the least sum over k of w[k] times the squared distance, and
// returns that sum in rms (a weighted sum of squares, never negative).
//
// x and y hold n points of three doubles each, point after point (x[3*k + i]).
// u is stored column by column: u[i + 3*j] is row i, column j; a point p moves to
// t[i] + u[i]*p[0] + u[i+3]*p[1] + u[i+6]*p[2]. With mode 0 only rms and ier are
// computed (u stays the identity, t zero, except when the correlation vanishes).
//
// ier: 0 on success; -1 for no points or when the best rotation is not unique
// (the outputs are still one of the best motions); -2 for a negative or NaN
// weight or a weight sum that is not positive (outputs keep their start values:
// identity, zero, zero). All four outputs are always written; nothing is
// allocated and no state is kept.
//
// rms comes from the singular values of the correlation, without moving the points, except
// where the best rotation is not unique (ier -1 after points were read, or a correlation of
// rank one: its second singular value at most 1e-5 of the first, found from sums that do not
// depend on the roots, whose status test rounding can defeat). There that closed form loses
// its digits (square roots of eigenvalues that are zero or equal, known only to rounding),
// and rms is the sum over k, in order, of w[k] * ((d0^2 + d1^2) + d2^2) for d = (u x_k + t) -
// y_k, the moved point formed as apply() forms it (with mode 0, by the motion that mode 1
// returns).
void u3b(const double* w, const double* x, const double* y, int n, int mode, double& rms, double* u,
         double* t, int& ier);

// What u3b gathers from the points before it solves: the weighted centroids of x and y, the
// weighted sum of squared distances of both sets from their centroids, and the weighted
// correlation corr[i][j] = sum of w (y_i - ymean_i) (x_j - xmean_j).
struct FitMoments {
  double corr[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
  double xmean[3] = {0.0, 0.0, 0.0};
  double ymean[3] = {0.0, 0.0, 0.0};
  double sumsq = 0.0;
};

// u3b's solution from moments gathered elsewhere (u3b itself is the gathering followed by
// this): the same outputs, with ier 0 or -1, but rms always the closed form's. Returns
// whether the best rotation is not unique, where u3b takes the residual from the moved
// points instead. With `portable`, the angle of the eigenvalues' closed form comes from this
// file's own atan2, cos and sin instead of the C library's, whose builds for different
// processors may differ in the last bit: the same bits on every machine.
bool u3b_solve(const FitMoments& moments, int mode, double& rms, double* u, double* t, int& ier,
               bool portable = false);

// The residual (and status) that u3b would return, with any mode, for the points whose
// weighted correlation of the centred sets is `corr` (row: a coordinate of y, column: one of
// x; each entry summed point by point as u3b sums it) and whose weighted spread about their
// centroids is `sumsq`: for callers that have formed these sums themselves. Where
// `from_motion` is set, the best rotation is not unique and u3b's residual is not this one
// but the moved points' (see u3b).
double u3b_residual(const double (&corr)[3][3], double sumsq, int& ier, bool& from_motion);

// u3b with mode 1, its results as the library hands them out (u read column by column, ier
// as the status).
Fit fit_points(const double* w, const double* x, const double* y, int n);

}  // namespace cafit

#endif  // CAFIT_GEOMETRY_U3B_HPP_

// Distance RMSD: compares the internal distances of two point sets without a fit.
#ifndef CAFIT_GEOMETRY_DRMSD_HPP_
#define CAFIT_GEOMETRY_DRMSD_HPP_

namespace cafit {

// Root mean square, over all unordered pairs of points {i, j}, of the difference
// between |x_i - x_j| and |y_i - y_j|. x and y hold n points of three doubles,
// point after point. One running sum in a fixed order makes the result
// reproducible to the last bit. Fewer than two points give NaN (0/0).
double drmsd(const double* x, const double* y, int n);

}  // namespace cafit

#endif  // CAFIT_GEOMETRY_DRMSD_HPP_

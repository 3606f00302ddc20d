// An independent least-squares superposition: Eigen's SVD, the residual from the moved points.
#ifndef CAFIT_TESTS_SUPPORT_LEAST_SQUARES_HPP_
#define CAFIT_TESTS_SUPPORT_LEAST_SQUARES_HPP_

#ifdef CAFIT_HAVE_EIGEN

#include <Eigen/Dense>
#include <cstddef>
#include <vector>

namespace cafit_test {

struct Reference {
  Eigen::Matrix3d r;  // optimal proper rotation
  Eigen::Vector3d t;
  Eigen::Vector3d sv;  // singular values of the correlation, largest first
  double d;            // sign correction: -1 when a reflection would fit better
  double residual;     // computed by moving the points, in long double
  double sumsq;        // spread of both sets about their centroids
};

// The weighted fit of x onto y (n = w.size() points of three doubles each, point after point).
inline Reference kabsch(const std::vector<double>& w, const std::vector<double>& x,
                        const std::vector<double>& y) {
  const std::size_t n = w.size();
  Eigen::Vector3d xm = Eigen::Vector3d::Zero();
  Eigen::Vector3d ym = Eigen::Vector3d::Zero();
  double wsum = 0;
  for (std::size_t k = 0; k < n; ++k) {
    xm += w[k] * Eigen::Vector3d(x[3 * k], x[3 * k + 1], x[3 * k + 2]);
    ym += w[k] * Eigen::Vector3d(y[3 * k], y[3 * k + 1], y[3 * k + 2]);
    wsum += w[k];
  }
  xm /= wsum;
  ym /= wsum;
  Eigen::Matrix3d corr = Eigen::Matrix3d::Zero();
  for (std::size_t k = 0; k < n; ++k) {
    const Eigen::Vector3d dx = Eigen::Vector3d(x[3 * k], x[3 * k + 1], x[3 * k + 2]) - xm;
    const Eigen::Vector3d dy = Eigen::Vector3d(y[3 * k], y[3 * k + 1], y[3 * k + 2]) - ym;
    corr += w[k] * dy * dx.transpose();
  }
  Eigen::JacobiSVD<Eigen::Matrix3d> svd(corr, Eigen::ComputeFullU | Eigen::ComputeFullV);
  const Eigen::Matrix3d uu = svd.matrixU();
  const Eigen::Matrix3d vv = svd.matrixV();
  Reference ref;
  ref.d = (uu * vv.transpose()).determinant() < 0 ? -1.0 : 1.0;
  ref.r = uu * Eigen::Vector3d(1, 1, ref.d).asDiagonal() * vv.transpose();
  ref.t = ym - ref.r * xm;
  ref.sv = svd.singularValues();
  long double res = 0;
  long double ss = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const Eigen::Vector3d dx = Eigen::Vector3d(x[3 * k], x[3 * k + 1], x[3 * k + 2]) - xm;
    const Eigen::Vector3d dy = Eigen::Vector3d(y[3 * k], y[3 * k + 1], y[3 * k + 2]) - ym;
    const Eigen::Vector3d diff = ref.r * dx - dy;
    res += static_cast<long double>(w[k]) * static_cast<long double>(diff.squaredNorm());
    ss += static_cast<long double>(w[k]) *
          static_cast<long double>(dx.squaredNorm() + dy.squaredNorm());
  }
  ref.residual = static_cast<double>(res);
  ref.sumsq = static_cast<double>(ss);
  return ref;
}

}  // namespace cafit_test

#endif  // CAFIT_HAVE_EIGEN

#endif  // CAFIT_TESTS_SUPPORT_LEAST_SQUARES_HPP_

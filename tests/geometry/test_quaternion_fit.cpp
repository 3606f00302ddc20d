// Tests of the search's fast solver: u3b's rotation where it is well determined, a refusal where
// not.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "geometry/quaternion_fit.hpp"
#include "geometry/u3b.hpp"
#include "support/random_geometry.hpp"

namespace {

using cafit_test::random_rotation;
using cafit_test::Rng;

// The moments u3b gathers from points x, y (unit weights); sumsq only `with_sumsq`.
cafit::FitMoments moments_of(const std::vector<std::array<double, 3>>& x,
                             const std::vector<std::array<double, 3>>& y, bool with_sumsq = false) {
  cafit::FitMoments m;
  const double n = static_cast<double>(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    for (int i = 0; i < 3; ++i) {
      m.xmean[i] += x[k][i] / n;
      m.ymean[i] += y[k][i] / n;
    }
  }
  for (std::size_t k = 0; k < x.size(); ++k) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m.corr[i][j] += (y[k][i] - m.ymean[i]) * (x[k][j] - m.xmean[j]);
      if (with_sumsq)
        m.sumsq += (x[k][i] - m.xmean[i]) * (x[k][i] - m.xmean[i]) +
                   (y[k][i] - m.ymean[i]) * (y[k][i] - m.ymean[i]);
    }
  }
  return m;
}

// Points x, and y = R x + t + noise; `mirror` reflects y through a plane first, so that the best
// rotation is a compromise.
void make_pair(Rng& rng, int n, double noise, bool mirror, std::vector<std::array<double, 3>>& x,
               std::vector<std::array<double, 3>>& y) {
  const std::array<double, 9> r = random_rotation(rng);
  x.assign(static_cast<std::size_t>(n), {});
  y.assign(static_cast<std::size_t>(n), {});
  for (std::size_t k = 0; k < x.size(); ++k) {
    for (double& v : x[k]) v = rng.uniform(-15, 15);
    for (int i = 0; i < 3; ++i) {
      y[k][i] = 4.0 * i + rng.uniform(-noise, noise);
      for (int j = 0; j < 3; ++j) y[k][i] += r[3 * i + j] * x[k][j];
    }
    if (mirror) y[k][2] = -y[k][2];
  }
}

// With the spread given (a closer start) or not.
TEST(QuaternionFit, GivesUsRotationWhereItIsWellDetermined) {
  Rng rng(2026);
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<std::array<double, 3>> x;
    std::vector<std::array<double, 3>> y;
    const double noise = trial % 4 == 0 ? 0.0 : trial % 4 == 1 ? 0.5 : trial % 4 == 2 ? 5.0 : 40.0;
    make_pair(rng, 4 + trial % 60, noise, trial % 7 == 3, x, y);
    const cafit::FitMoments m = moments_of(x, y, trial % 2 == 0);
    double u[9];
    double t[3];
    double uu[9];
    double tt[3];
    double rms = 0.0;
    int ier = 0;
    cafit::u3b_solve(m, 1, rms, uu, tt, ier, true);
    if (!cafit::quaternion_fit(m, u, t)) {
      ADD_FAILURE() << "refused trial " << trial;
      continue;
    }
    for (int i = 0; i < 9; ++i)
      ASSERT_NEAR(u[i], uu[i], 1e-8) << "trial " << trial << " u[" << i << "]";
    for (int i = 0; i < 3; ++i)
      ASSERT_NEAR(t[i], tt[i], 1e-6) << "trial " << trial << " t[" << i << "]";
    // A proper rotation to rounding: orthonormal columns, determinant +1.
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        const double dot =
            u[3 * a] * u[3 * b] + u[3 * a + 1] * u[3 * b + 1] + u[3 * a + 2] * u[3 * b + 2];
        ASSERT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-14);
      }
    }
    const double det = u[0] * (u[4] * u[8] - u[5] * u[7]) - u[3] * (u[1] * u[8] - u[2] * u[7]) +
                       u[6] * (u[1] * u[5] - u[2] * u[4]);
    ASSERT_NEAR(det, 1.0, 1e-14);
  }
}

// Where the best rotation is not unique or nearly so, the solver declines and u3b answers.
TEST(QuaternionFit, DeclinesWhereTheRotationIsNotDetermined) {
  const std::vector<std::array<double, 3>> line = {{0, 0, 0}, {1, 2, 3}, {2, 4, 6}, {3, 6, 9}};
  const std::vector<std::array<double, 3>> moved = {{5, 5, 5}, {6, 7, 8}, {7, 9, 11}, {8, 11, 14}};
  const std::vector<std::array<double, 3>> two_x = {{0, 0, 0}, {3.8, 0, 0}};
  const std::vector<std::array<double, 3>> two_y = {{1, 1, 1}, {1, 4.8, 1}};
  const std::vector<std::array<double, 3>> one = {{1, 2, 3}};
  const struct {
    const char* what;
    cafit::FitMoments m;
  } cases[] = {
      {"collinear points", moments_of(line, moved)},
      {"two points", moments_of(two_x, two_y)},
      {"one point", moments_of(one, one)},
      {"no correlation", cafit::FitMoments{}},
  };
  for (const auto& c : cases) {
    double u[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    double t[3] = {7, 7, 7};
    EXPECT_FALSE(cafit::quaternion_fit(c.m, u, t)) << c.what;
  }
}

}  // namespace

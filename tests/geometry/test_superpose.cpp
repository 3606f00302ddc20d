// Tests of the weighted least-squares superposition u3b.
#include <gtest/gtest.h>

#include <array>
#include <cafit/superpose.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geometry/u3b.hpp"
#include "support/least_squares.hpp"
#include "support/random_geometry.hpp"

namespace {

using cafit_test::random_rotation;
using cafit_test::Rng;

using cafit::u3b;

const double nan = std::numeric_limits<double>::quiet_NaN();

// One call's outputs. They are pre-filled with NaN and a bogus status so that a
// path which forgets to write one shows up.
struct Fit {
  double u[9];
  double t[3];
  double rms;
  int ier;
};

Fit run_u3b(const std::vector<double>& w, const std::vector<double>& x,
            const std::vector<double>& y, int n, int mode) {
  Fit f;
  for (double& v : f.u) v = nan;
  for (double& v : f.t) v = nan;
  f.rms = nan;
  f.ier = 12345;
  u3b(w.data(), x.data(), y.data(), n, mode, f.rms, f.u, f.t, f.ier);
  return f;
}

Fit run_u3b(const std::vector<double>& x, const std::vector<double>& y, int mode = 1) {
  const int n = static_cast<int>(x.size() / 3);
  return run_u3b(std::vector<double>(static_cast<size_t>(n), 1.0), x, y, n, mode);
}

// Element (row i, column j) of a column-major 3 x 3 matrix, 0-based.
double at(const double* u, int i, int j) {
  return u[i + 3 * j];
}

bool bit_equal(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---------------------------------------------------------------------------
// Point sets of the listed edge cases.

using Points = std::vector<double>;

const Points corner_tetra = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
const Points regular_tetra = {1, 1, 1, 1, -1, -1, -1, 1, -1, -1, -1, 1};
const Points triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// (p1, p2, p3) -> (-p2, p1, p3).
Points quarter_turn(const Points& p) {
  Points q(p.size());
  for (size_t k = 0; k < p.size(); k += 3) {
    q[k] = -p[k + 1];
    q[k + 1] = p[k];
    q[k + 2] = p[k + 2];
  }
  return q;
}

Points negate_axis(const Points& p, int axis) {
  Points q = p;
  for (size_t k = static_cast<size_t>(axis); k < q.size(); k += 3) q[k] = -q[k];
  return q;
}

Points shifted(const Points& p, double a, double b, double c) {
  Points q = p;
  for (size_t k = 0; k < q.size(); k += 3) {
    q[k] += a;
    q[k + 1] += b;
    q[k + 2] += c;
  }
  return q;
}

using Rows = std::array<double, 9>;  // row 1, then row 2, then row 3
const Rows identity_rows = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const Rows quarter_rows = {0, -1, 0, 1, 0, 0, 0, 0, 1};
const Rows quarter_rows_transposed = {0, 1, 0, -1, 0, 0, 0, 0, 1};
const double one_third = 1.0 / 3.0;
const double two_thirds = 2.0 / 3.0;

struct U3bCase {
  std::string name;
  std::vector<double> w;  // empty: all weights 1
  Points x;
  Points y;
  int n;  // -1000: the point count of x
  int mode;
  int ier;
  Rows u_rows;
  double u_tol;  // 0: exactly
  std::array<double, 3> t;
  double t_tol;
  double rms;
  double rms_tol;
};

constexpr double rounding = 1e-12;
constexpr int count_of_x = -1000;

std::vector<U3bCase> edge_cases() {
  const Points p3 = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Points coincident = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  const Points spread3 = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  const Points line3 = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  const Points line4 = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
  const Rows line_rows = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  const Rows corner_mirror_rows = {one_third,   -two_thirds, -two_thirds, -two_thirds, one_third,
                                   -two_thirds, two_thirds,  two_thirds,  -one_third};
  const Rows half_turn_rows = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  const Rows two_point_rows = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  const std::array<double, 3> zero = {0, 0, 0};
  const double rnd = rounding;
  const int cx = count_of_x;
  // clang-format off
  return {
    // name, weights, x, y, n, mode,
    //   ier, rows of u, u tolerance, t, t tolerance, rms, rms tolerance (0: exactly)
    // The early exits leave the start values, which are constants.
    {"no_points", {}, p3, p3, 0, 1,
       -1, identity_rows, 0, zero, 0, 0, 0},
    {"negative_count", {}, p3, p3, -3, 1,
       -1, identity_rows, 0, zero, 0, 0, 0},
    {"a_negative_weight", {1, -1, 1}, p3, shifted(p3, 1, 1, 1), 3, 1,
       -2, identity_rows, 0, zero, 0, 0, 0},
    {"all_weights_zero", {0, 0, 0}, p3, shifted(p3, 1, 1, 1), 3, 1,
       -2, identity_rows, 0, zero, 0, 0, 0},
    {"a_nan_weight", {nan, 1, 1}, p3, shifted(p3, 1, 1, 1), 3, 1,
       -2, identity_rows, 0, zero, 0, 0, 0},
    // No spread about a centroid: u is never computed, t is the centroid shift.
    {"one_point", {}, {1, 2, 3}, {4, 6, 8}, cx, 1,
       -1, identity_rows, 0, {3, 4, 5}, rnd, 0, rnd},
    {"coincident_points", {}, coincident, spread3, cx, 1,
       -1, identity_rows, 0, {-1.0 / 3.0, -1.0 / 3.0, -1}, rnd, 16.0 / 3.0, rnd},
    {"coincident_points_mode0", {}, coincident, spread3, cx, 0,
       -1, identity_rows, 0, {-1.0 / 3.0, -1.0 / 3.0, -1}, rnd, 16.0 / 3.0, rnd},
    {"triangle_onto_itself", {}, triangle, triangle, cx, 1,
       0, identity_rows, rnd, zero, rnd, 0, rnd},
    {"triangle_onto_shifted", {}, triangle, shifted(triangle, 1, 2, 3), cx, 1,
       0, identity_rows, rnd, {1, 2, 3}, rnd, 0, rnd},
    {"corner_tetra_quarter_turn", {}, corner_tetra, quarter_turn(corner_tetra), cx, 1,
       0, quarter_rows, rnd, zero, rnd, 0, rnd},
    {"corner_tetra_quarter_turn_swapped", {}, quarter_turn(corner_tetra), corner_tetra, cx, 1,
       0, quarter_rows_transposed, rnd, zero, rnd, 0, rnd},
    // Mode 0 never touches u or t, so they keep their exact start values.
    {"corner_tetra_quarter_turn_mode0", {}, corner_tetra, quarter_turn(corner_tetra), cx, 0,
       0, identity_rows, 0, zero, 0, 0, rnd},
    // Three equal eigenvalues: the rotation comes from the image of the identity.
    {"regular_tetra_quarter_turn", {}, regular_tetra, quarter_turn(regular_tetra), cx, 1,
       0, quarter_rows, 0, zero, 0, 0, 0},
    {"regular_tetra_quarter_turn_mode0", {}, regular_tetra, quarter_turn(regular_tetra), cx, 0,
       0, identity_rows, 0, zero, 0, 0, rnd},
    {"regular_tetra_onto_itself", {}, regular_tetra, regular_tetra, cx, 1,
       0, identity_rows, 0, zero, rnd, 0, rnd},
    {"regular_tetra_mirror", {}, regular_tetra, negate_axis(regular_tetra, 2), cx, 1,
       -1, identity_rows, 0, zero, 0, 16, 0},
    {"corner_tetra_mirror", {}, corner_tetra, negate_axis(corner_tetra, 2), cx, 1,
       0, corner_mirror_rows, rnd, {0.5, 0.5, -0.5}, rnd, 1, rnd},
    {"triangle_mirror", {}, triangle, negate_axis(triangle, 0), cx, 1,
       0, half_turn_rows, rnd, zero, rnd, 0, rnd},
    // Collinear: the perpendicular construction completes the triads. Only the
    // status differs between three and four points (rounding in the cubic).
    {"line_of_three", {}, line3, line3, cx, 1,
       -1, line_rows, rnd, zero, rnd, 0, rnd},
    {"line_of_four", {}, line4, line4, cx, 1,
       0, line_rows, rnd, zero, rnd, 0, rnd},
    {"two_points", {}, {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 0}, cx, 1,
       -1, two_point_rows, rnd, zero, rnd, 0, rnd},
  };
  // clang-format on
}

int count(const U3bCase& c) {
  return c.n == count_of_x ? static_cast<int>(c.x.size() / 3) : c.n;
}

std::vector<double> weights(const U3bCase& c) {
  if (!c.w.empty()) return c.w;
  const int n = count(c);
  return std::vector<double>(static_cast<size_t>(n > 0 ? n : 1), 1.0);
}

// Exact when tol is 0 (then -0.0 and 0.0 are both accepted as zero).
void expect_near_or_equal(double expected, double actual, double tol, const std::string& what) {
  if (tol == 0.0) {
    EXPECT_EQ(expected, actual) << what;
  } else {
    EXPECT_NEAR(expected, actual, tol) << what;
  }
}

TEST(U3bEdgeCases, ListedCases) {
  for (const U3bCase& c : edge_cases()) {
    SCOPED_TRACE(c.name);
    const Fit f = run_u3b(weights(c), c.x, c.y, count(c), c.mode);
    EXPECT_EQ(c.ier, f.ier);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        expect_near_or_equal(c.u_rows[static_cast<size_t>(3 * i + j)], at(f.u, i, j), c.u_tol,
                             "u(" + std::to_string(i + 1) + "," + std::to_string(j + 1) + ")");
      }
      expect_near_or_equal(c.t[static_cast<size_t>(i)], f.t[i], c.t_tol,
                           "t(" + std::to_string(i + 1) + ")");
    }
    expect_near_or_equal(c.rms, f.rms, c.rms_tol, "rms");
    EXPECT_GE(f.rms, 0.0);
  }
}

// Doubling every weight and appending a point of weight 0 are exact no-ops on
// u and t (and an exact doubling of rms), on the listed sets as on random ones.
void expect_weight_invariances(const std::vector<double>& w, const Points& x, const Points& y,
                               int mode) {
  const int n = static_cast<int>(w.size());
  const Fit base = run_u3b(w, x, y, n, mode);

  std::vector<double> w2 = w;
  for (double& v : w2) v = v + v;
  const Fit doubled = run_u3b(w2, x, y, n, mode);
  EXPECT_EQ(base.ier, doubled.ier);
  for (int k = 0; k < 9; ++k) EXPECT_TRUE(bit_equal(base.u[k], doubled.u[k])) << "u[" << k << "]";
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(bit_equal(base.t[k], doubled.t[k])) << "t[" << k << "]";
  EXPECT_TRUE(bit_equal(base.rms + base.rms, doubled.rms))
      << base.rms << " doubled to " << doubled.rms;

  // The extra point is far away so that reading it with any weight would show.
  std::vector<double> w0 = w;
  Points x0 = x;
  Points y0 = y;
  w0.push_back(0.0);
  x0.insert(x0.end(), {100.5, -37.25, 12.0});
  y0.insert(y0.end(), {-61.0, 7.75, 99.5});
  const Fit extra = run_u3b(w0, x0, y0, n + 1, mode);
  EXPECT_EQ(base.ier, extra.ier);
  for (int k = 0; k < 9; ++k) EXPECT_TRUE(bit_equal(base.u[k], extra.u[k])) << "u[" << k << "]";
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(bit_equal(base.t[k], extra.t[k])) << "t[" << k << "]";
  EXPECT_TRUE(bit_equal(base.rms, extra.rms));
}

TEST(U3bEdgeCases, WeightScalingAndZeroWeightOnListedSets) {
  for (const U3bCase& c : edge_cases()) {
    if (count(c) < 1 || !c.w.empty()) continue;  // the early exits have nothing to scale
    SCOPED_TRACE(c.name);
    expect_weight_invariances(weights(c), c.x, c.y, c.mode);
  }
}

TEST(U3bEdgeCases, BadWeightStopsBeforeLaterPoints) {
  // Points after the negative weight are not read, so NaN there must not leak out.
  const Points x = {1, 2, 3, 0, 0, 0, nan, nan, nan};
  const Points y = {4, 5, 6, 1, 1, 1, nan, nan, nan};
  const Fit f = run_u3b({1, -0.5, 1}, x, y, 3, 1);
  EXPECT_EQ(-2, f.ier);
  EXPECT_EQ(0.0, f.rms);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(k % 4 == 0 ? 1.0 : 0.0, f.u[k]);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(0.0, f.t[k]);
}

// ---------------------------------------------------------------------------
// Properties on random point sets.

// A cloud with a different extent along each axis, so that fits are well posed.
Points random_cloud(Rng& rng, int n, double sx = 20, double sy = 12, double sz = 7) {
  Points p(static_cast<size_t>(3 * n));
  for (int k = 0; k < n; ++k) {
    p[static_cast<size_t>(3 * k)] = rng.uniform(-sx, sx);
    p[static_cast<size_t>(3 * k + 1)] = rng.uniform(-sy, sy);
    p[static_cast<size_t>(3 * k + 2)] = rng.uniform(-sz, sz);
  }
  return p;
}

// y_k = r x_k + shift + noise_k.
Points moved(const Points& x, const std::array<double, 9>& r, const std::array<double, 3>& shift,
             Rng* rng = nullptr, double noise = 0) {
  Points y(x.size());
  for (size_t k = 0; k < x.size(); k += 3) {
    for (size_t i = 0; i < 3; ++i) {
      y[k + i] = r[3 * i] * x[k] + r[3 * i + 1] * x[k + 1] + r[3 * i + 2] * x[k + 2] + shift[i];
      if (rng) y[k + i] += rng->uniform(-noise, noise);
    }
  }
  return y;
}

void expect_proper_rotation(const double* u) {
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      const double dot =
          at(u, 0, a) * at(u, 0, b) + at(u, 1, a) * at(u, 1, b) + at(u, 2, a) * at(u, 2, b);
      EXPECT_NEAR(a == b ? 1.0 : 0.0, dot, 1e-12) << "columns " << a << " and " << b;
    }
  }
  const double det = at(u, 0, 0) * (at(u, 1, 1) * at(u, 2, 2) - at(u, 2, 1) * at(u, 1, 2)) -
                     at(u, 0, 1) * (at(u, 1, 0) * at(u, 2, 2) - at(u, 2, 0) * at(u, 1, 2)) +
                     at(u, 0, 2) * (at(u, 1, 0) * at(u, 2, 1) - at(u, 2, 0) * at(u, 1, 1));
  EXPECT_NEAR(1.0, det, 1e-12);
}

TEST(U3bProperties, RecoversRigidMotion) {
  Rng rng(20240611);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const int n = rng.integer(4, 80);
    const Points x = random_cloud(rng, n);
    const auto r = random_rotation(rng);
    const std::array<double, 3> shift = {rng.uniform(-50, 50), rng.uniform(-50, 50),
                                         rng.uniform(-50, 50)};
    const Fit f = run_u3b(x, moved(x, r, shift));
    EXPECT_EQ(0, f.ier);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(r[static_cast<size_t>(3 * i + j)], at(f.u, i, j), 1e-9);
      EXPECT_NEAR(shift[static_cast<size_t>(i)], f.t[i], 1e-9);
    }
    EXPECT_NEAR(0.0, f.rms, 1e-9);
  }
}

// The solution with the file's own atan2, cos and sin (the same bits on every processor) is
// the C library's to rounding, on general, noisy and nearly degenerate point sets.
TEST(U3bProperties, PortableAngleGivesTheSameSolution) {
  Rng rng(31415);
  for (int trial = 0; trial < 2000; ++trial) {
    SCOPED_TRACE(trial);
    cafit::FitMoments m;
    const double scale = trial % 3 == 0 ? 1e-3 : 1.0;
    for (auto& row : m.corr) {
      for (double& v : row) v = rng.uniform(-100, 100);
    }
    if (trial % 5 == 0) m.corr[2][0] = m.corr[2][1] = m.corr[2][2] = 0.0;  // rank two
    if (trial % 7 == 0) {  // two equal singular values
      m.corr[0][1] = m.corr[1][0] = m.corr[0][2] = m.corr[2][0] = m.corr[1][2] = m.corr[2][1] = 0.0;
      m.corr[1][1] = m.corr[0][0];
    }
    for (auto& row : m.corr) {
      for (double& v : row) v *= scale;
    }
    for (int i = 0; i < 3; ++i) {
      m.xmean[i] = rng.uniform(-20, 20);
      m.ymean[i] = rng.uniform(-20, 20);
    }
    m.sumsq = 1e6;
    double rms[2];
    double u[2][9];
    double t[2][3];
    int ier[2];
    for (int k = 0; k < 2; ++k) cafit::u3b_solve(m, 1, rms[k], u[k], t[k], ier[k], k == 1);
    EXPECT_EQ(ier[0], ier[1]);
    // (A zero singular value comes out as the square root of rounding noise either way.)
    EXPECT_NEAR(rms[0], rms[1], 1e-4);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(u[0][k], u[1][k], 1e-9);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(t[0][k], t[1][k], 1e-7);
  }
}

TEST(U3bProperties, AlwaysAProperRotationAndNonNegativeResidual) {
  Rng rng(77);
  int clamped = 0;
  for (int trial = 0; trial < 600; ++trial) {
    SCOPED_TRACE(trial);
    const int n = rng.integer(1, 40);
    const int kind = trial % 6;
    Points x = random_cloud(rng, n);
    Points y;
    const std::array<double, 3> shift = {rng.uniform(-5, 5), rng.uniform(-5, 5),
                                         rng.uniform(-5, 5)};
    switch (kind) {
      case 0:  // exact rigid motion: the residual is zero up to rounding of either sign
        y = moved(x, random_rotation(rng), shift);
        break;
      case 1:  // noisy rigid motion
        y = moved(x, random_rotation(rng), shift, &rng, 0.5);
        break;
      case 2:  // mirror image, rotated
        y = moved(negate_axis(x, trial % 3), random_rotation(rng), shift, &rng, 0.01);
        break;
      case 3:  // unrelated sets
        y = random_cloud(rng, n, 5, 5, 5);
        break;
      case 4:  // flat first set
        for (size_t k = 2; k < x.size(); k += 3) x[k] = 0;
        y = moved(x, random_rotation(rng), shift, &rng, 0.1);
        break;
      default:  // collinear first set, mirrored second
        for (size_t k = 0; k < x.size(); k += 3) x[k + 1] = x[k + 2] = 0.5 * x[k];
        y = moved(negate_axis(x, 1), random_rotation(rng), shift);
        break;
    }
    std::vector<double> w(static_cast<size_t>(n));
    for (double& v : w) v = rng.uniform(0.1, 2.0);
    const Fit f = run_u3b(w, x, y, n, 1);
    EXPECT_NE(-2, f.ier);
    expect_proper_rotation(f.u);
    EXPECT_GE(f.rms, 0.0);
    if (kind == 0 && n >= 4 && f.rms == 0.0) ++clamped;
  }
  // Exact fits leave sumsq - 2 sv at rounding level with either sign; the negative
  // ones must have been stored as exactly 0.
  EXPECT_GT(clamped, 0);
}

TEST(U3bProperties, WeightScalingAndZeroWeightOnRandomSets) {
  Rng rng(4242);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const int n = rng.integer(1, 50);
    const Points x = random_cloud(rng, n);
    const Points y = moved(x, random_rotation(rng), {1, -2, 3}, &rng, trial % 2 ? 1.0 : 0.0);
    std::vector<double> w(static_cast<size_t>(n));
    for (double& v : w) v = rng.uniform(0.05, 3.0);
    expect_weight_invariances(w, x, y, trial % 4 == 0 ? 0 : 1);
  }
}

// Every proper signed permutation (24 of them): the copy is exact in floating point, and so
// must the rotation be, to the last bits.
TEST(U3bProperties, SignedPermutationOfAnExactCopy) {
  Rng rng(1729);
  const Points x = random_cloud(rng, 20);
  const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  int tried = 0;
  for (const auto& perm : perms) {
    for (int signs = 0; signs < 8; ++signs) {
      // Row i of the matrix has sign_i at column perm[i].
      std::array<double, 9> r{};
      for (int i = 0; i < 3; ++i)
        r[static_cast<size_t>(3 * i + perm[i])] = (signs >> i & 1) ? -1 : 1;
      const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                         r[2] * (r[3] * r[7] - r[4] * r[6]);
      if (det < 0) continue;
      ++tried;
      SCOPED_TRACE(tried);
      const Fit f = run_u3b(x, moved(x, r, {0, 0, 0}));
      EXPECT_EQ(0, f.ier);
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          EXPECT_NEAR(r[static_cast<size_t>(3 * i + j)], at(f.u, i, j), 1e-15) << i << "," << j;
        }
        EXPECT_NEAR(0.0, f.t[i], 1e-13);
      }
      EXPECT_NEAR(0.0, f.rms, 1e-20);
    }
  }
  EXPECT_EQ(24, tried);
}

// ---------------------------------------------------------------------------
// Fits whose best rotation is not unique: the residual is the least value all the same.

// The least residual of a fit whose first set lies on a line (or at two places): the
// correlation then has rank one, and the residual is the spread of both sets less twice its
// one singular value, the correlation's Frobenius norm. In long double, without any fit.
double rank_one_residual(const Points& x, const Points& y) {
  const size_t n = x.size() / 3;
  long double xm[3] = {0, 0, 0};
  long double ym[3] = {0, 0, 0};
  for (size_t k = 0; k < n; ++k) {
    for (size_t i = 0; i < 3; ++i) {
      xm[i] += x[3 * k + i];
      ym[i] += y[3 * k + i];
    }
  }
  for (size_t i = 0; i < 3; ++i) {
    xm[i] /= static_cast<long double>(n);
    ym[i] /= static_cast<long double>(n);
  }
  long double corr[3][3] = {};
  long double spread = 0;
  for (size_t k = 0; k < n; ++k) {
    for (size_t i = 0; i < 3; ++i) {
      const long double dy = y[3 * k + i] - ym[i];
      spread += dy * dy;
      const long double dx = x[3 * k + i] - xm[i];
      spread += dx * dx;
      for (size_t j = 0; j < 3; ++j) corr[i][j] += dy * (x[3 * k + j] - xm[j]);
    }
  }
  long double norm2 = 0;
  for (const auto& row : corr) {
    for (const long double v : row) norm2 += v * v;
  }
  return static_cast<double>(spread - 2 * std::sqrt(norm2));
}

double spread_of(const Points& x, const Points& y) {
  double s = 0;
  for (const Points* p : {&x, &y}) {
    const size_t n = p->size() / 3;
    for (size_t i = 0; i < 3; ++i) {
      double mean = 0;
      for (size_t k = 0; k < n; ++k) mean += (*p)[3 * k + i];
      mean /= static_cast<double>(n);
      for (size_t k = 0; k < n; ++k) s += ((*p)[3 * k + i] - mean) * ((*p)[3 * k + i] - mean);
    }
  }
  return s;
}

TEST(U3bDegenerateFits, ResidualIsTheLeastSquaresValue) {
  // Two pairs whose lengths d1 and d2 differ: whatever the directions, the least residual
  // is (d1 - d2)^2 / 2 and the RMSD |d1 - d2| / 2. Before, the closed form's residual was off
  // by 0.1 to 0.3 on each of these sets.
  const Points pair1 = {15.018, -29.472, -20.821, -16.534, 26.626, 18.128};
  const Points pair2 = {7.272, -26.725, -12.229, 18.55, 28.288, -2.956};
  long double d1 = 0;
  long double d2 = 0;
  for (size_t i = 0; i < 3; ++i) {
    d1 += (pair1[i + 3] - pair1[i]) * static_cast<long double>(pair1[i + 3] - pair1[i]);
    d2 += (pair2[i + 3] - pair2[i]) * static_cast<long double>(pair2[i + 3] - pair2[i]);
  }
  const long double gap = std::sqrt(d1) - std::sqrt(d2);
  const Points line3 = {3.999, -19.89, -14.096, -28.675, -14.904, 24.283, -61.349, -9.918, 62.662};
  const Points triangle3 = {24.423, -11.96,  2.818,  14.154, 22.381,
                            -7.309, -22.261, 25.574, -10.071};
  const Points two_coincident = {-9.733, -14.464, 14.55,  -9.733, -14.464,
                                 14.55,  -3.54,   29.816, 21.283};
  const Points triangle3b = {-15.441, 15.118,  -19.691, -26.968, 18.247,
                             -15.489, -25.775, -17.952, -10.349};
  struct Case {
    const char* name;
    Points x;
    Points y;
    double least;
  };
  const Case cases[] = {
      {"two pairs", pair1, pair2, static_cast<double>(gap * gap / 2)},
      {"two pairs, swapped", pair2, pair1, static_cast<double>(gap * gap / 2)},
      {"three collinear onto a triangle", line3, triangle3, rank_one_residual(line3, triangle3)},
      {"a triangle onto three collinear", triangle3, line3, rank_one_residual(line3, triangle3)},
      {"three, two of them coincident", two_coincident, triangle3b,
       rank_one_residual(two_coincident, triangle3b)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double tol = 1e-13 * spread_of(c.x, c.y);
    const Fit f = run_u3b(c.x, c.y);
    EXPECT_NEAR(c.least, f.rms, tol);
    expect_proper_rotation(f.u);
    // With mode 0 the same residual, to the bit; u and t stay as mode 0 leaves them.
    const Fit f0 = run_u3b(c.x, c.y, 0);
    EXPECT_TRUE(bit_equal(f.rms, f0.rms)) << f.rms << " " << f0.rms;
    EXPECT_EQ(f.ier, f0.ier);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(k % 4 == 0 ? 1.0 : 0.0, f0.u[k]);
    // The residual is the motion's own, in the documented order.
    double moved_sum = 0;
    for (size_t k = 0; k < c.x.size(); k += 3) {
      double d[3];
      for (int i = 0; i < 3; ++i) {
        d[i] = (((f.t[i] + at(f.u, i, 0) * c.x[k]) + at(f.u, i, 1) * c.x[k + 1]) +
                at(f.u, i, 2) * c.x[k + 2]) -
               c.y[k + static_cast<size_t>(i)];
      }
      moved_sum += 1.0 * ((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
    }
    EXPECT_TRUE(bit_equal(moved_sum, f.rms)) << moved_sum << " " << f.rms;
  }
}

// ---------------------------------------------------------------------------
// Independent check against an SVD-based fit.

#ifdef CAFIT_HAVE_EIGEN

using cafit_test::kabsch;
using cafit_test::Reference;

TEST(U3bAgainstSvd, RotationTranslationAndResidual) {
  Rng rng(987654321);
  int rotations_checked = 0;
  int degenerate = 0;
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    const int kind = trial % 8;
    int n = rng.integer(3, 60);
    if (kind == 7 && n < 5) n = 5;  // the polygon needs three corners
    Points x = random_cloud(rng, n, rng.uniform(1, 30), rng.uniform(1, 30), rng.uniform(1, 30));
    const auto rot = random_rotation(rng);
    const std::array<double, 3> shift = {rng.uniform(-40, 40), rng.uniform(-40, 40),
                                         rng.uniform(-40, 40)};
    Points y;
    switch (kind) {
      case 0:
      case 1:  // rigid motion with noise
        y = moved(x, rot, shift, &rng, rng.uniform(0.01, 3));
        break;
      case 2:
      case 3:  // mirror image with noise: the best proper rotation is not the motion
        y = moved(negate_axis(x, rng.integer(0, 2)), rot, shift, &rng, rng.uniform(0, 1));
        break;
      case 4:  // unrelated clouds
        y = random_cloud(rng, n, rng.uniform(1, 30), rng.uniform(1, 30), rng.uniform(1, 30));
        break;
      case 5:  // flat set, exact motion
        for (size_t k = 2; k < x.size(); k += 3) x[k] = 0;
        y = moved(x, rot, shift);
        break;
      case 6:  // nearly collinear first set: the best rotation is not unique
        for (size_t k = 0; k < x.size(); k += 3) {
          x[k + 1] = 0.3 * x[k] + rng.uniform(-1e-9, 1e-9);
          x[k + 2] = -0.7 * x[k];
        }
        // Against its own motion, or against an unrelated set (then the residual
        // is far from 0 and its accuracy shows).
        y = trial % 16 == 6 ? moved(x, rot, shift, &rng, 1e-9) : random_cloud(rng, n, 9, 9, 9);
        break;
      default: {
        // A small regular polygon about a long axis, mirrored in a plane through
        // the axis: the two smaller singular values are equal and a reflection
        // fits better, so any rotation about the axis is as good as another.
        x.clear();
        const double h = rng.uniform(20, 40);
        const double rho = rng.uniform(1, 3);
        x.insert(x.end(), {h, 0, 0, -h, 0, 0});
        for (int k = 2; k < n; ++k) {
          const double angle = 2 * std::acos(-1.0) * (k - 2) / (n - 2);
          x.insert(x.end(), {0, rho * std::cos(angle), rho * std::sin(angle)});
        }
        y = moved(negate_axis(x, 2), rot, shift);
        break;
      }
    }
    std::vector<double> w(static_cast<size_t>(n), 1.0);
    if (trial % 3 == 0 && kind != 7) {  // unequal weights would break the polygon's symmetry
      for (double& v : w) v = rng.uniform(0.2, 2.0);
    }
    const Fit f = run_u3b(w, x, y, n, 1);
    const Reference ref = kabsch(w, x, y);
    const double s1 = ref.sv(0);
    // The rotation is unique and well conditioned only when the two smaller
    // singular values (with the sign correction) do not cancel.
    const bool well_posed = ref.sv(1) + ref.d * ref.sv(2) > 1e-3 * s1;
    // The singular values are square roots of the eigenvalues lambda of
    // corr^T corr, found from the closed-form cubic. Well separated, they come
    // out to a few eps * lambda1, but a near-multiple root is split only to about
    // sqrt(eps) * lambda1. An eigenvalue error e moves a singular value by at
    // most e / sqrt(lambda + e): about sqrt(e) near 0 (flat or collinear sets),
    // e / (2 s) otherwise. That matters where it cannot cancel: in the two
    // smaller singular values, which enter the residual twice, with opposite
    // signs when a reflection fits better.
    const Eigen::Vector3d lambda = ref.sv.cwiseProduct(ref.sv);
    const double lambda1 = lambda(0);
    const bool clustered =
        lambda(0) - lambda(1) < 1e-3 * lambda1 || lambda(1) - lambda(2) < 1e-3 * lambda1;
    double residual_tol = 1e-9 * ref.sumsq;
    if (clustered || ref.sv(2) <= 1e-3 * s1) {
      const double e = (clustered ? 1e-7 : 1e-12) * lambda1;
      residual_tol += 2 * (e / std::sqrt(lambda(1) + e) + e / std::sqrt(lambda(2) + e));
    }
    EXPECT_NEAR(ref.residual, f.rms, residual_tol)
        << "kind " << kind << " sv " << ref.sv.transpose() << " d " << ref.d;
    EXPECT_GE(f.rms, 0.0);
    if (well_posed) {
      ++rotations_checked;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
          EXPECT_NEAR(ref.r(i, j), at(f.u, i, j), 1e-9) << "kind " << kind;
        EXPECT_NEAR(ref.t(i), f.t[i], 1e-9 * (1.0 + std::fabs(ref.t(i)))) << "kind " << kind;
      }
    } else {
      if (ref.sv(1) + ref.d * ref.sv(2) < 1e-7 * s1) ++degenerate;
      // With two equal large singular values and a reflection preferred, the
      // status must report the lost uniqueness. (A collinear set may or may not:
      // rounding in the cubic can lift its second singular value above the bound.)
      if (kind == 7) {
        EXPECT_EQ(-1, f.ier) << "sv " << ref.sv.transpose();
      }
      expect_proper_rotation(f.u);
    }
  }
  EXPECT_GT(rotations_checked, 250);
  EXPECT_GT(degenerate, 50);
}

// Small sets whose best rotation is not unique (two points; points on a line; points at two
// places), through the library's superpose, against the SVD's residual of moved points.
TEST(U3bDegenerateFits, RandomSmallSetsAgainstSvd) {
  Rng rng(250);
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(trial);
    const int kind = trial % 3;
    const int n = kind == 0 ? 2 : rng.integer(3, 6);
    Points x = random_cloud(rng, n, 20, 20, 20);
    const Points y = random_cloud(rng, n, 20, 20, 20);
    if (kind == 1) {  // on a line through a random point
      const double dir[3] = {rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1)};
      for (size_t k = 0; k < x.size(); k += 3) {
        const double s = rng.uniform(-10, 10);
        for (size_t i = 0; i < 3; ++i) x[k + i] = x[i] + s * dir[i];
      }
    } else if (kind == 2) {  // at two places
      for (size_t k = 6; k < x.size(); k += 3) {
        for (size_t i = 0; i < 3; ++i) x[k + i] = x[(k / 3 % 2) * 3 + i];
      }
    }
    std::vector<double> w(static_cast<size_t>(n), 1.0);
    if (trial % 2 == 1) {
      for (double& v : w) v = rng.uniform(0.2, 2.0);
    }
    const cafit::Fit fit = cafit::superpose(x.data(), y.data(), static_cast<size_t>(n),
                                            trial % 2 ? w.data() : nullptr);
    const Reference ref = kabsch(w, x, y);
    EXPECT_NEAR(ref.residual, fit.residual, 1e-13 * ref.sumsq) << "kind " << kind;
  }
}

#else

TEST(U3bAgainstSvd, RotationTranslationAndResidual) {
  GTEST_SKIP() << "Eigen3 not found at configure time: the SVD cross-check of u3b did not run";
}

#endif

}  // namespace

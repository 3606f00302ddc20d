// The least-squares rotation by the largest eigenvector of the 4x4 quaternion matrix.
#include "geometry/quaternion_fit.hpp"

#include <cmath>

namespace cafit {

namespace {

// The 2x2 minors of rows 0, 1 (s) and of rows 2, 3 (r) of a 4x4 matrix.
struct Minors {
  double s[6];
  double r[6];
  explicit Minors(const double (*a)[4]) {
    s[0] = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    s[1] = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    s[2] = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    s[3] = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    s[4] = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    s[5] = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    r[5] = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    r[4] = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    r[3] = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    r[2] = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    r[1] = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    r[0] = a[2][0] * a[3][1] - a[3][0] * a[2][1];
  }
};

double det4(const double (*a)[4]) {
  const Minors n(a);
  return ((((n.s[0] * n.r[5] - n.s[1] * n.r[4]) + n.s[2] * n.r[3]) + n.s[3] * n.r[2]) -
          n.s[4] * n.r[1]) +
         n.s[5] * n.r[0];
}

void adjugate4(const double (*a)[4], double (*b)[4]) {
  const Minors n(a);
  const double* s = n.s;
  const double* r = n.r;
  b[0][0] = (a[1][1] * r[5] - a[1][2] * r[4]) + a[1][3] * r[3];
  b[0][1] = (-a[0][1] * r[5] + a[0][2] * r[4]) - a[0][3] * r[3];
  b[0][2] = (a[3][1] * s[5] - a[3][2] * s[4]) + a[3][3] * s[3];
  b[0][3] = (-a[2][1] * s[5] + a[2][2] * s[4]) - a[2][3] * s[3];
  b[1][0] = (-a[1][0] * r[5] + a[1][2] * r[2]) - a[1][3] * r[1];
  b[1][1] = (a[0][0] * r[5] - a[0][2] * r[2]) + a[0][3] * r[1];
  b[1][2] = (-a[3][0] * s[5] + a[3][2] * s[2]) - a[3][3] * s[1];
  b[1][3] = (a[2][0] * s[5] - a[2][2] * s[2]) + a[2][3] * s[1];
  b[2][0] = (a[1][0] * r[4] - a[1][1] * r[2]) + a[1][3] * r[0];
  b[2][1] = (-a[0][0] * r[4] + a[0][1] * r[2]) - a[0][3] * r[0];
  b[2][2] = (a[3][0] * s[4] - a[3][1] * s[2]) + a[3][3] * s[0];
  b[2][3] = (-a[2][0] * s[4] + a[2][1] * s[2]) - a[2][3] * s[0];
  b[3][0] = (-a[1][0] * r[3] + a[1][1] * r[1]) - a[1][2] * r[0];
  b[3][1] = (a[0][0] * r[3] - a[0][1] * r[1]) + a[0][2] * r[0];
  b[3][2] = (-a[3][0] * s[3] + a[3][1] * s[1]) - a[3][2] * s[0];
  b[3][3] = (a[2][0] * s[3] - a[2][1] * s[1]) + a[2][2] * s[0];
}

}  // namespace

bool quaternion_fit(const FitMoments& moments, double* u, double* t) {
  // c[i][j] = sum of w y_i x_j: q^T K q is the sum over i, j of R(q)_ij c[i][j].
  const auto& c = moments.corr;
  double k[4][4];
  k[0][0] = (c[0][0] + c[1][1]) + c[2][2];
  k[1][1] = (c[0][0] - c[1][1]) - c[2][2];
  k[2][2] = (c[1][1] - c[0][0]) - c[2][2];
  k[3][3] = (c[2][2] - c[0][0]) - c[1][1];
  k[0][1] = k[1][0] = c[2][1] - c[1][2];
  k[0][2] = k[2][0] = c[0][2] - c[2][0];
  k[0][3] = k[3][0] = c[1][0] - c[0][1];
  k[1][2] = k[2][1] = c[1][0] + c[0][1];
  k[1][3] = k[3][1] = c[0][2] + c[2][0];
  k[2][3] = k[3][2] = c[2][1] + c[1][2];

  // det(K - l I) = l^4 + p2 l^2 + p1 l + p0 (K has trace 0): p2 = -tr(K^2) / 2 = -2 |c|^2,
  // p1 = -tr(K^3) / 3 = -8 det(c), p0 = det(K) from the 2x2 minors of rows 0, 1 and 2, 3.
  double cc = 0.0;
  for (int i = 0; i < 3; ++i) cc += (c[i][0] * c[i][0] + c[i][1] * c[i][1]) + c[i][2] * c[i][2];
  const double tr2 = 4.0 * cc;
  const double det_c = (c[0][0] * (c[1][1] * c[2][2] - c[2][1] * c[1][2]) +
                        c[0][1] * (c[2][0] * c[1][2] - c[1][0] * c[2][2])) +
                       c[0][2] * (c[1][0] * c[2][1] - c[2][0] * c[1][1]);
  const double p2 = -2.0 * cc;
  const double p1 = -8.0 * det_c;
  const double p0 = det4(k);
  if (!(tr2 > 0.0) || !std::isfinite(tr2)) return false;

  // Every eigenvalue is a signed sum of the correlation's singular values, so the largest is
  // at most their sum, at most sqrt(3) times their root sum of squares, sqrt(tr2 / 4). From
  // above, Halley's steps on a polynomial with real roots only go down to the largest root;
  // they stop where rounding stops them going down, or once they are small.
  double l = std::sqrt(0.75 * tr2);
  // The least sum of squares, sumsq - 2 l, is not negative: where the moments give sumsq, it
  // bounds l too, and much closer for sets that fit well (a margin for its rounding).
  const double by_sumsq = 0.5 * moments.sumsq * (1.0 + 1e-9);
  if (by_sumsq > 0.0 && by_sumsq < l) l = by_sumsq;
  for (int step = 0; step < 100; ++step) {
    const double l2 = l * l;
    const double p = ((l2 + p2) * l2 + p1 * l) + p0;
    const double dp = (4.0 * l2 + 2.0 * p2) * l + p1;
    const double ddp = 12.0 * l2 + 2.0 * p2;
    const double den = 2.0 * (dp * dp) - p * ddp;
    if (!(dp > 0.0) || !(den > 0.0)) break;
    const double next = l - (2.0 * (p * dp)) / den;
    if (!(next < l)) break;
    // Halley's steps cube the error: after a step this small, the next would change nothing.
    const bool last = l - next <= 1e-7 * next;
    l = next;
    if (last) break;
  }

  // The eigenvector: a column of the adjugate of A = K - l I, the one with the largest
  // diagonal entry (each column is the eigenvector times one of its components).
  double m[4][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) m[i][j] = k[i][j];
    m[i][i] = k[i][i] - l;
  }
  double adj[4][4];
  adjugate4(m, adj);
  int best = 0;
  for (int i = 1; i < 4; ++i) {
    if (std::fabs(adj[i][i]) > std::fabs(adj[best][best])) best = i;
  }
  double q[4];
  for (int i = 0; i < 4; ++i) q[i] = adj[i][best];
  const double norm2 = ((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]) + q[3] * q[3];
  // The column's length is the product of the gaps from l to the other eigenvalues (times a
  // component at least 1/2): relative to l^3, below 1e-6 the two largest are too close.
  const double scale = 0.75 * tr2;  // at least l^2
  if (!(norm2 > 1e-12 * scale * scale * scale) || !std::isfinite(norm2)) return false;
  const double f = 1.0 / std::sqrt(norm2);
  const double q0 = q[0] * f;
  const double q1 = q[1] * f;
  const double q2 = q[2] * f;
  const double q3 = q[3] * f;
  double r[3][3];
  r[0][0] = ((q0 * q0 + q1 * q1) - q2 * q2) - q3 * q3;
  r[1][1] = ((q0 * q0 - q1 * q1) + q2 * q2) - q3 * q3;
  r[2][2] = ((q0 * q0 - q1 * q1) - q2 * q2) + q3 * q3;
  r[0][1] = 2.0 * (q1 * q2 - q0 * q3);
  r[1][0] = 2.0 * (q1 * q2 + q0 * q3);
  r[0][2] = 2.0 * (q1 * q3 + q0 * q2);
  r[2][0] = 2.0 * (q1 * q3 - q0 * q2);
  r[1][2] = 2.0 * (q2 * q3 - q0 * q1);
  r[2][1] = 2.0 * (q2 * q3 + q0 * q1);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) u[i + 3 * j] = r[i][j];
  }
  const double* xm = moments.xmean;
  const double* ym = moments.ymean;
  for (int i = 0; i < 3; ++i) t[i] = ym[i] - u[i] * xm[0] - u[i + 3] * xm[1] - u[i + 6] * xm[2];
  return true;
}

}  // namespace cafit

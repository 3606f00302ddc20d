// Weighted Kabsch superposition with closed-form eigenvalues of the 3 x 3 Gram matrix.
#include "geometry/u3b.hpp"

#include <cmath>

namespace cafit {

namespace {

// Every factor of one third is this literal, never a division by 3, so that the
// results do not depend on how a compiler would fold 1.0 / 3.0.
constexpr double third = 0.3333333333333333;
// The square root of 3 to 14 decimals, deliberately not the nearest double.
constexpr double sqrt3 = 1.73205080756888;
// A vector made orthogonal to another must keep at least this squared length
// (and the perpendicular construction this length) to be trusted.
constexpr double min_len = 0.01;
// Relative bound under which a singular value counts as equal to zero (or to
// its neighbour) in the uniqueness test.
constexpr double unique_tol = 0.00001;
// The same bound on the eigenvalues of corr^T corr, squared, as one third of the sum of their
// pairwise products (minor_mean) over the square of their mean (eig_mean): at most this, the
// second singular value is at most unique_tol times the first. Unlike the roots of the
// cubic, whose double root at 0 comes out only to about 1e-4 of the largest singular value,
// both sums are exact to rounding of the largest eigenvalue squared.
constexpr double rank_one_bound = 3.0 * unique_tol * unique_tol;

// ip[i + 3*j]: packed position (order (1,1), (2,1), (2,2), (3,1), (3,2), (3,3))
// of element (i, j) of a symmetric 3 x 3 matrix, 0-based.
constexpr int ip[9] = {0, 1, 3, 1, 2, 4, 3, 4, 5};
// ip2312[j] and ip2312[j + 1] are the two other component indices in cyclic order.
constexpr int ip2312[4] = {1, 2, 0, 1};

// Scales a column to unit length when its squared length q is positive; otherwise
// multiplies it by q, which leaves a zero column (and lets a NaN through).
void normalise_or_zero(double* col) {
  const double q = col[0] * col[0] + col[1] * col[1] + col[2] * col[2];
  if (q > 0.0) {
    const double f = 1.0 / std::sqrt(q);
    col[0] *= f;
    col[1] *= f;
    col[2] *= f;
  } else {
    col[0] *= q;
    col[1] *= q;
    col[2] *= q;
  }
}

// Fills z with a unit vector perpendicular to v (a unit vector or zero), built in
// the plane of v's two larger components; returns false when even those are too
// short to fix a direction.
bool perpendicular(const double* v, double* z) {
  double m = 1.0;
  int jm = 0;  // only kept when every component is NaN; len is then NaN and we give up
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(v[i]) <= m) {
      m = std::fabs(v[i]);
      jm = i;
    }
  }
  const int k1 = ip2312[jm];
  const int k2 = ip2312[jm + 1];
  const double len = std::sqrt(v[k1] * v[k1] + v[k2] * v[k2]);
  if (!(len > min_len)) return false;
  z[jm] = 0.0;
  z[k1] = -(v[k2] / len);
  z[k2] = v[k1] / len;
  return true;
}

// The C library computes atan2, cos and sin in builds chosen for the processor (with fused
// multiply-add where there is one), whose last bits may differ. These use +, -, *, / and the
// square root alone, in a fixed order: the same bits everywhere. Accurate to a few units in
// the last place.
constexpr double pi = 3.141592653589793;
constexpr double half_pi = 1.5707963267948966;

// Series coefficients, formed once by the compiler: the same doubles in every build.
struct Series {
  double atan[15];  // (-1)^k / (2k + 1), k = 0 .. 14
  double cos[14];   // (-1)^k / (2k)!, k = 0 .. 13
  double sin[14];   // (-1)^k / (2k + 1)!, k = 0 .. 13
  constexpr Series() : atan(), cos(), sin() {
    double f = 1.0;  // 1 / k!, by one division a step
    for (int k = 0; k < 28; ++k) {
      if (k > 0) f = f / k;
      const double sign = (k / 2) % 2 == 0 ? 1.0 : -1.0;
      if (k % 2 == 0) {
        cos[k / 2] = sign * f;
      } else {
        sin[k / 2] = sign * f;
      }
    }
    for (int k = 0; k < 15; ++k) atan[k] = (k % 2 == 0 ? 1.0 : -1.0) / (2 * k + 1);
  }
};
constexpr Series series;

// atan(t) for 0 <= t <= 1: two halvings of the angle (tan(a/2) = t / (1 + sqrt(1 + t^2))) bring
// t below tan(pi/16) = 0.199, where the series to t^29 is exact to the last bit of a double.
double atan_unit(double t) {
  for (int k = 0; k < 2; ++k) t = t / (1.0 + std::sqrt(1.0 + t * t));
  const double t2 = t * t;
  double sum = series.atan[14];
  for (int k = 13; k >= 0; --k) sum = sum * t2 + series.atan[k];
  return 4.0 * (t * sum);
}

double portable_atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const double ay = std::fabs(y);
  const double ax = std::fabs(x);
  double a;
  if (ax == 0.0 && ay == 0.0) {
    a = 0.0;
  } else if (ay <= ax) {
    a = atan_unit(ay / ax);
  } else {
    a = half_pi - atan_unit(ax / ay);
  }
  if (std::signbit(x)) a = pi - a;
  return std::signbit(y) ? -a : a;
}

// For 0 <= a <= pi / 3, where the series to a^26 and a^27 are exact to the last bit.
double portable_cos(double a) {
  const double a2 = a * a;
  double sum = series.cos[13];
  for (int k = 12; k >= 0; --k) sum = sum * a2 + series.cos[k];
  return sum;
}

double portable_sin(double a) {
  const double a2 = a * a;
  double sum = series.sin[13];
  for (int k = 12; k >= 0; --k) sum = sum * a2 + series.sin[k];
  return a * sum;
}

// The sum over k = 0 .. n-1, in that order, of w[k] * ((d0^2 + d1^2) + d2^2), where d is
// point k of x moved by (u, t) minus point k of y, the moved point formed as the library's
// apply() forms it: ((t[i] + u(i,0) x0) + u(i,1) x1) + u(i,2) x2. Not a number gives 0, as
// the closed form's residual does.
double moved_residual(const double* w, const double* x, const double* y, int n, const double* u,
                      const double* t) {
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    const double* p = x + 3 * k;
    double d[3];
    for (int i = 0; i < 3; ++i) {
      d[i] = (((t[i] + u[i] * p[0]) + u[i + 3] * p[1]) + u[i + 6] * p[2]) - y[3 * k + i];
    }
    sum += w[k] * ((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
  }
  return sum >= 0.0 ? sum : 0.0;
}

}  // namespace

void u3b(const double* w, const double* x, const double* y, int n, int mode, double& rms, double* u,
         double* t, int& ier) {
  // Start values: every exit leaves defined outputs.
  rms = 0.0;
  for (int k = 0; k < 9; ++k) u[k] = (k % 4 == 0) ? 1.0 : 0.0;
  t[0] = t[1] = t[2] = 0.0;
  ier = -1;
  if (n < 1) return;

  FitMoments m;
  // Weights and centroids. A negative (or NaN) weight stops the scan before any
  // later point is read.
  ier = -2;
  double wsum = 0.0;
  for (int k = 0; k < n; ++k) {
    const double wk = w[k];
    if (!(wk >= 0.0)) return;
    for (int i = 0; i < 3; ++i) {
      m.xmean[i] += wk * x[3 * k + i];
      m.ymean[i] += wk * y[3 * k + i];
    }
    wsum += wk;
  }
  if (!(wsum > 0.0)) return;
  const double rwsum = 1.0 / wsum;
  for (int i = 0; i < 3; ++i) {
    m.xmean[i] *= rwsum;
    m.ymean[i] *= rwsum;
  }

  // Spread about the centroids and the weighted correlation of the centred sets.
  for (int k = 0; k < n; ++k) {
    const double wk = w[k];
    double dx[3];
    double dy[3];
    for (int j = 0; j < 3; ++j) {
      dx[j] = x[3 * k + j] - m.xmean[j];
      dy[j] = y[3 * k + j] - m.ymean[j];
    }
    for (int i = 0; i < 3; ++i) {
      m.sumsq += wk * (dx[i] * dx[i] + dy[i] * dy[i]);
      const double d = wk * dy[i];
      for (int j = 0; j < 3; ++j) m.corr[i][j] += dx[j] * d;
    }
  }
  if (u3b_solve(m, mode, rms, u, t, ier)) {
    // The best rotation is not unique: the correlation has rank one (all points of a set on
    // a line or at one place, two points), or a reflection would fit better and the two
    // smaller singular values are equal. The closed form's residual then rests on square
    // roots of eigenvalues that are zero or equal and known only to rounding; the motion is
    // still one of the best, and the residual is that motion's own. With mode 0 it is the
    // motion mode 1 returns.
    if (mode == 0) {
      double unused_rms = 0.0;
      double best_u[9];
      double best_t[3];
      u3b_solve(m, 1, unused_rms, best_u, best_t, ier);
      rms = moved_residual(w, x, y, n, best_u, best_t);
    } else {
      rms = moved_residual(w, x, y, n, u, t);
    }
  }
}

bool u3b_solve(const FitMoments& moments, int mode, double& rms, double* u, double* t, int& ier,
               bool portable) {
  rms = 0.0;
  for (int k = 0; k < 9; ++k) u[k] = (k % 4 == 0) ? 1.0 : 0.0;
  t[0] = t[1] = t[2] = 0.0;
  const auto& corr = moments.corr;
  const double* xmean = moments.xmean;
  const double* ymean = moments.ymean;
  const double sumsq = moments.sumsq;
  // avec and bvec are kept column by column: avec[l][i] is component i of column l.
  double avec[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  double bvec[3][3];

  // Its sign tells whether a reflection would fit better than any rotation.
  const double corr_det = corr[0][0] * (corr[1][1] * corr[2][2] - corr[2][1] * corr[1][2]) +
                          corr[0][1] * (corr[2][0] * corr[1][2] - corr[1][0] * corr[2][2]) +
                          corr[0][2] * (corr[1][0] * corr[2][1] - corr[2][0] * corr[1][1]);

  // gram = corr^T corr, packed (1,1), (2,1), (2,2), (3,1), (3,2), (3,3).
  double gram[6];
  {
    int m = 0;
    for (int c = 0; c < 3; ++c) {
      for (int e = 0; e <= c; ++e) {
        gram[m++] = corr[0][c] * corr[0][e] + corr[1][c] * corr[1][e] + corr[2][c] * corr[2][e];
      }
    }
  }

  const double eig_mean = (gram[0] + gram[2] + gram[5]) * third;
  const double minor_mean = (gram[2] * gram[5] - gram[1] * gram[1] + gram[0] * gram[5] +
                             gram[0] * gram[2] - gram[4] * gram[4] - gram[3] * gram[3]) *
                            third;
  double eig[3] = {eig_mean, eig_mean, eig_mean};

  // The steps below branch forward only; the flags say which remain to be done.
  bool do_rotation = false;     // eigenvectors, image triad and u
  bool do_translation = false;  // t from the centroids and u
  bool have_avec = false;       // avec holds eigenvectors (not the identity)

  if (!(eig_mean > 0.0)) {
    // corr vanishes (e.g. one set has no spread): any rotation is as good.
    do_translation = true;
  } else {
    const double spread = eig_mean * eig_mean - minor_mean;
    if (!(spread > 0.0)) {
      // Three equal eigenvalues: every direction is an eigenvector, so the image
      // triad of the identity already gives the rotation.
      do_rotation = mode != 0;
      do_translation = mode != 0;
    } else {
      const double skew = (minor_mean * eig_mean - corr_det * corr_det) * 0.5 - spread * eig_mean;
      const double r = std::sqrt(spread);
      double disc = spread * (spread * spread) - skew * skew;
      if (disc < 0.0) disc = 0.0;  // rounding may push it below its true value 0
      const double angle =
          (portable ? portable_atan2(std::sqrt(disc), -skew) : std::atan2(std::sqrt(disc), -skew)) *
          third;
      const double c = (portable ? portable_cos(angle) : std::cos(angle)) * r;
      const double s = (r * (portable ? portable_sin(angle) : std::sin(angle))) * sqrt3;
      eig[0] = (c + c) + eig_mean;
      eig[1] = (eig_mean - c) + s;
      eig[2] = (eig_mean - c) - s;
      do_rotation = mode != 0;
      do_translation = mode != 0;
      have_avec = mode != 0;
    }
  }

  if (have_avec) {
    // Eigenvectors for the largest and smallest eigenvalue from the adjugate of
    // eig*I - gram; the middle one follows from their cross product.
    for (int l = 0; l < 3; l += 2) {
      const double a1 = eig[l] - gram[0];
      const double a3 = eig[l] - gram[2];
      const double a6 = eig[l] - gram[5];
      double adj[6];
      adj[0] = a3 * a6 - gram[4] * gram[4];
      adj[1] = gram[1] * a6 + gram[3] * gram[4];
      adj[2] = a1 * a6 - gram[3] * gram[3];
      adj[3] = gram[3] * a3 + gram[1] * gram[4];
      adj[4] = gram[4] * a1 + gram[1] * gram[3];
      adj[5] = a1 * a3 - gram[1] * gram[1];
      // The column with the largest diagonal entry is the best conditioned; ties
      // go to the lower column.
      int j;
      if (std::fabs(adj[0]) >= std::fabs(adj[2])) {
        j = (std::fabs(adj[0]) < std::fabs(adj[5])) ? 2 : 0;
      } else {
        j = (std::fabs(adj[2]) >= std::fabs(adj[5])) ? 1 : 2;
      }
      for (int i = 0; i < 3; ++i) avec[l][i] = adj[ip[i + 3 * j]];
      normalise_or_zero(avec[l]);
    }

    // Make the less well separated of the two eigenvectors orthogonal to the
    // better one.
    const double dot = avec[0][0] * avec[2][0] + avec[0][1] * avec[2][1] + avec[0][2] * avec[2][2];
    double* reference = avec[2];
    double* adjusted = avec[0];
    if (eig[0] - eig[1] > eig[1] - eig[2]) {
      reference = avec[0];
      adjusted = avec[2];
    }
    for (int i = 0; i < 3; ++i) adjusted[i] = adjusted[i] - dot * reference[i];
    const double q =
        adjusted[0] * adjusted[0] + adjusted[1] * adjusted[1] + adjusted[2] * adjusted[2];
    if (q > min_len) {
      const double f = 1.0 / std::sqrt(q);
      for (int i = 0; i < 3; ++i) adjusted[i] *= f;
    } else if (!perpendicular(reference, adjusted)) {
      do_rotation = false;
    }
    if (do_rotation) {
      avec[1][0] = avec[2][1] * avec[0][2] - avec[2][2] * avec[0][1];
      avec[1][1] = avec[2][2] * avec[0][0] - avec[2][0] * avec[0][2];
      avec[1][2] = avec[2][0] * avec[0][1] - avec[2][1] * avec[0][0];
    }
  }

  if (do_rotation) {
    // Images of the eigenvectors under corr, made a right-handed orthonormal triad.
    for (int l = 0; l < 2; ++l) {
      for (int i = 0; i < 3; ++i) {
        bvec[l][i] = corr[i][0] * avec[l][0] + corr[i][1] * avec[l][1] + corr[i][2] * avec[l][2];
      }
      normalise_or_zero(bvec[l]);
    }
    const double dot = bvec[0][0] * bvec[1][0] + bvec[0][1] * bvec[1][1] + bvec[0][2] * bvec[1][2];
    for (int i = 0; i < 3; ++i) bvec[1][i] = bvec[1][i] - dot * bvec[0][i];
    const double q = bvec[1][0] * bvec[1][0] + bvec[1][1] * bvec[1][1] + bvec[1][2] * bvec[1][2];
    if (q > min_len) {
      const double f = 1.0 / std::sqrt(q);
      for (int i = 0; i < 3; ++i) bvec[1][i] *= f;
    } else if (!perpendicular(bvec[0], bvec[1])) {
      do_rotation = false;
    }
    if (do_rotation) {
      bvec[2][0] = bvec[0][1] * bvec[1][2] - bvec[0][2] * bvec[1][1];
      bvec[2][1] = bvec[0][2] * bvec[1][0] - bvec[0][0] * bvec[1][2];
      bvec[2][2] = bvec[0][0] * bvec[1][1] - bvec[0][1] * bvec[1][0];
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          u[i + 3 * j] =
              bvec[0][i] * avec[0][j] + bvec[1][i] * avec[1][j] + bvec[2][i] * avec[2][j];
        }
      }
    }
  }

  if (do_translation) {
    for (int i = 0; i < 3; ++i) {
      t[i] = ymean[i] - u[i] * xmean[0] - u[i + 3] * xmean[1] - u[i + 6] * xmean[2];
    }
  }

  // Residual from the singular values of corr; the points are not moved.
  ier = 0;
  for (int i = 0; i < 3; ++i) {
    const double e = eig[i] < 0.0 ? 0.0 : eig[i];
    eig[i] = std::sqrt(e);
  }
  if (!(eig[1] > unique_tol * eig[0])) ier = -1;
  double e3 = eig[2];
  if (corr_det < 0.0) {
    // A reflection would fit better: the best rotation gives up the smallest
    // singular value, and is ambiguous when the two smaller ones are equal.
    if (!(eig[1] - eig[2] > unique_tol * eig[0])) ier = -1;
    e3 = -eig[2];
  }
  const double sv = eig[0] + eig[1] + e3;
  rms = sumsq - sv - sv;
  if (!(rms >= 0.0)) rms = 0.0;
  // The status keeps its test of the roots (rounding may lift the second singular value of
  // points on a line above the bound); the residual asks for the motion's own when either
  // test finds the rotation not unique.
  return ier == -1 || !(minor_mean > rank_one_bound * (eig_mean * eig_mean));
}

double u3b_residual(const double (&corr)[3][3], double sumsq, int& ier, bool& from_motion) {
  FitMoments m;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m.corr[i][j] = corr[i][j];
  }
  m.sumsq = sumsq;
  // Mode 0: the residual alone, from the same eigenvalues as any mode.
  double rms = 0.0;
  double u[9];
  double t[3];
  from_motion = u3b_solve(m, 0, rms, u, t, ier);
  return rms;
}

Fit fit_points(const double* w, const double* x, const double* y, int n) {
  double rms = 0.0;
  double u[9];
  double t[3];
  int ier = 0;
  u3b(w, x, y, n, 1, rms, u, t, ier);
  Fit fit;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) fit.rotation[i][j] = u[i + 3 * j];  // u is column by column
    fit.translation[i] = t[i];
  }
  fit.residual = rms;
  fit.status = static_cast<FitStatus>(ier);
  return fit;
}

}  // namespace cafit

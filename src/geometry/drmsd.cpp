// Distance RMSD of two point sets, as a plain scalar double loop.
#include "geometry/drmsd.hpp"

#include <cmath>

namespace cafit {

double drmsd(const double* x, const double* y, int n) {
  double s = 0.0;
  for (int i = 0; i < n - 1; ++i) {
    const double* xi = x + 3 * i;
    const double* yi = y + 3 * i;
    for (int j = i + 1; j < n; ++j) {
      const double* xj = x + 3 * j;
      const double* yj = y + 3 * j;
      const double ax = xi[0] - xj[0];
      const double ay = xi[1] - xj[1];
      const double az = xi[2] - xj[2];
      const double a = std::sqrt(ax * ax + ay * ay + az * az);
      const double bx = yi[0] - yj[0];
      const double by = yi[1] - yj[1];
      const double bz = yi[2] - yj[2];
      const double b = std::sqrt(bx * bx + by * by + bz * bz);
      const double d = a - b;
      s = s + d * d;
    }
  }
  // The pair count stays within 32 bits up to the 3000-point capacity; with fewer
  // than two points this is 0/0 and the NaN is the intended answer.
  const int m = n * (n - 1);
  return std::sqrt((s + s) / static_cast<double>(m));
}

}  // namespace cafit

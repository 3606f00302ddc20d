// Secondary structure of each residue of a C-alpha trace, from the distances of its neighbours.
#include "align/secondary_structure.hpp"

#include <cmath>

namespace cafit {

namespace {

bool all_near(const double (&d)[6], const double (&ideal)[6], double tolerance) {
  for (int k = 0; k < 6; ++k) {
    if (!(std::fabs(d[k] - ideal[k]) < tolerance)) return false;
  }
  return true;
}

}  // namespace

std::vector<Secondary> assign_secondary(const double* x, const double* y, const double* z, int n) {
  std::vector<Secondary> out(n > 0 ? static_cast<std::size_t>(n) : 0, Secondary::coil);
  const auto dist = [&](int a, int b) {
    const double dx = x[a] - x[b];
    const double dy = y[a] - y[b];
    const double dz = z[a] - z[b];
    return std::sqrt((dx * dx + dy * dy) + dz * dz);
  };
  // The order of both tables: d15, d14, d25, d13, d24, d35.
  static constexpr double helix[6] = {6.37, 5.18, 5.18, 5.45, 5.45, 5.45};
  static constexpr double strand[6] = {13.0, 10.4, 10.4, 6.1, 6.1, 6.1};
  for (int i = 2; i + 2 < n; ++i) {
    const double d[6] = {dist(i - 2, i + 2), dist(i - 2, i + 1), dist(i - 1, i + 2),
                         dist(i - 2, i),     dist(i - 1, i + 1), dist(i, i + 2)};
    Secondary s = Secondary::coil;
    if (all_near(d, helix, 2.1)) {
      s = Secondary::helix;
    } else if (all_near(d, strand, 1.42)) {
      s = Secondary::strand;
    } else if (d[0] < 8.0) {
      s = Secondary::turn;
    }
    out[static_cast<std::size_t>(i)] = s;
  }
  return out;
}

}  // namespace cafit

// One comparison of two traces: pairs, fit, both RMSD values and the displacements.
#include <cafit/compare.hpp>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "compare/displacements.hpp"
#include "compare/pairing.hpp"
#include "geometry/drmsd.hpp"
#include "geometry/u3b.hpp"
#include "text/fp_mode.hpp"

namespace cafit {

Comparison compare(const Trace& a, const Trace& b) {
  const FpModeGuard fp_mode;
  Comparison c;
  c.length1 = static_cast<std::int32_t>(a.size());
  c.length2 = static_cast<std::int32_t>(b.size());
  pair_residues(a, b, c.pairs);
  const int n = c.common();
  if (n == 0) {
    c.rmsd_double = c.distance_rmsd_double = std::numeric_limits<double>::quiet_NaN();
    c.rmsd_printed = c.distance_rmsd_printed = std::numeric_limits<float>::quiet_NaN();
    return c;
  }
  // r_1, r_2 and the weights (every one 1.0) in one block.
  std::vector<double> block(7 * static_cast<std::size_t>(n));
  double* r_1 = block.data();
  double* r_2 = r_1 + 3 * n;
  double* w = r_2 + 3 * n;
  copy_paired_coordinates(a, b, c.pairs, r_1, r_2);
  for (int k = 0; k < n; ++k) w[k] = 1.0;

  c.fit = fit_points(w, r_1, r_2, n);
  c.rmsd_double = std::sqrt(c.fit.residual / static_cast<double>(n));
  c.rmsd_printed = static_cast<float>(c.rmsd_double);
  c.distance_rmsd_double = drmsd(r_1, r_2, n);
  c.distance_rmsd_printed = static_cast<float>(c.distance_rmsd_double);
  c.displacements = compute_displacements(a, b, c.fit);
  return c;
}

}  // namespace cafit

// One comparison of two traces: pairs, fit, both RMSD values and the displacements.
#include <cafit/compare.hpp>
#include <cmath>
#include <limits>
#include <vector>

#include "geometry/drmsd.hpp"
#include "geometry/u3b.hpp"
#include "input/pairing.hpp"
#include "output/displacement_file.hpp"
#include "run/fp_mode.hpp"

namespace cafit {

// Pairs the residues of two traces, superposes the pairs and collects every figure the report and
// the listing need. The order matters: the pairs select the coordinates for the fit and both RMSD
// values, and the displacements need the finished fit. Without pairs it returns early with NaN for
// all RMSD values and no displacements.
Comparison compare(const Trace& a, const Trace& b) {
  const FpModeGuard fp_mode;
  Comparison c;
  c.length1 = static_cast<int32_t>(a.size());
  c.length2 = static_cast<int32_t>(b.size());
  pair_residues(a, b, c.pairs);
  const int n = c.common();
  if (n == 0) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    c.rmsd_double = c.distance_rmsd_double = nan;
    c.rmsd = c.distance_rmsd = std::numeric_limits<float>::quiet_NaN();
    return c;
  }
  // r_1, r_2 and the weights (every one 1.0) in one block.
  std::vector<double> block(7 * static_cast<size_t>(n));
  // For n = 2 the block has 14 doubles: r_1 takes indexes 0 to 5, r_2 6 to 11 and w 12 to 13.
  double* r_1 = block.data();
  double* r_2 = r_1 + 3 * n;
  double* w = r_2 + 3 * n;
  copy_paired_coordinates(a, b, c.pairs, r_1, r_2);
  for (int k = 0; k < n; ++k) w[k] = 1.0;

  double rms = 0.0;
  double u[9];
  double t[3];
  int ier = 0;
  u3b(w, r_1, r_2, n, 1, rms, u, t, ier);
  c.fit = fit_from_u3b(u, t, rms, ier);
  // rms is a sum over the pairs, not yet a mean: a sum of 8 over 2 pairs gives an RMSD of 2.
  c.rmsd_double = std::sqrt(rms / static_cast<double>(n));
  c.rmsd = static_cast<float>(c.rmsd_double);
  c.distance_rmsd_double = drmsd(r_1, r_2, n);
  c.distance_rmsd = static_cast<float>(c.distance_rmsd_double);
  c.displacements = compute_displacements(a, b, c.fit);
  return c;
}

}  // namespace cafit

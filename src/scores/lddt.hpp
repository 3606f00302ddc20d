// The local distance difference test on C-alpha atoms, as OpenStructure's `lddt -c` counts it.
#ifndef CAFIT_SCORES_LDDT_HPP_
#define CAFIT_SCORES_LDDT_HPP_

#include <cafit/pairing.hpp>
#include <cafit/trace.hpp>
#include <cstdint>
#include <vector>

namespace cafit {

struct LddtResult {
  // Over the pairs of distinct residues of b within 15 A of each other in b, counted once
  // each, times the four thresholds: how many of those distances a keeps, and how many there
  // are. global = conserved / checked, 0 when nothing is checked.
  std::int64_t conserved = 0;
  std::int64_t checked = 0;
  double global = 0.0;
  // One per residue of a: its partner's share of kept distances (0 for a partner with no
  // neighbour within 15 A), NaN for a residue that is not the first partner of a residue of b.
  std::vector<double> per_residue;
};

// a is the model, b the reference; each residue of b pairs with the first residue of a that
// `pairs` pairs with it. Coordinates are taken as OpenStructure reads them from a PDB file
// (see lddt.cpp) and every distance is computed in single precision, so ties at 15 A and at
// the thresholds fall as in its output.
LddtResult lddt_ca(const Trace& a, const Trace& b, const std::vector<Pair>& pairs);

// A coordinate as OpenStructure's PDB reader turns the decimal text it was read from into a
// float: integer part, then each decimal digit times 0.1, 0.01, 0.001 (powers formed by
// repeated multiplication), each step rounded to single precision. A value that is not the
// nearest float to a number of at most three decimals below 10000 in size stays as it is.
float lddt_reader_value(float value);

}  // namespace cafit

#endif  // CAFIT_SCORES_LDDT_HPP_

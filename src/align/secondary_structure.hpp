// Secondary structure of each residue of a C-alpha trace, from the distances of its neighbours.
#ifndef CAFIT_ALIGN_SECONDARY_STRUCTURE_HPP_
#define CAFIT_ALIGN_SECONDARY_STRUCTURE_HPP_

#include <cstdint>
#include <vector>

namespace cafit {

// The four classes; the alignment only asks whether two residues have the same one.
enum class Secondary : std::uint8_t { coil = 1, helix = 2, turn = 3, strand = 4 };

// The class of each of the n residues whose C-alpha coordinates are x[k], y[k], z[k], in chain
// order. Residue i is judged by the six distances among positions i-2 .. i+2 (d13 between i-2
// and i, d14, d15, d24, d25, d35), in double precision from the coordinates:
//   helix  if d15, d14, d25, d13, d24, d35 are each within 2.1 (strictly) of
//          6.37, 5.18, 5.18, 5.45, 5.45, 5.45 (the distances in an ideal alpha helix);
//   strand if instead each is within 1.42 of 13, 10.4, 10.4, 6.1, 6.1, 6.1;
//   turn   if neither and d15 < 8;   coil otherwise,
// and the two residues at each end, which lack a neighbour at i-2 or i+2, are coil. No
// smoothing of the classes along the chain.
std::vector<Secondary> assign_secondary(const double* x, const double* y, const double* z, int n);

}  // namespace cafit

#endif  // CAFIT_ALIGN_SECONDARY_STRUCTURE_HPP_

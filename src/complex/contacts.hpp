// The residues of two chains that come close: the least atom distance of each close pair of
// residues, found on a grid of cells.
#ifndef CAFIT_COMPLEX_CONTACTS_HPP_
#define CAFIT_COMPLEX_CONTACTS_HPP_

#include <cstdint>
#include <vector>

#include "complex/polymer_chains.hpp"

namespace cafit {

// Residue i of one chain and residue j of the other, and the least squared distance of their
// atoms, in single precision: dx = xa - xb, ..., d2 = (dx dx + dy dy) + dz dz.
struct ResidueContact {
  std::int32_t i = 0;
  std::int32_t j = 0;
  float d2 = 0.0f;
};

// Every pair of residues (i of a, j of b) with two atoms closer than `cutoff` (d2 < cutoff^2),
// ordered by i, then j. Only the atoms inside the other chain's box widened by the cutoff are
// looked at, each against the atoms of its own and the neighbouring cells.
void close_residues(const PolymerChain& a, const PolymerChain& b, float cutoff,
                    std::vector<ResidueContact>& out);

// The same over one atom a residue, the atom given by `atom` (-1 for none).
void close_residue_atoms(const PolymerChain& a, const PolymerChain& b, float cutoff,
                         std::int32_t PolymerResidue::*atom, std::vector<ResidueContact>& out);

// Whether the boxes of the two chains, widened by `margin`, meet.
bool boxes_meet(const PolymerChain& a, const PolymerChain& b, float margin);

}  // namespace cafit

#endif  // CAFIT_COMPLEX_CONTACTS_HPP_

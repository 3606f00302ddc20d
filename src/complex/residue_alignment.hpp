// The global alignment that pairs the residues of two chains of a complex.
#ifndef CAFIT_COMPLEX_RESIDUE_ALIGNMENT_HPP_
#define CAFIT_COMPLEX_RESIDUE_ALIGNMENT_HPP_

#include <cstdint>
#include <utility>
#include <vector>

namespace cafit {

struct ResidueAlignment {
  // The aligned columns of equal symbols, (position in a, position in b), increasing.
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  std::int32_t mismatches = 0;  // aligned columns of different symbols
  std::int32_t score = 0;       // in half units: match 10, mismatch 0, gaps -8 - (k - 1)
};

// Aligns the symbol sequences a and b globally: an aligned column scores 5 for equal symbols
// and 0 for different ones, a gap of k symbols -4 - 0.5 (k - 1), at the ends as inside (Gotoh's
// three states, exact in integers of half units). Of the alignments of the best score, the one
// that, read from its last column back, takes at each column the first possible of: a pair, a
// symbol of a alone, a symbol of b alone. Equal sequences pair in order without the table.
// The traceback takes one byte a cell of the |a| x |b| table, allocated for the call.
ResidueAlignment align_residues(const std::vector<std::int32_t>& a,
                                const std::vector<std::int32_t>& b);

}  // namespace cafit

#endif  // CAFIT_COMPLEX_RESIDUE_ALIGNMENT_HPP_

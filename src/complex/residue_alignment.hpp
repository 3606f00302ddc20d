// The global alignment that pairs the residues of two chains of a complex.
#ifndef CAFIT_COMPLEX_RESIDUE_ALIGNMENT_HPP_
#define CAFIT_COMPLEX_RESIDUE_ALIGNMENT_HPP_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "complex/polymer_chains.hpp"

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

// The residue pairs of two protein chains as the QS-score and the all-atom lDDT take them:
// every aligned column of the global alignment of their sequences by BLOSUM62 with the gap
// costs of sequence pairing (align_sequences with CompareOptions' defaults, a gap of k
// residues -10 - k; residue names to one-letter codes by one_letter_code, so MSE aligns as
// M; a gap preferred where the other chain's trace atoms are more than 4.2 A apart), the
// columns of different residues included. Positions in PolymerChain::residues, increasing.
std::vector<std::pair<std::int32_t, std::int32_t>> aligned_pairs(const PolymerChain& model,
                                                                 const PolymerChain& reference);

// The one-letter codes of a chain's residues as the alignment takes them (one_letter_code).
std::string alignment_codes(const PolymerChain& chain);

// The share of identical residues among the aligned columns of the global BLOSUM62 alignment
// of two protein chains' sequences (aligned_pairs' alignment of the codes alone, without the
// chains' breaks, so that it depends on alignment_codes only); 0 when nothing aligns.
double sequence_identity(const PolymerChain& a, const PolymerChain& b);

}  // namespace cafit

#endif  // CAFIT_COMPLEX_RESIDUE_ALIGNMENT_HPP_

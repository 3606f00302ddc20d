// How the residues of two traces are paired: the pairs, the two ways, and the sequence alignment.
#ifndef CAFIT_PAIRING_HPP_
#define CAFIT_PAIRING_HPP_

#include <cstdint>
#include <string>

namespace cafit {

// Residue index1 of trace 1 (the model) and residue index2 of trace 2 (the reference),
// positions from 0, are compared: they carry the same residue number and insertion code,
// stand in one column of the sequence alignment, or were aligned by their shapes.
struct Pair {
  std::int32_t index1 = 0;
  std::int32_t index2 = 0;
};

// How the residues of the two traces are paired.
enum class Pairing {
  // Each residue of trace 1, in order, with the first residue of trace 2 that has its
  // residue number and insertion code: cafit's rule, for structures numbered alike.
  number,
  // The columns of the global alignment of the two residue sequences in which both traces
  // have a residue, in order: for structures numbered differently.
  sequence,
  // The pairs of the alignment of the two traces by their shapes alone (align_structures in
  // cafit/structure_alignment.hpp), in order: for structures whose sequences differ too much.
  structure,
};

// The global alignment of the two traces' residue sequences, one-letter codes in columns.
struct SequenceAlignment {
  // Trace 1's and trace 2's codes in alignment order, '-' where the column has no residue of
  // that trace; both strings have one character a column.
  std::string sequence1;
  std::string sequence2;
  std::int32_t score = 0;      // BLOSUM62 over the aligned columns plus the gap costs
  std::int32_t aligned = 0;    // columns with a residue of both traces
  std::int32_t identical = 0;  // aligned columns whose codes are the same (X, B, Z never)

  // identical / aligned; 0 when nothing is aligned.
  double identity() const {
    return aligned == 0 ? 0.0 : static_cast<double>(identical) / static_cast<double>(aligned);
  }
};

}  // namespace cafit

#endif  // CAFIT_PAIRING_HPP_

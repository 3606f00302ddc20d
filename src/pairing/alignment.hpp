// Pairing the residues of two traces by a global alignment of their residue sequences.
#ifndef CAFIT_PAIRING_ALIGNMENT_HPP_
#define CAFIT_PAIRING_ALIGNMENT_HPP_

#include <array>
#include <cafit/pairing.hpp>
#include <cafit/trace.hpp>
#include <cstdint>
#include <vector>

namespace cafit {

// The one-letter code of a residue name as the trace holds it (3 characters, upper case,
// right-justified): the 20 standard amino acids, B and Z for ASX and GLX, the parent's code
// for the common modified residues of the table in alignment.cpp (MSE M, SEP S, ...), and X
// for anything else.
char one_letter_code(const std::array<char, 3>& name);

// BLOSUM62's score for two one-letter codes of one_letter_code's alphabet.
std::int32_t blosum62(char code1, char code2);

// Whether two codes count as the same residue: equal, and neither X, B nor Z.
bool same_residue(char code1, char code2);

// joins[k] for k = 1 .. size - 1: 1 when residues k - 1 and k of the trace (from 0) are
// joined (their C-alpha atoms at most 4.2 A apart), so that a gap of the other trace between
// them stands inside the chain; 0 at the ends (k = 0 and k = size) and at chain breaks.
// With the one-letter codes, all that the alignment takes from a trace.
std::vector<std::int64_t> chain_joins(const Trace& t);

// Aligns the residue sequences of a and b globally (Needleman-Wunsch with affine gaps in
// Gotoh's three-state form, exact in integers; a gap of k residues costs gap_open + k *
// gap_extend, terminal gaps as any other) and returns the alignment; `pairs` receives its
// aligned columns in order (positions from 0), replacing what it held. Ties as compare()
// documents. The traceback takes 4 bits a cell of the |a| x |b| table (4.5 MB for two traces
// of 3000 residues), allocated for the call. Gap costs are those CompareOptions allows.
SequenceAlignment align_sequences(const Trace& a, const Trace& b, std::int32_t gap_open,
                                  std::int32_t gap_extend, std::vector<Pair>& pairs);

}  // namespace cafit

#endif  // CAFIT_PAIRING_ALIGNMENT_HPP_

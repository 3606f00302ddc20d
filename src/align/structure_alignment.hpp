// Alignment of two C-alpha traces from their shapes alone, residue pairs chosen to maximise the
// TM-score, with the scores of the pairs found.
#ifndef CAFIT_ALIGN_STRUCTURE_ALIGNMENT_HPP_
#define CAFIT_ALIGN_STRUCTURE_ALIGNMENT_HPP_

#include <cafit/fit.hpp>
#include <cafit/trace.hpp>
#include <vector>

namespace cafit {

// Scores asked for beside the two that are always given. Where any is asked for, the alignment
// reported is the one of those the search found that is best for the scores asked for.
struct StructureAlignmentOptions {
  bool by_average = false;  // the TM-score normalised by (L1 + L2) / 2
  double by_length = 0.0;   // > 0: the TM-score normalised by this length
  double d0 = 0.0;          // > 0: the TM-score with this d0, normalised by trace 2's length
};

// One TM-score of the aligned pairs: (1 / length) times the sum over the pairs of
// 1 / (1 + (d / d0)^2), d the distance of a pair under `fit`, the superposition found for this
// score alone. d0 = max(0.5, 1.24 cbrt(length - 15) - 1.8) for a length above 21, 0.5 for a
// shorter one, unless given.
struct AlignedScore {
  double tm_score = 0.0;
  double length = 0.0;
  double d0 = 0.0;
  Fit fit;  // moves trace 1 onto trace 2; residual: the sum of the pairs' squared distances
};

struct StructureAlignment {
  // Pair k is residue first[k] of trace 1 with residue second[k] of trace 2 (indices in file
  // order); both lists increase.
  std::vector<int> first;
  std::vector<int> second;
  // The superposition under which the pairs were chosen: of the pairs of the best alignment
  // found, the pairs within d8 = 1.5 min(L1, L2)^0.3 + 3.5 A of each other under it (as
  // TMalign counts its "aligned length"). distance[k] is pair k's distance under it; the
  // alignment's marker line puts ':' under a pair closer than 5 A and '.' under the others.
  Fit superposition;
  std::vector<double> distance;
  int aligned_length = 0;  // the number of pairs
  // Over the pairs: their root mean square distance after their own least-squares fit, and
  // the share of pairs whose residue names are the same.
  double rmsd = 0.0;
  Fit rmsd_fit;
  double sequence_identity = 0.0;
  AlignedScore by_second;  // normalised by trace 2's length (trace 2 the reference)
  AlignedScore by_first;   // normalised by trace 1's length
  bool has_average = false;
  AlignedScore by_average;
  bool has_length = false;
  AlignedScore by_length;
  bool has_d0 = false;
  AlignedScore by_d0;
};

// Aligns trace 1 onto trace 2 by their shapes (see aligner.cpp and structure_alignment.cpp for
// the method; residue names count only for the sequence identity, residue numbers only for
// one seed of the search). Chains of one residue or more: a single residue pairs with a
// residue of the other chain at distance 0. The work is done in an order of the two traces
// fixed by their contents alone (lengths, then coordinates), so aligning (b, a) gives the same
// pairs swapped, the same scores with the two normalisations swapped, and the inverse
// superpositions: the same bits in both orders (but for the score with a given d0, divided by
// the other trace's length), on every run, machine and thread. Throws std::invalid_argument
// for an empty trace, a coordinate that is not finite, or an option that is negative or not
// finite. Computes under the library's floating-point mode; safe to call from many threads.
StructureAlignment align_structures(const Trace& first, const Trace& second,
                                    const StructureAlignmentOptions& options = {});

}  // namespace cafit

#endif  // CAFIT_ALIGN_STRUCTURE_ALIGNMENT_HPP_

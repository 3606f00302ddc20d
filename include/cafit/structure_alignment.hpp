// Alignment of two C-alpha traces from their shapes alone: residue pairs chosen to maximise the
// TM-score, with the scores of the pairs found.
#ifndef CAFIT_STRUCTURE_ALIGNMENT_HPP_
#define CAFIT_STRUCTURE_ALIGNMENT_HPP_

#include <cafit/fit.hpp>
#include <cafit/trace.hpp>
#include <string>
#include <vector>

namespace cafit {

// Scores asked for beside the two that are always given (normalised by each trace's length).
// Where any is asked for, the alignment reported is the one of those the search found that is
// best for the scores asked for: asking for a score may change the pairs.
struct StructureAlignmentOptions {
  bool by_average = false;  // the TM-score normalised by (L1 + L2) / 2
  double by_length = 0.0;   // > 0: the TM-score normalised by this length (any L, not only L1, L2)
  double d0 = 0.0;          // > 0: the TM-score with this d0 (A), normalised by trace 2's length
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
  // Pair k is residue first[k] of trace 1 with residue second[k] of trace 2 (positions in the
  // traces from 0); both lists increase, so each residue pairs at most once.
  std::vector<int> first;
  std::vector<int> second;
  // The superposition under which the pairs were chosen: of the pairs of the best alignment
  // found, the pairs within d8 = 1.5 min(L1, L2)^0.3 + 3.5 A of each other under it (the
  // "aligned length" of the method's authors). distance[k] is pair k's distance under it; an
  // alignment's marker line puts ':' under a pair closer than 5 A and '.' under the others.
  Fit superposition;
  std::vector<double> distance;
  int aligned_length = 0;  // the number of pairs
  // Over the pairs: their root mean square distance after their own least-squares fit
  // (rmsd_fit), and the share of pairs whose residue names are the same.
  double rmsd = 0.0;
  Fit rmsd_fit;
  double sequence_identity = 0.0;
  AlignedScore by_second;  // normalised by trace 2's length (trace 2 the reference)
  AlignedScore by_first;   // normalised by trace 1's length
  // The scores asked for by StructureAlignmentOptions, each where its flag is set.
  bool has_average = false;
  AlignedScore by_average;
  bool has_length = false;
  AlignedScore by_length;
  bool has_d0 = false;
  AlignedScore by_d0;
  // The alignment laid out in columns, one character a column in each of the three: trace 1's
  // and trace 2's one-letter codes (of the residue names, as sequence pairing reads them; '-'
  // where a column has no residue of that trace) and between them the markers: ':' under a pair
  // closer than 5 A under `superposition`, '.' under another pair, a blank under a residue
  // alone. Every residue of both traces stands in one column, in order; between two pairs (and
  // before the first, after the last) trace 1's residues alone come first, then trace 2's.
  std::string sequence1;
  std::string markers;
  std::string sequence2;
};

// Aligns trace 1 onto trace 2 by their shapes, from the published method of Zhang and Skolnick
// (Nucleic Acids Res 33:2302, 2005) and beyond it: initial alignments from gapless threading,
// from secondary structure assigned from C-alpha geometry, from local fragment superpositions
// and their combination, then superposition and dynamic programming on the TM-score matrix
// to convergence, and a polish of the best for the scores reported. One alignment gives every
// score: of those found, the best by the TM-score normalised by the shorter trace (the other
// normalisation deciding a tie), where that gives up no score of 0.4 or more against the
// alignment of the method's own steps. Residue names count only for the sequence identity,
// residue numbers only for one seed of the search. A single residue pairs with a residue of
// the other trace at distance 0.
//
// The work is done in an order of the two traces fixed by their contents alone (lengths, then
// coordinates), so aligning (b, a) gives the same pairs swapped, the same scores with the two
// normalisations swapped, the same RMSD and identity, and the inverse superpositions: the same
// bits in both orders (but for the score with a given d0, divided by the other trace's
// length), on every run, machine, build and thread. Time grows with the product of the lengths
// (about 8 ms for two chains of 220 residues and 0.4 s for two of 1,000 on one core of the
// machine of bench/RESULTS.md), and memory with it (a few bytes a residue pair).
//
// Throws std::invalid_argument for an empty trace, a coordinate that is not finite, or an
// option that is negative or not finite. Computes under the library's floating-point mode;
// safe to call from many threads at once.
StructureAlignment align_structures(const Trace& first, const Trace& second,
                                    const StructureAlignmentOptions& options = {});

}  // namespace cafit

#endif  // CAFIT_STRUCTURE_ALIGNMENT_HPP_

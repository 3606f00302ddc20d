// One comparison of two traces: pairs, fit, both RMSD values and the displacements.
#ifndef CAFIT_COMPARE_HPP_
#define CAFIT_COMPARE_HPP_

#include <array>
#include <cafit/fit.hpp>
#include <cafit/pairing.hpp>
#include <cafit/trace.hpp>
#include <cstdint>
#include <optional>
#include <vector>

namespace cafit {

// One line of the displacement file: residue position i of trace 1 after the fit, against
// position i of trace 2 (the origin past trace 2's end).
struct Displacement {
  std::int32_t number = 0;  // residue number of trace 1's position i
  std::array<char, 3> name{{' ', ' ', ' '}};
  char insertion_code = ' ';  // and its insertion code, a blank for none
  float dx = 0.0f;  // trace 2's atom minus trace 1's moved atom, in single precision
  float dy = 0.0f;
  float dz = 0.0f;
  float length = 0.0f;  // computed in single precision from dx, dy, dz
};

// What compare() is asked to do. The defaults are cafit's own rule.
struct CompareOptions {
  Pairing pairing = Pairing::number;
  // Keep only the pairs whose two residues have the same one-letter code (X, B and Z never
  // count as the same), whichever the pairing.
  bool identical_only = false;
  // The sequence alignment's gap costs, each from -1000 to 0: a gap of k residues scores
  // gap_open + k * gap_extend, at either end as inside. Residue pairs score by BLOSUM62.
  std::int32_t gap_open = -10;
  std::int32_t gap_extend = -1;
  // Whether the comparison lists the displacements (a batch without -o has no use for them;
  // without them `displacements` stays empty and the rest is the same to the bit).
  bool displacements = true;
};

struct Comparison {
  std::int32_t length1 = 0;  // residues of trace 1 and trace 2
  std::int32_t length2 = 0;
  // The pairs in order of trace 1's residues. By number: each residue of trace 1 with the
  // first residue of trace 2 that has its number and insertion code. By sequence: the
  // aligned columns.
  std::vector<Pair> pairs;
  // Trace 1's paired atoms fitted onto trace 2's (the starting values when nothing pairs).
  Fit fit;
  // The RMSD after the fit, sqrt(fit.residual / common()) in double precision, and the
  // single-precision value nearest it: the one the report rounds to 3 decimals and prints.
  double rmsd_double = 0.0;
  float rmsd_printed = 0.0f;
  // The distance RMSD of the pairs (NaN for one pair), and the value the report prints.
  double distance_rmsd_double = 0.0;
  float distance_rmsd_printed = 0.0f;
  // One per residue of trace 1 when anything pairs, as the displacement file lists them.
  std::vector<Displacement> displacements;
  // With sequence pairing, the alignment the pairs come from (also when nothing pairs).
  std::optional<SequenceAlignment> alignment;

  std::int32_t common() const { return static_cast<std::int32_t>(pairs.size()); }
};

// Pairs the residues of a and b by residue number and insertion code, fits a's paired atoms
// onto b's, and computes both RMSD values and the displacements, all as the cafit program
// does. With no residue in common, length1 and length2 are set, pairs and displacements are
// empty, fit keeps its starting values (identity, zero, residual 0, not_unique) and the four
// RMSD fields are NaN. Never throws cafit::Error; safe to call from many threads at once.
Comparison compare(const Trace& a, const Trace& b);

// The same with the residues paired as `options` say; with the default options, the same as
// compare(a, b). Sequence pairing aligns the one-letter codes of the residue names (the
// parent's code for common modified residues such as MSE, X for anything else) globally with
// affine gaps (Gotoh), exactly in integers. Among alignments of the best score it takes one
// with the fewest gaps inside a chain (a gap, a run of one trace's residues left alone, stands
// inside the other trace's chain unless it lies at that chain's start or end or where two
// consecutive C-alpha atoms are more than 4.2 A apart); among those, the one that, read from
// its last column back, has at each column the first possible of: a pair, a residue of trace
// 1 alone, a residue of trace 2 alone (so a gap stands as near the start as it can). Time and
// memory grow with |a| x |b|: 4 bits a cell, 4.5 MB for two traces of 3000 residues. Throws
// std::invalid_argument for a gap cost outside -1000 .. 0, an unknown pairing, or, with
// sequence pairing, a trace of more than 100000 residues.
Comparison compare(const Trace& a, const Trace& b, const CompareOptions& options);

// A trace prepared to be trace 2 of many comparisons (a batch's reference, an ensemble's first
// model): what each comparison would compute of it alone, its internal distances, is computed
// once (for traces of up to 1024 residues: 4 MB). compare(a, reference, options) gives the bits
// of compare(a, reference.trace(), options), in about two thirds of the time when the pairs
// take every residue of the reference in order.
class Reference {
 public:
  explicit Reference(Trace trace);
  const Trace& trace() const { return trace_; }
  // The distances |q_i - q_j|, i < j, of all its atoms, or nothing past 1024 residues.
  const std::vector<double>& distances() const { return distances_; }

 private:
  Trace trace_;
  std::vector<double> distances_;
};

Comparison compare(const Trace& a, const Reference& reference, const CompareOptions& options = {});

}  // namespace cafit

#endif  // CAFIT_COMPARE_HPP_

// One comparison of two traces: pairs, fit, both RMSD values and the displacements.
#ifndef CAFIT_COMPARE_HPP_
#define CAFIT_COMPARE_HPP_

#include <array>
#include <cafit/fit.hpp>
#include <cafit/pairing.hpp>
#include <cafit/trace.hpp>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace cafit {

// Trace 1 of a comparison is the model, fitted onto trace 2, the reference: the model's atoms
// move, the reference's stay where they are. The names of the members (length1, length2,
// index1, index2) keep the numbers of cafit's report, which calls them structure 1 and 2.

// One line of the displacement file: residue position i of the model after the fit, against
// position i of the reference (the origin past the reference's end).
struct Displacement {
  std::int32_t number = 0;  // residue number of the model's position i
  std::array<char, 3> name{{' ', ' ', ' '}};
  char insertion_code = ' ';  // and its insertion code, a blank for none
  float dx = 0.0f;  // the reference's atom minus the model's moved atom, in single precision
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

// The pairing that a word of cafit's --pair names, set in `options`: "number", "sequence", or
// "identical" (sequence pairing that keeps only the pairs of identical residues). Sets
// pairing and identical_only and leaves the rest; false for any other word (the case and
// every byte count), `options` then unchanged.
bool set_pairing(std::string_view word, CompareOptions& options);

// The words set_pairing takes, as a message lists them.
constexpr std::string_view pairing_words = "number, sequence or identical";

struct Comparison {
  std::int32_t length1 = 0;  // residues of the model (trace 1) and of the reference (trace 2)
  std::int32_t length2 = 0;
  // The pairs in order of the model's residues. By number: each residue of the model with the
  // first residue of the reference that has its number and insertion code. By sequence: the
  // aligned columns.
  std::vector<Pair> pairs;
  // The model's paired atoms fitted onto the reference's (the starting values when nothing
  // pairs): the motion that takes the model onto the reference.
  Fit fit;
  // The RMSD after the fit, sqrt(fit.residual / common()) in double precision, and the
  // single-precision value nearest it: the one the report rounds to 3 decimals and prints.
  double rmsd_double = 0.0;
  float rmsd_printed = 0.0f;
  // The distance RMSD of the pairs (NaN for one pair), and the value the report prints.
  double distance_rmsd_double = 0.0;
  float distance_rmsd_printed = 0.0f;
  // One per residue of the model when anything pairs, as the displacement file lists them.
  std::vector<Displacement> displacements;
  // With sequence pairing, the alignment the pairs come from (also when nothing pairs).
  std::optional<SequenceAlignment> alignment;
  // The pairs whose two residues have different names: names that are not the same three
  // characters and whose one-letter codes differ (MSE and MET are the same; see
  // numbering.hpp for what many of them say).
  std::int32_t differing_names = 0;

  std::int32_t common() const { return static_cast<std::int32_t>(pairs.size()); }
};

// Pairs the residues of the model and the reference by residue number and insertion code,
// fits the model's paired atoms onto the reference's, and computes both RMSD values and the
// displacements, all as `cafit MODEL REFERENCE` does. With no residue in common, length1 and
// length2 are set, pairs and displacements are empty, fit keeps its starting values (identity,
// zero, residual 0, not_unique) and the four RMSD fields are NaN. Never throws cafit::Error;
// safe to call from many threads at once.
Comparison compare(const Trace& model, const Trace& reference);

// The same with the residues paired as `options` say; with the default options, the same as
// compare(model, reference). Sequence pairing aligns the one-letter codes of the residue names (the
// parent's code for common modified residues such as MSE, X for anything else) globally with
// affine gaps (Gotoh), exactly in integers. Among alignments of the best score it takes one
// with the fewest gaps inside a chain (a gap, a run of one trace's residues left alone, stands
// inside the other trace's chain unless it lies at that chain's start or end or where two
// consecutive C-alpha atoms are more than 4.2 A apart); among those, the one that, read from
// its last column back, has at each column the first possible of: a pair, a residue of the
// model alone, a residue of the reference alone (so a gap stands as near the start as it can).
// Time and memory grow with the product of the lengths: 4 bits a cell, 4.5 MB for two traces
// of 3000 residues. Throws
// std::invalid_argument for a gap cost outside -1000 .. 0, an unknown pairing, or, with
// sequence pairing, a trace of more than 100000 residues.
Comparison compare(const Trace& model, const Trace& reference, const CompareOptions& options);

// A trace prepared to be the reference of many comparisons (a batch's reference, an ensemble's
// first model): what each comparison would compute of it alone, its internal distances, is
// computed once (for traces of up to 1024 residues: 4 MB). compare(model, reference, options)
// gives the bits of compare(model, reference.trace(), options), in about two thirds of the
// time when the pairs take every residue of the reference in order.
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

Comparison compare(const Trace& model, const Reference& reference,
                   const CompareOptions& options = {});

}  // namespace cafit

#endif  // CAFIT_COMPARE_HPP_

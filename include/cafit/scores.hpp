// Model-quality scores of a comparison: TM-score, MaxSub, GDT and the C-alpha lDDT.
#ifndef CAFIT_SCORES_HPP_
#define CAFIT_SCORES_HPP_

#include <array>
#include <cafit/compare.hpp>
#include <cafit/fit.hpp>
#include <cafit/trace.hpp>
#include <cstdint>
#include <string_view>
#include <vector>

namespace cafit {

// GDT's distance cut-offs in Angstrom: the order of Scores::gdt_p and gdt_superpositions.
constexpr std::array<double, 5> gdt_cutoff_values{{0.5, 1.0, 2.0, 4.0, 8.0}};

struct ScoreOptions {
  // TM-score's distance scale d0 in Angstrom; 0 takes it from the normalising length L:
  // max(0.5, 1.24 cbrt(L - 15) - 1.8).
  double d0 = 0.0;
  // The length L that the TM-score, MaxSub and every GDT value are divided by (and d0 taken
  // from); 0 takes the reference's length. A residue of the reference without a partner
  // counts 0.
  std::int32_t normalise_length = 0;
};

// The model (trace 1 of the comparison) is moved onto the reference (trace 2); residues pair as
// the comparison pairs them, each residue of the reference with its first partner only (a
// residue written twice in the model pairs twice by number, and counts once here), so that no
// score exceeds 1 at the default length; d_k is the distance of pair k after a superposition:
// the model's atom moved as apply(fit, p) moves it, minus the reference's atom, the squared
// components added x, y, z in that order, in double precision from the coordinates as read.
//
// The superposition scores are maxima over all superpositions, each sought on its own: the
// value given is the one the superposition beside it reaches (each sum formed in four
// interleaved parts, the terms of pairs k with the same k mod 4 in pair order, joined as
// (s0 + s1) + (s2 + s3)), and no search can promise the true maximum; the search tries every
// superposition the published TM-score search tries (Zhang and Skolnick 2004), each scored for
// every aim, and others before and after it. Every superposition is
// a least-squares fit (u3b) of some pairs with some weights, reached by a fixed sequence of
// steps in arithmetic that no processor feature changes: the same bits on every run, machine
// and thread. Where the structures share little (best TM-score below 0.5) the search tries
// many more starting points, so such pairs take longer.
struct Scores {
  std::int32_t normalise_length = 0;  // L
  double d0 = 0.0;
  // TM-score: (1/L) sum over pairs of d0^2 / (d0^2 + d_k^2), and its superposition.
  double tm_score = 0.0;
  Fit superposition;
  // MaxSub: (1/L) sum over pairs with d_k < 3.5 of 3.5^2 / (3.5^2 + d_k^2).
  double maxsub = 0.0;
  Fit maxsub_superposition;
  // GDT: P_c, the largest fraction of L that one superposition brings within c (d_k <= c),
  // for each c of gdt_cutoff_values, with the superposition of each;
  // GDT_TS = (P_1 + P_2 + P_4 + P_8) / 4 and GDT_HA = (P_0.5 + P_1 + P_2 + P_4) / 4, each
  // computed as one division of the sum of the four counts by 4L.
  std::array<double, 5> gdt_p{{0.0, 0.0, 0.0, 0.0, 0.0}};
  std::array<Fit, 5> gdt_superpositions;
  double gdt_ts = 0.0;
  double gdt_ha = 0.0;
  // One superposition for each GDT average, to move a structure by: of the four
  // superpositions of its P_c (P_1 to P_8 for GDT_TS, P_0.5 to P_4 for GDT_HA), the one under
  // which the four counts (d_k <= c) add up to most, the first of the smaller cut-off where
  // two add up alike. The average counted under it alone may be lower than gdt_ts (gdt_ha),
  // which takes each P_c at its own superposition.
  Fit gdt_ts_superposition;
  Fit gdt_ha_superposition;
  // C-alpha lDDT, no superposition: over the pairs of distinct residues of the reference whose
  // atoms lie within 15 A of each other, the share of the distance differences within 0.5,
  // 1, 2 and 4 A (a residue of the reference without a partner keeps none), counted exactly as
  // OpenStructure's `lddt -c` counts them: distances in single precision from the coordinates
  // as it reads them from a PDB file, 15 A included, a difference at a tolerance kept
  // (lddt_conserved of lddt_checked, four per pair): lddt = conserved / checked, 0 when
  // nothing is checked. A residue of the reference pairs here with the first residue of the
  // model that pairs with it.
  double lddt = 0.0;
  std::int64_t lddt_conserved = 0;
  std::int64_t lddt_checked = 0;
  // One per residue of the model: its partner's share of kept distances, counted at that
  // residue (0 when no residue lies within 15 A of it); NaN for a residue of the model that
  // pairs with nothing, or whose partner an earlier residue of the model pairs with too.
  std::vector<double> lddt_per_residue;
};

// The scores of comparison c of the model with the reference (c = compare(model, reference)).
// Throws std::invalid_argument when c has no pairs (nothing to score: no value would mean
// anything), when c does not fit the two traces, for a coordinate that is not finite
// (read_trace never gives one), or for a negative or non-finite d0 or a negative length.
// Safe to call from many threads at once; computes under the library's floating-point mode.
Scores score(const Trace& model, const Trace& reference, const Comparison& c,
             const ScoreOptions& options = {});

// The same with the reference prepared for many comparisons (c = compare(model, reference)):
// the bits of score(model, reference.trace(), c, options).
Scores score(const Trace& model, const Reference& reference, const Comparison& c,
             const ScoreOptions& options = {});

// The scores whose superposition moves a structure (cafit --superposed-by): the TM-score's
// (superposition), MaxSub's, and the GDT averages' (gdt_ha_superposition,
// gdt_ts_superposition).
enum class ScoreSuperposition { tm, maxsub, gdt_ha, gdt_ts };

// The superposition of `which` in the scores.
const Fit& superposition_of(const Scores& scores, ScoreSuperposition which);

// The score that a word names: "tm", "maxsub", "gdt_ha" or "gdt_ts" (every byte counts), set
// in `which`; false for any other word, `which` then unchanged.
bool set_score_superposition(std::string_view word, ScoreSuperposition& which);

// The word of a score's superposition ("tm", ...), as set_score_superposition takes it.
std::string_view score_superposition_word(ScoreSuperposition which);

// The words set_score_superposition takes, as a message lists them.
constexpr std::string_view score_superposition_words = "tm, maxsub, gdt_ha or gdt_ts";

// The distance of every pair of `pairs` (positions in the model and the reference) after the
// model is moved by `fit`, in pair order, as the scores measure d_k: the model's atom moved
// as apply(fit, p) moves it, minus the reference's atom, the squared components added x, y,
// z in that order, in double precision, and the square root. Throws std::out_of_range for a
// pair outside the traces.
std::vector<double> pair_distances_after(const Fit& fit, const Trace& model, const Trace& reference,
                                         const std::vector<Pair>& pairs);

// TM-score's d0 for normalising length L: max(0.5, 1.24 cbrt(L - 15) - 1.8).
double tm_score_d0(std::int32_t length);

}  // namespace cafit

#endif  // CAFIT_SCORES_HPP_

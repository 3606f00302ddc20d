// The QS-score of a model complex against a reference complex: how well the contacts between
// its chains are kept.
#ifndef CAFIT_COMPLEX_QS_SCORE_HPP_
#define CAFIT_COMPLEX_QS_SCORE_HPP_

#include <cafit/structure.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "complex/chain_mapping.hpp"

namespace cafit {

struct QsOptions {
  float contact_distance = 12.0f;       // residues of two chains this close are in contact (A)
  std::size_t min_chain_residues = 20;  // shorter chains are left out (scored_chains)
};

struct QsScore {
  double global = 0.0;  // score / (shared + extra_all)
  double best = 0.0;    // score / (shared + extra_mapped)
  // The sums the scores are made of (Bertoni et al., Sci Rep 7:10480, 2017).
  double score = 0.0;   // over shared contacts: w(min(d1, d2)) (1 - |d1 - d2| / 12)
  double shared = 0.0;  // over shared contacts: w(min(d1, d2))
  double extra_mapped =
      0.0;  // over the other contacts of both complexes between mapped residues: w(d)
  double extra_all = 0.0;  // over every other contact of both complexes: w(d)
  std::int64_t shared_contacts = 0;
  std::int64_t model_contacts = 0;
  std::int64_t reference_contacts = 0;
  std::size_t mapped_chains = 0;  // mapped pairs of chains both complexes take
};

// The QS-score of `model` against `reference` with the chains and residues `mapping` pairs.
//
// Each residue of the chains taken (scored_chains; residues as scored_residues takes them) is
// a point: its CB, a glycine's CA, and the CA of every residue where a complex has no CB
// atom at all; a residue other than glycine without CB is no point. A contact is two points
// of different chains at most contact_distance apart (single-precision distance, rounded to
// three decimals). A contact of the reference between residues mapped to model residues in
// contact is shared. w(d) = 1 for d <= 5 A, else exp(-2 ((d - 5) / 4.28)^2). Every contact
// that is not shared, of either complex, adds w(d) to extra_all, and to extra_mapped when
// both its residues are paired (with residues of the mapped chain, whether or not those are
// points). A zero denominator gives 0.
//
// Residues are taken as they stand in the chains: OpenStructure keys them by residue number
// and so merges two residues of one number, which this does not. Returns nothing when fewer
// than two chain pairs of the mapping are taken (the score is not defined).
std::optional<QsScore> qs_score(const StructureModel& model, const StructureModel& reference,
                                const ChainMapping& mapping, const QsOptions& options = {});

}  // namespace cafit

#endif  // CAFIT_COMPLEX_QS_SCORE_HPP_

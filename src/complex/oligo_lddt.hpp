// The lDDT of a whole complex (the oligomeric lDDT): the mapped chains taken together, so that
// distances between chains count, with a penalty for model chains that map to nothing; and
// the lDDT of each mapped chain pair on its own.
#ifndef CAFIT_COMPLEX_OLIGO_LDDT_HPP_
#define CAFIT_COMPLEX_OLIGO_LDDT_HPP_

#include <cafit/structure.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "complex/chain_mapping.hpp"

namespace cafit {

struct OligoLddtOptions {
  float inclusion_radius = 15.0f;
  std::int32_t sequence_separation = 0;
  std::size_t min_chain_residues = 20;  // shorter chains are left out (scored_chains)
};

// The chemical group of each chain of the model and of the reference (chains of one
// sequence, in practice those the mapping may exchange), a number each; -1 for none. The
// penalty of an unmapped model chain comes from the reference chains of its group.
struct ChainGroups {
  std::vector<std::int32_t> model;
  std::vector<std::int32_t> reference;
};

struct ChainLddt {
  std::size_t model_chain = 0;
  std::size_t reference_chain = 0;
  std::int64_t conserved = 0;
  std::int64_t checked = 0;
  double global = 0.0;  // conserved / checked, 0 when nothing is checked
};

struct OligoLddt {
  // The complex: conserved / (checked + penalty), 0 when that is 0.
  double oligo = 0.0;
  std::int64_t conserved = 0;
  std::int64_t checked = 0;
  double penalty = 0.0;
  // Sum of the mapped chains' conserved counts / (sum of every reference chain's own
  // checked count + penalty).
  double weighted = 0.0;
  // One per mapped chain pair both complexes take, in the mapping's order: the chain's lDDT
  // by itself (the whole reference chain against the model residues paired with it).
  std::vector<ChainLddt> chains;
  // Each reference chain's own checked count (the lDDT of the chain against itself); 0 for
  // chains left out.
  std::vector<std::int64_t> reference_checked;
  // Model chains taken that map to nothing, and of those the ones without a group in the
  // reference (which add no penalty).
  std::vector<std::size_t> unmapped_model_chains;
  std::vector<std::size_t> ungrouped_model_chains;
};

// The lDDT of `model` against `reference` over all their chains at once, with the chains
// and residues `mapping` pairs. The chains taken (scored_chains) are joined, each into one
// chain per complex: the mapped reference chains in the mapping's order, then the unmapped
// ones; each residue numbered by its column in the alignment of its chain pair, the columns
// of one chain after another's. The lDDT of lddt_atoms is then counted on the joined chains,
// so that every distance within the inclusion radius counts, within chains and between them,
// and the symmetric side chains are decided on all of them. Each model chain taken that maps
// to nothing adds to the penalty the mean checked count of the reference chains of its group
// (`groups`; a chain without a group in the reference adds nothing). The single-chain lDDTs
// decide the symmetric side chains on the chain's own distances.
OligoLddt oligo_lddt(const StructureModel& model, const StructureModel& reference,
                     const ChainMapping& mapping, const ChainGroups& groups,
                     const OligoLddtOptions& options = {});

}  // namespace cafit

#endif  // CAFIT_COMPLEX_OLIGO_LDDT_HPP_

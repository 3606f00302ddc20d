// Which chain of a model stands for which chain of a reference, and which of their residues pair.
#ifndef CAFIT_CHAIN_MAPPING_HPP_
#define CAFIT_CHAIN_MAPPING_HPP_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cafit {

// Residue model_residue of the model chain and residue reference_residue of the reference
// chain (positions in Chain::residues, from 0) stand for each other.
struct ResiduePair {
  std::int32_t model_residue = 0;
  std::int32_t reference_residue = 0;
};

// One model chain mapped onto one reference chain (positions in StructureModel::chains), with
// its residue pairs in order on both chains, in two forms: `residues` pairs only residues of
// the same one-letter code (what DockQ's scores and the assembly take), `aligned` every
// aligned column of the chains' alignment, different residues included (what the QS-score
// and the all-atom lDDTs take, empty where neither is computed; compare_complexes says how
// each is found).
struct MappedChain {
  std::size_t model_chain = 0;
  std::size_t reference_chain = 0;
  std::vector<ResiduePair> residues;
  std::vector<ResiduePair> aligned;
};

// A chain mapping of a model complex onto a reference complex: each chain at most once on
// each side; chains of either side that map to nothing are not listed.
struct ChainMapping {
  std::vector<MappedChain> chains;
};

}  // namespace cafit

#endif  // CAFIT_CHAIN_MAPPING_HPP_

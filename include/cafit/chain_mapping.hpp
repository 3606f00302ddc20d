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
// its residue pairs in order on both chains.
struct MappedChain {
  std::size_t model_chain = 0;
  std::size_t reference_chain = 0;
  std::vector<ResiduePair> residues;
};

// A chain mapping of a model complex onto a reference complex: each chain at most once on
// each side; chains of either side that map to nothing are not listed.
struct ChainMapping {
  std::vector<MappedChain> chains;
};

}  // namespace cafit

#endif  // CAFIT_CHAIN_MAPPING_HPP_

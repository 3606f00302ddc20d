// The chain mapping of two complexes, for the code of this folder: the public value type.
#ifndef CAFIT_COMPLEX_CHAIN_MAPPING_HPP_
#define CAFIT_COMPLEX_CHAIN_MAPPING_HPP_

#include <cafit/chain_mapping.hpp>

#endif  // CAFIT_COMPLEX_CHAIN_MAPPING_HPP_

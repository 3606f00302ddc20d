// The search for the chain mapping of the largest total DockQ, or of the least assembly RMSD.
#ifndef CAFIT_COMPLEX_MAPPING_SEARCH_HPP_
#define CAFIT_COMPLEX_MAPPING_SEARCH_HPP_

#include <cafit/complex.hpp>
#include <cstdint>
#include <vector>

#include "complex/complex_problem.hpp"

namespace cafit {

struct MappingFound {
  std::vector<std::int32_t> model_of;  // the model chain of each reference chain, -1 for none
  MappingMethod method = MappingMethod::given;
  std::int64_t examined = 0;  // complete mappings scored
};

// Sums of DockQ closer than this are equal: the rest of the tie rule decides between them.
constexpr double total_tolerance = 1e-9;

// The mapping of the most chains and, among those, the best by `objective` (the largest sum
// of DockQ over the interfaces, or the least RMSD of all mapped chains' trace atoms superposed
// at once), with the problem's fixed pairs kept; ties as compare_complexes documents.
MappingFound search_mapping(ComplexProblem& problem, MappingSearch search,
                            MappingObjective objective = MappingObjective::dockq);

}  // namespace cafit

#endif  // CAFIT_COMPLEX_MAPPING_SEARCH_HPP_

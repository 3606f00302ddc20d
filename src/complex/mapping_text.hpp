// A chain mapping written as MODEL:REFERENCE, in DockQ's syntax.
#ifndef CAFIT_COMPLEX_MAPPING_TEXT_HPP_
#define CAFIT_COMPLEX_MAPPING_TEXT_HPP_

#include <string>
#include <utility>
#include <vector>

namespace cafit {

struct MappingRequest {
  // The chains to take on each side; empty takes every chain.
  std::vector<std::string> model_chains;
  std::vector<std::string> reference_chains;
  // The pairs fixed (model name, reference name), in the order written.
  std::vector<std::pair<std::string, std::string>> fixed;
  bool search = true;  // whether chains beyond the fixed pairs are mapped by the search
};

// "AB:BA" (these chains only, these pairs), "AB*:BA*" (these pairs, the rest searched), ":WX"
// or "*:WX" (only these reference chains, searched; "AB:" and "AB:*" for the model), "*:*"
// (everything searched); names one character each, or separated by commas ("A1,B1:B2,A2").
// Throws std::invalid_argument for any other text.
MappingRequest parse_mapping(const std::string& text);

}  // namespace cafit

#endif  // CAFIT_COMPLEX_MAPPING_TEXT_HPP_

// A chain mapping written as MODEL:REFERENCE, in DockQ's syntax.
#include "complex/mapping_text.hpp"

#include <stdexcept>

namespace cafit {

namespace {

// When all is set, names stays empty and star stays false, so a lone "*" is never taken for a star
// after names.
struct Side {
  bool all = false;   // "" or "*": every chain
  bool star = false;  // names followed by "*"
  std::vector<std::string> names;
};

[[noreturn]] void malformed(const std::string& text, const std::string& why) {
  throw std::invalid_argument("cafit: the mapping '" + text + "' is not MODEL:REFERENCE (" + why +
                              "); e.g. AB:BA, AB*:BA*, :WX");
}

// Takes side by value so that a trailing "*" can be cut off; whole only serves to quote the full
// text in errors.
Side parse_side(const std::string& whole, std::string side) {
  Side s;
  if (side.empty() || side == "*") {
    s.all = true;
    return s;
  }
  if (side.back() == '*') {
    s.star = true;
    side.pop_back();
  }
  if (side.find('*') != std::string::npos) malformed(whole, "'*' stands only at the end of a side");
  // One comma switches the whole side to separated names: "A1,B1" gives A1 and B1, while "A1"
  // alone gives two chains, A and 1.
  if (side.find(',') != std::string::npos) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = side.find(',', start);
      // For the last name comma is npos, and substr stops the overlong count at the end of the
      // string.
      const std::string name = side.substr(start, comma - start);
      if (name.empty()) malformed(whole, "an empty chain name between commas");
      s.names.push_back(name);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else {
    for (const char c : side) s.names.emplace_back(1, c);
  }
  for (const std::string& name : s.names) {
    for (const char c : name) {
      if (c == ' ' || c == '\t' || c == ':') malformed(whole, "a blank or ':' in a chain name");
    }
  }
  return s;
}

}  // namespace

MappingRequest parse_mapping(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    malformed(text, "one ':' between the model's and the reference's chains");
  }
  const Side model = parse_side(text, text.substr(0, colon));
  const Side reference = parse_side(text, text.substr(colon + 1));
  MappingRequest request;
  if (!model.all && !reference.all) {
    if (model.names.size() != reference.names.size()) {
      malformed(text, "as many model chains as reference chains");
    }
    if (model.star != reference.star) malformed(text, "a '*' after both sides or after neither");
    for (std::size_t k = 0; k < model.names.size(); ++k) {
      request.fixed.emplace_back(model.names[k], reference.names[k]);
    }
    request.search = model.star;
    // Without a star the lists confine both sides to the named chains: "AB:BA" fixes A with B and
    // B with A, with no search. With a star they stay empty, which takes every chain.
    if (!model.star) {
      request.model_chains = model.names;
      request.reference_chains = reference.names;
    }
  } else if (!model.all) {
    // One side alone fixes no pairs, so search keeps its default of true.
    request.model_chains = model.names;
  } else if (!reference.all) {
    request.reference_chains = reference.names;
  }
  return request;
}

}  // namespace cafit

// The C-alpha trace of one structure: its residues in reading order, as they were read.
#ifndef CAFIT_TRACE_HPP_
#define CAFIT_TRACE_HPP_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace cafit {

// A structure may hold at most this many C-alpha atoms; a file with more is refused rather
// than compared truncated.
constexpr int max_residues = 3000;

// One C-alpha atom: residue number, 3-character residue name and coordinates, all as read.
struct Residue {
  std::int32_t number = 0;
  std::array<char, 3> name{{' ', ' ', ' '}};
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  std::string_view name_view() const { return std::string_view(name.data(), name.size()); }
};

// The residues taken from one structure file, in file order.
struct Trace {
  std::vector<Residue> residues;

  std::size_t size() const { return residues.size(); }
  bool empty() const { return residues.empty(); }
  const Residue& operator[](std::size_t i) const { return residues[i]; }
  std::vector<Residue>::const_iterator begin() const { return residues.begin(); }
  std::vector<Residue>::const_iterator end() const { return residues.end(); }
};

}  // namespace cafit

#endif  // CAFIT_TRACE_HPP_

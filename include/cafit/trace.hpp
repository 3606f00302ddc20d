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

// No structure has a coordinate (x, y or z) larger than this in size, in Angstrom (a PDB
// file's columns hold at most 9999.999): a file with one is refused. Far beyond it the fit's
// sums would lose every digit of the residual and report a wrong RMSD.
constexpr float max_coordinate = 1e6f;

// One C-alpha atom: residue number, 3-character residue name, insertion code and coordinates,
// all as read.
struct Residue {
  std::int32_t number = 0;
  std::array<char, 3> name{{' ', ' ', ' '}};
  // The insertion code (column 27 of a PDB record, pdbx_PDB_ins_code in mmCIF), a blank for
  // none: residues 52 and 52A share their number and are told apart by it.
  char insertion_code = ' ';
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  std::string_view name_view() const { return std::string_view(name.data(), name.size()); }
};

// Whether two residues are the same by their numbering: number and insertion code. This is
// how residues pair by number.
inline bool same_residue_number(const Residue& a, const Residue& b) {
  return a.number == b.number && a.insertion_code == b.insertion_code;
}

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

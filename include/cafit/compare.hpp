// One comparison of two traces: pairs, fit, both RMSD values and the displacements.
#ifndef CAFIT_COMPARE_HPP_
#define CAFIT_COMPARE_HPP_

#include <array>
#include <cafit/fit.hpp>
#include <cafit/trace.hpp>
#include <cstdint>
#include <vector>

namespace cafit {

// Residue index1 of trace 1 and residue index2 of trace 2 (positions from 0) carry the same
// residue number.
struct Pair {
  std::int32_t index1 = 0;
  std::int32_t index2 = 0;
};

// One line of the displacement file: residue position i of trace 1 after the fit, against
// position i of trace 2 (the origin past trace 2's end).
struct Displacement {
  std::int32_t number = 0;  // residue number of trace 1's position i
  std::array<char, 3> name{{' ', ' ', ' '}};
  float dx = 0.0f;  // trace 2's atom minus trace 1's moved atom, in single precision
  float dy = 0.0f;
  float dz = 0.0f;
  float length = 0.0f;  // computed in single precision from dx, dy, dz
};

struct Comparison {
  std::int32_t length1 = 0;  // residues of trace 1 and trace 2
  std::int32_t length2 = 0;
  // Each residue of trace 1, in order, with the first residue of trace 2 that has its number.
  std::vector<Pair> pairs;
  // Trace 1's paired atoms fitted onto trace 2's (the starting values when nothing pairs).
  Fit fit;
  // The RMSD after the fit, sqrt(fit.residual / common()) in double precision, and the
  // single-precision value nearest it: the one the report rounds to 3 decimals and prints.
  double rmsd_double = 0.0;
  float rmsd_printed = 0.0f;
  // The distance RMSD of the pairs (NaN for one pair), and the value the report prints.
  double distance_rmsd_double = 0.0;
  float distance_rmsd_printed = 0.0f;
  // One per residue of trace 1 when anything pairs, as the displacement file lists them.
  std::vector<Displacement> displacements;

  std::int32_t common() const { return static_cast<std::int32_t>(pairs.size()); }
};

// Pairs the residues of a and b by residue number, fits a's paired atoms onto b's, and
// computes both RMSD values and the displacements, all as the cafit program does. With no
// residue in common, length1 and length2 are set, pairs and displacements are empty, fit
// keeps its starting values (identity, zero, residual 0, not_unique) and the four RMSD fields
// are NaN. Never throws cafit::Error; safe to call from many threads at once.
Comparison compare(const Trace& a, const Trace& b);

}  // namespace cafit

#endif  // CAFIT_COMPARE_HPP_

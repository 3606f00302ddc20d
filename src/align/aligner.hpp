// The search for the alignment of two chains with the largest TM-score.
#ifndef CAFIT_ALIGN_ALIGNER_HPP_
#define CAFIT_ALIGN_ALIGNER_HPP_

#include <cafit/trace.hpp>
#include <cstdint>
#include <vector>

#include "align/pair_search.hpp"

namespace cafit {

// One chain as the aligner reads it: coordinates in double and as read (single precision),
// residue numbers and secondary-structure classes.
struct Chain {
  int size = 0;
  std::vector<double> x, y, z;
  std::vector<float> fx, fy, fz;
  std::vector<int> number;
  std::vector<std::uint8_t> classes;
  explicit Chain(const Trace& trace);
  ChainView view() const { return {x.data(), y.data(), z.data()}; }
};

// The lengths and distances the search works with, from the shorter length ls:
// d0 = 1.24 cbrt(ls - 15) - 1.8 for ls > 19, else 0.168, plus 0.8; d0s = d0 within [4.5, 8];
// d8 = 1.5 ls^0.3 + 3.5. The search's TM-score is its sum divided by ls.
struct SearchScale {
  int ls = 0;
  double d0 = 0.0;
  double d0s = 0.0;
  double d8 = 0.0;
  explicit SearchScale(int shorter);
};

// The pairs (ia[c][k], ib[c][k]) of the best alignments found of chain a onto chain b, by the
// search's TM-score, the best first (see aligner.cpp for the method).
void find_alignments(const Chain& a, const Chain& b, std::vector<std::vector<int>>* ia,
                     std::vector<std::vector<int>>* ib);

}  // namespace cafit

#endif  // CAFIT_ALIGN_ALIGNER_HPP_

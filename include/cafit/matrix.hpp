// The all-against-all comparison of a set of traces: the matrix that clustering needs.
#ifndef CAFIT_MATRIX_HPP_
#define CAFIT_MATRIX_HPP_

#include <cafit/compare.hpp>
#include <cafit/trace.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cafit {

// Every pair of a set of traces compared. Each unordered pair {i, j} is fitted once, in one
// order: trace i onto trace j for i <= j, as compare(traces[i], traces[j], options) fits it,
// and both cells (i, j) and (j, i) hold that comparison's numbers, to the bit. The cells are row by
// row, size x size.
struct PairwiseMatrix {
  std::size_t size = 0;
  std::vector<std::int32_t> common;   // residues in common
  std::vector<double> rmsd;           // rmsd_double (NaN when nothing is in common)
  std::vector<double> distance_rmsd;  // distance_rmsd_double (NaN for fewer than two pairs)

  // static_cast<float> of these gives the values the report prints (rmsd_printed,
  // distance_rmsd_printed).
  std::size_t cell(std::size_t i, std::size_t j) const { return i * size + j; }
};

// Compares every pair of `traces`, paired as `options` asks, on `threads` threads (0: one per
// processor available, as available_processors() counts them); the result does not depend on
// the number of threads. Safe to call from many threads at once; throws std::invalid_argument
// for options compare() refuses and std::bad_alloc when the matrix does not fit in memory.
PairwiseMatrix compare_all(const std::vector<Trace>& traces, const CompareOptions& options = {},
                           unsigned threads = 0);

}  // namespace cafit

#endif  // CAFIT_MATRIX_HPP_

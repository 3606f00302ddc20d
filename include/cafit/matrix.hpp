// The all-against-all comparison of a set of traces: the matrix that clustering needs.
#ifndef CAFIT_MATRIX_HPP_
#define CAFIT_MATRIX_HPP_

#include <cafit/compare.hpp>
#include <cafit/processors.hpp>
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
  // With structure pairing (empty otherwise), the TM-scores of the structural alignment of
  // each pair: cell (i, j) normalised by trace i's length (the row's) and by trace j's (the
  // column's), the structure_alignment's by_first and by_second of compare(traces[i],
  // traces[j], options) for i <= j, and the same two swapped in cell (j, i); with the scores
  // asked for in options.structure_scores, by the average length and by the given length
  // (both the same for (i, j) and (j, i)). The score with a given d0 is not kept: it is
  // normalised by the column's length, which the one comparison of a pair does not give both
  // ways.
  std::vector<double> tm_by_row;
  std::vector<double> tm_by_column;
  std::vector<double> tm_by_average;
  std::vector<double> tm_by_length;

  std::size_t cell(std::size_t i, std::size_t j) const { return i * size + j; }

  // The single-precision values the report prints for a cell (a Comparison's rmsd_printed and
  // distance_rmsd_printed): each double to the nearest float under the library's
  // floating-point mode, a result below the least normal float flushed to a zero of its sign.
  float rmsd_printed(std::size_t cell) const;
  float distance_rmsd_printed(std::size_t cell) const;
};

// Compares every pair of `traces`, paired as `options` asks, on `threads` threads (0: one per
// processor available, as available_processors() counts them; one thread starts no other);
// the result does not depend on the number of threads. The hook, if any, is called as RowHook
// says, `done` counting the matrix's rows i, each with its cells (i, j >= i) and their
// mirrors; a matrix it stopped is incomplete (the cells not reached hold 0 and NaN). Safe to
// call from many threads at once; throws std::invalid_argument for options compare() refuses
// and std::bad_alloc when the matrix does not fit in memory.
PairwiseMatrix compare_all(const std::vector<Trace>& traces, const CompareOptions& options = {},
                           unsigned threads = 0, const RowHook& hook = {});

}  // namespace cafit

#endif  // CAFIT_MATRIX_HPP_

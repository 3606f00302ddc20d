// The all-against-all comparison of a set of traces: the matrix that clustering needs.
#ifndef CAFIT_MATRIX_HPP_
#define CAFIT_MATRIX_HPP_

#include <cafit/compare.hpp>
#include <cafit/processors.hpp>
#include <cafit/trace.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// A run of cells of one row of a matrix: cells (row, first) .. (row, first + count - 1), each
// with compare()'s numbers for its pair: common(), rmsd_printed and distance_rmsd_printed
// (NaN where those are); with structure pairing also the alignment's TM-scores as doubles,
// as PairwiseMatrix keeps them for cell (row, j): normalised by the row's trace and by the
// column's (the mirror (j, row) has the two swapped), and those options.structure_scores asks
// for by the average length and by the given length (null where not asked for or not
// structure pairing). The arrays hold `count` values each, and only during the call that
// hands them over.
struct MatrixCells {
  std::size_t row = 0;
  std::size_t first = 0;
  std::size_t count = 0;
  const std::int32_t* common = nullptr;
  const float* rmsd = nullptr;
  const float* distance_rmsd = nullptr;
  const double* tm_by_row = nullptr;
  const double* tm_by_column = nullptr;
  const double* tm_by_average = nullptr;
  const double* tm_by_length = nullptr;
};

// Where compare_all_into and compare_across_into hand their cells: called on the library's
// threads, for different runs at once (so it must be safe for that), each cell in exactly
// one run, the runs in no set order.
using MatrixSink = std::function<void(const MatrixCells&)>;

// compare_all's cells without the matrix: each unordered pair fitted once, as compare_all
// fits it, and the cells (i, j >= i) handed to `sink` as their rows' threads compute them;
// the mirrors (j, i) are the caller's to fill. For a caller that keeps the single-precision
// values only (8 bytes a cell for both), or writes them as they come. Threads, hook and
// errors as compare_all's (the hook counts rows whose every run has been handed over);
// returns false when the hook stopped the work.
bool compare_all_into(const std::vector<Trace>& traces, const MatrixSink& sink,
                      const CompareOptions& options = {}, unsigned threads = 0,
                      const RowHook& hook = {});

// Every trace of `rows` fitted onto every trace of `columns`: cell (i, j) is compare(rows[i],
// columns[j], options), handed to `sink` as compare_all_into hands its cells, i a row of
// `rows` and j a column of `columns`. A block of a larger matrix: rows of one part of a set,
// columns of a later part, computed as compare_all computes them (four pairs at a time for
// traces numbered alike), to the same bits.
bool compare_across_into(const std::vector<Trace>& rows, const std::vector<Trace>& columns,
                         const MatrixSink& sink, const CompareOptions& options = {},
                         unsigned threads = 0, const RowHook& hook = {});

// The memory, in bytes, that compare_all_into (or compare_all) and compare_across_into take
// for their own work on these traces beyond the traces themselves and what the caller keeps:
// for traces numbered alike, their paired atoms and, up to 512 MiB, their internal distances
// (the cells' runs in hand are a few KiB a thread). What a caller adds to the matrix's own
// size to learn whether a run fits in memory before it starts.
std::size_t compare_all_work_bytes(const std::vector<Trace>& traces,
                                   const CompareOptions& options = {});
std::size_t compare_across_work_bytes(const std::vector<Trace>& rows,
                                      const std::vector<Trace>& columns,
                                      const CompareOptions& options = {});

}  // namespace cafit

#endif  // CAFIT_MATRIX_HPP_

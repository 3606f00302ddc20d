// The cells of an all-against-all matrix as the batch keeps them: one float a cell for each
// matrix a run writes, and the cells left empty.
#ifndef CAFIT_BATCH_CELL_STORE_HPP_
#define CAFIT_BATCH_CELL_STORE_HPP_

#include <atomic>
#include <cafit/matrix.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "options.hpp"

namespace cafit::batch {

// Whether this machine keeps a float's bytes in the order of the files (.npy, the blocks):
// little-endian.
constexpr bool little_endian_host() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return true;
#else
  return false;
#endif
}

// One matrix a run writes, as PREFIX.NAME.tsv and PREFIX.NAME.npy.
struct MatrixKind {
  const char* name;
  // A score (1 on the diagonal of the .npy file; --cluster links pairs at or above its
  // threshold) or a distance (0 on the diagonal; pairs at or below it).
  bool score;
  // The value of cell (i, j) in a run of row i the library hands over.
  const float* MatrixCells::*values;
  // The kind whose cell (i, j) holds this kind's cell (j, i): itself for a matrix that is the
  // same both ways; for a score normalised by the row's structure, the one normalised by the
  // column's.
  std::size_t mirror;
  // Writes a cell's text in the TSV at `out` (room for cell_text_room characters); returns
  // its end.
  char* (*put)(char* out, float value);
};

// The matrices a run writes, in the order they are written; --cluster cuts the first. Every
// pairing gives the RMSD and the distance RMSD.
const std::vector<MatrixKind>& matrix_kinds(const Options& options);

// The cells of a matrix of rows x columns structures, row by row, of each kind: the
// single-precision values the report prints for the pair (on the diagonal, for a structure
// against itself); and which cells are empty (a pair without a residue in common, a
// structure that could not be read), NaN in every kind. A whole matrix is square;
// a block of one is a part of its rows against a part of its columns. The values are held
// in memory mapped as it is first written, on the threads that write it.
class CellStore {
 public:
  // Throws StartError when the memory cannot be had.
  CellStore(std::size_t rows, std::size_t columns, const std::vector<MatrixKind>& kinds);
  ~CellStore();
  CellStore(const CellStore&) = delete;
  CellStore& operator=(const CellStore&) = delete;

  // The bytes a store of rows x columns cells of `kinds` matrices takes.
  static std::uint64_t bytes(std::size_t rows, std::size_t columns, std::size_t kinds);

  std::size_t rows() const { return rows_; }
  std::size_t columns() const { return columns_; }
  const std::vector<MatrixKind>& kinds() const { return kinds_; }
  float* values(std::size_t kind) { return values_[kind]; }
  const float* values(std::size_t kind) const { return values_[kind]; }
  float at(std::size_t kind, std::size_t i, std::size_t j) const {
    return values_[kind][i * columns_ + j];
  }

  // Safe from many threads at once, for different cells.
  void set_empty(std::size_t i, std::size_t j) {
    holes_[i * stride_ + j / 64].fetch_or(std::uint64_t{1} << (j % 64), std::memory_order_relaxed);
  }
  bool empty(std::size_t i, std::size_t j) const {
    return (holes_[i * stride_ + j / 64].load(std::memory_order_relaxed) >> (j % 64) & 1) != 0;
  }
  // Columns 64 w .. 64 w + 63 of row i: bit b set when column 64 w + b is empty.
  std::uint64_t empty_word(std::size_t i, std::size_t w) const {
    return holes_[i * stride_ + w].load(std::memory_order_relaxed);
  }

  // A run of the library's cells, its rows and columns placed by `row_at` and `column_at`
  // (a computed trace's place here). `one_set`: rows and columns are the same structures,
  // each pair computed once: the cell's mirror is filled too.
  void put(const MatrixCells& run, const std::size_t* row_at, const std::size_t* column_at,
           bool one_set);
  // Row i, or column j, empty: a structure left out.
  void leave_out_row(std::size_t i);
  void leave_out_column(std::size_t j);

 private:
  std::size_t rows_;
  std::size_t columns_;
  std::vector<MatrixKind> kinds_;
  std::vector<float*> values_;
  std::size_t stride_;  // 64-bit words of holes a row
  std::vector<std::atomic<std::uint64_t>> holes_;
};

// The pairs i < j of structures not left out whose cell is empty, in a whole matrix.
std::uint64_t empty_pairs(const CellStore& cells, const std::vector<bool>& left_out);

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_CELL_STORE_HPP_

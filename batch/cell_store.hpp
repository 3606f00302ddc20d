// The cells of an all-against-all matrix as the batch keeps them: one float (or, for a
// TM-score, one double) a cell for each matrix a run writes (each pair once), and the cells
// left empty.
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
  // The value of cell (i, j) in a run of row i the library hands over: a single-precision
  // value, or (`scores` set) a TM-score, a double kept to the bit.
  const float* MatrixCells::*values;
  const double* MatrixCells::*scores;
  // The kind whose cell (i, j) holds this kind's cell (j, i): itself for a matrix that is the
  // same both ways; for a score normalised by the row's structure, the one normalised by the
  // column's.
  std::size_t mirror;
  // Writes a cell's text in the TSV at `out` (room for cell_text_room characters, or
  // score_text_room for a TM-score); returns its end.
  char* (*put)(char* out, float value);
  char* (*put_score)(char* out, double value);

  bool wide() const { return scores != nullptr; }
  std::size_t width() const { return wide() ? sizeof(double) : sizeof(float); }
};

// The matrices a run writes, in the order they are written. Every
// pairing gives the RMSD and the distance RMSD; a pairing that also finds scores for a pair
// adds their matrices, a score normalised by one structure beside its mirror normalised by
// the other. The blocks of a shard name the kinds they hold,
// and the merge takes only blocks of the kinds its pairing writes.
const std::vector<MatrixKind>& matrix_kinds(const Options& options);

// A kind of a matrix of that name (as the blocks name them), for its width; nullptr for none
// this cafit-batch writes.
const MatrixKind* matrix_kind_named(const std::string& name);

// The cells of a matrix, of each kind: the single-precision values the report prints for the
// pair (on the diagonal, for a structure against itself); and which cells are empty (a pair
// without a residue in common, a structure that could not be read), NaN in every kind.
//
// A triangle is the matrix of a set of structures against themselves: only the cells (i, j)
// with j >= i are kept, row i's from column i on, one after another; cell (j, i) is cell
// (i, j) of the kind's mirror. So a pair takes one float of each kind, 4 bytes a cell of
// the matrix for two kinds, and 8 bytes more a cell for each pair of TM-score kinds. A rectangle is
// a block of rows against later columns, every cell kept. The values are held in memory mapped as
// it is first written, on the threads that write it.
class CellStore {
 public:
  enum class Shape { triangle, rectangle };

  // A triangle of `rows` structures (columns == rows), or a rectangle. Throws StartError when
  // the memory cannot be had.
  CellStore(Shape shape, std::size_t rows, std::size_t columns,
            const std::vector<MatrixKind>& kinds);
  ~CellStore();
  CellStore(const CellStore&) = delete;
  CellStore& operator=(const CellStore&) = delete;

  // The bytes such a store takes.
  static std::uint64_t bytes(Shape shape, std::size_t rows, std::size_t columns,
                             const std::vector<MatrixKind>& kinds);

  Shape shape() const { return shape_; }
  std::size_t rows() const { return rows_; }
  std::size_t columns() const { return columns_; }
  const std::vector<MatrixKind>& kinds() const { return kinds_; }
  // The cells kept of a kind of floats, row by row: cells() of them.
  const float* values(std::size_t kind) const { return floats(kind); }
  float* values(std::size_t kind) { return floats(kind); }
  std::size_t cells() const { return cells_; }

  // Row i's cells kept, one after another, from column first(i) on.
  std::size_t first(std::size_t i) const { return shape_ == Shape::triangle ? i : 0; }
  const float* row(std::size_t kind, std::size_t i) const { return floats(kind) + start(i); }
  float* row(std::size_t kind, std::size_t i) { return floats(kind) + start(i); }
  // The same of a kind of TM-scores (doubles).
  const double* score_row(std::size_t kind, std::size_t i) const {
    return doubles(kind) + start(i);
  }
  double* score_row(std::size_t kind, std::size_t i) { return doubles(kind) + start(i); }
  // Cell (i, j) of a kind, wherever it is kept.
  float at(std::size_t kind, std::size_t i, std::size_t j) const {
    if (shape_ == Shape::triangle && j < i) return floats(kinds_[kind].mirror)[start(j) + i - j];
    return floats(kind)[start(i) + j - first(i)];
  }
  double score_at(std::size_t kind, std::size_t i, std::size_t j) const {
    if (shape_ == Shape::triangle && j < i) return doubles(kinds_[kind].mirror)[start(j) + i - j];
    return doubles(kind)[start(i) + j - first(i)];
  }

  // Safe from many threads at once, for different cells. In a triangle, set both ways.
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
  std::size_t words_a_row() const { return stride_; }

  // A run of the library's cells, its rows and columns placed by `row_at` and `column_at`
  // (a computed trace's place here, in order, so that a triangle's run stays in it).
  void put(const MatrixCells& run, const std::size_t* row_at, const std::size_t* column_at);
  // Row i, or column j, empty: a structure left out (in a triangle, both of structure i's).
  void leave_out_row(std::size_t i);
  void leave_out_column(std::size_t j);

 private:
  // Where row i's cells begin: in a triangle, after the rows before it, of n, n - 1, ...
  // cells (for i = 0, i (i - 1) wraps round and is still 0).
  std::size_t start(std::size_t i) const {
    return shape_ == Shape::triangle ? i * rows_ - i * (i - 1) / 2 : i * columns_;
  }

  float* floats(std::size_t kind) const { return static_cast<float*>(values_[kind]); }
  double* doubles(std::size_t kind) const { return static_cast<double*>(values_[kind]); }
  // Fills cells [from, from + count) of a kind with NaN.
  void fill_nan(std::size_t kind, std::size_t from, std::size_t count);

  Shape shape_;
  std::size_t rows_;
  std::size_t columns_;
  std::size_t cells_;
  std::vector<MatrixKind> kinds_;
  std::vector<void*> values_;
  std::size_t stride_;  // 64-bit words of holes a row
  std::vector<std::atomic<std::uint64_t>> holes_;
};

// The pairs i < j of structures not left out whose cell is empty, in a triangle.
std::uint64_t empty_pairs(const CellStore& cells, const std::vector<bool>& left_out);

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_CELL_STORE_HPP_

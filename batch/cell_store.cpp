// The cells of an all-against-all matrix as the batch keeps them: one float a cell for each
// matrix a run writes, and the cells left empty.
#include "cell_store.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "cell_text.hpp"

namespace cafit::batch {

namespace {

const std::vector<MatrixKind> distances = {
    {"rmsd", false, &MatrixCells::rmsd, 0, put_decimal3},
    {"drmsd", false, &MatrixCells::distance_rmsd, 1, put_decimal3},
};

// Memory for `bytes`, its pages taken as they are first written (zero until then); large
// pages where the system gives them on request, so that a matrix of gigabytes is not a
// million page faults.
float* map_floats(std::size_t count) {
  if (count == 0) return nullptr;
  const std::size_t bytes = count * sizeof(float);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (bytes >= (std::size_t{2} << 20)) ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return static_cast<float*>(p);
}

}  // namespace

const std::vector<MatrixKind>& matrix_kinds(const Options&) {
  return distances;
}

std::uint64_t CellStore::bytes(Shape shape, std::size_t rows, std::size_t columns,
                               std::size_t kinds) {
  const std::uint64_t cells = shape == Shape::triangle ? std::uint64_t{rows} * (rows + 1) / 2
                                                       : std::uint64_t{rows} * columns;
  return cells * sizeof(float) * kinds + std::uint64_t{rows} * ((columns + 63) / 64) * 8;
}

CellStore::CellStore(Shape shape, std::size_t rows, std::size_t columns,
                     const std::vector<MatrixKind>& kinds)
    : shape_(shape),
      rows_(rows),
      columns_(shape == Shape::triangle ? rows : columns),
      cells_(shape == Shape::triangle ? rows * (rows + 1) / 2 : rows * columns),
      kinds_(kinds),
      stride_((columns_ + 63) / 64) {
  try {
    holes_ = std::vector<std::atomic<std::uint64_t>>(rows * stride_);
    for (std::size_t k = 0; k < kinds_.size(); ++k) values_.push_back(map_floats(cells_));
  } catch (const std::bad_alloc&) {
    for (float* v : values_) {
      if (v != nullptr) ::munmap(v, cells_ * sizeof(float));
    }
    throw StartError(
        "the matrix does not fit in memory: the system refused " +
        std::to_string((bytes(shape, rows, columns, kinds.size()) + (1 << 20) - 1) >> 20) +
        " MiB for its cells");
  }
}

CellStore::~CellStore() {
  for (float* v : values_) {
    if (v != nullptr) ::munmap(v, cells_ * sizeof(float));
  }
}

void CellStore::put(const MatrixCells& run, const std::size_t* row_at,
                    const std::size_t* column_at) {
  const std::size_t i = row_at[run.row];
  const bool triangle = shape_ == Shape::triangle;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Where cell (i, j) is kept: the row's start less its first column.
  const std::size_t base = start(i) - first(i);
  for (std::size_t k = 0; k < run.count; ++k) {
    const std::size_t j = column_at[run.first + k];
    const bool hole = run.common[k] == 0;
    if (hole) {
      set_empty(i, j);
      if (triangle) set_empty(j, i);
    }
    for (std::size_t m = 0; m < kinds_.size(); ++m) {
      values_[m][base + j] = hole ? nan : (run.*kinds_[m].values)[k];
    }
  }
}

void CellStore::leave_out_row(std::size_t i) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::size_t count = columns_ - first(i);
  for (float* v : values_) std::fill(v + start(i), v + start(i) + count, nan);
  for (std::size_t j = 0; j < columns_; ++j) set_empty(i, j);
  if (shape_ == Shape::triangle) leave_out_column(i);
}

void CellStore::leave_out_column(std::size_t j) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::size_t rows = shape_ == Shape::triangle ? j + 1 : rows_;
  for (float* v : values_) {
    for (std::size_t i = 0; i < rows; ++i) v[start(i) + j - first(i)] = nan;
  }
  for (std::size_t i = 0; i < rows_; ++i) set_empty(i, j);
}

std::uint64_t empty_pairs(const CellStore& cells, const std::vector<bool>& left_out) {
  const std::size_t n = cells.rows();
  // Row i's empty cells after the diagonal, less those of the structures left out (all of
  // their cells are empty).
  std::uint64_t pairs = 0;
  std::uint64_t left_out_after = 0;
  for (std::size_t i = n; i-- > 0;) {
    if (!left_out[i]) {
      std::uint64_t row = 0;
      const std::size_t from = i + 1;
      for (std::size_t w = from / 64; w * 64 < n; ++w) {
        std::uint64_t word = cells.empty_word(i, w);
        if (w == from / 64) word &= ~std::uint64_t{0} << (from % 64);
        row += static_cast<std::uint64_t>(__builtin_popcountll(word));
      }
      pairs += row - left_out_after;
    }
    if (left_out[i]) ++left_out_after;
  }
  return pairs;
}

}  // namespace cafit::batch

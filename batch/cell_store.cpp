// The cells of an all-against-all matrix as the batch keeps them: one float (a double for a
// TM-score) a cell for each matrix a run writes, and the cells left empty.
#include "cell_store.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "cell_text.hpp"

namespace cafit::batch {

namespace {

constexpr MatrixKind rmsd = {"rmsd", false, &MatrixCells::rmsd, nullptr, 0, put_decimal3, nullptr};
constexpr MatrixKind drmsd = {"drmsd",      false,  &MatrixCells::distance_rmsd, nullptr, 1,
                              put_decimal3, nullptr};

// With --pair structure the TM-scores follow the distances: normalised by the row's structure
// beside its mirror by the column's, then those asked for of the average length and of a
// given length (the same both ways). --cluster cuts the first TM-score, with its mirror.
constexpr MatrixKind tm_row = {"tm_row", true,    nullptr,     &MatrixCells::tm_by_row,
                               3,        nullptr, put_decimal5};
constexpr MatrixKind tm_column = {"tm_column", true,    nullptr,     &MatrixCells::tm_by_column,
                                  2,           nullptr, put_decimal5};
constexpr MatrixKind tm_average = {
    "tm_average", true, nullptr, &MatrixCells::tm_by_average, 4, nullptr, put_decimal5};
// Its own mirror: at 4 without the average, at 5 after it.
constexpr MatrixKind tm_length_at(std::size_t at) {
  return {"tm_length", true, nullptr, &MatrixCells::tm_by_length, at, nullptr, put_decimal5};
}

const std::vector<MatrixKind> distances = {rmsd, drmsd};
const std::vector<MatrixKind> scores = {rmsd, drmsd, tm_row, tm_column};
const std::vector<MatrixKind> scores_average = {rmsd, drmsd, tm_row, tm_column, tm_average};
const std::vector<MatrixKind> scores_length = {rmsd, drmsd, tm_row, tm_column, tm_length_at(4)};
const std::vector<MatrixKind> scores_both = {rmsd,      drmsd,      tm_row,
                                             tm_column, tm_average, tm_length_at(5)};

// Memory for `bytes`, its pages taken as they are first written (zero until then); large
// pages where the system gives them on request, so that a matrix of gigabytes is not a
// million page faults.
void* map_values(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (bytes >= (std::size_t{2} << 20)) ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

}  // namespace

const std::vector<MatrixKind>& matrix_kinds(const Options& options) {
  if (options.pair != "structure") return distances;
  const bool average = options.structure_scores.by_average;
  const bool length = options.structure_scores.by_length > 0.0;
  if (average && length) return scores_both;
  if (average) return scores_average;
  return length ? scores_length : scores;
}

const MatrixKind* matrix_kind_named(const std::string& name) {
  for (const MatrixKind& kind : scores_both) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

namespace {

// The bytes of a store whose kinds take `width` bytes a cell together.
std::uint64_t store_bytes(CellStore::Shape shape, std::size_t rows, std::size_t columns,
                          std::uint64_t width) {
  const std::uint64_t cells = shape == CellStore::Shape::triangle
                                  ? std::uint64_t{rows} * (rows + 1) / 2
                                  : std::uint64_t{rows} * columns;
  return cells * width + std::uint64_t{rows} * ((columns + 63) / 64) * 8;
}

}  // namespace

std::uint64_t CellStore::bytes(Shape shape, std::size_t rows, std::size_t columns,
                               const std::vector<MatrixKind>& kinds) {
  std::uint64_t width = 0;
  for (const MatrixKind& kind : kinds) width += kind.width();
  return store_bytes(shape, rows, columns, width);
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
    for (const MatrixKind& kind : kinds_) values_.push_back(map_values(cells_ * kind.width()));
  } catch (const std::bad_alloc&) {
    for (std::size_t k = 0; k < values_.size(); ++k) {
      if (values_[k] != nullptr) ::munmap(values_[k], cells_ * kinds_[k].width());
    }
    throw StartError("the matrix does not fit in memory: the system refused " +
                     std::to_string((bytes(shape, rows, columns, kinds) + (1 << 20) - 1) >> 20) +
                     " MiB for its cells");
  }
}

CellStore::~CellStore() {
  for (std::size_t k = 0; k < values_.size(); ++k) {
    if (values_[k] != nullptr) ::munmap(values_[k], cells_ * kinds_[k].width());
  }
}

void CellStore::fill_nan(std::size_t kind, std::size_t from, std::size_t count) {
  if (kinds_[kind].wide()) {
    std::fill(doubles(kind) + from, doubles(kind) + from + count,
              std::numeric_limits<double>::quiet_NaN());
  } else {
    std::fill(floats(kind) + from, floats(kind) + from + count,
              std::numeric_limits<float>::quiet_NaN());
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
      const MatrixKind& kind = kinds_[m];
      if (!kind.wide()) {
        floats(m)[base + j] = hole ? nan : (run.*kind.values)[k];
        continue;
      }
      const double* scores = run.*kind.scores;
      doubles(m)[base + j] =
          hole || scores == nullptr ? std::numeric_limits<double>::quiet_NaN() : scores[k];
    }
  }
}

void CellStore::leave_out_row(std::size_t i) {
  const std::size_t count = columns_ - first(i);
  for (std::size_t k = 0; k < kinds_.size(); ++k) fill_nan(k, start(i), count);
  for (std::size_t j = 0; j < columns_; ++j) set_empty(i, j);
  if (shape_ == Shape::triangle) leave_out_column(i);
}

void CellStore::leave_out_column(std::size_t j) {
  const std::size_t rows = shape_ == Shape::triangle ? j + 1 : rows_;
  for (std::size_t k = 0; k < kinds_.size(); ++k) {
    for (std::size_t i = 0; i < rows; ++i) fill_nan(k, start(i) + j - first(i), 1);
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

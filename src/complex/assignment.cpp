// The optimal assignment of rows to columns of a cost matrix (the Hungarian method).
#include "complex/assignment.hpp"

#include <limits>

namespace cafit {

namespace {

// n <= m: every row gets a column.
std::vector<std::int32_t> assign_rows(const std::vector<double>& cost, std::size_t n, std::size_t m,
                                      bool transposed) {
  // When transposed, n counts the columns of the stored matrix, so entry (i, j) is read from
  // stored row j and column i without copying the matrix.
  auto at = [&](std::size_t i, std::size_t j) {  // 1-based
    return transposed ? cost[(j - 1) * n + (i - 1)] : cost[(i - 1) * m + (j - 1)];
  };
  const double infinity = std::numeric_limits<double>::infinity();
  std::vector<double> u(n + 1, 0.0);
  std::vector<double> v(m + 1, 0.0);
  std::vector<std::size_t> p(m + 1, 0);  // p[j]: the row holding column j (0 for none)
  std::vector<std::size_t> way(m + 1, 0);
  for (std::size_t i = 1; i <= n; ++i) {
    p[0] = i;
    std::size_t j0 = 0;
    std::vector<double> least(m + 1, infinity);
    std::vector<char> used(m + 1, 0);
    do {
      used[j0] = 1;
      const std::size_t i0 = p[j0];
      double delta = infinity;
      std::size_t j1 = 0;
      for (std::size_t j = 1; j <= m; ++j) {
        if (used[j] != 0) continue;
        const double reduced = at(i0, j) - u[i0] - v[j];
        if (reduced < least[j]) {
          least[j] = reduced;
          way[j] = j0;
        }
        if (least[j] < delta) {
          delta = least[j];
          j1 = j;
        }
      }
      // Shifting the potentials by delta keeps the reduced costs of held pairs at zero and brings
      // column j1 to zero, so the path can go on through it.
      for (std::size_t j = 0; j <= m; ++j) {
        if (used[j] != 0) {
          u[p[j]] += delta;
          v[j] -= delta;
        } else {
          least[j] -= delta;
        }
      }
      j0 = j1;
    } while (p[j0] != 0);
    // Walks the path back from the free column, handing each column the row of the one before it,
    // until column 0 gives up row i.
    do {
      const std::size_t j1 = way[j0];
      p[j0] = p[j1];
      j0 = j1;
    } while (j0 != 0);
  }
  std::vector<std::int32_t> column_of(n, -1);
  for (std::size_t j = 1; j <= m; ++j) {
    if (p[j] != 0) column_of[p[j] - 1] = static_cast<std::int32_t>(j - 1);
  }
  return column_of;
}

}  // namespace

std::vector<std::int32_t> assign_least_cost(const std::vector<double>& cost, std::size_t rows,
                                            std::size_t columns) {
  if (rows == 0 || columns == 0) return std::vector<std::int32_t>(rows, -1);
  if (rows <= columns) return assign_rows(cost, rows, columns, false);
  // With more rows than columns the roles are swapped so that n <= m holds; the result is then
  // inverted, and rows without a column keep -1.
  const std::vector<std::int32_t> row_of = assign_rows(cost, columns, rows, true);
  std::vector<std::int32_t> column_of(rows, -1);
  for (std::size_t j = 0; j < columns; ++j) {
    column_of[static_cast<std::size_t>(row_of[j])] = static_cast<std::int32_t>(j);
  }
  return column_of;
}

}  // namespace cafit

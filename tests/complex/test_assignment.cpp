// The optimal assignment against every assignment, on small matrices of every shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "complex/assignment.hpp"
#include "complex/made_complexes.hpp"

namespace {

// The least total over all ways to give min(rows, columns) rows distinct columns.
double least_by_enumeration(const std::vector<double>& cost, std::size_t rows,
                            std::size_t columns) {
  // Permutes the longer side; only the first min(rows, columns) entries count. For 2 x 3, order
  // {2, 0, 1} gives row 0 column 2 and row 1 column 0.
  std::vector<std::size_t> order(std::max(rows, columns));
  // next_permutation visits only the later orders, so the start must be ascending to cover them
  // all.
  std::iota(order.begin(), order.end(), std::size_t{0});
  double best = 1e300;
  do {
    double total = 0.0;
    for (std::size_t i = 0; i < std::min(rows, columns); ++i) {
      total += rows <= columns ? cost[i * columns + order[i]] : cost[order[i] * columns + i];
    }
    best = std::min(best, total);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

TEST(Assignment, LeastCostOnEveryShape) {
  cafit_test::Random random(17);
  for (std::size_t rows = 1; rows <= 6; ++rows) {
    for (std::size_t columns = 1; columns <= 6; ++columns) {
      for (int trial = 0; trial < 5; ++trial) {
        std::vector<double> cost(rows * columns);
        // Few distinct values, so that ties are common.
        for (double& c : cost) c = static_cast<double>(random.next() % (trial == 0 ? 2 : 50));
        const std::vector<std::int32_t> column_of = cafit::assign_least_cost(cost, rows, columns);
        ASSERT_EQ(column_of.size(), rows);
        std::vector<char> used(columns, 0);
        double total = 0.0;
        std::size_t assigned = 0;
        for (std::size_t i = 0; i < rows; ++i) {
          // A negative entry marks a row left without a column, as must happen when rows exceed
          // columns.
          if (column_of[i] < 0) continue;
          const auto j = static_cast<std::size_t>(column_of[i]);
          // Fatal, because j indexes used and cost next.
          ASSERT_LT(j, columns);
          EXPECT_EQ(used[j], 0) << "a column given twice";
          used[j] = 1;
          total += cost[i * columns + j];
          ++assigned;
        }
        // Without this count, leaving rows out could pass as a lower total.
        EXPECT_EQ(assigned, std::min(rows, columns));
        // Totals are compared, not columns, since ties allow several best assignments. Exact
        // equality holds: the costs are whole numbers, at most 6 * 49 = 294 in sum.
        EXPECT_EQ(total, least_by_enumeration(cost, rows, columns))
            << rows << " x " << columns << ", trial " << trial;
      }
    }
  }
}

}  // namespace

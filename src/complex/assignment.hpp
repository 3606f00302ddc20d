// The optimal assignment of rows to columns of a cost matrix (the Hungarian method).
#ifndef CAFIT_COMPLEX_ASSIGNMENT_HPP_
#define CAFIT_COMPLEX_ASSIGNMENT_HPP_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cafit {

// For a rows x columns matrix of finite costs (row after row), the column of each row (-1 for
// none where rows outnumber columns) such that no two rows share a column, as many rows as can
// be have one, and the sum of their costs is least. Shortest augmenting paths with potentials
// (Kuhn and Munkres), O(n^2 m); ties go to the lower column and row, so the result depends only
// on the matrix.
std::vector<std::int32_t> assign_least_cost(const std::vector<double>& cost, std::size_t rows,
                                            std::size_t columns);

}  // namespace cafit

#endif  // CAFIT_COMPLEX_ASSIGNMENT_HPP_

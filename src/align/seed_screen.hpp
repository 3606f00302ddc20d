// A quick estimate of how well a superposition aligns two chains, to choose which candidate
// superpositions are worth a full dynamic-programming alignment.
#ifndef CAFIT_ALIGN_SEED_SCREEN_HPP_
#define CAFIT_ALIGN_SEED_SCREEN_HPP_

#include <cafit/fit.hpp>
#include <cstdint>
#include <vector>

namespace cafit {

// Chain b's atoms on a grid of 2.5 A cells (larger where the chain spreads over more than two
// million of them): each cell holds the atom nearest its centre (within 7 A), so
// a point is matched to an atom near it by one look-up. A superposition of chain a is then
// rated by the heaviest chain of matches in order on both chains (a weighted longest
// increasing subsequence), each match weighing 1 / (1 + d^2 / d0^2): a lower bound of what the
// dynamic programming with gaps free would reach, found in O(n log n).
class SeedScreen {
 public:
  // Chain b (n points) and the scale of the weights.
  void prepare(const double* x, const double* y, const double* z, int n, double d0);
  // The rating of chain a (m points, every `stride`-th used) moved by the fit.
  double rate(const Fit& fit, const double* x, const double* y, const double* z, int m, int stride);

 private:
  double rate_body(const Fit& fit, const double* x, const double* y, const double* z, int m,
                   int stride);
  double rate_vex(const Fit& fit, const double* x, const double* y, const double* z, int m,
                  int stride);
  double cell_ = 2.5;  // A
  double origin_[3] = {0, 0, 0};
  int dim_[3] = {0, 0, 0};
  std::vector<std::int32_t> nearest_;  // atom index per cell, -1 for none within reach
  std::vector<float> best_;            // its squared distance from the cell's centre
  std::vector<double> bx_, by_, bz_;
  double inv_d0sq_ = 1.0;
  std::vector<double> tree_;  // Fenwick tree of the best chain weight ending at or below j
  std::vector<std::int32_t> match_j_;
  std::vector<double> match_w_;
};

}  // namespace cafit

#endif  // CAFIT_ALIGN_SEED_SCREEN_HPP_

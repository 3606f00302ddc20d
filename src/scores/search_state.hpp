// The superposition search's state: the points, their moments, the evaluation of candidates
// for every aim with the best of each, and the least-squares solution of gathered moments.
#ifndef CAFIT_SCORES_SEARCH_STATE_HPP_
#define CAFIT_SCORES_SEARCH_STATE_HPP_

#include <cafit/fit.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scores/aim.hpp"
#include "scores/search_kernels.hpp"
#include "scores/superposition_search.hpp"

namespace cafit {

// Squared distances of every pair under one superposition, pair after pair.
using Distances = std::vector<double>;

// The moved trace of a superposition as a second target of the fit: its terms in the moments
// are the pull towards where the superposition puts x.
struct PullTarget {
  Fit fit;
  double shift[3] = {0, 0, 0};  // R cx + t - cy: x's centre moved, about y's centre
};

// Nothing here chooses a candidate: the strategy (superposition_search.cpp) does, and every
// distance buffer it reads is one it passed in.
class SearchState {
 public:
  SearchState(const double* x, const double* y, int n, double d0);

  int size() const { return n_; }

  // --- Moments: sums of the per-point records about the centres (see Moments).
  // Weight 1 on points start .. start + length - 1.
  Moments fragment(int start, int length) const;
  // Weight 1 on the m listed points.
  Moments listed(const int* set, std::size_t m) const;
  // Weight w[k] on point k.
  Moments weighted(const std::vector<double>& w) const;
  // m plus `pull` times the terms of every point x_k paired with its place under target.fit.
  void add_pull(Moments& m, const PullTarget& target, double pull) const;
  PullTarget pull_target(const Fit& fit) const;

  // --- Solving: the least-squares superposition of the gathered moments (quaternion_fit, or
  // u3b where the rotation is nearly not unique).
  Fit solve(const Moments& m) const;

  // --- Evaluation: d2 receives the squared distance of every pair under fit; returns the
  // candidate's value for every aim, and makes it each aim's best where it is strictly above
  // that (the first candidate is every aim's first best).
  // Answers `query` too, in the same pass (where query.list is set, it needs room for n).
  const PerAim<double>& evaluate(const Fit& fit, Distances& d2, CutQuery& query);
  const PerAim<double>& evaluate(const Fit& fit, Distances& d2) {
    CutQuery none;
    return evaluate(fit, d2, none);
  }
  double best_value(Aim a) const { return best_.value[a]; }
  const Fit& best_fit(Aim a) const { return best_.fit[a]; }
  const SearchResult& result() const { return best_; }

  // --- Sets of points: set receives the points with d2 <= cut^2 (d2 < cut^2 where strict),
  // the cut widened by cut_widening at a time up to widest_cut until it holds min_set points
  // (or all, when there are fewer); past that, the min_set nearest points (ahead of NaN
  // distances, lower positions first). Returns the set's key.
  SetKey cut_set(const Distances& d2, double cut, bool strict, std::vector<int>& set) const;
  // The squared cut that cut_set compares with at `cut`.
  static double cut2_of(double cut, bool strict);
  // The points with d2 <= cut2 listed in order in `set` (room for n); returns how many, and
  // sets `key` to their key.
  std::size_t list_within(const Distances& d2, double cut2, int* set, SetKey& key) const;
  // The fewest points a set holds before cut_set widens it.
  std::size_t min_set() const;
  // A fixed pseudo-random 64-bit value for k.
  static std::uint64_t point_key(std::uint64_t k);

  // --- Geometry the strategy asks about.
  // The mean squared distance between x moved by a and by b.
  double mean_square_move(const Fit& a, const Fit& b) const;
  // The squared distance between points j and k of x, and of y.
  double x_distance2(std::size_t j, std::size_t k) const;
  double y_distance2(std::size_t j, std::size_t k) const;

 private:
  const double* x_;
  const double* y_;
  int n_;
  std::size_t un_;
  double d0sq_;
  std::vector<double> soa_;          // x's and y's components, n values each
  std::vector<double> moment_;       // moment_stride per point (see Moments)
  std::vector<double> prefix_;       // moment records summed over points 0 .. k - 1, for k = 0 .. n
  std::vector<std::uint64_t> keys_;  // the points' two keys: the low halves, then the high
  double centre_x_[3] = {0, 0, 0};
  double centre_y_[3] = {0, 0, 0};
  double sum_x_[3] = {0, 0, 0};                              // sum of x'
  double sum_xx_[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};  // sum of x' x'^T
  double spread_[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};  // mean of x' x'^T
  SearchResult best_;
  PerAim<double> last_;
  bool have_best_ = false;
};

}  // namespace cafit

#endif  // CAFIT_SCORES_SEARCH_STATE_HPP_

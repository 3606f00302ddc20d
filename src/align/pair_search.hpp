// The superpositions of a set of aligned residue pairs that give the largest TM-score.
#ifndef CAFIT_ALIGN_PAIR_SEARCH_HPP_
#define CAFIT_ALIGN_PAIR_SEARCH_HPP_

#include <cafit/fit.hpp>
#include <cstdint>
#include <limits>
#include <vector>

namespace cafit {

// Coordinates of a chain, component by component (n values each).
struct ChainView {
  const double* x;
  const double* y;
  const double* z;
};

// The least-squares fit of the run of n residues of chain a from i onto that of chain b from j.
Fit fit_runs(const ChainView& a, const ChainView& b, int i, int j, int n);

// How a search scores and where it starts.
struct SearchSettings {
  double d0 = 1.0;  // the TM-score's distance scale: a pair at distance d adds 1 / (1 + (d/d0)^2)
  // Pairs farther than this add nothing to the sum (the aligner's d8); infinity for none.
  double score_cut = 0.0;
  // d0s: the core sets are the pairs closer than d0s - 1 after a seed, d0s + 1 after that.
  double core_cut = 4.5;
  int start_step = 1;  // seeds start at every start_step-th pair (and at the last start)
  // After the seeds, re-weighted fits from the best superposition while the sum grows.
  bool polish = false;
  int lengths = 6;  // seed lengths n, n/2, ... at most this many
  // A seed whose sum is below this share of the best so far starts no chain.
  double seed_cut = 0.0;
};

// The best superposition found and its sum of per-pair terms (not yet divided by a length).
struct SearchBest {
  double sum = 0.0;
  Fit fit;
};

// A search over the superpositions of n fixed pairs (a_k of chain a onto b_k of chain b). The
// seeds are the least-squares fits of runs of consecutive pairs of lengths n, n/2, n/4, ...
// (at most six lengths, the last at least 4 or n), each followed by re-fits on its core set
// until the set repeats (at most 20 fits). A core set met before, in any run of the same
// search, would repeat fits already made, so its run ends there. Every superposition is the
// least-squares solution of some pairs (quaternion_fit, or u3b with its own atan2, cos and sin
// where that declines), in a fixed order of steps, and a later one replaces the best only when
// its sum is strictly larger: the same bits on every run and machine. Holds its buffers across
// loads, so one object serves many searches without allocating.
class PairSearch {
 public:
  // The pairs (a[ia[k]], b[ib[k]]) for k < n.
  void load(const ChainView& a, const ChainView& b, const int* ia, const int* ib, int n);
  int size() const { return n_; }

  SearchBest search(const SearchSettings& settings);

  // The best of three fits, each scored by the sum over all pairs: the fit of all pairs, then
  // of the pairs with d^2 <= cut2 under it, then of those with d^2 <= cut2 + 1 under that (a
  // squared cut widened by 0.5 until it takes three pairs, or all where there are fewer).
  SearchBest quick(double d0, double cut2);

  // The sum over the pairs with d^2 <= cut2 of d0^2 / (d0^2 + d^2) under the fit; the squared
  // distances are kept (distances()), and the pairs with d^2 < list2 listed for the search.
  double measure(const Fit& fit, double d0sq, double cut2,
                 double list2 = -std::numeric_limits<double>::infinity());
  const double* distances() const { return d2_.data(); }

  // The least-squares fit of all pairs.
  Fit fit_all();

 private:
  Fit solve(const double* sums, double weight) const;
  Fit fit_listed(std::size_t m);
  void ensure_records();
  void ensure_prefix();
  // list_ = the pairs with d2 < c2 (strict) or <= c2; returns their count, their key in *key.
  std::size_t widened(double c2, bool strict, std::uint64_t* key);
  // list_ = the pairs with d2 < cut^2, the cut raised by 0.5 until they are at least three (or
  // all); returns their count, and their key in *key.
  std::size_t core_set(double cut, std::uint64_t* key);
  // list_ = the pairs with d2 <= cut2, the squared cut raised by 0.5 likewise.
  std::size_t within_squared(double cut2);
  void consider(double sum, const Fit& fit);
  bool first_visit(std::uint64_t key);
  void polish(double d0sq, double cut2);

  int n_ = 0;
  std::size_t stride_ = 0;
  std::vector<double> soa_;      // a's x, y, z, then b's, stride_ apart
  std::vector<double> records_;  // record_size values per pair, about the centres
  std::vector<double> prefix_;   // records summed over pairs 0 .. k - 1, for k = 0 .. n
  std::vector<std::uint64_t> key_prefix_;
  bool have_records_ = false;
  bool have_prefix_ = false;
  std::size_t listed_ = 0;  // what the last measure listed
  std::uint64_t listed_key_ = 0;
  double centre_a_[3] = {0, 0, 0};
  double centre_b_[3] = {0, 0, 0};
  std::vector<double> d2_;
  std::vector<double> weights_;
  std::vector<int> list_;
  std::vector<std::uint64_t> keys_;
  // Open-addressing set of core-set keys, emptied by advancing the stamp.
  std::vector<std::uint64_t> visited_key_;
  std::vector<std::uint32_t> visited_stamp_;
  std::uint32_t stamp_ = 0;
  std::size_t visited_count_ = 0;
  SearchBest best_;
  bool have_best_ = false;
};

}  // namespace cafit

#endif  // CAFIT_ALIGN_PAIR_SEARCH_HPP_

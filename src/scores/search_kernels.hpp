// The inner loops of the superposition search, in a plain build, an AVX2 and an AVX-512 build.
#ifndef CAFIT_SCORES_SEARCH_KERNELS_HPP_
#define CAFIT_SCORES_SEARCH_KERNELS_HPP_

#include <cafit/fit.hpp>
#include <cstddef>
#include <cstdint>

#include "text/dispatch.hpp"

namespace cafit {

// Points per moment record: x' (3), y' (3), y'_i x'_j (9, row i), and a zero to make 16.
constexpr std::size_t moment_stride = 16;

// The weighted sums of the moment records of some points: w the sum of the weights, s[i] the
// sum of weight times component i (in the order each loop below gives).
struct Moments {
  double w = 0.0;
  double s[moment_stride] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

// The key of a set of points: the sums (modulo 2^64) of its members' two fixed pseudo-random
// 64-bit keys, so in any order. Two different sets have the same key with odds of 2^-128 (the
// difference of their sums is a sum of uniform keys), which over the at most 10^7 sets of a
// search (odds 5 10^-25 of any coincidence) is below a processor's error rate by far.
struct SetKey {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  bool operator==(const SetKey& o) const { return lo == o.lo && hi == o.hi; }
};

// The most cuts one pass of measure takes.
constexpr int max_query_cuts = 8;

// What measure finds besides a candidate's values: for each of the first `cuts` squared
// distances cut2, how many points lie within it (d2 <= cut2) and their set's key; and where `list`
// is set, the points within cut2[0] in point order (room for n), `listed` of them.
struct CutQuery {
  int cuts = 0;
  double cut2[max_query_cuts] = {0, 0, 0, 0, 0, 0, 0, 0};
  std::int64_t within[max_query_cuts] = {0, 0, 0, 0, 0, 0, 0, 0};
  SetKey key[max_query_cuts];
  int* list = nullptr;
  std::size_t listed = 0;
};

// The loops of one build. Every build performs the same IEEE operations in the same order on
// each value (vector lanes hold different points or different components, never parts of one
// sum), so every build gives the same bits.
struct SearchKernels {
  // d2[k] = |p_k moved by fit - q_k|^2 for the n points p (soa: x, y, z of p, then of q, n
  // values each): ((t_i + u_i0 x) + u_i1 y) + u_i2 z minus q_i, squares added x, y, z.
  void (*squared_distances)(const Fit& fit, const double* soa, std::size_t n, double* d2);
  // count[c] += the d2 values <= limits[c] for c < 5, count[5] += those < limits[5].
  void (*count_within)(const double* d2, std::size_t n, const double* limits, std::int64_t* count);
  // Moments of the listed points, weight 1 each: out.s plus the listed points in list order at
  // even places, that sum plus the sum of those at odd places.
  void (*sum_listed)(const double* moments, const int* list, std::size_t m, Moments& out);
  // Moments of all n points with weights w, added to out in point order (a zero weight adds
  // exact zeros).
  void (*sum_weighted)(const double* moments, const double* w, std::size_t n, Moments& out);
  // Sum over k of c2 / (c2 + d2[k]), for every k (all) or for those with d2[k] < c2 (the rest
  // add 0), in four interleaved parts (terms with the same k mod 4, in order) joined as
  // (s0 + s1) + (s2 + s3).
  double (*term_sum)(const double* d2, std::size_t n, double c2, bool all);
  // squared_distances, then count_within, then sums[0] = term_sum(d2, n, c2, true) and
  // sums[1] = term_sum(d2, n, limits[5], false), and the answers to `query` (keys[k] and
  // keys[n + k] the two keys of point k), in one pass over the points.
  void (*measure)(const Fit& fit, const double* soa, std::size_t n, const double* limits, double c2,
                  const std::uint64_t* keys, CutQuery& query, double* d2, std::int64_t* count,
                  double* sums);
  // MaxSub's weights with a barrier on its support: for k with keep[k] != 0,
  // w[k] = (h * h) * (1 / c2) + mu / (c2 - d2[k]) where h = c2 / (c2 + d2[k]); 0 elsewhere.
  void (*barrier_weights)(const double* d2, const double* keep, std::size_t n, double c2, double mu,
                          double* w);
  // The points with d2[k] <= cut2 listed in order in `list` (room for n; what follows the
  // listed ones is overwritten); returns how many, and adds their keys (as measure's) to `key`.
  std::size_t (*cut_list)(const double* d2, std::size_t n, double cut2, const std::uint64_t* keys,
                          int* list, SetKey& key);
};

using SearchBuild = Build<SearchKernels>;

// Every build of this program, the plain one first.
int search_build_count();
const SearchBuild& search_build(int k);
// The instruction set whose build the search runs on a processor of this description.
Isa search_isa_for(const CpuDescription& cpu);
// The loops the search runs: the build search_isa_for(running_cpu()) chooses.
const SearchKernels& search_kernels();

}  // namespace cafit

#endif  // CAFIT_SCORES_SEARCH_KERNELS_HPP_

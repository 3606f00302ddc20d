// The inner loops of the superposition search on aligned pairs, in a plain, an AVX2 and an
// AVX-512 build.
#ifndef CAFIT_ALIGN_PAIR_KERNELS_HPP_
#define CAFIT_ALIGN_PAIR_KERNELS_HPP_

#include <cafit/fit.hpp>
#include <cstddef>
#include <cstdint>

#include "geometry/moment_sums.hpp"
#include "text/dispatch.hpp"

namespace cafit {

// The loops of one build. Every build performs the same IEEE operations in the same order on
// each value (vector lanes hold different pairs or different components, never parts of one
// running sum), so every build gives the same bits.
struct PairKernels {
  // For the n pairs of `soa` (a's x, y, z, then b's, each `stride` values apart): d2[k], the
  // squared distance of a_k moved by the fit (moved_distance2 in geometry/vector_moves.hpp);
  // returns the sum over the pairs with d2[k] <= cut2 of d0sq / (d0sq + d2[k]) in four parts
  // (the pairs with the same k mod 4, in order) joined as (s0 + s1) + (s2 + s3). The pairs
  // with d2[k] < list2 are listed in order in `list` (room for n + 8), their number in
  // *listed and the sum of their keys (modulo 2^64) in *key.
  double (*measure)(const Fit& fit, const double* soa, std::size_t stride, std::size_t n,
                    double d0sq, double cut2, double list2, const std::uint64_t* keys, double* d2,
                    int* list, std::size_t* listed, std::uint64_t* key);
  // The moments of the listed pairs and of all pairs weighted (geometry/moment_sums.hpp).
  void (*sum_listed)(const double* records, const int* list, std::size_t m, Moments& out);
  void (*sum_weighted)(const double* records, const double* w, std::size_t n, Moments& out);
};

using PairBuild = Build<PairKernels>;

// Every build of this program, the plain one first.
int pair_build_count();
const PairBuild& pair_build(int k);
// The loops the search runs: the widest build this processor runs.
const PairKernels& pair_kernels();

}  // namespace cafit

#endif  // CAFIT_ALIGN_PAIR_KERNELS_HPP_

// The inner loops of the superposition search on aligned pairs, in a plain and an AVX2 build.
#ifndef CAFIT_ALIGN_PAIR_KERNELS_HPP_
#define CAFIT_ALIGN_PAIR_KERNELS_HPP_

#include <cafit/fit.hpp>
#include <cstddef>
#include <cstdint>

namespace cafit {

// Values per pair in a moment record: the centred coordinates a' (3) and b' (3), the products
// b'_i a'_j (9, row i), and |a'|^2 + |b'|^2.
constexpr std::size_t record_size = 16;

// One build of the loops. Every build performs the same IEEE operations in the same order on
// each value (vector lanes hold different pairs or different components, never parts of one
// running sum), so every build gives the same bits.
struct PairKernels {
  const char* name;
  bool (*usable)();
  // For the n pairs of `soa` (a's x, y, z, then b's, each `stride` values apart): d2[k], the
  // squared distance of a_k moved by the fit ((t_i + u_i0 x) + u_i1 y) + u_i2 z from b_k, the
  // squares added x, y, z; returns the sum over the pairs with d2[k] <= cut2 of
  // d0sq / (d0sq + d2[k]) in four parts (the pairs with the same k mod 4, in order) joined
  // as (s0 + s1) + (s2 + s3). The pairs with d2[k] < list2 are listed in order in `list`
  // (room for n + 3), their number in *listed and the sum of their keys (modulo 2^64) in
  // *key.
  double (*measure)(const Fit& fit, const double* soa, std::size_t stride, std::size_t n,
                    double d0sq, double cut2, double list2, const std::uint64_t* keys, double* d2,
                    int* list, std::size_t* listed, std::uint64_t* key);
  // out[i] = the sum of the listed records' value i: those at even places of the list in list
  // order, plus those at odd places in list order.
  void (*sum_listed)(const double* records, const int* list, std::size_t m, double* out);
  // out[i] = the sum over all n records of w[k] times value i, in record order; *total the
  // sum of the weights.
  void (*sum_weighted)(const double* records, const double* w, std::size_t n, double* out,
                       double* total);
};

// Every build of this program, the plain one first.
int pair_kernel_count();
const PairKernels& pair_kernel(int k);
// The build the search runs: AVX2 where the processor has it.
const PairKernels& pair_kernels();

}  // namespace cafit

#endif  // CAFIT_ALIGN_PAIR_KERNELS_HPP_

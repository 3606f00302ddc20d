// The inner loops of the superposition search on aligned pairs, in a plain, an AVX2 and an
// AVX-512 build.
#include "align/pair_kernels.hpp"

#include "geometry/vector_moves.hpp"

namespace cafit {

namespace {

// Pairs from .. n - 1 into the four parts s and the list.
void measure_tail(std::size_t from, const Fit& fit, const double* soa, std::size_t stride,
                  std::size_t n, double d0sq, double cut2, double list2, const std::uint64_t* keys,
                  double* d2, double* s, int* list, std::size_t* listed, std::uint64_t* key) {
  std::size_t m = *listed;
  std::uint64_t sum = *key;
  for (std::size_t k = from; k < n; ++k) {
    const double e = moved_distance2_at(fit, soa, stride, k);
    d2[k] = e;
    if (e <= cut2) s[k & 3] = s[k & 3] + d0sq / (d0sq + e);
    list[m] = static_cast<int>(k);
    const bool in = e < list2;
    sum += in ? keys[k] : 0;
    m += in ? 1 : 0;
  }
  *listed = m;
  *key = sum;
}

double measure_plain(const Fit& fit, const double* soa, std::size_t stride, std::size_t n,
                     double d0sq, double cut2, double list2, const std::uint64_t* keys, double* d2,
                     int* list, std::size_t* listed, std::uint64_t* key) {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  *listed = 0;
  *key = 0;
  measure_tail(0, fit, soa, stride, n, d0sq, cut2, list2, keys, d2, s, list, listed, key);
  return (s[0] + s[1]) + (s[2] + s[3]);
}

#if defined(__x86_64__)

CAFIT_AVX2 double measure_avx2(const Fit& fit, const double* soa, std::size_t stride, std::size_t n,
                               double d0sq, double cut2, double list2, const std::uint64_t* keys,
                               double* d2, int* list, std::size_t* listed, std::uint64_t* key) {
  const MoveAvx2 mv = move_avx2(fit);
  const __m256d c = _mm256_set1_pd(d0sq);
  const __m256d cut = _mm256_set1_pd(cut2);
  const __m256d lim = _mm256_set1_pd(list2);
  // Lane l holds part l: the pairs k with k mod 4 = l, blocks of four starting at 0.
  __m256d acc = _mm256_setzero_pd();
  __m256i key_acc = _mm256_setzero_si256();
  std::size_t m = 0;
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d e = moved_distances4(mv, soa, stride, k);
    _mm256_storeu_pd(d2 + k, e);
    const __m256d term = _mm256_div_pd(c, _mm256_add_pd(c, e));
    acc = _mm256_add_pd(acc, _mm256_and_pd(term, _mm256_cmp_pd(e, cut, _CMP_LE_OQ)));
    const __m256d in = _mm256_cmp_pd(e, lim, _CMP_LT_OQ);
    m += list4(static_cast<unsigned>(_mm256_movemask_pd(in)), k, list + m);
    const __m256i kv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + k));
    key_acc = _mm256_add_epi64(key_acc, _mm256_and_si256(kv, _mm256_castpd_si256(in)));
  }
  alignas(32) double s[4];
  _mm256_store_pd(s, acc);
  *listed = m;
  *key = lane_sum(key_acc);
  // The upper halves cleared before the plain code runs (the compiler leaves them here): plain
  // SSE code after dirty wide registers runs markedly slower on some processors.
  _mm256_zeroupper();
  measure_tail(k, fit, soa, stride, n, d0sq, cut2, list2, keys, d2, s, list, listed, key);
  return (s[0] + s[1]) + (s[2] + s[3]);
}

// As measure_avx2, eight pairs at a time: the terms of pairs k .. k + 3 (the low half) are
// added to the four parts before those of k + 4 .. k + 7, so the parts are the same sums.
CAFIT_AVX512 double measure_avx512(const Fit& fit, const double* soa, std::size_t stride,
                                   std::size_t n, double d0sq, double cut2, double list2,
                                   const std::uint64_t* keys, double* d2, int* list,
                                   std::size_t* listed, std::uint64_t* key) {
  const MoveAvx512 mv = move_avx512(fit);
  const __m512d c = _mm512_set1_pd(d0sq);
  const __m512d cut = _mm512_set1_pd(cut2);
  const __m512d lim = _mm512_set1_pd(list2);
  const __mmask8 all = 0xFF;
  __m256d acc = _mm256_setzero_pd();
  __m512i key_acc = _mm512_setzero_si512();
  std::size_t m = 0;
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m512d e = moved_distances8(mv, soa, stride, k, all);
    _mm512_storeu_pd(d2 + k, e);
    const __mmask8 within = _mm512_cmp_pd_mask(e, cut, _CMP_LE_OQ);
    acc = add_parts(acc, _mm512_maskz_div_pd(within, c, _mm512_add_pd(c, e)));
    const __mmask8 in = _mm512_cmp_pd_mask(e, lim, _CMP_LT_OQ);
    m += list8(in, k, list + m);
    key_acc = _mm512_mask_add_epi64(key_acc, in, key_acc, _mm512_loadu_si512(keys + k));
  }
  alignas(32) double s[4];
  _mm256_store_pd(s, acc);
  *listed = m;
  *key = lane_sum(key_acc);
  _mm256_zeroupper();
  // The rest one by one.
  measure_tail(k, fit, soa, stride, n, d0sq, cut2, list2, keys, d2, s, list, listed, key);
  return (s[0] + s[1]) + (s[2] + s[3]);
}

#endif

const PairBuild builds[] = {
    {Isa::plain, {measure_plain, sum_listed_plain, sum_weighted_plain}},
#if defined(__x86_64__)
    {Isa::avx2, {measure_avx2, sum_listed_avx2, sum_weighted_avx2}},
    {Isa::avx512, {measure_avx512, sum_listed_avx512, sum_weighted_avx512}},
#endif
};

constexpr int build_count = static_cast<int>(sizeof builds / sizeof builds[0]);

}  // namespace

int pair_build_count() {
  return build_count;
}

const PairBuild& pair_build(int k) {
  return builds[k];
}

const PairKernels& pair_kernels() {
  // Chosen once per process; every build gives the same bits, so the choice decides the speed
  // only.
  static const PairKernels& chosen =
      pick_build(builds, running_cpu(), widest_isa(running_cpu())).loops;
  return chosen;
}

}  // namespace cafit

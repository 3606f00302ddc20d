// The inner loops of the superposition search on aligned pairs, in a plain and an AVX2 build.
#include "align/pair_kernels.hpp"

#include "align/vector_builds.hpp"
#include "text/cpu.hpp"

namespace cafit {

namespace {

// Fills the usable slot of the plain build, so a caller going through the table can call it on any
// entry; pair_kernels() itself never asks entry 0.
bool always_usable() {
  return true;
}

// The brackets fix the rounding: translation first, then the x, y and z products, as the vector
// loops do it. Regrouping them would give the tail other bits than the lanes.
inline double moved_squared(const Fit& fit, double x, double y, double z, double bx, double by,
                            double bz) {
  const auto& u = fit.rotation;
  const auto& t = fit.translation;
  const double dx = (((t[0] + u[0][0] * x) + u[0][1] * y) + u[0][2] * z) - bx;
  const double dy = (((t[1] + u[1][0] * x) + u[1][1] * y) + u[1][2] * z) - by;
  const double dz = (((t[2] + u[2][0] * x) + u[2][1] * y) + u[2][2] * z) - bz;
  return (dx * dx + dy * dy) + dz * dz;
}

// Pairs from .. n - 1 into the four parts s and the list.
void measure_tail(std::size_t from, const Fit& fit, const double* soa, std::size_t stride,
                  std::size_t n, double d0sq, double cut2, double list2, const std::uint64_t* keys,
                  double* d2, double* s, int* list, std::size_t* listed, std::uint64_t* key) {
  // The six coordinates lie one after another, each stride values after the one before: a's x, y,
  // z, then b's.
  const double* ax = soa;
  const double* ay = ax + stride;
  const double* az = ay + stride;
  const double* bx = az + stride;
  const double* by = bx + stride;
  const double* bz = by + stride;
  // The count and key go on from what the caller left in *listed and *key, so both must be set
  // before the call, to zero when from is 0.
  std::size_t m = *listed;
  std::uint64_t sum = *key;
  for (std::size_t k = from; k < n; ++k) {
    const double e = moved_squared(fit, ax[k], ay[k], az[k], bx[k], by[k], bz[k]);
    d2[k] = e;
    // The cut is inclusive, and a NaN distance fails the comparison and adds nothing. The part is
    // picked by k itself, not by k - from, so a tail starting at a multiple of 4 carries on the
    // lanes of a vector loop.
    if (e <= cut2) s[k & 3] = s[k & 3] + d0sq / (d0sq + e);
    // The index is written whether or not the pair belongs, and m moves only if it does, so the
    // next pair overwrites a rejected one without a branch. With only pair 1 of 0 .. 2 inside,
    // list[0] takes 0, then 1, and list[1] takes a leftover 2 that the count of 1 leaves out.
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
  // Four parts rather than one running sum, because the vector builds add in four lanes and
  // floating-point addition depends on the order.
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  *listed = 0;
  *key = 0;
  measure_tail(0, fit, soa, stride, n, d0sq, cut2, list2, keys, d2, s, list, listed, key);
  return (s[0] + s[1]) + (s[2] + s[3]);
}

// The moment sums are formed value by value (a record's 16 values never meet), so the compiler
// may vectorise them over the values in any build: the same additions in the same order.
void sum_listed_plain(const double* records, const int* list, std::size_t m, double* out) {
  // Places in the list, not pair numbers, choose the accumulator: for the list 5, 2, 9 records 5
  // and 9 go to s[0] and record 2 to s[1]. The AVX-512 build keeps the same split.
  double s[2][record_size] = {};
  for (std::size_t j = 0; j < m; ++j) {
    const double* p = records + record_size * static_cast<std::size_t>(list[j]);
    double* acc = s[j & 1];
    for (std::size_t i = 0; i < record_size; ++i) acc[i] += p[i];
  }
  // An empty list leaves both accumulators at zero, so out is still written, with zeros.
  for (std::size_t i = 0; i < record_size; ++i) out[i] = s[0][i] + s[1][i];
}

// One running sum per value, without the even and odd split of sum_listed. Records of weight zero
// are still read and added.
void sum_weighted_plain(const double* records, const double* w, std::size_t n, double* out,
                        double* total) {
  double s[record_size] = {};
  double sw = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double wk = w[k];
    const double* p = records + record_size * k;
    sw += wk;
    for (std::size_t i = 0; i < record_size; ++i) s[i] += wk * p[i];
  }
  for (std::size_t i = 0; i < record_size; ++i) out[i] = s[i];
  *total = sw;
}

#if defined(__x86_64__)

// For each 4-bit mask, the positions of its set bits, packed to the front.
struct PackTable {
  // Mask 10 (bits 1 and 3) gives 1, 3, 0, 0. The unused places stay zero from at(); a caller must
  // advance by the number of set bits only.
  std::int32_t at[16][4];
  constexpr PackTable() : at() {
    for (int m = 0; m < 16; ++m) {
      int k = 0;
      for (int b = 0; b < 4; ++b) {
        if (m & (1 << b)) at[m][k++] = b;
      }
    }
  }
};
constexpr PackTable pack_table;

// Whole blocks of four pairs run in lanes, then measure_tail finishes the last 0 to 3 with the
// same parts, count and key.
CAFIT_ALIGN_AVX2 double measure_avx2(const Fit& fit, const double* soa, std::size_t stride,
                                     std::size_t n, double d0sq, double cut2, double list2,
                                     const std::uint64_t* keys, double* d2, int* list,
                                     std::size_t* listed, std::uint64_t* key) {
  const double* ax = soa;
  const double* ay = ax + stride;
  const double* az = ay + stride;
  const double* bx = az + stride;
  const double* by = bx + stride;
  const double* bz = by + stride;
  const auto& u = fit.rotation;
  const auto& t = fit.translation;
  __m256d ur[3][3];
  __m256d tr[3];
  for (int i = 0; i < 3; ++i) {
    tr[i] = _mm256_set1_pd(t[i]);
    for (int j = 0; j < 3; ++j) ur[i][j] = _mm256_set1_pd(u[i][j]);
  }
  const __m256d c = _mm256_set1_pd(d0sq);
  const __m256d cut = _mm256_set1_pd(cut2);
  const __m256d lim = _mm256_set1_pd(list2);
  // Lane l holds part l: the pairs k with k mod 4 = l, blocks of four starting at 0.
  __m256d acc = _mm256_setzero_pd();
  // Integer sums wrap modulo 2^64 and do not depend on order, so the keys may be gathered by lane
  // and still equal the plain sum.
  __m256i key_acc = _mm256_setzero_si256();
  std::size_t m = 0;
  std::size_t k = 0;
  // k ends on a multiple of 4, which the tail relies on: for n = 10 the blocks start at 0 and 4,
  // and pairs 8 and 9 go to parts 0 and 1.
  for (; k + 4 <= n; k += 4) {
    const __m256d x = _mm256_loadu_pd(ax + k);
    const __m256d y = _mm256_loadu_pd(ay + k);
    const __m256d z = _mm256_loadu_pd(az + k);
    const __m256d b[3] = {_mm256_loadu_pd(bx + k), _mm256_loadu_pd(by + k),
                          _mm256_loadu_pd(bz + k)};
    __m256d e = _mm256_setzero_pd();
    for (int i = 0; i < 3; ++i) {
      // Product and sum are written as two operations, each with its own rounding; a fused
      // multiply-add would round once and could change the last bits.
      __m256d p = _mm256_add_pd(tr[i], _mm256_mul_pd(ur[i][0], x));
      p = _mm256_add_pd(p, _mm256_mul_pd(ur[i][1], y));
      p = _mm256_add_pd(p, _mm256_mul_pd(ur[i][2], z));
      const __m256d d = _mm256_sub_pd(p, b[i]);
      // (dx^2 + dy^2) + dz^2: the first square is added to an exact zero.
      e = i == 0 ? _mm256_mul_pd(d, d) : _mm256_add_pd(e, _mm256_mul_pd(d, d));
    }
    _mm256_storeu_pd(d2 + k, e);
    const __m256d term = _mm256_div_pd(c, _mm256_add_pd(c, e));
    // The mask turns the terms beyond the cut into +0.0, and adding that to a sum that is never
    // negative leaves it unchanged, just as the plain loop skips them.
    acc = _mm256_add_pd(acc, _mm256_and_pd(term, _mm256_cmp_pd(e, cut, _CMP_LE_OQ)));
    const __m256d in = _mm256_cmp_pd(e, lim, _CMP_LT_OQ);
    const unsigned bits = static_cast<unsigned>(_mm256_movemask_pd(in));
    const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pack_table.at[bits]));
    // Four indices are stored but only the set bits count. At k = 8 with mask 10 it writes 9, 11,
    // 8, 8 and m grows by 2, so the next store covers the two 8s. As m never passes k, the store
    // stays within the first n places.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(list + m),
                     _mm_add_epi32(at, _mm_set1_epi32(static_cast<int>(k))));
    m += static_cast<std::size_t>(__builtin_popcount(bits));
    const __m256i kv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + k));
    key_acc = _mm256_add_epi64(key_acc, _mm256_and_si256(kv, _mm256_castpd_si256(in)));
  }
  alignas(32) double s[4];
  // The lanes go to memory because the tail adds to them one by one before they are joined.
  _mm256_store_pd(s, acc);
  alignas(32) std::uint64_t kl[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(kl), key_acc);
  *listed = m;
  *key = ((kl[0] + kl[1]) + kl[2]) + kl[3];
  // The upper halves cleared before the plain code runs (the compiler leaves them here): plain
  // SSE code after dirty wide registers runs markedly slower on some processors.
  _mm256_zeroupper();
  measure_tail(k, fit, soa, stride, n, d0sq, cut2, list2, keys, d2, s, list, listed, key);
  return (s[0] + s[1]) + (s[2] + s[3]);
}

// Runs the plain loop itself, so the order of additions cannot drift from that build.
CAFIT_ALIGN_AVX2 void sum_listed_avx2(const double* records, const int* list, std::size_t m,
                                      double* out) {
  sum_listed_plain(records, list, m, out);
}

CAFIT_ALIGN_AVX2 void sum_weighted_avx2(const double* records, const double* w, std::size_t n,
                                        double* out, double* total) {
  sum_weighted_plain(records, w, n, out, total);
}

CAFIT_ALIGN_AVX512_BEGIN

// As measure_avx2, eight pairs at a time: the terms of pairs k .. k + 3 (the low half) are
// added to the four parts before those of k + 4 .. k + 7, so the parts are the same sums.
CAFIT_ALIGN_AVX512 double measure_avx512(const Fit& fit, const double* soa, std::size_t stride,
                                         std::size_t n, double d0sq, double cut2, double list2,
                                         const std::uint64_t* keys, double* d2, int* list,
                                         std::size_t* listed, std::uint64_t* key) {
  const double* ax = soa;
  const double* ay = ax + stride;
  const double* az = ay + stride;
  const double* bx = az + stride;
  const double* by = bx + stride;
  const double* bz = by + stride;
  const auto& u = fit.rotation;
  const auto& t = fit.translation;
  __m512d ur[3][3];
  __m512d tr[3];
  for (int i = 0; i < 3; ++i) {
    tr[i] = _mm512_set1_pd(t[i]);
    for (int j = 0; j < 3; ++j) ur[i][j] = _mm512_set1_pd(u[i][j]);
  }
  const __m512d c = _mm512_set1_pd(d0sq);
  const __m512d cut = _mm512_set1_pd(cut2);
  const __m512d lim = _mm512_set1_pd(list2);
  // The accumulator stays four lanes wide although eight pairs are read: eight parts would group
  // the terms differently and round to another sum.
  __m256d acc = _mm256_setzero_pd();
  __m512i key_acc = _mm512_setzero_si512();
  std::size_t m = 0;
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m512d x = _mm512_loadu_pd(ax + k);
    const __m512d y = _mm512_loadu_pd(ay + k);
    const __m512d z = _mm512_loadu_pd(az + k);
    const __m512d b[3] = {_mm512_loadu_pd(bx + k), _mm512_loadu_pd(by + k),
                          _mm512_loadu_pd(bz + k)};
    __m512d e = _mm512_setzero_pd();
    for (int i = 0; i < 3; ++i) {
      __m512d p = _mm512_add_pd(tr[i], _mm512_mul_pd(ur[i][0], x));
      p = _mm512_add_pd(p, _mm512_mul_pd(ur[i][1], y));
      p = _mm512_add_pd(p, _mm512_mul_pd(ur[i][2], z));
      const __m512d d = _mm512_sub_pd(p, b[i]);
      e = i == 0 ? _mm512_mul_pd(d, d) : _mm512_add_pd(e, _mm512_mul_pd(d, d));
    }
    _mm512_storeu_pd(d2 + k, e);
    const __mmask8 within = _mm512_cmp_pd_mask(e, cut, _CMP_LE_OQ);
    // The zeroing mask gives 0 in the lanes beyond the cut, the same effect as the AND in the AVX2
    // loop.
    const __m512d term = _mm512_maskz_div_pd(within, c, _mm512_add_pd(c, e));
    acc = _mm256_add_pd(acc, _mm512_castpd512_pd256(term));
    acc = _mm256_add_pd(acc, _mm512_extractf64x4_pd(term, 1));
    const __mmask8 in = _mm512_cmp_pd_mask(e, lim, _CMP_LT_OQ);
    const unsigned bits = in;
    // The eight mask bits are packed as two halves, low first, to keep the list in rising order.
    // At k = 16 with pairs 16, 18 and 21 inside, the low half writes 16, 18 and the high half,
    // based at 20, writes 21.
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pack_table.at[bits & 15u]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(list + m),
                     _mm_add_epi32(lo, _mm_set1_epi32(static_cast<int>(k))));
    m += static_cast<std::size_t>(__builtin_popcount(bits & 15u));
    // m must already include the low half here, or this store would overwrite its indices.
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pack_table.at[bits >> 4]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(list + m),
                     _mm_add_epi32(hi, _mm_set1_epi32(static_cast<int>(k + 4))));
    m += static_cast<std::size_t>(__builtin_popcount(bits >> 4));
    const __m512i kv = _mm512_loadu_si512(keys + k);
    key_acc = _mm512_mask_add_epi64(key_acc, in, key_acc, kv);
  }
  alignas(32) double s[4];
  _mm256_store_pd(s, acc);
  alignas(64) std::uint64_t kl[8];
  _mm512_store_si512(kl, key_acc);
  *listed = m;
  std::uint64_t ks = 0;
  for (const std::uint64_t v : kl) ks += v;
  *key = ks;
  _mm256_zeroupper();
  // The rest one by one.
  measure_tail(k, fit, soa, stride, n, d0sq, cut2, list2, keys, d2, s, list, listed, key);
  return (s[0] + s[1]) + (s[2] + s[3]);
}

// The moment sums with one 512-bit addition per half record: the same additions in the same
// order on each value as the plain loop.
CAFIT_ALIGN_AVX512 void sum_listed_avx512(const double* records, const int* list, std::size_t m,
                                          double* out) {
  // The lo registers hold values 0 to 7 of a record and the hi ones 8 to 15, which ties this loop
  // to a record_size of 16.
  __m512d even_lo = _mm512_setzero_pd();
  __m512d even_hi = _mm512_setzero_pd();
  __m512d odd_lo = _mm512_setzero_pd();
  __m512d odd_hi = _mm512_setzero_pd();
  std::size_t j = 0;
  for (; j + 2 <= m; j += 2) {
    const double* p = records + record_size * static_cast<std::size_t>(list[j]);
    const double* q = records + record_size * static_cast<std::size_t>(list[j + 1]);
    even_lo = _mm512_add_pd(even_lo, _mm512_loadu_pd(p));
    even_hi = _mm512_add_pd(even_hi, _mm512_loadu_pd(p + 8));
    odd_lo = _mm512_add_pd(odd_lo, _mm512_loadu_pd(q));
    odd_hi = _mm512_add_pd(odd_hi, _mm512_loadu_pd(q + 8));
  }
  // With an odd m the last record sits at an even place (j = 2 for m = 3), so it belongs to the
  // even sums.
  if (j < m) {
    const double* p = records + record_size * static_cast<std::size_t>(list[j]);
    even_lo = _mm512_add_pd(even_lo, _mm512_loadu_pd(p));
    even_hi = _mm512_add_pd(even_hi, _mm512_loadu_pd(p + 8));
  }
  _mm512_storeu_pd(out, _mm512_add_pd(even_lo, odd_lo));
  _mm512_storeu_pd(out + 8, _mm512_add_pd(even_hi, odd_hi));
  _mm256_zeroupper();
}

CAFIT_ALIGN_AVX512_END

bool avx2_usable() {
  return running_cpu().avx2;
}

// The foundation subset is enough, since the 512-bit loads, masked operations and extract above
// belong to it.
bool avx512_usable() {
  return running_cpu().avx512f;
}

// The order matters: entry 0 must run everywhere, and later entries are preferred. The last one
// borrows the AVX2 weighted sum, which processors with AVX-512F can also run.
const PairKernels builds[] = {
    {"plain", always_usable, measure_plain, sum_listed_plain, sum_weighted_plain},
    {"avx2", avx2_usable, measure_avx2, sum_listed_avx2, sum_weighted_avx2},
    {"avx512", avx512_usable, measure_avx512, sum_listed_avx512, sum_weighted_avx2},
};

#else

// With a single entry the loop in pair_kernels() has no turn and the plain build is taken.
const PairKernels builds[] = {
    {"plain", always_usable, measure_plain, sum_listed_plain, sum_weighted_plain},
};

#endif

}  // namespace

int pair_kernel_count() {
  return static_cast<int>(sizeof(builds) / sizeof(builds[0]));
}

// k must lie in 0 .. pair_kernel_count() - 1 and is not checked. Nor is usable() asked, so the
// caller must do that before running the loops.
const PairKernels& pair_kernel(int k) {
  return builds[k];
}

const PairKernels& pair_kernels() {
  // Chosen once, on the first call, and the reference into the table is kept, so later calls do
  // not ask the processor again.
  static const PairKernels& chosen = []() -> const PairKernels& {
    // Walks from the last entry down and stops at the first usable one, leaving out entry 0 as the
    // fallback.
    for (int k = pair_kernel_count() - 1; k > 0; --k) {
      if (builds[k].usable()) return builds[k];
    }
    return builds[0];
  }();
  return chosen;
}

}  // namespace cafit

// Points moved by a fit, four or eight at a time: the pieces the vector builds of the searches
// over superpositions share, and the function attributes of those builds.
#ifndef CAFIT_GEOMETRY_VECTOR_MOVES_HPP_
#define CAFIT_GEOMETRY_VECTOR_MOVES_HPP_

#include <cafit/fit.hpp>
#include <cstddef>

// A build for a wider instruction set is a function with its own target attribute, chosen at
// run time (text/dispatch.hpp); the rest of the program keeps the baseline instruction set.
// Only AVX and AVX2 (AVX-512F and the narrower sets) are enabled, never FMA, and no
// multiplication and addition is contracted (-ffp-contract=off).
#if defined(__x86_64__)
#include <immintrin.h>
#define CAFIT_AVX2 __attribute__((target("avx2")))
#define CAFIT_AVX512 __attribute__((target("avx512f")))
// GCC 12 takes the undefined start values inside its AVX-512 intrinsics for uninitialised
// ones: the warning is off between these two.
// clang-format off
#if defined(__GNUC__) && !defined(__clang__)
#define CAFIT_AVX512_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define CAFIT_AVX512_END _Pragma("GCC diagnostic pop")
#else
#define CAFIT_AVX512_BEGIN
#define CAFIT_AVX512_END
#endif
// clang-format on
#endif

namespace cafit {

// |p moved by fit - q|^2 for one point: ((t_i + u_i0 x) + u_i1 y) + u_i2 z minus q_i, the
// squares added x, y, z. Every build's lanes compute exactly this.
inline double moved_distance2(const Fit& fit, double x, double y, double z, double qx, double qy,
                              double qz) {
  const auto& u = fit.rotation;
  const auto& t = fit.translation;
  const double dx = (((t[0] + u[0][0] * x) + u[0][1] * y) + u[0][2] * z) - qx;
  const double dy = (((t[1] + u[1][0] * x) + u[1][1] * y) + u[1][2] * z) - qy;
  const double dz = (((t[2] + u[2][0] * x) + u[2][1] * y) + u[2][2] * z) - qz;
  return (dx * dx + dy * dy) + dz * dz;
}

// The points of a search lie component by component: p's x, y, z, then q's, `stride` values
// apart (soa + i * stride + k is component i of point k).
inline double moved_distance2_at(const Fit& fit, const double* soa, std::size_t stride,
                                 std::size_t k) {
  return moved_distance2(fit, soa[k], soa[stride + k], soa[2 * stride + k], soa[3 * stride + k],
                         soa[4 * stride + k], soa[5 * stride + k]);
}

#if defined(__x86_64__)

// A fit in broadcast vectors.
struct MoveAvx2 {
  __m256d u[3][3];
  __m256d t[3];
};

CAFIT_AVX2 inline MoveAvx2 move_avx2(const Fit& fit) {
  MoveAvx2 m;
  for (std::size_t i = 0; i < 3; ++i) {
    m.t[i] = _mm256_set1_pd(fit.translation[i]);
    for (std::size_t j = 0; j < 3; ++j) m.u[i][j] = _mm256_set1_pd(fit.rotation[i][j]);
  }
  return m;
}

// Points k .. k + 3 of moved_distance2_at.
CAFIT_AVX2 inline __m256d moved_distances4(const MoveAvx2& mv, const double* soa,
                                           std::size_t stride, std::size_t k) {
  const __m256d x = _mm256_loadu_pd(soa + k);
  const __m256d y = _mm256_loadu_pd(soa + stride + k);
  const __m256d z = _mm256_loadu_pd(soa + 2 * stride + k);
  __m256d d[3];
  for (std::size_t i = 0; i < 3; ++i) {
    __m256d m = _mm256_add_pd(mv.t[i], _mm256_mul_pd(mv.u[i][0], x));
    m = _mm256_add_pd(m, _mm256_mul_pd(mv.u[i][1], y));
    m = _mm256_add_pd(m, _mm256_mul_pd(mv.u[i][2], z));
    d[i] = _mm256_sub_pd(m, _mm256_loadu_pd(soa + (3 + i) * stride + k));
  }
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d[0], d[0]), _mm256_mul_pd(d[1], d[1])),
                       _mm256_mul_pd(d[2], d[2]));
}

// For each 4-bit mask, the positions of its set bits in order, then the others.
alignas(16) constexpr int inside_first[16][4] = {
    {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 0, 2, 3}, {0, 1, 2, 3}, {2, 0, 1, 3}, {0, 2, 1, 3},
    {1, 2, 0, 3}, {0, 1, 2, 3}, {3, 0, 1, 2}, {0, 3, 1, 2}, {1, 3, 0, 2}, {0, 1, 3, 2},
    {2, 3, 0, 1}, {0, 2, 3, 1}, {1, 2, 3, 0}, {0, 1, 2, 3}};

// Points k .. k + 3 listed where the 4-bit `mask` has them (all four lanes' indices stored at
// `at`, the inside ones first; the next store overwrites the rest); returns how many.
CAFIT_AVX2 inline std::size_t list4(unsigned mask, std::size_t k, int* at) {
  const __m128i idx =
      _mm_add_epi32(_mm_set1_epi32(static_cast<int>(k)),
                    _mm_load_si128(reinterpret_cast<const __m128i*>(inside_first[mask])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), idx);
  return static_cast<std::size_t>(__builtin_popcount(mask));
}

// The sum of the four 64-bit lanes (modulo 2^64).
CAFIT_AVX2 inline std::uint64_t lane_sum(__m256i v) {
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

struct MoveAvx512 {
  __m512d u[3][3];
  __m512d t[3];
};

CAFIT_AVX512 inline MoveAvx512 move_avx512(const Fit& fit) {
  MoveAvx512 m;
  for (std::size_t i = 0; i < 3; ++i) {
    m.t[i] = _mm512_set1_pd(fit.translation[i]);
    for (std::size_t j = 0; j < 3; ++j) m.u[i][j] = _mm512_set1_pd(fit.rotation[i][j]);
  }
  return m;
}

// Points k .. k + 7 of moved_distance2_at, those of `lanes` (the others 0 in, whatever out).
CAFIT_AVX512 inline __m512d moved_distances8(const MoveAvx512& mv, const double* soa,
                                             std::size_t stride, std::size_t k, __mmask8 lanes) {
  const __m512d x = _mm512_maskz_loadu_pd(lanes, soa + k);
  const __m512d y = _mm512_maskz_loadu_pd(lanes, soa + stride + k);
  const __m512d z = _mm512_maskz_loadu_pd(lanes, soa + 2 * stride + k);
  __m512d d[3];
  for (std::size_t i = 0; i < 3; ++i) {
    __m512d m = _mm512_add_pd(mv.t[i], _mm512_mul_pd(mv.u[i][0], x));
    m = _mm512_add_pd(m, _mm512_mul_pd(mv.u[i][1], y));
    m = _mm512_add_pd(m, _mm512_mul_pd(mv.u[i][2], z));
    d[i] = _mm512_sub_pd(m, _mm512_maskz_loadu_pd(lanes, soa + (3 + i) * stride + k));
  }
  return _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(d[0], d[0]), _mm512_mul_pd(d[1], d[1])),
                       _mm512_mul_pd(d[2], d[2]));
}

// The sum of the eight 64-bit lanes (modulo 2^64), in lane order.
CAFIT_AVX512 inline std::uint64_t lane_sum(__m512i v) {
  alignas(64) std::uint64_t lanes[8];
  _mm512_store_si512(lanes, v);
  std::uint64_t sum = 0;
  for (const std::uint64_t x : lanes) sum += x;
  return sum;
}

// Eight terms added to four parts in point order: the first four, then the last four. (The
// zero-masking extracts with every lane selected are the plain ones; the unmasked intrinsics
// and the cast trip GCC 12's uninitialised-variable warning inside its own header.)
CAFIT_AVX512 inline __m256d add_parts(__m256d parts, __m512d terms) {
  const __m256d low = _mm512_maskz_extractf64x4_pd(static_cast<__mmask8>(0xF), terms, 0);
  const __m256d high = _mm512_maskz_extractf64x4_pd(static_cast<__mmask8>(0xF), terms, 1);
  return _mm256_add_pd(_mm256_add_pd(parts, low), high);
}

// Points k .. k + 7 listed where `inside`, in order; the store of eight indices overwrites
// what follows. Returns how many were inside.
CAFIT_AVX512 inline std::size_t list8(__mmask8 inside, std::size_t k, int* at) {
  const __m512i idx =
      _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(k)),
                       _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m512i packed = _mm512_maskz_compress_epi32(static_cast<__mmask16>(inside), idx);
  // (The zero-masking extract of the low half, for the warning of add_parts.)
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                      _mm512_maskz_extracti64x4_epi64(static_cast<__mmask8>(0xF), packed, 0));
  return static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(inside)));
}

#endif

}  // namespace cafit

#endif  // CAFIT_GEOMETRY_VECTOR_MOVES_HPP_

// The moments of paired points and the least-squares fit from their sums: what the searches
// over superpositions (the scores' and the structural alignment's) gather and solve.
#ifndef CAFIT_GEOMETRY_MOMENT_SUMS_HPP_
#define CAFIT_GEOMETRY_MOMENT_SUMS_HPP_

#include <cafit/fit.hpp>
#include <cstddef>
#include <cstdint>

#include "geometry/u3b.hpp"

namespace cafit {

// Values per pair in a moment record: x' (3), y' (3), the products y'_i x'_j (9, row i), and
// |x'|^2 + |y'|^2, x' and y' the two points about fixed centres of their sets (which keeps the
// products small and their sums exact to many digits).
constexpr std::size_t moment_stride = 16;

// The record of one pair from its centred points.
inline void moment_record(const double* cx, const double* cy, double* r) {
  for (std::size_t i = 0; i < 3; ++i) {
    r[i] = cx[i];
    r[3 + i] = cy[i];
    for (std::size_t j = 0; j < 3; ++j) r[6 + 3 * i + j] = cy[i] * cx[j];
  }
  r[15] = ((cx[0] * cx[0] + cx[1] * cx[1]) + cx[2] * cx[2]) +
          ((cy[0] * cy[0] + cy[1] * cy[1]) + cy[2] * cy[2]);
}

// The weighted sums of the moment records of some pairs: w the sum of the weights, s[i] the sum
// of weight times value i (in the order each loop below gives).
struct Moments {
  double w = 0.0;
  double s[moment_stride] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

// The least-squares superposition of gathered moments: quaternion_fit, or u3b with its own
// atan2, cos and sin where the rotation is nearly not unique. The fit's residual is not set.
Fit least_squares_fit(const FitMoments& f);

// The same for the x points onto the y points whose sums these are (the centres those records
// were taken about given).
Fit solve_moments(const Moments& m, const double* centre_x, const double* centre_y);

// A fixed pseudo-random 64-bit value for k (a set of points is known by the sum of its
// members' values modulo 2^64).
inline std::uint64_t point_key(std::uint64_t k) {
  std::uint64_t z = k * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The loops that sum records, in a plain build and (on x86-64) AVX2 and AVX-512 builds that a
// search's own table of builds takes. Every build adds the same values in the same order (a
// record's 16 values never meet), so every build gives the same bits.
//   sum_listed: out.s plus the m listed records, those at even places of the list in list order
//     (the first added to out.s), then that sum plus the sum of those at odd places; out.w += m.
//   sum_weighted: out plus all n records with weights w, in record order (a zero weight adds
//     exact zeros); out.w plus the weights.
void sum_listed_plain(const double* records, const int* list, std::size_t m, Moments& out);
void sum_weighted_plain(const double* records, const double* w, std::size_t n, Moments& out);
#if defined(__x86_64__)
void sum_listed_avx2(const double* records, const int* list, std::size_t m, Moments& out);
void sum_weighted_avx2(const double* records, const double* w, std::size_t n, Moments& out);
void sum_listed_avx512(const double* records, const int* list, std::size_t m, Moments& out);
void sum_weighted_avx512(const double* records, const double* w, std::size_t n, Moments& out);
#endif

}  // namespace cafit

#endif  // CAFIT_GEOMETRY_MOMENT_SUMS_HPP_

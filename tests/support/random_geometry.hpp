// Seeded random numbers and rotations shared by the geometry tests and benchmarks.
#ifndef CAFIT_TESTS_SUPPORT_RANDOM_GEOMETRY_HPP_
#define CAFIT_TESTS_SUPPORT_RANDOM_GEOMETRY_HPP_

#include <array>
#include <cmath>
#include <cstdint>
#include <random>

namespace cafit_test {

struct Rng {
  std::mt19937_64 gen;
  explicit Rng(std::uint64_t seed) : gen(seed) {}
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(gen);
  }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
};

// A uniformly distributed proper rotation, row-major, from a random unit quaternion.
inline std::array<double, 9> random_rotation(Rng& rng) {
  double a, b, c, d, q;
  do {
    a = rng.uniform(-1, 1);
    b = rng.uniform(-1, 1);
    c = rng.uniform(-1, 1);
    d = rng.uniform(-1, 1);
    q = a * a + b * b + c * c + d * d;
  } while (q > 1.0 || q < 0.01);
  const double s = 1.0 / std::sqrt(q);
  a *= s;
  b *= s;
  c *= s;
  d *= s;
  return {
      a * a + b * b - c * c - d * d, 2 * (b * c - a * d),           2 * (b * d + a * c),
      2 * (b * c + a * d),           a * a - b * b + c * c - d * d, 2 * (c * d - a * b),
      2 * (b * d - a * c),           2 * (c * d + a * b),           a * a - b * b - c * c + d * d};
}

}  // namespace cafit_test

#endif  // CAFIT_TESTS_SUPPORT_RANDOM_GEOMETRY_HPP_

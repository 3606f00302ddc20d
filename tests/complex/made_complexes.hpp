// Complexes made from one real chain: rings and stacks of rigid copies, models moved chain by
// chain, and chains renamed and reordered; for the tests and benchmarks of the mapping search.
#ifndef CAFIT_TESTS_COMPLEX_MADE_COMPLEXES_HPP_
#define CAFIT_TESTS_COMPLEX_MADE_COMPLEXES_HPP_

#include <algorithm>
#include <array>
#include <cafit/structure.hpp>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace cafit_test {

using Matrix = std::array<std::array<double, 3>, 3>;
using Vector = std::array<double, 3>;

// A small, fixed pseudo-random sequence (splitmix64), the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  double between(double a, double b) { return a + (b - a) * uniform(); }
  Vector direction() {
    for (;;) {
      const Vector v{{between(-1, 1), between(-1, 1), between(-1, 1)}};
      const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (n > 0.1 && n <= 1.0) return {{v[0] / n, v[1] / n, v[2] / n}};
    }
  }
  template <class T>
  void shuffle(std::vector<T>& v) {
    for (std::size_t k = v.size(); k > 1; --k) std::swap(v[k - 1], v[next() % k]);
  }

 private:
  std::uint64_t state_;
};

inline Matrix rotation(const Vector& axis, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double t = 1.0 - c;
  const double x = axis[0];
  const double y = axis[1];
  const double z = axis[2];
  return {{{{t * x * x + c, t * x * y - s * z, t * x * z + s * y}},
           {{t * x * y + s * z, t * y * y + c, t * y * z - s * x}},
           {{t * x * z - s * y, t * y * z + s * x, t * z * z + c}}}};
}

inline Vector centroid(const cafit::Chain& c) {
  Vector sum{{0, 0, 0}};
  for (const cafit::Atom& a : c.atoms) {
    sum[0] += a.x;
    sum[1] += a.y;
    sum[2] += a.z;
  }
  const double n = static_cast<double>(c.atoms.size());
  return {{sum[0] / n, sum[1] / n, sum[2] / n}};
}

// The chain with every atom p moved to r (p - about) + about + shift.
inline cafit::Chain moved(const cafit::Chain& chain, const Matrix& r, const Vector& about,
                          const Vector& shift) {
  cafit::Chain out = chain;
  for (cafit::Atom& a : out.atoms) {
    const Vector p{{a.x - about[0], a.y - about[1], a.z - about[2]}};
    float* q[3] = {&a.x, &a.y, &a.z};
    for (int i = 0; i < 3; ++i) {
      *q[i] = static_cast<float>(r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2] + about[i] +
                                 shift[i]);
    }
  }
  return out;
}

// The least C-alpha (or C3') distance between two chains.
inline double closest_trace(const cafit::Chain& a, const cafit::Chain& b) {
  double best = 1e30;
  for (const cafit::Atom& p : a.atoms) {
    if (p.name != "CA" && p.name != "C3'") continue;
    for (const cafit::Atom& q : b.atoms) {
      if (q.name != "CA" && q.name != "C3'") continue;
      const double dx = p.x - q.x;
      const double dy = p.y - q.y;
      const double dz = p.z - q.z;
      best = std::min(best, dx * dx + dy * dy + dz * dz);
    }
  }
  return std::sqrt(best);
}

inline std::string chain_name(std::size_t k) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  if (k < 62) return std::string(1, letters[k]);
  return std::string(1, letters[k / 62 - 1]) + letters[k % 62];
}

// `rings` rings of `per_ring` copies of the unit about the z axis, stacked along it: copy k of
// ring j is the unit (centred, turned by a pseudo-random rotation of `seed`) moved out by a
// radius, turned by 2 pi k / per_ring (plus half a step on odd rings) and lifted by j times a
// rise. Radius and rise are chosen so that neighbours come within `contact` A (C-alpha to
// C-alpha) of each other.
inline cafit::StructureModel stacked_rings(const cafit::Chain& unit, int per_ring, int rings,
                                           std::uint64_t seed, double contact = 5.5) {
  Random random(seed);
  const Vector c = centroid(unit);
  const cafit::Chain base = moved(unit, rotation(random.direction(), random.between(0, 6.283)), c,
                                  {{-c[0], -c[1], -c[2]}});
  const Matrix identity{{{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}}};
  const Vector zero{{0, 0, 0}};
  auto copy = [&](double radius, double rise, int k, int j) {
    const double step = 6.283185307179586 / per_ring;
    const double angle = step * (k + (j % 2 == 1 ? 0.5 : 0.0));
    const cafit::Chain out = moved(base, identity, zero, {{radius, 0, 0}});
    return moved(out, rotation({{0, 0, 1}}, angle), zero, {{0, 0, rise * j}});
  };
  auto solve = [&](auto distance) {  // the smallest value where distance() reaches `contact`
    double low = 0.0;
    double high = 400.0;
    for (int k = 0; k < 40; ++k) {
      const double mid = 0.5 * (low + high);
      (distance(mid) < contact ? low : high) = mid;
    }
    return high;
  };
  const double radius = per_ring == 1 ? 0.0 : solve([&](double r) {
    return closest_trace(copy(r, 0, 0, 0), copy(r, 0, 1, 0));
  });
  double rise = 0.0;
  if (rings > 1) {
    rise = solve([&](double h) {
      double d = 1e30;
      for (int k = 0; k < per_ring; ++k) {
        d = std::min(d, closest_trace(copy(radius, h, 0, 0), copy(radius, h, k, 1)));
      }
      return d;
    });
  }
  cafit::StructureModel model;
  for (int j = 0; j < rings; ++j) {
    for (int k = 0; k < per_ring; ++k) {
      cafit::Chain chain = copy(radius, rise, k, j);
      chain.name = chain_name(model.chains.size());
      model.chains.push_back(std::move(chain));
    }
  }
  return model;
}

// Each chain turned about its centroid by up to max_angle (radians) and shifted by up to
// max_shift A, pseudo-randomly by `seed`: a model of the complex.
inline cafit::StructureModel perturbed(const cafit::StructureModel& model, std::uint64_t seed,
                                       double max_angle, double max_shift) {
  Random random(seed);
  cafit::StructureModel out = model;
  for (cafit::Chain& chain : out.chains) {
    const Vector shift = random.direction();
    const double length = random.between(0, max_shift);
    chain = moved(chain, rotation(random.direction(), random.between(0, max_angle)),
                  centroid(chain), {{shift[0] * length, shift[1] * length, shift[2] * length}});
  }
  return out;
}

// The chains renamed (names permuted) and reordered, pseudo-randomly by `seed`; origin[k] is
// the position chain k of the result had in `model`.
inline cafit::StructureModel shuffled(const cafit::StructureModel& model, std::uint64_t seed,
                                      bool rename, bool reorder, std::vector<std::size_t>& origin) {
  Random random(seed);
  const std::size_t n = model.chains.size();
  std::vector<std::string> names;
  for (const cafit::Chain& c : model.chains) names.push_back(c.name);
  if (rename) random.shuffle(names);
  origin.resize(n);
  std::iota(origin.begin(), origin.end(), std::size_t{0});
  if (reorder) random.shuffle(origin);
  cafit::StructureModel out;
  out.number = model.number;
  for (std::size_t k = 0; k < n; ++k) {
    cafit::Chain c = model.chains[origin[k]];
    c.name = names[origin[k]];
    out.chains.push_back(std::move(c));
  }
  return out;
}

}  // namespace cafit_test

#endif  // CAFIT_TESTS_COMPLEX_MADE_COMPLEXES_HPP_

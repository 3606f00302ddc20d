// The local distance difference test on C-alpha atoms, as OpenStructure's `lddt -c` counts it.
#include "compare/lddt.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstddef>
#include <limits>

namespace cafit {

namespace {

// The inclusion radius and the four tolerances, all exact in single precision.
constexpr float radius = 15.0f;
constexpr float thresholds[4] = {0.5f, 1.0f, 2.0f, 4.0f};

// OpenStructure reads "-12.345" digit by digit in single precision (its coordinates differ
// from the nearest floats in the last bit now and then, which decides ties): found by running
// `lddt -c` on thousands of made pairs at exactly 15 A and exactly at the thresholds.
float digits_as_read(long long thousandths) {
  const bool negative = thousandths < 0;
  const long long a = negative ? -thousandths : thousandths;
  float v = static_cast<float>(a / 1000);  // an integer below 2^24: the digit loop is exact
  float m = 0.1f;
  v = v + static_cast<float>((a / 100) % 10) * m;
  m = m * 0.1f;
  v = v + static_cast<float>((a / 10) % 10) * m;
  m = m * 0.1f;
  v = v + static_cast<float>(a % 10) * m;
  return negative ? -v : v;
}

// Distance between points i and j of a single-precision point set, as the reader's
// coordinates give it: differences, squares and sums in single precision.
inline float distance2(const float* p, std::size_t i, std::size_t j) {
  const float dx = p[3 * i] - p[3 * j];
  const float dy = p[3 * i + 1] - p[3 * j + 1];
  const float dz = p[3 * i + 2] - p[3 * j + 2];
  return (dx * dx + dy * dy) + dz * dz;
}

}  // namespace

float lddt_reader_value(float value) {
  if (!(std::fabs(value) < 10000.0f)) return value;
  // value * 1000 is exact in double; k is the nearest whole number of thousandths.
  const double scaled = static_cast<double>(value) * 1000.0;
  const double k = std::nearbyint(scaled);
  // value is the nearest float to k / 1000 when k lies within the halfway points to its
  // neighbours (ties to the one with the even last bit); all exact in double.
  const double below = static_cast<double>(std::nextafter(value, -std::numeric_limits<float>::infinity()));
  const double above = static_cast<double>(std::nextafter(value, std::numeric_limits<float>::infinity()));
  const double lo = (static_cast<double>(value) + below) * 500.0;
  const double hi = (static_cast<double>(value) + above) * 500.0;
  bool nearest = k > lo && k < hi;
  if (k == lo || k == hi) {
    std::uint32_t bits = 0;
    static_assert(sizeof bits == sizeof value, "float is 32 bits");
    std::memcpy(&bits, &value, sizeof bits);
    nearest = (bits & 1u) == 0;
  }
  if (!nearest) return value;
  return digits_as_read(static_cast<long long>(k));
}

LddtResult lddt_ca(const Trace& a, const Trace& b, const std::vector<Pair>& pairs) {
  LddtResult r;
  const std::size_t na = a.size();
  const std::size_t nb = b.size();
  r.per_residue.assign(na, std::numeric_limits<double>::quiet_NaN());
  // partner[j]: the first residue of a paired with residue j of b, or -1.
  std::vector<std::int32_t> partner(nb, -1);
  for (const Pair& p : pairs) {
    auto& slot = partner[static_cast<std::size_t>(p.index2)];
    if (slot < 0) slot = p.index1;
  }
  std::vector<float> ref(3 * nb);
  std::vector<float> model(3 * nb);  // the partner's coordinates, by residue of b
  for (std::size_t j = 0; j < nb; ++j) {
    ref[3 * j] = lddt_reader_value(b.residues[j].x);
    ref[3 * j + 1] = lddt_reader_value(b.residues[j].y);
    ref[3 * j + 2] = lddt_reader_value(b.residues[j].z);
    if (partner[j] >= 0) {
      const Residue& q = a.residues[static_cast<std::size_t>(partner[j])];
      model[3 * j] = lddt_reader_value(q.x);
      model[3 * j + 1] = lddt_reader_value(q.y);
      model[3 * j + 2] = lddt_reader_value(q.z);
    }
  }
  // Per residue of b: distances checked and kept, each counted at both of its ends.
  std::vector<std::int32_t> total(nb, 0);
  std::vector<std::int32_t> kept(nb, 0);
  const float radius2 = radius * radius;
  std::vector<float> row(nb);
  for (std::size_t i = 0; i < nb; ++i) {
    // All distances of row i first (a loop the compiler vectorises), then the few within
    // the radius. sqrt(s) <= 15 exactly when s <= 225: the square root is correctly rounded.
    for (std::size_t j = i + 1; j < nb; ++j) row[j] = distance2(ref.data(), i, j);
    for (std::size_t j = i + 1; j < nb; ++j) {
      if (!(row[j] <= radius2)) continue;
      total[i] += 4;
      total[j] += 4;
      r.checked += 4;
      if (partner[i] < 0 || partner[j] < 0) continue;
      const float dr = std::sqrt(row[j]);
      const float dm = std::sqrt(distance2(model.data(), i, j));
      int k = 0;
      // Kept at tolerance t when dm lies in [dr - t, dr + t], both ends in single precision.
      for (float t : thresholds) k += (dr - t <= dm && dm <= dr + t) ? 1 : 0;
      kept[i] += k;
      kept[j] += k;
      r.conserved += k;
    }
  }
  r.global = r.checked > 0 ? static_cast<double>(r.conserved) / static_cast<double>(r.checked) : 0.0;
  for (std::size_t j = 0; j < nb; ++j) {
    if (partner[j] < 0) continue;
    r.per_residue[static_cast<std::size_t>(partner[j])] =
        total[j] > 0 ? static_cast<double>(kept[j]) / static_cast<double>(total[j]) : 0.0;
  }
  return r;
}

}  // namespace cafit

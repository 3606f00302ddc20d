// The local distance difference test on C-alpha atoms, as OpenStructure's `lddt -c` counts it.
#include "scores/lddt.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

}  // namespace

float lddt_reader_value(float value) {
  if (value == 0.0f || !(std::fabs(value) < 10000.0f)) return value;
  // value * 1000 is exact in double; k is the nearest whole number of thousandths (a value
  // exactly halfway between two is no thousandths' nearest float, and is left as it is below).
  const double scaled = static_cast<double>(value) * 1000.0;
  const auto k = static_cast<long long>(scaled + (scaled > 0.0 ? 0.5 : -0.5));
  // value is the nearest float to k / 1000 when k lies between the halfway points to its two
  // neighbours (a tie goes to the float with the even last bit); all exact in double. The
  // neighbours are the next bit patterns of the same sign (value is normal or subnormal, not
  // zero, and below 10000 in size).
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::uint32_t down_bits = bits - 1;
  std::uint32_t up_bits = bits + 1;
  float toward_zero = 0.0f;
  float away = 0.0f;
  std::memcpy(&toward_zero, &down_bits, sizeof toward_zero);
  std::memcpy(&away, &up_bits, sizeof away);
  const double v = static_cast<double>(value);
  const double lo = (v + static_cast<double>(value > 0.0f ? toward_zero : away)) * 500.0;
  const double hi = (v + static_cast<double>(value > 0.0f ? away : toward_zero)) * 500.0;
  const auto kd = static_cast<double>(k);
  bool nearest = kd > lo && kd < hi;
  if (kd == lo || kd == hi) nearest = (bits & 1u) == 0;
  return nearest ? digits_as_read(k) : value;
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
  // Coordinates as OpenStructure reads them, component by component (x of every residue,
  // then y, then z), the reference's and, by residue of b, its partner's.
  std::vector<float> ref(3 * nb);
  std::vector<float> model(3 * nb);
  float* rx = ref.data();
  float* ry = rx + nb;
  float* rz = ry + nb;
  float* mx = model.data();
  float* my = mx + nb;
  float* mz = my + nb;
  for (std::size_t j = 0; j < nb; ++j) {
    rx[j] = lddt_reader_value(b.residues[j].x);
    ry[j] = lddt_reader_value(b.residues[j].y);
    rz[j] = lddt_reader_value(b.residues[j].z);
    if (partner[j] >= 0) {
      const Residue& q = a.residues[static_cast<std::size_t>(partner[j])];
      mx[j] = lddt_reader_value(q.x);
      my[j] = lddt_reader_value(q.y);
      mz[j] = lddt_reader_value(q.z);
    }
  }
  // Per residue of b: distances checked and kept, each counted at both of its ends.
  std::vector<std::int32_t> total(nb, 0);
  std::vector<std::int32_t> kept(nb, 0);
  const float radius2 = radius * radius;
  std::vector<float> row(nb);
  float* s = row.data();
  for (std::size_t i = 0; i < nb; ++i) {
    // All squared distances of row i first, in a loop the compiler vectorises, then the few
    // within the radius. sqrt(s) <= 15 exactly when s <= 225: the square root is correctly
    // rounded and 15 is exact.
    const float xi = rx[i];
    const float yi = ry[i];
    const float zi = rz[i];
    for (std::size_t j = i + 1; j < nb; ++j) {
      const float dx = xi - rx[j];
      const float dy = yi - ry[j];
      const float dz = zi - rz[j];
      s[j] = (dx * dx + dy * dy) + dz * dz;
    }
    for (std::size_t j = i + 1; j < nb; ++j) {
      if (!(s[j] <= radius2)) continue;
      total[i] += 4;
      total[j] += 4;
      r.checked += 4;
      if (partner[i] < 0 || partner[j] < 0) continue;
      const float dr = std::sqrt(s[j]);
      const float dx = mx[i] - mx[j];
      const float dy = my[i] - my[j];
      const float dz = mz[i] - mz[j];
      const float dm = std::sqrt((dx * dx + dy * dy) + dz * dz);
      int k = 0;
      // Kept at tolerance t when dm lies in [dr - t, dr + t], both ends in single precision.
      for (const float t : thresholds) k += (dr - t <= dm && dm <= dr + t) ? 1 : 0;
      kept[i] += k;
      kept[j] += k;
      r.conserved += k;
    }
  }
  r.global =
      r.checked > 0 ? static_cast<double>(r.conserved) / static_cast<double>(r.checked) : 0.0;
  for (std::size_t j = 0; j < nb; ++j) {
    if (partner[j] < 0) continue;
    r.per_residue[static_cast<std::size_t>(partner[j])] =
        total[j] > 0 ? static_cast<double>(kept[j]) / static_cast<double>(total[j]) : 0.0;
  }
  return r;
}

}  // namespace cafit

// Model-quality scores of a comparison: TM-score, MaxSub, GDT and the C-alpha lDDT.
#include <array>
#include <cafit/scores.hpp>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "pairing/pairing.hpp"
#include "scores/lddt.hpp"
#include "scores/superposition_search.hpp"
#include "text/fp_mode.hpp"

namespace cafit {

namespace {

// Refuses input that the later steps would index or divide by without checking. The order matters:
// lengths and pair positions are settled before the coordinates are looked at.
void check_arguments(const Trace& a, const Trace& b, const Comparison& c,
                     const ScoreOptions& options) {
  if (c.pairs.empty()) {
    throw std::invalid_argument("cafit: no residue in common: there is nothing to score");
  }
  // A negative length turns into a huge unsigned value here, so it cannot match a trace's size.
  bool fits = static_cast<std::size_t>(c.length1) == a.size() &&
              static_cast<std::size_t>(c.length2) == b.size();
  for (const Pair& p : c.pairs) {
    fits = fits && p.index1 >= 0 && p.index1 < c.length1 && p.index2 >= 0 && p.index2 < c.length2;
  }
  if (!fits) throw std::invalid_argument("cafit: the comparison is not one of these traces");
  for (const Trace* t : {&a, &b}) {
    for (const Residue& r : *t) {
      if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z)) {
        throw std::invalid_argument("cafit: a coordinate is not a finite number");
      }
    }
  }
  // Written as a negated comparison so that NaN is refused too; isfinite then catches infinity.
  // Zero passes, because score() takes it as a request to derive d0 from the length.
  if (!(options.d0 >= 0.0) || !std::isfinite(options.d0)) {
    throw std::invalid_argument("cafit: d0 must be a finite number of Angstrom, 0 or more");
  }
  if (options.normalise_length < 0) {
    throw std::invalid_argument("cafit: the normalising length must be 0 or more");
  }
}

// The pairs the superposition scores count: each residue of b with its first partner only
// (a residue of a written twice pairs twice with one residue of b, which counts once), so no
// score exceeds what b's residues can give. Empty when every residue of b has one partner:
// the pairs are then those of c.
std::vector<Pair> first_partners(const Comparison& c) {
  // kept stays empty until the first repeated residue of b. With index2 values 4, 5, 4, 6, the
  // third pair triggers a copy of the first two, is itself dropped, and the fourth is appended,
  // leaving 4, 5, 6.
  std::vector<bool> taken(static_cast<std::size_t>(c.length2), false);
  std::vector<Pair> kept;
  for (std::size_t k = 0; k < c.pairs.size(); ++k) {
    const auto j = static_cast<std::size_t>(c.pairs[k].index2);
    if (!taken[j]) {
      taken[j] = true;
      if (!kept.empty()) kept.push_back(c.pairs[k]);
    } else if (kept.empty()) {
      // A repeat cannot occur at k = 0, so at least one pair is copied and an empty kept reliably
      // means that no repeat has been met.
      kept.assign(c.pairs.begin(), c.pairs.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  return kept;
}

// The number of pairs (of the coordinates r_1, r_2 of n pairs) within `cutoff` of each
// other after r_1 is moved by the fit, d_k as the scores measure it.
int count_within(const Fit& fit, const double* r_1, const double* r_2, int n, double cutoff) {
  int count = 0;
  for (int k = 0; k < n; ++k) {
    const std::array<double, 3> moved = apply(fit, {{r_1[3 * k], r_1[3 * k + 1], r_1[3 * k + 2]}});
    const double dx = moved[0] - r_2[3 * k];
    const double dy = moved[1] - r_2[3 * k + 1];
    const double dz = moved[2] - r_2[3 * k + 2];
    // The bound is inclusive: a pair exactly at the cut-off counts.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) <= cutoff) ++count;
  }
  return count;
}

// Of the superpositions of P_c for c = gdt_cutoff_values[first .. first + 3], the one under
// which the four counts add up to most; the earliest of equal sums.
Fit best_of_four(const Scores& s, std::size_t first, const double* r_1, const double* r_2, int n) {
  std::size_t best = first;
  // Starting below zero lets the first candidate win even when its counts add up to 0.
  int best_sum = -1;
  for (std::size_t k = first; k < first + 4; ++k) {
    int sum = 0;
    for (std::size_t c = first; c < first + 4; ++c) {
      sum += count_within(s.gdt_superpositions[k], r_1, r_2, n, gdt_cutoff_values[c]);
    }
    // The strict comparison keeps the earliest of equal sums: with first = 1 and sums 10, 12, 12,
    // 9 for k = 1 to 4, best ends at 2.
    if (sum > best_sum) {
      best_sum = sum;
      best = k;
    }
  }
  return s.gdt_superpositions[best];
}

}  // namespace

// The result refers into scores, so it must not outlive that object. The TM-score case leaves the
// switch to share the final return, which also serves a value outside the enumeration.
const Fit& superposition_of(const Scores& scores, ScoreSuperposition which) {
  switch (which) {
    case ScoreSuperposition::maxsub:
      return scores.maxsub_superposition;
    case ScoreSuperposition::gdt_ha:
      return scores.gdt_ha_superposition;
    case ScoreSuperposition::gdt_ts:
      return scores.gdt_ts_superposition;
    case ScoreSuperposition::tm:
      break;
  }
  return scores.superposition;
}

// Matches word exactly, case included, against the spellings of score_superposition_word, so the
// two functions cannot drift apart. On failure, which keeps its former value. A new enumerator
// must be added to this list to be recognised.
bool set_score_superposition(std::string_view word, ScoreSuperposition& which) {
  for (const ScoreSuperposition s : {ScoreSuperposition::tm, ScoreSuperposition::maxsub,
                                     ScoreSuperposition::gdt_ha, ScoreSuperposition::gdt_ts}) {
    if (word == score_superposition_word(s)) {
      which = s;
      return true;
    }
  }
  return false;
}

std::string_view score_superposition_word(ScoreSuperposition which) {
  switch (which) {
    case ScoreSuperposition::maxsub:
      return "maxsub";
    case ScoreSuperposition::gdt_ha:
      return "gdt_ha";
    case ScoreSuperposition::gdt_ts:
      return "gdt_ts";
    case ScoreSuperposition::tm:
      break;
  }
  return "tm";
}

// Gives one distance per pair in the order of pairs, repeated partners included, unlike the
// scores, which count a residue of the reference once. Positions go through at(), so one outside
// its trace, even a negative one, throws std::out_of_range.
std::vector<double> pair_distances_after(const Fit& fit, const Trace& model, const Trace& reference,
                                         const std::vector<Pair>& pairs) {
  const FpModeGuard fp_mode;
  std::vector<double> out;
  out.reserve(pairs.size());
  for (const Pair& p : pairs) {
    const Residue& a = model.residues.at(static_cast<std::size_t>(p.index1));
    const Residue& b = reference.residues.at(static_cast<std::size_t>(p.index2));
    const std::array<double, 3> moved = apply(
        fit, {{static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(a.z)}});
    const double dx = moved[0] - static_cast<double>(b.x);
    const double dy = moved[1] - static_cast<double>(b.y);
    const double dz = moved[2] - static_cast<double>(b.z);
    out.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  return out;
}

double tm_score_d0(std::int32_t length) {
  const FpModeGuard fp_mode;
  const double d0 = 1.24 * std::cbrt(static_cast<double>(length) - 15.0) - 1.8;
  return d0 > 0.5 ? d0 : 0.5;
}

Scores score(const Trace& a, const Trace& b, const Comparison& c, const ScoreOptions& options) {
  check_arguments(a, b, c, options);
  const FpModeGuard fp_mode;
  Scores s;
  // Never zero: the checks ensure at least one pair whose index2 lies below length2, so the
  // divisions below are sound.
  s.normalise_length = options.normalise_length > 0 ? options.normalise_length : c.length2;
  s.d0 = options.d0 > 0.0 ? options.d0 : tm_score_d0(s.normalise_length);
  const std::vector<Pair> once = first_partners(c);
  // Both choices are existing vectors, so this binds a reference without copying; once must stay
  // alive as long as pairs is used.
  const std::vector<Pair>& pairs = once.empty() ? c.pairs : once;
  const auto n = static_cast<int>(pairs.size());
  const auto un = static_cast<std::size_t>(n);
  // One block for both structures: the first 3n values come from a, the next 3n from b.
  std::vector<double> r(6 * un);
  copy_paired_coordinates(a, b, pairs, r.data(), r.data() + 3 * un);
  const SearchResult found = search_superpositions(r.data(), r.data() + 3 * un, n, s.d0);
  const double length = static_cast<double>(s.normalise_length);
  s.tm_score = found.value[Aim::tm()] / length;
  s.superposition = found.fit[Aim::tm()];
  s.maxsub = found.value[Aim::maxsub()] / length;
  s.maxsub_superposition = found.fit[Aim::maxsub()];
  std::array<double, gdt_cutoff_count> g{};
  for (const Aim aim : gdt_aims) {
    const auto k = static_cast<std::size_t>(aim.gdt_index());
    g[k] = found.value[aim];
    s.gdt_p[k] = g[k] / length;
    s.gdt_superpositions[k] = found.fit[aim];
  }
  // Each count is the best for its own cut-off, possibly under different superpositions. With
  // counts 40, 60, 80, 90, 100 and length 100, gdt_ts is 330 / 400 = 0.825 and gdt_ha is 270 / 400
  // = 0.675.
  s.gdt_ts = (((g[1] + g[2]) + g[3]) + g[4]) / (4.0 * length);
  s.gdt_ha = (((g[0] + g[1]) + g[2]) + g[3]) / (4.0 * length);
  // Needs gdt_superpositions filled by the loop above. The single fit chosen here may give a
  // smaller sum of counts than the score, which combines separate optima.
  s.gdt_ts_superposition = best_of_four(s, 1, r.data(), r.data() + 3 * un, n);
  s.gdt_ha_superposition = best_of_four(s, 0, r.data(), r.data() + 3 * un, n);
  // Takes the unfiltered pairs, since lddt_ca picks the first partner of each residue of b itself.
  LddtResult l = lddt_ca(a, b, c.pairs);
  s.lddt = l.global;
  s.lddt_conserved = l.conserved;
  s.lddt_checked = l.checked;
  s.lddt_per_residue = std::move(l.per_residue);
  return s;
}

// The comparison must have been made against this reference's trace, or the length and position
// checks may refuse it.
Scores score(const Trace& model, const Reference& reference, const Comparison& c,
             const ScoreOptions& options) {
  return score(model, reference.trace(), c, options);
}

}  // namespace cafit

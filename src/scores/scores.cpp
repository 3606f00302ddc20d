// Model-quality scores of a comparison: TM-score, MaxSub, GDT and the C-alpha lDDT.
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

void check_arguments(const Trace& a, const Trace& b, const Comparison& c,
                     const ScoreOptions& options) {
  if (c.pairs.empty()) {
    throw std::invalid_argument("cafit: no residue in common: there is nothing to score");
  }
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
  std::vector<bool> taken(static_cast<std::size_t>(c.length2), false);
  std::vector<Pair> kept;
  for (std::size_t k = 0; k < c.pairs.size(); ++k) {
    const auto j = static_cast<std::size_t>(c.pairs[k].index2);
    if (!taken[j]) {
      taken[j] = true;
      if (!kept.empty()) kept.push_back(c.pairs[k]);
    } else if (kept.empty()) {
      kept.assign(c.pairs.begin(), c.pairs.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  return kept;
}

}  // namespace

double tm_score_d0(std::int32_t length) {
  const FpModeGuard fp_mode;
  const double d0 = 1.24 * std::cbrt(static_cast<double>(length) - 15.0) - 1.8;
  return d0 > 0.5 ? d0 : 0.5;
}

Scores score(const Trace& a, const Trace& b, const Comparison& c, const ScoreOptions& options) {
  check_arguments(a, b, c, options);
  const FpModeGuard fp_mode;
  Scores s;
  s.normalise_length = options.normalise_length > 0 ? options.normalise_length : c.length2;
  s.d0 = options.d0 > 0.0 ? options.d0 : tm_score_d0(s.normalise_length);
  const std::vector<Pair> once = first_partners(c);
  const std::vector<Pair>& pairs = once.empty() ? c.pairs : once;
  const auto n = static_cast<int>(pairs.size());
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> r(6 * un);
  copy_paired_coordinates(a, b, pairs, r.data(), r.data() + 3 * un);
  const SearchResult found = search_superpositions(r.data(), r.data() + 3 * un, n, s.d0);
  const double length = static_cast<double>(s.normalise_length);
  s.tm_score = found.tm_sum / length;
  s.superposition = found.tm_fit;
  s.maxsub = found.maxsub_sum / length;
  s.maxsub_superposition = found.maxsub_fit;
  for (std::size_t k = 0; k < s.gdt_p.size(); ++k) {
    s.gdt_p[k] = static_cast<double>(found.gdt_count[k]) / length;
    s.gdt_superpositions[k] = found.gdt_fit[k];
  }
  const auto& g = found.gdt_count;
  s.gdt_ts = static_cast<double>(g[1] + g[2] + g[3] + g[4]) / (4.0 * length);
  s.gdt_ha = static_cast<double>(g[0] + g[1] + g[2] + g[3]) / (4.0 * length);
  LddtResult l = lddt_ca(a, b, c.pairs);
  s.lddt = l.global;
  s.lddt_conserved = l.conserved;
  s.lddt_checked = l.checked;
  s.lddt_per_residue = std::move(l.per_residue);
  return s;
}

Scores score(const Trace& model, const Reference& reference, const Comparison& c,
             const ScoreOptions& options) {
  return score(model, reference.trace(), c, options);
}

}  // namespace cafit

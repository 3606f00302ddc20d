// Alignment of two C-alpha traces from their shapes alone, residue pairs chosen to maximise the
// TM-score, with the scores of the pairs found.
#include "align/structure_alignment.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "align/aligner.hpp"
#include "align/pair_search.hpp"
#include "text/fp_mode.hpp"

namespace cafit {

namespace {

constexpr double unlimited = std::numeric_limits<double>::infinity();

std::uint32_t bits(float v) {
  std::uint32_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// A total order of traces by their contents: length, then the coordinates' bits residue by
// residue, then names and numbers. The aligner works on the lesser trace first.
int order(const Trace& p, const Trace& q) {
  if (p.size() != q.size()) return p.size() < q.size() ? -1 : 1;
  for (std::size_t k = 0; k < p.size(); ++k) {
    const std::uint32_t a[3] = {bits(p[k].x), bits(p[k].y), bits(p[k].z)};
    const std::uint32_t b[3] = {bits(q[k].x), bits(q[k].y), bits(q[k].z)};
    for (int i = 0; i < 3; ++i) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
  }
  for (std::size_t k = 0; k < p.size(); ++k) {
    if (p[k].name != q[k].name) return p[k].name < q[k].name ? -1 : 1;
    if (p[k].number != q[k].number) return p[k].number < q[k].number ? -1 : 1;
  }
  return 0;
}

void check(const Trace& t, const char* which) {
  if (t.empty()) throw std::invalid_argument(std::string(which) + " has no residues");
  for (const Residue& r : t) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z)) {
      throw std::invalid_argument(std::string(which) + " has a coordinate that is not finite");
    }
  }
}

// The TM-score's d0 for normalising length l.
double length_d0(double l) {
  const double d0 = l > 21.0 ? 1.24 * std::cbrt(l - 15.0) - 1.8 : 0.5;
  return d0 < 0.5 ? 0.5 : d0;
}

Fit inverse(const Fit& f) {
  Fit g = f;
  const auto& u = f.rotation;
  const auto& t = f.translation;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) g.rotation[i][j] = u[j][i];
  }
  for (int i = 0; i < 3; ++i)
    g.translation[i] = -(((u[0][i] * t[0]) + u[1][i] * t[1]) + u[2][i] * t[2]);
  return g;
}

double sum_of(const double* v, std::size_t n) {
  double s = 0.0;
  for (std::size_t k = 0; k < n; ++k) s += v[k];
  return s;
}

// The best superposition of the loaded pairs for d0, and its score divided by `length`.
AlignedScore best_score(PairSearch& search, double d0, double length) {
  SearchSettings s;
  s.d0 = d0;
  s.score_cut = unlimited;
  s.core_cut = d0 < 4.5 ? 4.5 : (d0 > 8.0 ? 8.0 : d0);
  s.start_step = 1;
  s.polish = true;
  const SearchBest best = search.search(s);
  AlignedScore out;
  out.d0 = d0;
  out.length = length;
  out.tm_score = best.sum / length;
  out.fit = best.fit;
  search.measure(best.fit, 1.0, unlimited);
  out.fit.residual = sum_of(search.distances(), static_cast<std::size_t>(search.size()));
  return out;
}

}  // namespace

StructureAlignment align_structures(const Trace& first, const Trace& second,
                                    const StructureAlignmentOptions& options) {
  check(first, "trace 1");
  check(second, "trace 2");
  if (!(options.by_length >= 0.0) || !std::isfinite(options.by_length)) {
    throw std::invalid_argument("the normalising length must be a finite number >= 0");
  }
  if (!(options.d0 >= 0.0) || !std::isfinite(options.d0)) {
    throw std::invalid_argument("d0 must be a finite number >= 0");
  }
  const FpModeGuard fp_mode;
  const bool swapped = order(first, second) > 0;
  const Chain a(swapped ? second : first);
  const Chain b(swapped ? first : second);
  std::vector<int> ia;
  std::vector<int> ib;
  find_alignment(a, b, &ia, &ib);

  // The final superposition: the full search on the alignment (every start, pairs beyond d8
  // counting nothing); the pairs kept are those within d8 under it.
  const SearchScale scale(a.size < b.size ? a.size : b.size);
  PairSearch search;
  search.load(a.view(), b.view(), ia.data(), ib.data(), static_cast<int>(ia.size()));
  SearchSettings s8;
  s8.d0 = scale.d0;
  s8.score_cut = scale.d8;
  s8.core_cut = scale.d0s;
  s8.start_step = 1;
  s8.polish = true;
  const SearchBest chosen = search.search(s8);
  search.measure(chosen.fit, 1.0, unlimited);
  const double d8sq = scale.d8 * scale.d8;
  std::vector<int> ka;
  std::vector<int> kb;
  std::vector<double> distance;
  for (std::size_t k = 0; k < ia.size(); ++k) {
    const double e = search.distances()[k];
    if (!(e <= d8sq)) continue;
    ka.push_back(ia[k]);
    kb.push_back(ib[k]);
    distance.push_back(std::sqrt(e));
  }

  StructureAlignment out;
  const auto n = static_cast<int>(ka.size());
  out.aligned_length = n;
  out.distance = distance;
  out.superposition = chosen.fit;
  out.superposition.residual = 0.0;
  for (const double d : distance) out.superposition.residual += d * d;
  search.load(a.view(), b.view(), ka.data(), kb.data(), n);
  const double la = a.size;
  const double lb = b.size;
  const double l2 = second.size();
  AlignedScore by_a;
  AlignedScore by_b;
  if (n > 0) {
    out.rmsd_fit = search.fit_all();
    search.measure(out.rmsd_fit, 1.0, unlimited);
    out.rmsd_fit.residual = sum_of(search.distances(), ka.size());
    out.rmsd = std::sqrt(out.rmsd_fit.residual / n);
    int same = 0;
    for (int k = 0; k < n; ++k) {
      same +=
          a.size > 0 &&
                  (swapped ? second
                           : first)[static_cast<std::size_t>(ka[static_cast<std::size_t>(k)])]
                          .name ==
                      (swapped ? first
                               : second)[static_cast<std::size_t>(kb[static_cast<std::size_t>(k)])]
                          .name
              ? 1
              : 0;
    }
    out.sequence_identity = static_cast<double>(same) / n;
    by_a = best_score(search, length_d0(la), la);
    by_b = la == lb ? by_a : best_score(search, length_d0(lb), lb);
    by_b.length = lb;
    by_b.tm_score = la == lb ? by_a.tm_score : by_b.tm_score;
    if (options.by_average) {
      out.has_average = true;
      const double avg = (la + lb) * 0.5;
      out.by_average = best_score(search, length_d0(avg), avg);
    }
    if (options.by_length > 0.0) {
      out.has_length = true;
      out.by_length = best_score(search, length_d0(options.by_length), options.by_length);
    }
    if (options.d0 > 0.0) {
      out.has_d0 = true;
      out.by_d0 = best_score(search, options.d0, l2);
    }
  } else {
    by_a.length = la;
    by_a.d0 = length_d0(la);
    by_b.length = lb;
    by_b.d0 = length_d0(lb);
  }

  // Back to the caller's order: trace 1 is b where the traces were swapped.
  out.first = swapped ? kb : ka;
  out.second = swapped ? ka : kb;
  out.by_first = swapped ? by_b : by_a;
  out.by_second = swapped ? by_a : by_b;
  if (swapped) {
    out.superposition = inverse(out.superposition);
    out.rmsd_fit = inverse(out.rmsd_fit);
    out.by_first.fit = inverse(out.by_first.fit);
    out.by_second.fit = inverse(out.by_second.fit);
    out.by_average.fit = inverse(out.by_average.fit);
    out.by_length.fit = inverse(out.by_length.fit);
    out.by_d0.fit = inverse(out.by_d0.fit);
  }
  return out;
}

}  // namespace cafit

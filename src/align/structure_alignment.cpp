// Alignment of two C-alpha traces from their shapes alone, residue pairs chosen to maximise the
// TM-score, with the scores of the pairs found.
#include "align/structure_alignment.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "align/aligner.hpp"
#include "align/dynamic_programming.hpp"
#include "align/pair_search.hpp"
#include "text/fp_mode.hpp"

namespace cafit {

namespace {

constexpr double unlimited = std::numeric_limits<double>::infinity();
const double final_seed_cut = std::getenv("FINALCUT") ? std::atof(std::getenv("FINALCUT")) : 0.0;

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
AlignedScore best_score(PairSearch& search, double d0, double length, int step = 1) {
  SearchSettings s;
  s.d0 = d0;
  s.score_cut = unlimited;
  s.core_cut = d0 < 4.5 ? 4.5 : (d0 > 8.0 ? 8.0 : d0);
  s.start_step = step;
  s.polish = true;
  s.seed_cut = final_seed_cut;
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

// The alignment's pairs within d8 under its best superposition, and their TM-scores
// normalised by both lengths.
struct Finished {
  std::vector<int> a;
  std::vector<int> b;
  std::vector<double> distance;
  Fit superposition;
  AlignedScore by_a;
  AlignedScore by_b;
};

Finished finish(const Chain& a, const Chain& b, const std::vector<int>& ia,
                const std::vector<int>& ib, PairSearch& search, int step = 1) {
  // The final superposition: the full search on the alignment (every start, pairs beyond d8
  // counting nothing); the pairs kept are those within d8 under it.
  const SearchScale scale(a.size < b.size ? a.size : b.size);
  search.load(a.view(), b.view(), ia.data(), ib.data(), static_cast<int>(ia.size()));
  SearchSettings s8;
  s8.d0 = scale.d0;
  s8.score_cut = scale.d8;
  s8.core_cut = scale.d0s;
  s8.start_step = step;
  s8.polish = true;
  s8.seed_cut = final_seed_cut;
  const SearchBest chosen = search.search(s8);
  search.measure(chosen.fit, 1.0, unlimited);
  const double d8sq = scale.d8 * scale.d8;
  Finished out;
  for (std::size_t k = 0; k < ia.size(); ++k) {
    const double e = search.distances()[k];
    if (!(e <= d8sq)) continue;
    out.a.push_back(ia[k]);
    out.b.push_back(ib[k]);
    out.distance.push_back(std::sqrt(e));
  }
  out.superposition = chosen.fit;
  out.superposition.residual = 0.0;
  for (const double d : out.distance) out.superposition.residual += d * d;
  const double la = a.size;
  const double lb = b.size;
  out.by_a.length = la;
  out.by_a.d0 = length_d0(la);
  out.by_b.length = lb;
  out.by_b.d0 = length_d0(lb);
  const auto n = static_cast<int>(out.a.size());
  if (n == 0) return out;
  search.load(a.view(), b.view(), out.a.data(), out.b.data(), n);
  out.by_a = best_score(search, length_d0(la), la, step);
  if (la == lb) {
    out.by_b = out.by_a;
  } else {
    out.by_b = best_score(search, length_d0(lb), lb, step);
  }
  return out;
}

void place(const Chain& a, const Fit& fit, std::vector<float>* x, std::vector<float>* y,
           std::vector<float>* z) {
  const auto n = static_cast<std::size_t>(a.size);
  x->resize(n);
  y->resize(n);
  z->resize(n);
  const auto& u = fit.rotation;
  const auto& t = fit.translation;
  for (std::size_t i = 0; i < n; ++i) {
    (*x)[i] = static_cast<float>(((t[0] + u[0][0] * a.x[i]) + u[0][1] * a.y[i]) + u[0][2] * a.z[i]);
    (*y)[i] = static_cast<float>(((t[1] + u[1][0] * a.x[i]) + u[1][1] * a.y[i]) + u[1][2] * a.z[i]);
    (*z)[i] = static_cast<float>(((t[2] + u[2][0] * a.x[i]) + u[2][1] * a.y[i]) + u[2][2] * a.z[i]);
  }
}

// The alignment improved for the two scores it reports: dynamic programming on the sum of the
// two TM-score matrices, each under its own superposition (so for fixed superpositions it
// finds the pairs with the largest sum of the two scores), then new superpositions, while the
// sum grows.
void polish_alignment(const Chain& a, const Chain& b, std::vector<int>* ia, std::vector<int>* ib,
                      PairSearch& search, int rounds) {
  DynamicProgramming dp;
  dp.prepare(b.fx.data(), b.fy.data(), b.fz.data(), b.classes.data(), b.size, a.classes.data(),
             a.size);
  Finished current = finish(a, b, *ia, *ib, search, 40);
  double value = current.by_a.tm_score + current.by_b.tm_score;
  std::vector<float> x1, y1, z1, x2, y2, z2;
  std::vector<int> pa, pb;
  const double la = a.size;
  const double lb = b.size;
  for (int round = 0; round < rounds; ++round) {
    place(a, current.by_a.fit, &x1, &y1, &z1);
    place(a, current.by_b.fit, &x2, &y2, &z2);
    DpTask task;
    task.score = PairScore::two_distances;
    task.scale = static_cast<float>(1.0 / (current.by_a.d0 * current.by_a.d0));
    task.scale2 = static_cast<float>(1.0 / (current.by_b.d0 * current.by_b.d0));
    task.weight = static_cast<float>(la / lb);
    task.gap = 0.0f;
    task.ax = x1.data();
    task.ay = y1.data();
    task.az = z1.data();
    task.ax2 = x2.data();
    task.ay2 = y2.data();
    task.az2 = z2.data();
    dp.align(task, &pa, &pb);
    if (pa == *ia && pb == *ib) break;
    Finished next = finish(a, b, pa, pb, search, 40);
    const double v = next.by_a.tm_score + next.by_b.tm_score;
    if (!(v > value)) break;
    value = v;
    current = std::move(next);
    *ia = pa;
    *ib = pb;
  }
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
  const Trace& ta = swapped ? second : first;
  const Trace& tb = swapped ? first : second;
  const Chain a(ta);
  const Chain b(tb);
  std::vector<std::vector<int>> ia;
  std::vector<std::vector<int>> ib;
  find_alignments(a, b, &ia, &ib);

  PairSearch search;
  // Each candidate polished for the two scores it reports, then finished; the first (the
  // faithful search's) is kept unless another is at least as good for both scores, or better
  // in their sum by a margin.
  static const int polish_rounds = std::getenv("FPOLISH") ? std::atoi(std::getenv("FPOLISH")) : 6;
  static const int select = std::getenv("SELECT") ? std::atoi(std::getenv("SELECT")) : 1;
  static const double margin = std::getenv("MARGIN") ? std::atof(std::getenv("MARGIN")) : 0.02;
  std::vector<Finished> finished;
  for (std::size_t c = 0; c < ia.size(); ++c) {
    if (polish_rounds > 0) polish_alignment(a, b, &ia[c], &ib[c], search, polish_rounds);
    finished.push_back(finish(a, b, ia[c], ib[c], search));
  }
  std::size_t pick = 0;
  for (std::size_t c = 1; c < finished.size(); ++c) {
    const Finished& x = finished[c];
    const Finished& t = finished[pick];
    const double sx = x.by_a.tm_score + x.by_b.tm_score;
    const double st = t.by_a.tm_score + t.by_b.tm_score;
    const bool both = x.by_a.tm_score >= t.by_a.tm_score && x.by_b.tm_score >= t.by_b.tm_score;
    if (select == 0 ? sx > st : (both && sx > st) || sx > st + margin) pick = c;
  }
  Finished chosen = std::move(finished[pick]);

  StructureAlignment out;
  const auto n = static_cast<int>(chosen.a.size());
  out.aligned_length = n;
  out.distance = chosen.distance;
  out.superposition = chosen.superposition;
  AlignedScore by_a = chosen.by_a;
  AlignedScore by_b = chosen.by_b;
  const double l2 = second.size();
  if (n > 0) {
    search.load(a.view(), b.view(), chosen.a.data(), chosen.b.data(), n);
    out.rmsd_fit = search.fit_all();
    search.measure(out.rmsd_fit, 1.0, unlimited);
    out.rmsd_fit.residual = sum_of(search.distances(), chosen.a.size());
    out.rmsd = std::sqrt(out.rmsd_fit.residual / n);
    int same = 0;
    for (int k = 0; k < n; ++k) {
      const Residue& ra = ta[static_cast<std::size_t>(chosen.a[static_cast<std::size_t>(k)])];
      const Residue& rb = tb[static_cast<std::size_t>(chosen.b[static_cast<std::size_t>(k)])];
      same += ra.name == rb.name ? 1 : 0;
    }
    out.sequence_identity = static_cast<double>(same) / n;
    const double la = a.size;
    const double lb = b.size;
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
  }

  // Back to the caller's order: trace 1 is b where the traces were swapped.
  out.first = swapped ? chosen.b : chosen.a;
  out.second = swapped ? chosen.a : chosen.b;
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

// Alignment of two C-alpha traces from their shapes alone, residue pairs chosen to maximise the
// TM-score, with the scores of the pairs found.
//
// The search (aligner.cpp) gives the best alignment of its faithful pass and of its wider
// pass, by the search's own score (its d0 for the shorter chain raised by 0.8 A, pairs beyond
// d8 counting nothing), which is not the score reported: the better of two alignments by the
// one can be the worse by the other. Each is therefore polished for the scores reported
// (dynamic programming on the sum of both TM-score matrices, and on the shorter chain's alone),
// and the alignment reported is the faithful pass's unless another is better by the TM-score
// normalised by the shorter chain (the other normalisation deciding a tie; where scores are
// asked for beside the two, by the sum of those) while no score falls that reaches 0.4 by
// either alignment: a gain by one normalisation is not bought with a loss by another that
// shows a shared fold.
#include <cafit/structure_alignment.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "align/aligner.hpp"
#include "align/dynamic_programming.hpp"
#include "align/pair_search.hpp"
#include "pairing/alignment.hpp"
#include "text/fp_mode.hpp"

namespace cafit {

namespace {

constexpr double unlimited = std::numeric_limits<double>::infinity();
constexpr int score_step = 4;  // seed spacing of the final search for each normalisation
constexpr int fast_step = 40;  // ... of the fast finish that rates the options
constexpr int polish_rounds = 6;
// A candidate rated behind the best by more than this is not polished.
constexpr double margin = 0.02;
// A lead by every score in the fast finish that the full finishes of the two alignments do not
// reverse: over the 2,932 runs of the check against TMalign, the fast and the full finish of
// an alignment differed by at most 0.022 in any score (by more than 0.005 in 12).
constexpr double clear = 0.05;
// A TM-score this high shows a shared fold: the choice of alignment never lowers one.
constexpr double fold = 0.4;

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

// The inverse motion: rotation transposed, translation -R^T t.
Fit inverse(const Fit& f) {
  Fit g = f;
  const auto& u = f.rotation;
  const auto& t = f.translation;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) g.rotation[i][j] = u[j][i];
  }
  for (int i = 0; i < 3; ++i) {
    g.translation[i] = -(((u[0][i] * t[0]) + u[1][i] * t[1]) + u[2][i] * t[2]);
  }
  return g;
}

double sum_of(const double* v, std::size_t n) {
  double s = 0.0;
  for (std::size_t k = 0; k < n; ++k) s += v[k];
  return s;
}

// The best superposition of the loaded pairs for d0, and its score divided by `length`.
AlignedScore best_score(PairSearch& search, double d0, double length, int step) {
  SearchSettings s;
  s.d0 = d0;
  s.score_cut = unlimited;
  s.core_cut = d0 < 4.5 ? 4.5 : (d0 > 8.0 ? 8.0 : d0);
  s.start_step = step;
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

// The alignment's pairs within d8 under its best superposition, and their TM-scores
// normalised by both lengths.
// The scores asked for beside the two by the chains' lengths: each one's d0 and length.
struct Extra {
  double d0;
  double length;
};

struct Finished {
  std::vector<int> a;
  std::vector<int> b;
  std::vector<double> distance;
  Fit superposition;
  AlignedScore by_a;
  AlignedScore by_b;
  std::vector<AlignedScore> extra;
  // What the choice maximises: the scores asked for beside the two where there are any (a
  // caller who asks for them asks for those), else the two.
  double sum() const {
    if (extra.empty()) return by_a.tm_score + by_b.tm_score;
    double s = 0.0;
    for (const AlignedScore& e : extra) s += e.tm_score;
    return s;
  }
  // What the choice ranks by first: the TM-score normalised by the shorter chain (a, the
  // lesser trace, is never the longer), the score its search aims at; or the sum of the scores
  // asked for beside the two.
  double rating() const { return extra.empty() ? by_a.tm_score : sum(); }
  // Ranked above o: by the rating, then by the other normalisation.
  bool better_than(const Finished& o) const {
    if (rating() != o.rating()) return rating() > o.rating();
    return extra.empty() && by_b.tm_score > o.by_b.tm_score;
  }
  // Ranked above o, and lower than o by no score that reaches the fold level by either.
  bool beats(const Finished& o) const {
    const auto kept = [](double x, double y) { return x >= y || (x < fold && y < fold); };
    if (!kept(by_a.tm_score, o.by_a.tm_score) || !kept(by_b.tm_score, o.by_b.tm_score)) {
      return false;
    }
    for (std::size_t k = 0; k < extra.size(); ++k) {
      if (!kept(extra[k].tm_score, o.extra[k].tm_score)) return false;
    }
    return better_than(o);
  }
  // Higher than o by more than the clear lead by every score.
  bool leads(const Finished& o) const {
    if (!(by_a.tm_score > o.by_a.tm_score + clear && by_b.tm_score > o.by_b.tm_score + clear)) {
      return false;
    }
    for (std::size_t k = 0; k < extra.size(); ++k) {
      if (!(extra[k].tm_score > o.extra[k].tm_score + clear)) return false;
    }
    return true;
  }
};

// The final superposition: the search on the alignment with pairs beyond d8 counting nothing
// (every start in full, every 40th for a fast finish); the pairs kept are those within d8
// under it, as TMalign counts its aligned length; then the search for each normalisation on
// the kept pairs, polished.
Finished finish(const Chain& a, const Chain& b, const std::vector<int>& ia,
                const std::vector<int>& ib, const std::vector<Extra>& extras, PairSearch& search,
                bool fast) {
  const SearchScale scale(a.size < b.size ? a.size : b.size);
  search.load(a.view(), b.view(), ia.data(), ib.data(), static_cast<int>(ia.size()));
  SearchSettings s8;
  s8.d0 = scale.d0;
  s8.score_cut = scale.d8;
  s8.core_cut = scale.d0s;
  s8.start_step = fast ? fast_step : 1;
  // Not polished: the pairs within d8 of TMalign's superposition (whose marks agree with its
  // own on all but a few pairs within 0.3 A of 5 A).
  s8.polish = false;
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
  for (const Extra& e : extras) {
    AlignedScore s;
    s.d0 = e.d0;
    s.length = e.length;
    out.extra.push_back(s);
  }
  const auto n = static_cast<int>(out.a.size());
  if (n == 0) return out;
  search.load(a.view(), b.view(), out.a.data(), out.b.data(), n);
  const int step = fast ? fast_step : score_step;
  out.by_a = best_score(search, length_d0(la), la, step);
  out.by_b = la == lb ? out.by_a : best_score(search, length_d0(lb), lb, step);
  for (std::size_t k = 0; k < extras.size(); ++k) {
    out.extra[k] = best_score(search, extras[k].d0, extras[k].length, step);
  }
  return out;
}

// Chain a moved by the fit, in single precision.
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
// two TM-score matrices (each weighted by one over its length), each under its own
// superposition, so that for fixed superpositions it finds the pairs with the largest sum of
// the two scores; then new superpositions, while the sum (by the fast finish) grows. With
// `shorter`, on the matrix of the score normalised by the shorter chain alone, while that
// score grows. Returns the fast finish of the alignment left in ia, ib.
Finished polish(const Chain& a, const Chain& b, DynamicProgramming& dp, std::vector<int>* ia,
                std::vector<int>* ib, const std::vector<Extra>& extras, PairSearch& search,
                const Finished& start, bool shorter) {
  Finished current = start;
  std::vector<float> x1, y1, z1, x2, y2, z2;
  std::vector<int> pa, pb;
  for (int round = 0; round < polish_rounds; ++round) {
    // The two scores the choice maximises: the first and last asked for beside the two
    // where there are any, else the two.
    const AlignedScore& s1 = current.extra.empty() ? current.by_a : current.extra.front();
    const AlignedScore& s2 = current.extra.empty() ? current.by_b : current.extra.back();
    place(a, s1.fit, &x1, &y1, &z1);
    place(a, s2.fit, &x2, &y2, &z2);
    DpTask task;
    task.score = PairScore::two_distances;
    task.scale = static_cast<float>(1.0 / (s1.d0 * s1.d0));
    task.scale2 = static_cast<float>(1.0 / (s2.d0 * s2.d0));
    task.weight =
        current.extra.size() == 1 || shorter ? 0.0f : static_cast<float>(s1.length / s2.length);
    task.gap = 0.0f;
    task.ax = x1.data();
    task.ay = y1.data();
    task.az = z1.data();
    task.ax2 = x2.data();
    task.ay2 = y2.data();
    task.az2 = z2.data();
    dp.align(task, &pa, &pb);
    if (pa == *ia && pb == *ib) break;
    Finished next = finish(a, b, pa, pb, extras, search, true);
    const bool grew =
        shorter ? next.by_a.tm_score > current.by_a.tm_score : next.sum() > current.sum();
    if (!grew) break;
    current = std::move(next);
    *ia = pa;
    *ib = pb;
  }
  return current;
}

// An alignment and its fast finish, which rates it.
struct Option {
  std::vector<int> a, b;
  Finished rated;
};

// A chain of 21 residues or fewer is scored on a much finer scale (d0 0.5 A) than the search
// aligns it by: every gapless placement of one chain along the other (at least three pairs,
// or all of the shorter), its fit read back by dynamic programming on that scale with the gap
// free, is tried, and the best (by the fast finish, the first on a tie) is an option too.
void short_chain_option(const Chain& a, const Chain& b, DynamicProgramming& dp,
                        const std::vector<Extra>& extras, PairSearch& search,
                        std::vector<Option>* options) {
  const int la = a.size;
  const int lb = b.size;
  const int ls = la < lb ? la : lb;
  if (ls > 21) return;
  const double d0 = length_d0(ls);
  const int overlap = ls < 3 ? ls : 3;
  std::vector<float> x, y, z;
  std::vector<int> pa, pb;
  std::vector<Option> best;
  // Residue i of a with residue i + shift of b.
  for (int shift = overlap - la; shift <= lb - overlap; ++shift) {
    const int from = shift < 0 ? -shift : 0;
    const int to = la < lb - shift ? la : lb - shift;
    const Fit fit = fit_runs(a.view(), b.view(), from, from + shift, to - from);
    place(a, fit, &x, &y, &z);
    DpTask task;
    task.scale = static_cast<float>(1.0 / (d0 * d0));
    task.ax = x.data();
    task.ay = y.data();
    task.az = z.data();
    dp.align(task, &pa, &pb);
    Finished rated = finish(a, b, pa, pb, extras, search, true);
    if (best.empty() || rated.better_than(best.front().rated)) {
      best.assign(1, Option{pa, pb, std::move(rated)});
    }
  }
  if (!best.empty()) options->push_back(std::move(best.front()));
}

// The alignment to report, from the search's candidates (the faithful pass's first).
Finished choose(const Chain& a, const Chain& b, const std::vector<std::vector<int>>& ia,
                const std::vector<std::vector<int>>& ib, const std::vector<Extra>& extras,
                PairSearch& search) {
  DynamicProgramming dp;
  dp.prepare(b.fx.data(), b.fy.data(), b.fz.data(), b.classes.data(), b.size, a.classes.data(),
             a.size);
  // The options: each candidate as found and polished, rated by the fast finish.
  std::vector<Option> options;
  double best = -1.0;
  for (std::size_t c = 0; c < ia.size(); ++c) {
    options.push_back(Option{ia[c], ib[c], finish(a, b, ia[c], ib[c], extras, search, true)});
    const double r = options.back().rated.rating();
    best = r > best ? r : best;
  }
  // A candidate rated behind the best by more than the margin is not polished.
  const std::size_t candidates = options.size();
  for (std::size_t c = 0; c < candidates; ++c) {
    if (options[c].rated.rating() < best - margin) continue;
    for (const bool shorter : {false, true}) {
      // Only the scores asked for beside the two, where there are any, are polished for; for
      // chains of one length the two polishes are one.
      if (shorter && (!extras.empty() || a.size == b.size)) continue;
      std::vector<int> pa = ia[c];
      std::vector<int> pb = ib[c];
      Finished end = polish(a, b, dp, &pa, &pb, extras, search, options[c].rated, shorter);
      if (pa != ia[c] || pb != ib[c]) options.push_back(Option{pa, pb, std::move(end)});
    }
  }
  short_chain_option(a, b, dp, extras, search, &options);
  // Of those that beat the faithful pass's alignment in the fast finish, the best rated (the
  // first on a tie) challenges it, both finished in full.
  std::size_t top = 0;
  for (std::size_t c = 1; c < options.size(); ++c) {
    if (!options[c].rated.beats(options[0].rated)) continue;
    if (top == 0 || options[c].rated.better_than(options[top].rated)) top = c;
  }
  const auto in_full = [&](std::size_t c) {
    return finish(a, b, options[c].a, options[c].b, extras, search, false);
  };
  // Ahead by every score by a clear lead in the fast finish already: the challenger, without
  // finishing the faithful pass's alignment in full.
  if (top > 0 && options[top].rated.leads(options[0].rated)) return in_full(top);
  Finished chosen = in_full(0);
  if (top > 0) {
    Finished x = in_full(top);
    if (x.beats(chosen)) chosen = std::move(x);
  }
  return chosen;
}

// The three lines of the laid-out alignment (see StructureAlignment).
void lay_out(const Trace& t1, const Trace& t2, StructureAlignment& r) {
  const std::size_t columns = t1.size() + t2.size() - r.first.size();
  r.sequence1.clear();
  r.markers.clear();
  r.sequence2.clear();
  r.sequence1.reserve(columns);
  r.markers.reserve(columns);
  r.sequence2.reserve(columns);
  std::size_t i = 0;
  std::size_t j = 0;
  const auto alone_up_to = [&](std::size_t end1, std::size_t end2) {
    for (; i < end1; ++i) {
      r.sequence1 += one_letter_code(t1[i].name);
      r.markers += ' ';
      r.sequence2 += '-';
    }
    for (; j < end2; ++j) {
      r.sequence1 += '-';
      r.markers += ' ';
      r.sequence2 += one_letter_code(t2[j].name);
    }
  };
  for (std::size_t k = 0; k < r.first.size(); ++k) {
    alone_up_to(static_cast<std::size_t>(r.first[k]), static_cast<std::size_t>(r.second[k]));
    r.sequence1 += one_letter_code(t1[i++].name);
    r.markers += r.distance[k] < 5.0 ? ':' : '.';
    r.sequence2 += one_letter_code(t2[j++].name);
  }
  alone_up_to(t1.size(), t2.size());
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
  // The optional scores: by the average length, by a given length, with a given d0, in that
  // order among the extras; they take part in the choice of the alignment. The last is
  // reported divided by trace 2's length, but chosen by the lesser trace's first length, so
  // that both orders choose alike.
  std::vector<Extra> extras;
  const double la = a.size;
  const double lb = b.size;
  if (options.by_average) extras.push_back(Extra{length_d0((la + lb) * 0.5), (la + lb) * 0.5});
  if (options.by_length > 0.0)
    extras.push_back(Extra{length_d0(options.by_length), options.by_length});
  if (options.d0 > 0.0) extras.push_back(Extra{options.d0, lb});
  PairSearch search;
  const Finished chosen = choose(a, b, ia, ib, extras, search);

  StructureAlignment out;
  const auto n = static_cast<int>(chosen.a.size());
  out.aligned_length = n;
  out.distance = chosen.distance;
  out.superposition = chosen.superposition;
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
  }
  std::size_t next = 0;
  if (options.by_average) {
    out.has_average = true;
    out.by_average = chosen.extra[next++];
  }
  if (options.by_length > 0.0) {
    out.has_length = true;
    out.by_length = chosen.extra[next++];
  }
  if (options.d0 > 0.0) {
    out.has_d0 = true;
    out.by_d0 = chosen.extra[next++];
    out.by_d0.length = static_cast<double>(second.size());
    if (n > 0) {
      out.by_d0.tm_score =
          search.measure(out.by_d0.fit, options.d0 * options.d0, unlimited) / out.by_d0.length;
    }
  }

  // Back to the caller's order: trace 1 is b where the traces were swapped.
  out.first = swapped ? chosen.b : chosen.a;
  out.second = swapped ? chosen.a : chosen.b;
  out.by_first = swapped ? chosen.by_b : chosen.by_a;
  out.by_second = swapped ? chosen.by_a : chosen.by_b;
  if (swapped) {
    out.superposition = inverse(out.superposition);
    out.rmsd_fit = inverse(out.rmsd_fit);
    out.by_first.fit = inverse(out.by_first.fit);
    out.by_second.fit = inverse(out.by_second.fit);
    out.by_average.fit = inverse(out.by_average.fit);
    out.by_length.fit = inverse(out.by_length.fit);
    out.by_d0.fit = inverse(out.by_d0.fit);
  }
  lay_out(first, second, out);
  return out;
}

}  // namespace cafit

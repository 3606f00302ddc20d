// The search for the superpositions that give the best TM-score, MaxSub and GDT values.
//
// Every score is a maximum over superpositions that no method finds for sure. The search
// collects candidates from several sources and evaluates each candidate for all seven aims at
// once (TM-score, MaxSub, the five GDT cut-offs), keeping the first best of each:
//   1. the least-squares fit of all pairs, chained for every aim, and fits of all pairs less
//      their worst placed ones (trim);
//   2. seeds, the fits of fragments (runs of consecutive pairs) of lengths n/2, n/4, ... at
//      evenly spread starts, each refined for every aim by a chain: re-fits on the pairs
//      within that aim's cut-off until the set repeats (a set met before at that cut-off ends
//      the chain);
//   3. polishing of each aim's best: iteratively re-weighted fits with the TM-score's and
//      MaxSub's own weights, MaxSub on its fixed support with a barrier that keeps the support
//      inside 3.5 A, and for every cut-off the attempt to bring one more pair within it;
//   4. for structures that share little (best TM-score below 0.5), all of 2 and 3 again with
//      seeds at every start and more, shorter lengths;
//   5. the floor: every candidate of the published TM-score search (Zhang and Skolnick,
//      Proteins 57:702, 2004), each evaluated for every aim, then 3 again. No aim can end
//      below that search's value for it.
// The state (search_state.hpp) holds the points and their moments, evaluates candidates and
// keeps each aim's best; this file is the strategy alone, and every distance buffer it hands
// the state is its own. Every superposition is the least-squares solution for some weighted
// pairs, the steps are a fixed sequence and ties keep the earlier candidate, so the result is
// the same on every run, machine and thread. The tuning constants are in
// search_parameters.hpp.
#include "scores/superposition_search.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "scores/search_parameters.hpp"
#include "scores/search_state.hpp"

namespace cafit {

namespace {

namespace tuning = search_tuning;

constexpr double maxsub_cut2 = maxsub_cutoff * maxsub_cutoff;

// How a chain picks its sets: the pairs within `first` of the seed, then within `cut` of
// each fit (d < cut where strict, d <= cut elsewhere), for at most `steps` fits; where
// `once`, a set any chain fitted before ends it.
struct ChainRule {
  double first;
  double cut;
  bool strict;
  int steps;
  bool once;
};

// Open-addressing map of (set key, chain rule's cut) to the most steps a chain by that rule
// had left when it fitted the set. From a set on, a chain's steps depend on the set, its cut
// and the steps left alone.
class VisitedSets {
 public:
  // Whether a chain by rule `rule` with `left` steps left is to fit the set: not when a chain
  // by it fitted the set with as many steps left or more, since every step from the set on
  // would repeat (nor, where `once`, when any chain by it fitted the set). Records `left`.
  bool visit(const SetKey& key, const ChainRule& rule, int left) {
    return visit(key, rule.cut, rule.strict, left, rule.once);
  }

 private:
  bool visit(const SetKey& key, double cut, bool strict, int left, bool once) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(key.lo ^ (key.lo >> 32)) & mask;
    while (slots_[i].used) {
      Slot& slot = slots_[i];
      if (slot.key == key && slot.cut == cut && slot.strict == strict) {
        if (once || slot.left >= left) return false;
        slot.left = left;
        return true;
      }
      i = (i + 1) & mask;
    }
    slots_[i] = {key, cut, left, strict, true};
    ++count_;
    return true;
  }
  struct Slot {
    SetKey key;
    double cut;
    int left;
    bool strict;
    bool used;
  };
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 256 : 2 * old.size(), Slot{SetKey{}, 0.0, 0, false, false});
    count_ = 0;
    for (const Slot& slot : old) {
      if (slot.used) visit(slot.key, slot.cut, slot.strict, slot.left, false);
    }
  }
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

bool same_fit(const Fit& a, const Fit& b) {
  return a.rotation == b.rotation && a.translation == b.translation;
}

class Strategy {
 public:
  Strategy(const double* x, const double* y, int n, double d0)
      : state_(x, y, n, d0), n_(n), un_(static_cast<std::size_t>(n)), d0sq_(d0 * d0), d0_(d0) {
    w_.resize(un_);
    set_.resize(un_);
    next_.resize(un_);
  }
  SearchResult run();

 private:
  Fit fit_listed(const std::vector<int>& set) {
    return state_.solve(state_.listed(set.data(), set.size()));
  }
  Fit fit_listed(const int* set, std::size_t m) { return state_.solve(state_.listed(set, m)); }
  Fit fit_weighted() { return state_.solve(state_.weighted(w_)); }
  // The chain by `rule` from the distances `start`, where `answers` (from start's pass) holds
  // the size and key of its first set at place `which`.
  void chain(const Distances& start, const CutQuery& answers, int which, const ChainRule& rule);
  // set_ from cut_set; returns its key.
  SetKey wide_set(const Distances& d2, double cut, bool strict);
  // The query for the first sets of chains by these rules (max_query_cuts at most).
  static CutQuery first_sets(const ChainRule* rules, int count);
  // The rules of a chain for every aim at its cut-off (grid_chain), then one at explore_cut.
  std::array<ChainRule, Aim::count + 1> grid_rules() const;
  static ChainRule grid_chain(double cut);
  void seeds(bool explore);
  void floor_seeds();
  // Whether a polishing step of this kind has run from this start: every step depends on its
  // kind and start alone, and would repeat. Records it.
  bool polished(int kind, const Fit& start);
  void trim(const Distances& all_pairs);
  void reweighted(Aim aim, const Fit& start);
  // True when it ended on a round that found nothing better (from where it ended, it repeats).
  bool squeeze(Aim aim);
  void squeeze_maxsub(const Fit& from);
  void refine_maxsub(const Fit& from);
  void polish();

  SearchState state_;
  int n_;
  std::size_t un_;
  double d0sq_;
  double d0_;
  std::vector<double> w_;  // the weights of a weighted fit
  // The members of a chain's set (set_size_ of them) and of the next, room for n each.
  std::vector<int> set_;
  std::size_t set_size_ = 0;
  std::vector<int> next_;
  std::vector<int> wide_;  // a set cut_set widened
  Distances chain_d2_;     // the distances of a chain's latest candidate
  // The cut-off sets chains have fitted, by key and cut-off: those of the chains that stop at
  // any set met before, and those of the floor's, whose records of steps left hold.
  VisitedSets grid_visited_;
  VisitedSets floor_visited_;
  std::vector<std::pair<int, Fit>> polished_;  // the polishing steps run, by kind and start
};

void Strategy::chain(const Distances& start, const CutQuery& answers, int which,
                     const ChainRule& rule) {
  // A fit's set, and so every step after it, depends on the set alone: a set fitted before
  // with as many steps left ends the chain, and nothing is lost. The pass that evaluates a
  // candidate also gives the key and size of the next set (its members only where the chain
  // goes on), so a chain that ends at a set met before lists nothing.
  const std::size_t want = state_.min_set();
  SetKey key = answers.key[which];
  bool listed = false;
  if (!(rule.first <= tuning::widest_cut) ||
      static_cast<std::size_t>(answers.within[which]) < want) {
    key = wide_set(start, rule.first, rule.strict);
    listed = true;
  }
  const bool quick = rule.cut <= tuning::widest_cut;
  CutQuery next;
  next.cut2[0] = SearchState::cut2_of(rule.cut, rule.strict);
  next.list = next_.data();
  for (int left = rule.steps; left > 0; --left) {
    if (!(rule.once ? grid_visited_ : floor_visited_).visit(key, rule, left)) return;
    if (!listed) {
      SetKey same;
      set_size_ = state_.list_within(start, answers.cut2[which], set_.data(), same);
      listed = true;
    }
    next.cuts = left > 1 && quick ? 1 : 0;
    state_.evaluate(fit_listed(set_.data(), set_size_), chain_d2_, next);
    if (left == 1) return;
    if (quick && static_cast<std::size_t>(next.within[0]) >= want) {
      std::swap(set_, next_);
      next.list = next_.data();
      set_size_ = next.listed;
      key = next.key[0];
    } else {
      key = wide_set(chain_d2_, rule.cut, rule.strict);
    }
  }
}

SetKey Strategy::wide_set(const Distances& d2, double cut, bool strict) {
  const SetKey key = state_.cut_set(d2, cut, strict, wide_);
  std::copy(wide_.begin(), wide_.end(), set_.begin());
  set_size_ = wide_.size();
  return key;
}

CutQuery Strategy::first_sets(const ChainRule* rules, int count) {
  CutQuery q;
  q.cuts = count;
  for (int c = 0; c < count; ++c) q.cut2[c] = SearchState::cut2_of(rules[c].first, rules[c].strict);
  return q;
}

std::array<ChainRule, Aim::count + 1> Strategy::grid_rules() const {
  std::array<ChainRule, Aim::count + 1> rules{};
  for (const Aim aim : every_aim)
    rules[static_cast<std::size_t>(aim.index())] = grid_chain(aim.cutoff(d0_));
  rules[Aim::count] = grid_chain(tuning::explore_cut);
  return rules;
}

ChainRule Strategy::grid_chain(double cut) {
  // The grid's chains end at any set met before (cheaper, where the floor's chains take every
  // step of theirs).
  return {cut, cut, false, tuning::chain_steps, true};
}

void Strategy::seeds(bool explore) {
  const int shortest = explore || n_ / tuning::shortest_fraction < tuning::shortest_fragment
                           ? tuning::shortest_fragment
                           : n_ / tuning::shortest_fraction;
  std::vector<int> lengths;
  for (int len = n_ / 2; len >= shortest; len /= 2) lengths.push_back(len);
  if (explore) {
    for (const int len : tuning::explore_lengths) {
      if (len <= n_ / 2) lengths.push_back(len);
    }
  }
  if (lengths.empty() && n_ >= tuning::shortest_fragment)
    lengths.push_back(tuning::shortest_fragment);
  std::sort(lengths.begin(), lengths.end(), [](int a, int b) { return a > b; });
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  const int starts_cap = explore ? tuning::explore_starts : tuning::starts_per_length;
  const std::array<ChainRule, Aim::count + 1> rules = grid_rules();
  CutQuery first = first_sets(rules.data(), explore ? Aim::count + 1 : Aim::count);
  Distances seed_d2;
  for (const int len : lengths) {
    Fit last;
    bool have_last = false;
    const int starts = n_ - len + 1;
    const int stride = (starts + starts_cap - 1) / starts_cap;
    for (int start = 0; start + len <= n_; start += stride) {
      const Fit f = state_.solve(state_.fragment(start, len));
      if (!explore && have_last &&
          state_.mean_square_move(f, last) < tuning::seed_spacing * tuning::seed_spacing) {
        continue;
      }
      last = f;
      have_last = true;
      const PerAim<double> seed_value = state_.evaluate(f, seed_d2, first);
      for (const Aim aim : every_aim) {
        if (!explore && seed_value[aim] < state_.best_value(aim) - tuning::seed_margin * n_)
          continue;
        chain(seed_d2, first, aim.index(), rules[static_cast<std::size_t>(aim.index())]);
      }
      if (explore) chain(seed_d2, first, Aim::count, rules[Aim::count]);
    }
  }
}

void Strategy::floor_seeds() {
  // Every seed of the published search, refined as it refines it: each candidate is
  // evaluated for every aim, so MaxSub and GDT take their best from the same superpositions.
  const double scale = std::min(std::max(d0_, tuning::floor_scale_low), tuning::floor_scale_high);
  const ChainRule rule{scale - tuning::floor_offset, scale + tuning::floor_offset, true,
                       tuning::floor_steps, false};
  const int shortest = n_ < tuning::floor_shortest ? n_ : tuning::floor_shortest;
  std::vector<int> lengths;
  for (int len = n_;; len /= 2) {
    lengths.push_back(len > shortest ? len : shortest);
    if (len <= shortest) break;
  }
  CutQuery first = first_sets(&rule, 1);
  Distances seed_d2;
  for (const int len : lengths) {
    for (int start = 0; start + len <= n_; ++start) {
      state_.evaluate(state_.solve(state_.fragment(start, len)), seed_d2, first);
      chain(seed_d2, first, 0, rule);
    }
  }
}

void Strategy::trim(const Distances& all_pairs) {
  // The best superpositions of similar structures leave out their worst parts. The pairs
  // dropped are the largest by (distance, position), a total order, so any selection gives
  // the same ones.
  std::vector<int> keep(un_);
  for (std::size_t k = 0; k < un_; ++k) keep[k] = static_cast<int>(k);
  std::vector<int> order;
  const std::size_t floor = un_ / tuning::trim_floor > 4 ? un_ / tuning::trim_floor : 4;
  Distances trimmed;
  const Distances* d2 = &all_pairs;
  while (keep.size() >= floor) {
    if (keep.size() < un_) {
      state_.evaluate(fit_listed(keep), trimmed);
      d2 = &trimmed;
    }
    const std::size_t drop =
        keep.size() / tuning::trim_fraction > 1 ? keep.size() / tuning::trim_fraction : 1;
    const Distances& e = *d2;
    const auto before = [&e](int a, int b) {
      const double da = e[static_cast<std::size_t>(a)];
      const double db = e[static_cast<std::size_t>(b)];
      return da < db || (da == db && a < b);
    };
    order = keep;
    const auto first_dropped = order.begin() + static_cast<std::ptrdiff_t>(keep.size() - drop);
    std::nth_element(order.begin(), first_dropped, order.end(), before);
    const int threshold = *first_dropped;
    std::size_t m = 0;
    for (const int k : keep) {
      if (before(k, threshold)) keep[m++] = k;
    }
    keep.resize(m);
  }
}

void Strategy::reweighted(Aim aim, const Fit& start) {
  // Majorisation: the weighted fit with the squared terms as weights never lowers the
  // TM-score; for MaxSub (whose pairs past 3.5 A count nothing) it is a heuristic.
  Distances d2;
  double value = state_.evaluate(start, d2)[aim];
  for (int step = 0; step < tuning::reweight_steps; ++step) {
    int in = 0;
    for (std::size_t k = 0; k < un_; ++k) {
      const double e = d2[k];
      double f = 0.0;
      if (aim == Aim::tm()) {
        f = d0sq_ / (d0sq_ + e);
      } else if (e < maxsub_cut2) {
        f = maxsub_cut2 / (maxsub_cut2 + e);
      }
      w_[k] = f * f;
      in += f > 0.0 ? 1 : 0;
    }
    if (in < 3) return;
    const double next = state_.evaluate(fit_weighted(), d2)[aim];
    if (!(next > value)) return;
    value = next;
  }
}

bool Strategy::squeeze(Aim aim) {
  // One more pair within the cut-off: for the nearest pairs outside that could join the pairs
  // inside (two pairs both within c of their partners differ in length by at most 2c between
  // the structures), Lawson's re-weighted fits towards the least largest distance.
  const double cut = aim.cutoff(d0_);
  const double cut2 = cut * cut;
  std::vector<int> inside;
  std::vector<int> outside;
  Distances d2;
  Distances work;
  for (int round = 0; round < tuning::squeeze_rounds; ++round) {
    state_.evaluate(state_.best_fit(aim), d2);
    const double before = state_.best_value(aim);
    inside.clear();
    outside.clear();
    for (std::size_t k = 0; k < un_; ++k)
      (d2[k] <= cut2 ? inside : outside).push_back(static_cast<int>(k));
    std::stable_sort(outside.begin(), outside.end(), [&d2](int a, int b) {
      return d2[static_cast<std::size_t>(a)] < d2[static_cast<std::size_t>(b)];
    });
    bool better = false;
    int tried = 0;
    const std::size_t screened = std::min<std::size_t>(
        outside.size(), tuning::squeeze_screen_factor * tuning::squeeze_tries);
    for (std::size_t c = 0; c < screened && tried < tuning::squeeze_tries && !better; ++c) {
      const auto j = static_cast<std::size_t>(outside[c]);
      bool possible = true;
      for (std::size_t s = 0; s < inside.size() && possible; ++s) {
        const auto k = static_cast<std::size_t>(inside[s]);
        possible = std::fabs(std::sqrt(state_.x_distance2(j, k)) -
                             std::sqrt(state_.y_distance2(j, k))) <= 2.0 * cut;
      }
      if (!possible) continue;
      ++tried;
      std::fill(w_.begin(), w_.end(), 0.0);
      for (const int k : inside) w_[static_cast<std::size_t>(k)] = 1.0;
      w_[j] = 1.0;
      for (int step = 0; step < tuning::lawson_steps && !better; ++step) {
        state_.evaluate(fit_weighted(), work);
        better = state_.best_value(aim) > before;
        // (The fit does not change with the scale of the weights, and ten steps of distances
        // cannot take them out of range: they are not normalised.)
        double total = 0.0;
        for (std::size_t k = 0; k < un_; ++k) {
          if (w_[k] > 0.0) {
            w_[k] *= std::sqrt(work[k]);
            total += w_[k];
          }
        }
        if (!(total > 0.0)) break;
      }
    }
    if (!better) return true;
  }
  return false;
}

void Strategy::squeeze_maxsub(const Fit& from) {
  // MaxSub's support (the pairs within 3.5 A) and one nearest pair more, fitted with MaxSub's
  // own weights and penalties that grow on the pairs of the support that fall out.
  std::vector<char> support(un_);
  std::vector<double> penalty(un_);
  std::vector<int> outside;
  Distances round_d2;  // the distances of `current` at the start of a round
  Distances work;
  Fit current = from;
  double current_value = state_.evaluate(current, round_d2)[Aim::maxsub()];
  // Fits from the distances `start` of the round's start; each fit's distances lead the next.
  const auto constrained = [&](const Distances& start) {
    std::fill(penalty.begin(), penalty.end(), 0.0);
    const double edge =
        (maxsub_cutoff * tuning::support_edge) * (maxsub_cutoff * tuning::support_edge);
    const Distances* d2 = &start;
    for (int step = 0; step < tuning::penalty_steps; ++step) {
      double sum = 0.0;
      int in = 0;
      for (std::size_t k = 0; k < un_; ++k) {
        w_[k] = 0.0;
        if (!support[k]) continue;
        const double h = maxsub_cut2 / (maxsub_cut2 + (*d2)[k]);
        w_[k] = h * h;
        sum += w_[k];
        ++in;
      }
      if (in < 3) return;
      const double mean = sum / in;
      for (std::size_t k = 0; k < un_; ++k) {
        if (support[k] && (*d2)[k] >= edge)
          penalty[k] = (penalty[k] + mean) * tuning::penalty_growth;
        w_[k] += penalty[k];
      }
      const Fit f = fit_weighted();
      const double value = state_.evaluate(f, work)[Aim::maxsub()];
      d2 = &work;
      if (value > current_value) {
        current_value = value;
        current = f;
      }
    }
  };
  for (int round = 0; round < tuning::maxsub_rounds; ++round) {
    if (round > 0) state_.evaluate(current, round_d2);  // round 0: evaluated above
    const double before = current_value;
    outside.clear();
    for (std::size_t k = 0; k < un_; ++k) {
      support[k] = round_d2[k] < maxsub_cut2;
      if (!support[k]) outside.push_back(static_cast<int>(k));
    }
    const Fit start = current;
    constrained(round_d2);
    if (current_value > before) continue;
    const std::size_t tries = std::min<std::size_t>(outside.size(), tuning::maxsub_tries);
    const Distances& d2 = round_d2;
    std::partial_sort(outside.begin(), outside.begin() + static_cast<std::ptrdiff_t>(tries),
                      outside.end(), [&d2](int a, int b) {
                        const auto ua = static_cast<std::size_t>(a);
                        const auto ub = static_cast<std::size_t>(b);
                        return d2[ua] < d2[ub] || (d2[ua] == d2[ub] && a < b);
                      });
    bool better = false;
    for (std::size_t c = 0; c < tries && !better; ++c) {
      for (std::size_t k = 0; k < un_; ++k) support[k] = round_d2[k] < maxsub_cut2;
      support[static_cast<std::size_t>(outside[c])] = 1;
      current = start;
      constrained(round_d2);
      better = current_value > before;
    }
    if (!better) return;
  }
}

void Strategy::refine_maxsub(const Fit& from) {
  // On a fixed support (the pairs within 3.5 A) MaxSub is smooth, and its best superposition
  // keeps some pairs just inside: MaxSub's own weights plus a barrier mu / (3.5^2 - d^2) on
  // the support, fitted with a pull towards the current position (the moved trace as a second
  // target of weight rho times the mean weight) that shortens the step until MaxSub grows with
  // the whole support still inside; mu is lowered when no step helps.
  Fit current = from;
  Distances d2;  // current's
  Distances work;
  double value = state_.evaluate(current, d2)[Aim::maxsub()];
  std::vector<double> support(un_);
  int in = 0;
  for (std::size_t k = 0; k < un_; ++k) {
    support[k] = d2[k] < maxsub_cut2 ? 1.0 : 0.0;
    in += d2[k] < maxsub_cut2 ? 1 : 0;
  }
  if (in < 3) return;
  double mu = tuning::mu_start;
  for (int step = 0; step < tuning::barrier_steps && mu > tuning::mu_end; ++step) {
    search_kernels().barrier_weights(d2.data(), support.data(), un_, maxsub_cut2, mu, w_.data());
    const Moments base = state_.weighted(w_);
    const double mean = base.w / in;
    const PullTarget target = state_.pull_target(current);
    bool moved = false;
    for (std::size_t q = 0; q < sizeof tuning::pulls / sizeof tuning::pulls[0] && !moved; ++q) {
      Moments m = base;
      const double pull = tuning::pulls[q] * mean;
      if (pull > 0.0) state_.add_pull(m, target, pull);
      const Fit f = state_.solve(m);
      const double next = state_.evaluate(f, work)[Aim::maxsub()];
      bool kept = next > value;
      for (std::size_t k = 0; k < un_ && kept; ++k)
        kept = support[k] == 0.0 || work[k] < maxsub_cut2;
      if (kept) {
        current = f;
        value = next;
        std::swap(d2, work);
        moved = true;
      }
    }
    if (!moved) mu *= tuning::mu_fall;
  }
}

bool Strategy::polished(int kind, const Fit& start) {
  for (const auto& [k, fit] : polished_) {
    if (k == kind && same_fit(fit, start)) return true;
  }
  polished_.emplace_back(kind, start);
  return false;
}

void Strategy::polish() {
  // The distinct starts, each step once per start.
  enum Kind { reweight_tm, reweight_maxsub, squeeze_support, barrier, squeeze_gdt };
  std::array<Fit, Aim::count> starts;
  std::size_t distinct = 0;
  for (const Aim a : every_aim) {
    bool seen = false;
    for (std::size_t b = 0; b < distinct; ++b)
      seen = seen || same_fit(state_.best_fit(a), starts[b]);
    if (!seen) starts[distinct++] = state_.best_fit(a);
  }
  for (std::size_t a = 0; a < distinct; ++a) {
    if (!polished(reweight_tm, starts[a])) reweighted(Aim::tm(), starts[a]);
  }
  for (std::size_t a = 0; a < distinct; ++a) {
    if (!polished(reweight_maxsub, starts[a])) reweighted(Aim::maxsub(), starts[a]);
  }
  if (!polished(squeeze_support, state_.best_fit(Aim::maxsub())))
    squeeze_maxsub(state_.best_fit(Aim::maxsub()));
  for (std::size_t a = 0; a < distinct; ++a) {
    if (!polished(barrier, starts[a])) refine_maxsub(starts[a]);
  }
  if (!polished(barrier, state_.best_fit(Aim::maxsub())))
    refine_maxsub(state_.best_fit(Aim::maxsub()));
  // A GDT squeeze runs rounds from its aim's best: from where one began, or where one ended on
  // a round that found nothing, it would repeat.
  for (const Aim aim : gdt_aims) {
    const int kind = squeeze_gdt + aim.gdt_index();
    if (!polished(kind, state_.best_fit(aim)) && squeeze(aim)) polished(kind, state_.best_fit(aim));
  }
}

SearchResult Strategy::run() {
  std::vector<int> all(un_);
  for (std::size_t k = 0; k < un_; ++k) all[k] = static_cast<int>(k);
  Distances global;
  const std::array<ChainRule, Aim::count + 1> rules = grid_rules();
  CutQuery first = first_sets(rules.data(), Aim::count);
  state_.evaluate(fit_listed(all), global, first);
  for (int c = 0; c < Aim::count; ++c) chain(global, first, c, rules[static_cast<std::size_t>(c)]);
  trim(global);
  seeds(false);
  polish();
  if (state_.best_value(Aim::tm()) < tuning::explore_below * n_) {
    seeds(true);
    polish();
  }
  floor_seeds();
  polish();
  return state_.result();
}

}  // namespace

SearchResult search_superpositions(const double* x, const double* y, int n, double d0) {
  Strategy strategy(x, y, n, d0);
  return strategy.run();
}

}  // namespace cafit

// The search for the chain mapping of the largest total DockQ, or of the least assembly RMSD.
//
// Every loop runs over the chains in the problem's canonical order (by sequence and
// coordinates), never in file order or by name, so the mapping found is the same whatever the
// chains are called and wherever the files list them.
#include "complex/mapping_search.hpp"

#include <algorithm>
#include <cafit/superpose.hpp>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>

#include "complex/assignment.hpp"
#include "geometry/u3b.hpp"

namespace cafit {

namespace {

constexpr double rmsd_tolerance = 1e-9;
constexpr std::size_t anchor_references = 3;    // reference chains the heuristic anchors on
constexpr std::size_t full_evaluation = 20000;  // interface scores all anchored starts may cost
constexpr std::size_t ranked_starts = 8;        // starts scored when they would cost more
constexpr std::size_t refined_starts = 8;       // starts refined by swaps
constexpr std::size_t all_pairs_below = 13;     // swaps between any two chains up to 12
constexpr std::size_t neighbours = 12;          // past that, with the 12 nearest
constexpr int max_rounds = 10000;

// Kicks after the descents: for up to 16 free chains, 32 a chain (half of them scrambles that
// restart the descent far from the best), past that a few small ones.
constexpr std::size_t kick_chains = 16;
constexpr std::size_t kicks_per_chain = 32;
constexpr std::size_t large_kicks = 8;

// A fixed pseudo-random sequence (splitmix64): the kicks are the same on every run.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::size_t below(std::size_t n) {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>((z ^ (z >> 31)) % n);
  }

 private:
  std::uint64_t state_;
};

// The sums that one chain pairing's trace atom pairs add to a superposition of many chains at
// once, taken about fixed origins (one for the model, one for the reference) so that sums of
// coordinates far from the origin lose no digits.
struct PairMoments {
  double n = 0.0;
  std::array<double, 3> sx{{0, 0, 0}};
  std::array<double, 3> sy{{0, 0, 0}};
  double syx[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};  // sum of y_i x_j
  double sxx = 0.0;                                      // sum of |x|^2
  double syy = 0.0;

  void add(const PairMoments& o) {
    n += o.n;
    for (std::size_t i = 0; i < 3; ++i) {
      sx[i] += o.sx[i];
      sy[i] += o.sy[i];
      for (std::size_t j = 0; j < 3; ++j) syx[i][j] += o.syx[i][j];
    }
    sxx += o.sxx;
    syy += o.syy;
  }
};

struct Candidate {
  std::vector<std::int32_t> model_of;
  double total = 0.0;
  double rmsd = 0.0;
};

// Keeps the mappings whose totals are within the tolerance of the best, and picks one of them
// by the tie rule.
class Chooser {
 public:
  explicit Chooser(ComplexProblem& problem) : problem_(problem) {}

  // `unique`: the caller offers each mapping once (the exhaustive search), so none is looked for
  // among those kept.
  void offer(const std::vector<std::int32_t>& model_of, double total, bool unique = false) {
    if (total < best_ - total_tolerance) return;
    if (total > best_) {
      best_ = total;
      kept_.erase(
          std::remove_if(kept_.begin(), kept_.end(),
                         [&](const Candidate& c) { return c.total < best_ - total_tolerance; }),
          kept_.end());
    }
    for (std::size_t k = 0; !unique && k < kept_.size(); ++k) {
      if (kept_[k].model_of == model_of) return;
    }
    kept_.push_back({model_of, total, 0.0});
  }

  std::vector<std::int32_t> choice() {
    if (kept_.empty()) return {};
    if (kept_.size() == 1) return kept_.front().model_of;
    double least = std::numeric_limits<double>::infinity();
    for (Candidate& c : kept_) {
      c.rmsd = problem_.assembly_rmsd(c.model_of);
      if (std::isnan(c.rmsd)) c.rmsd = std::numeric_limits<double>::infinity();
      least = std::min(least, c.rmsd);
    }
    const Candidate* chosen = nullptr;
    for (const Candidate& c : kept_) {
      if (!(c.rmsd <= least + rmsd_tolerance) && c.rmsd != least) continue;
      if (chosen == nullptr || canonically_before(c.model_of, chosen->model_of)) chosen = &c;
    }
    return chosen->model_of;
  }

 private:
  // Compared over the reference chains in canonical order, by the canonical rank of the model
  // chain each takes (none after every chain).
  bool canonically_before(const std::vector<std::int32_t>& a,
                          const std::vector<std::int32_t>& b) const {
    const auto& rank = problem_.rank_of_model();
    for (const std::int32_t r : problem_.canonical_references()) {
      const std::int32_t ma = a[static_cast<std::size_t>(r)];
      const std::int32_t mb = b[static_cast<std::size_t>(r)];
      const std::int32_t ka =
          ma < 0 ? std::numeric_limits<std::int32_t>::max() : rank[static_cast<std::size_t>(ma)];
      const std::int32_t kb =
          mb < 0 ? std::numeric_limits<std::int32_t>::max() : rank[static_cast<std::size_t>(mb)];
      if (ka != kb) return ka < kb;
    }
    return false;
  }

  ComplexProblem& problem_;
  double best_ = -std::numeric_limits<double>::infinity();
  std::vector<Candidate> kept_;
};

class Search {
 public:
  Search(ComplexProblem& problem, MappingObjective objective) : p_(problem), objective_(objective) {
    const std::size_t nr = static_cast<std::size_t>(p_.reference_count());
    const std::size_t nm = static_cast<std::size_t>(p_.model_count());
    base_.assign(nr, -1);
    std::vector<char> model_fixed(nm, 0);
    std::vector<char> reference_fixed(nr, 0);
    for (const auto& f : p_.fixed()) {
      base_[static_cast<std::size_t>(f.second)] = f.first;
      model_fixed[static_cast<std::size_t>(f.first)] = 1;
      reference_fixed[static_cast<std::size_t>(f.second)] = 1;
    }
    candidates_.assign(nr, {});
    for (const std::int32_t r : p_.canonical_references()) {
      if (reference_fixed[static_cast<std::size_t>(r)] != 0) continue;
      for (const std::int32_t m : p_.canonical_models()) {
        if (model_fixed[static_cast<std::size_t>(m)] == 0 && p_.pairing(m, r) != nullptr) {
          candidates_[static_cast<std::size_t>(r)].push_back(m);
        }
      }
      if (!candidates_[static_cast<std::size_t>(r)].empty()) free_.push_back(r);
    }
    for (const std::int32_t m : p_.canonical_models()) {
      if (model_fixed[static_cast<std::size_t>(m)] == 0) free_models_.push_back(m);
    }
    depth_.assign(nr, -1);
    for (std::size_t d = 0; d < free_.size(); ++d) {
      depth_[static_cast<std::size_t>(free_[d])] = static_cast<std::int32_t>(d);
    }
    most_ = largest_matching();
    if (objective_ == MappingObjective::least_rmsd) {
      moments_.resize(p_.pairings().size());
      for (const PolymerChain& c : p_.model()) {
        for (std::size_t i = 0; i < 3; ++i) {
          model_origin_[i] += c.centroid[i] / static_cast<double>(nm);
        }
      }
      for (const PolymerChain& c : p_.reference()) {
        for (std::size_t i = 0; i < 3; ++i) {
          reference_origin_[i] += c.centroid[i] / static_cast<double>(nr);
        }
      }
    }
  }

  // Whether no interface of the reference has a free chain: every mapping then sums alike.
  bool flat() const {
    for (const std::int32_t r : free_) {
      if (!p_.interfaces_of(r).empty()) return false;
    }
    return true;
  }

  std::int64_t count(std::int64_t limit) {
    std::int64_t leaves = 0;
    std::int64_t nodes = 0;
    std::vector<char> used(static_cast<std::size_t>(p_.model_count()), 0);
    count_from(0, 0, 0, used, leaves, nodes, limit);
    return leaves;
  }

  MappingFound exhaustive() {
    Chooser chooser(p_);
    std::vector<std::int32_t> model_of = base_;
    std::vector<char> used(static_cast<std::size_t>(p_.model_count()), 0);
    for (const auto& f : p_.fixed()) used[static_cast<std::size_t>(f.first)] = 1;
    MappingFound found;
    found.method = MappingMethod::exhaustive;
    explore(0, 0, by_dockq() ? fixed_total() : 0.0, model_of, used, chooser, found.examined);
    found.model_of = chooser.choice();
    if (found.model_of.empty()) found.model_of = base_;
    return found;
  }

  MappingFound heuristic() {
    MappingFound found;
    found.method = MappingMethod::heuristic;
    Chooser chooser(p_);
    if (free_.empty()) {
      found.model_of = base_;
      found.examined = 1;
      return found;
    }
    struct Start {
      std::vector<std::int32_t> model_of;
      double cost = 0.0;
      double total = 0.0;
    };
    std::vector<Start> starts;
    auto add_start = [&](const Fit& fit, std::int32_t forced_reference, std::int32_t forced_model) {
      Start s;
      s.model_of = assign_by_centroids(fit, forced_reference, forced_model, s.cost);
      for (const Start& t : starts) {
        if (t.model_of == s.model_of) return;
      }
      starts.push_back(std::move(s));
    };
    for (const auto& f : p_.fixed()) {
      Fit fit;
      if (anchor_fit(f.first, f.second, fit)) add_start(fit, -1, -1);
    }
    for (const std::int32_t r : anchors()) {
      for (const std::int32_t m : candidates_[static_cast<std::size_t>(r)]) {
        Fit fit;
        if (anchor_fit(m, r, fit)) add_start(fit, r, m);
      }
    }
    if (starts.empty()) {  // nothing to superpose on: one start by centroids as they stand
      add_start(Fit{}, -1, -1);
    }
    if (starts.size() * std::max<std::size_t>(p_.interfaces().size(), 1) > full_evaluation &&
        starts.size() > ranked_starts) {
      std::stable_sort(starts.begin(), starts.end(),
                       [](const Start& a, const Start& b) { return a.cost < b.cost; });
      starts.resize(ranked_starts);
    }
    for (Start& s : starts) {
      s.total = value(s.model_of);
      ++found.examined;
      chooser.offer(s.model_of, s.total);
    }
    std::stable_sort(starts.begin(), starts.end(),
                     [](const Start& a, const Start& b) { return a.total > b.total; });
    if (starts.size() > refined_starts) starts.resize(refined_starts);
    if (by_dockq() && flat()) {  // nothing to refine: the tie rule picks among the anchored ones
      found.model_of = chooser.choice();
      return found;
    }
    std::vector<std::int32_t> best;
    double best_total = -std::numeric_limits<double>::infinity();
    for (Start& s : starts) {
      refine(s.model_of, s.total, found.examined);
      chooser.offer(s.model_of, s.total);
      if (s.total > best_total + total_tolerance) {
        best = s.model_of;
        best_total = s.total;
      }
    }
    // Kicks: two swaps of the best mapping at random (a fixed sequence over the canonical
    // order), or for few chains every other time as many swaps as scramble it, refined again;
    // the better mapping is kept.
    Random random(0x636166697421ull);
    const bool few = free_.size() <= kick_chains;
    const std::size_t kicks = few ? kicks_per_chain * free_.size() : large_kicks;
    for (std::size_t k = 0; k < kicks && free_.size() > 1; ++k) {
      std::vector<std::int32_t> trial = best;
      const std::size_t swaps = few && k % 2 == 1 ? 4 * free_.size() : 2;
      for (std::size_t s = 0; s < swaps; ++s) kick(trial, random);
      double v = value(trial);
      refine(trial, v, found.examined);
      chooser.offer(trial, v);
      if (v > best_total + total_tolerance) {
        best = trial;
        best_total = v;
      }
    }
    found.model_of = chooser.choice();
    return found;
  }

 private:
  // The size of the largest matching of the free chains (augmenting paths).
  std::int64_t largest_matching() const {
    std::vector<std::int32_t> owner(static_cast<std::size_t>(p_.model_count()), -1);
    std::int64_t size = 0;
    for (const std::int32_t r : free_) {
      std::vector<char> seen(static_cast<std::size_t>(p_.model_count()), 0);
      if (augment(r, owner, seen)) ++size;
    }
    return size;
  }
  bool augment(std::int32_t r, std::vector<std::int32_t>& owner, std::vector<char>& seen) const {
    for (const std::int32_t m : candidates_[static_cast<std::size_t>(r)]) {
      if (seen[static_cast<std::size_t>(m)] != 0) continue;
      seen[static_cast<std::size_t>(m)] = 1;
      std::int32_t& o = owner[static_cast<std::size_t>(m)];
      if (o < 0 || augment(o, owner, seen)) {
        o = r;
        return true;
      }
    }
    return false;
  }

  double interface_value(std::size_t k, const std::vector<std::int32_t>& model_of) {
    const ReferenceInterface& face = p_.interfaces()[k];
    const std::int32_t m1 = model_of[static_cast<std::size_t>(face.first)];
    const std::int32_t m2 = model_of[static_cast<std::size_t>(face.second)];
    if (m1 < 0 || m2 < 0) return 0.0;
    return p_.dockq(k, m1, m2);
  }

  bool by_dockq() const { return objective_ == MappingObjective::dockq; }

  // What the search maximises: the total DockQ, or minus the assembly RMSD (minus infinity
  // where no trace atom pairs).
  double value(const std::vector<std::int32_t>& model_of) {
    if (by_dockq()) return total(model_of);
    PairMoments sum;
    for (const std::int32_t r : p_.canonical_references()) {
      const std::int32_t m = model_of[static_cast<std::size_t>(r)];
      if (m >= 0) sum.add(moments_of(m, r));
    }
    if (sum.n == 0.0) return -std::numeric_limits<double>::infinity();
    double corr[3][3];
    double xm[3];
    double ym[3];
    for (std::size_t i = 0; i < 3; ++i) {
      xm[i] = sum.sx[i] / sum.n;
      ym[i] = sum.sy[i] / sum.n;
    }
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) corr[i][j] = sum.syx[i][j] - sum.n * ym[i] * xm[j];
    }
    const double sumsq = sum.sxx + sum.syy -
                         sum.n * ((xm[0] * xm[0] + xm[1] * xm[1] + xm[2] * xm[2]) +
                                  (ym[0] * ym[0] + ym[1] * ym[1] + ym[2] * ym[2]));
    int ier = 0;
    bool from_motion = false;
    const double residual = u3b_residual(corr, sumsq, ier, from_motion);
    // Where the rotation is not unique the closed form has lost its digits: the points decide.
    if (from_motion) return -p_.assembly_rmsd(model_of);
    return -std::sqrt(std::max(residual, 0.0) / sum.n);
  }

  const PairMoments& moments_of(std::int32_t m, std::int32_t r) {
    const ChainPairing* pairing = p_.pairing(m, r);
    const auto k = static_cast<std::size_t>(pairing - p_.pairings().data());
    if (!moments_[k]) {
      const PairCoordinates c = p_.coordinates(*pairing);
      PairMoments s;
      s.n = static_cast<double>(c.trace_model.size() / 3);
      for (std::size_t q = 0; q < c.trace_model.size(); q += 3) {
        double x[3];
        double y[3];
        for (std::size_t i = 0; i < 3; ++i) {
          x[i] = c.trace_model[q + i] - model_origin_[i];
          y[i] = c.trace_reference[q + i] - reference_origin_[i];
        }
        for (std::size_t i = 0; i < 3; ++i) {
          s.sx[i] += x[i];
          s.sy[i] += y[i];
          for (std::size_t j = 0; j < 3; ++j) s.syx[i][j] += y[i] * x[j];
        }
        s.sxx += x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
        s.syy += y[0] * y[0] + y[1] * y[1] + y[2] * y[2];
      }
      moments_[k] = s;
    }
    return *moments_[k];
  }

  double total(const std::vector<std::int32_t>& model_of) {
    double sum = 0.0;
    for (const std::int32_t k : p_.canonical_interfaces()) {
      sum += interface_value(static_cast<std::size_t>(k), model_of);
    }
    return sum;
  }

  double fixed_total() {
    double sum = 0.0;
    for (const std::int32_t i : p_.canonical_interfaces()) {
      const auto k = static_cast<std::size_t>(i);
      const ReferenceInterface& face = p_.interfaces()[k];
      if (depth_[static_cast<std::size_t>(face.first)] < 0 &&
          depth_[static_cast<std::size_t>(face.second)] < 0) {
        sum += interface_value(k, base_);
      }
    }
    return sum;
  }

  // Whether a mapping of the most chains can still be reached at this depth.
  bool reachable(std::size_t depth, std::int64_t assigned) const {
    return assigned + static_cast<std::int64_t>(free_.size() - depth) >= most_;
  }

  void count_from(std::size_t depth, std::int64_t assigned, std::int64_t skipped,
                  std::vector<char>& used, std::int64_t& leaves, std::int64_t& nodes,
                  std::int64_t limit) {
    if (leaves > limit) return;
    if (++nodes > 64 * (limit + 1)) {
      leaves = limit + 1;
      return;
    }
    if (depth == free_.size()) {
      if (assigned == most_) ++leaves;
      return;
    }
    if (!reachable(depth, assigned)) return;
    for (const std::int32_t m : candidates_[static_cast<std::size_t>(free_[depth])]) {
      if (used[static_cast<std::size_t>(m)] != 0) continue;
      used[static_cast<std::size_t>(m)] = 1;
      count_from(depth + 1, assigned + 1, skipped, used, leaves, nodes, limit);
      used[static_cast<std::size_t>(m)] = 0;
    }
    if (skipped < static_cast<std::int64_t>(free_.size()) - most_) {
      count_from(depth + 1, assigned, skipped + 1, used, leaves, nodes, limit);
    }
  }

  // Adds to `partial` the interfaces of reference chain r with the chains mapped before it.
  double gain_at(std::int32_t r, std::size_t depth, const std::vector<std::int32_t>& model_of) {
    double sum = 0.0;
    for (const std::int32_t k : p_.interfaces_of(r)) {
      const ReferenceInterface& face = p_.interfaces()[static_cast<std::size_t>(k)];
      const std::int32_t other = face.first == r ? face.second : face.first;
      const std::int32_t d = depth_[static_cast<std::size_t>(other)];
      if (d < 0 || static_cast<std::size_t>(d) < depth) {
        sum += interface_value(static_cast<std::size_t>(k), model_of);
      }
    }
    return sum;
  }

  void explore(std::size_t depth, std::int64_t assigned, double partial,
               std::vector<std::int32_t>& model_of, std::vector<char>& used, Chooser& chooser,
               std::int64_t& examined) {
    if (depth == free_.size()) {
      if (assigned == most_) {
        ++examined;
        chooser.offer(model_of, by_dockq() ? partial : value(model_of), true);
      }
      return;
    }
    if (!reachable(depth, assigned)) return;
    const std::int32_t r = free_[depth];
    for (const std::int32_t m : candidates_[static_cast<std::size_t>(r)]) {
      if (used[static_cast<std::size_t>(m)] != 0) continue;
      used[static_cast<std::size_t>(m)] = 1;
      model_of[static_cast<std::size_t>(r)] = m;
      explore(depth + 1, assigned + 1, by_dockq() ? partial + gain_at(r, depth, model_of) : 0.0,
              model_of, used, chooser, examined);
      model_of[static_cast<std::size_t>(r)] = -1;
      used[static_cast<std::size_t>(m)] = 0;
    }
    const std::int64_t skipped = static_cast<std::int64_t>(depth) - assigned;
    if (skipped < static_cast<std::int64_t>(free_.size()) - most_) {
      explore(depth + 1, assigned, partial, model_of, used, chooser, examined);
    }
  }

  // The free reference chains with the most contacts, up to anchor_references of them.
  std::vector<std::int32_t> anchors() const {
    std::vector<std::pair<std::int64_t, std::int32_t>> weight;
    for (const std::int32_t r : free_) {
      std::int64_t w = 0;
      for (const std::int32_t k : p_.interfaces_of(r)) {
        w +=
            static_cast<std::int64_t>(p_.interfaces()[static_cast<std::size_t>(k)].contacts.size());
      }
      weight.emplace_back(w, r);
    }
    std::stable_sort(weight.begin(), weight.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::int32_t> out;
    for (std::size_t k = 0; k < weight.size() && k < anchor_references; ++k) {
      out.push_back(weight[k].second);
    }
    return out;
  }

  bool anchor_fit(std::int32_t m, std::int32_t r, Fit& fit) const {
    const PairCoordinates p = p_.coordinates(*p_.pairing(m, r));
    const bool trace = p.trace_model.size() >= 9;
    const std::vector<double>& x = trace ? p.trace_model : p.backbone_model;
    const std::vector<double>& y = trace ? p.trace_reference : p.backbone_reference;
    if (x.size() < 9) return false;
    fit = superpose(x.data(), y.data(), x.size() / 3);
    return true;
  }

  // Every free reference chain given a free model chain (as many as can be) by the least sum
  // of squared distances between the reference centroids and the model centroids moved by
  // `fit`; forced_reference takes forced_model.
  std::vector<std::int32_t> assign_by_centroids(const Fit& fit, std::int32_t forced_reference,
                                                std::int32_t forced_model, double& cost) const {
    const std::size_t rows = free_.size();
    const std::size_t columns = free_models_.size();
    std::vector<double> matrix(rows * columns, -1.0);
    double finite = 0.0;
    for (std::size_t i = 0; i < rows; ++i) {
      const std::int32_t r = free_[i];
      for (std::size_t j = 0; j < columns; ++j) {
        const std::int32_t m = free_models_[j];
        const ChainPairing* p = p_.pairing(m, r);
        if (p == nullptr) continue;
        if ((r == forced_reference) != (m == forced_model) && forced_reference >= 0) continue;
        const std::array<double, 3> c = apply(fit, p->model_centroid);
        double d2 = 0.0;
        for (std::size_t k = 0; k < 3; ++k) {
          const double d = c[k] - p->reference_centroid[k];
          d2 += d * d;
        }
        matrix[i * columns + j] = d2;
        finite += d2;
      }
    }
    // A pair that may not map costs more than all pairs that may together.
    const double none = 2.0 * finite + 1.0;
    for (double& v : matrix) {
      if (v < 0.0) v = none;
    }
    const std::vector<std::int32_t> column_of = assign_least_cost(matrix, rows, columns);
    std::vector<std::int32_t> model_of = base_;
    cost = 0.0;
    for (std::size_t i = 0; i < rows; ++i) {
      const std::int32_t j = column_of[i];
      if (j < 0) continue;
      const double v = matrix[i * columns + static_cast<std::size_t>(j)];
      if (v == none) continue;
      model_of[static_cast<std::size_t>(free_[i])] = free_models_[static_cast<std::size_t>(j)];
      cost += v;
    }
    return model_of;
  }

  // Swaps the model chains of two free reference chains drawn at random (when each may take
  // the other's), or gives one a free model chain.
  void kick(std::vector<std::int32_t>& model_of, Random& random) const {
    const std::int32_t r = free_[random.below(free_.size())];
    const std::int32_t s = free_[random.below(free_.size())];
    const std::int32_t m = model_of[static_cast<std::size_t>(r)];
    const std::int32_t n = model_of[static_cast<std::size_t>(s)];
    if (r == s || (m < 0 && n < 0)) return;
    if ((n >= 0 && p_.pairing(n, r) == nullptr) || (m >= 0 && p_.pairing(m, s) == nullptr)) return;
    model_of[static_cast<std::size_t>(r)] = n;
    model_of[static_cast<std::size_t>(s)] = m;
  }

  // The change of the total when the reference chains in `changed` take the model chains
  // beside them.
  double delta(const std::vector<std::int32_t>& model_of,
               const std::vector<std::pair<std::int32_t, std::int32_t>>& changed,
               std::vector<std::int32_t>& scratch) {
    scratch = model_of;
    for (const auto& c : changed) scratch[static_cast<std::size_t>(c.first)] = c.second;
    if (!by_dockq()) return value(scratch) - value(model_of);
    double before = 0.0;
    double after = 0.0;
    for (std::size_t x = 0; x < changed.size(); ++x) {
      const std::int32_t r = changed[x].first;
      for (const std::int32_t k : p_.interfaces_of(r)) {
        const ReferenceInterface& face = p_.interfaces()[static_cast<std::size_t>(k)];
        const std::int32_t other = face.first == r ? face.second : face.first;
        bool counted = false;  // an interface between two changed chains once
        for (std::size_t y = 0; y < x; ++y) counted = counted || changed[y].first == other;
        if (counted) continue;
        before += interface_value(static_cast<std::size_t>(k), model_of);
        after += interface_value(static_cast<std::size_t>(k), scratch);
      }
    }
    return after - before;
  }

  std::vector<std::vector<std::int32_t>> swap_partners() const {
    std::vector<std::vector<std::int32_t>> partners(static_cast<std::size_t>(p_.reference_count()));
    for (const std::int32_t r : free_) {
      std::vector<std::pair<double, std::int32_t>> by_distance;
      for (const std::int32_t s : free_) {
        if (s == r) continue;
        const auto& a = p_.reference()[static_cast<std::size_t>(r)].centroid;
        const auto& b = p_.reference()[static_cast<std::size_t>(s)].centroid;
        const double d = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                         (a[2] - b[2]) * (a[2] - b[2]);
        by_distance.emplace_back(d, s);
      }
      if (free_.size() >= all_pairs_below) {
        std::stable_sort(by_distance.begin(), by_distance.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        by_distance.resize(std::min(by_distance.size(), neighbours));
      }
      for (const auto& e : by_distance) partners[static_cast<std::size_t>(r)].push_back(e.second);
      for (const std::int32_t k : p_.interfaces_of(r)) {
        const ReferenceInterface& face = p_.interfaces()[static_cast<std::size_t>(k)];
        const std::int32_t other = face.first == r ? face.second : face.first;
        auto& list = partners[static_cast<std::size_t>(r)];
        if (depth_[static_cast<std::size_t>(other)] >= 0 &&
            std::find(list.begin(), list.end(), other) == list.end()) {
          list.push_back(other);
        }
      }
    }
    return partners;
  }

  // Best-improvement descent over swaps of the model chains of two reference chains and over
  // moves of a reference chain to a model chain nothing takes.
  void refine(std::vector<std::int32_t>& model_of, double& value, std::int64_t& examined) {
    if (partners_.empty()) partners_ = swap_partners();
    std::vector<std::int32_t> scratch;
    std::vector<char> used(static_cast<std::size_t>(p_.model_count()), 0);
    for (int round = 0; round < max_rounds; ++round) {
      std::fill(used.begin(), used.end(), 0);
      for (const std::int32_t m : model_of) {
        if (m >= 0) used[static_cast<std::size_t>(m)] = 1;
      }
      double best = total_tolerance;
      std::vector<std::pair<std::int32_t, std::int32_t>> move;
      std::vector<std::pair<std::int32_t, std::int32_t>> trial;
      auto consider = [&]() {
        ++examined;
        // Moves that gain within the tolerance of each other: the first in canonical order.
        const double d = delta(model_of, trial, scratch);
        if (d > best + (move.empty() ? 0.0 : total_tolerance)) {
          best = d;
          move = trial;
        }
      };
      for (const std::int32_t r : free_) {
        const std::int32_t m = model_of[static_cast<std::size_t>(r)];
        for (const std::int32_t s : partners_[static_cast<std::size_t>(r)]) {
          const std::int32_t n = model_of[static_cast<std::size_t>(s)];
          if (m < 0 && n < 0) continue;
          if (n >= 0 && p_.pairing(n, r) == nullptr) continue;
          if (m >= 0 && p_.pairing(m, s) == nullptr) continue;
          trial = {{r, n}, {s, m}};
          consider();
        }
        for (const std::int32_t n : candidates_[static_cast<std::size_t>(r)]) {
          if (used[static_cast<std::size_t>(n)] != 0 || m < 0) continue;
          trial = {{r, n}};
          consider();
        }
      }
      if (move.empty()) break;
      for (const auto& c : move) model_of[static_cast<std::size_t>(c.first)] = c.second;
      value = this->value(model_of);
    }
  }

  ComplexProblem& p_;
  MappingObjective objective_;
  std::vector<std::optional<PairMoments>> moments_;  // by pairing, for the least RMSD
  std::array<double, 3> model_origin_{{0, 0, 0}};
  std::array<double, 3> reference_origin_{{0, 0, 0}};
  std::vector<std::int32_t> base_;  // the fixed pairs, -1 elsewhere
  std::vector<std::int32_t> free_;  // free reference chains with a candidate, canonical order
  std::vector<std::int32_t> free_models_;
  std::vector<std::vector<std::int32_t>> candidates_;
  std::vector<std::int32_t> depth_;  // a free chain's place in free_, -1 for the others
  std::int64_t most_ = 0;
  std::vector<std::vector<std::int32_t>> partners_;
};

}  // namespace

MappingFound search_mapping(ComplexProblem& problem, MappingSearch mode,
                            MappingObjective objective) {
  Search search(problem, objective);
  if (mode == MappingSearch::automatic) {
    // Without an interface to choose by, every mapping ties in DockQ: the anchored
    // assignments, which follow the geometry, are the candidates the tie rule decides between.
    const bool flat = objective == MappingObjective::dockq && search.flat();
    mode = !flat && search.count(max_exhaustive_assignments) <= max_exhaustive_assignments
               ? MappingSearch::exhaustive
               : MappingSearch::heuristic;
  }
  return mode == MappingSearch::exhaustive ? search.exhaustive() : search.heuristic();
}

}  // namespace cafit

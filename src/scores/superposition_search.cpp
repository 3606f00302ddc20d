// The search for the superpositions that give the best TM-score, MaxSub and GDT values.
//
// Every score is a maximum over superpositions that no method finds for sure. The search
// collects candidates from several sources and evaluates each candidate for all seven aims at
// once (TM-score, MaxSub, the five GDT cut-offs), keeping the first best of each:
//   1. the least-squares fit of all pairs, and fits of all pairs less their worst placed ones;
//   2. seeds, the fits of fragments (runs of consecutive pairs) of lengths n/2, n/4, ... at
//      evenly spread starts, each refined for every aim by re-fits on the pairs within that
//      aim's cut-off until the set repeats (a set met before at that cut-off ends the run);
//   3. polishing of each aim's best: iteratively re-weighted fits with the TM-score's and
//      MaxSub's own weights, MaxSub on its fixed support with a barrier that keeps the support
//      inside 3.5 A, and for every cut-off the attempt to bring one more pair within it;
//   4. for structures that share little (best TM-score below 0.5), all of 2 and 3 again with
//      seeds at every start and more, shorter lengths.
// Every superposition is the least-squares solution for some weighted pairs (moments gathered
// here, solved by quaternion_fit, or by u3b where the rotation is nearly not unique), the steps
// are a fixed sequence and ties keep the earlier candidate, so the result is the same on every
// run, machine and thread.
#include "scores/superposition_search.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geometry/quaternion_fit.hpp"
#include "geometry/u3b.hpp"
#include "scores/search_kernels.hpp"

namespace cafit {

namespace {

constexpr int gdt_count = 5;
constexpr std::size_t aim_count = 2 + gdt_count;  // TM-score, MaxSub, the GDT cut-offs
constexpr double maxsub_cut2 = maxsub_cutoff * maxsub_cutoff;

// Search parameters, chosen on the test corpus (see tests/scores/): more seeds or steps find
// no better values there.
constexpr int chain_steps = 20;        // re-fits on a cut-off set at most
constexpr int starts_per_length = 16;  // evenly spread seed starts per fragment length
constexpr int explore_starts = 400;    // ... when exploring (every start below ~400 pairs)
constexpr double seed_spacing = 0.5;   // A: a seed this close to the previous one is skipped
constexpr double seed_margin = 0.4;    // a seed's chain runs when it is within 0.4 n of the best
constexpr double explore_below = 0.5;  // explore when the best TM-score is below this
constexpr double explore_cut = 5.0;    // and re-fit seeds on the pairs within 5 A as well
constexpr std::size_t trim_fraction = 48;  // trimming drops 1/48 of the pairs at a time
constexpr std::size_t trim_floor = 4;      // down to 1/8 of them
constexpr int reweight_steps = 30;
constexpr int squeeze_rounds = 20;
constexpr int squeeze_tries = 6;       // candidate pairs to bring in, each by
constexpr int lawson_steps = 10;       // Lawson's re-weighted fits
constexpr int maxsub_tries = 3;
constexpr int barrier_steps = 60;

// A set of points is known by the sum of fixed pseudo-random keys of its members.
std::uint64_t point_key(std::uint64_t k) {
  std::uint64_t z = k * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Open-addressing set of 64-bit keys (0 marks an empty slot, so a key 0 is stored as 1).
class KeySet {
 public:
  // Adds the key; false when it was there already.
  bool insert(std::uint64_t key) {
    if (key == 0) key = 1;
    if (2 * (count_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(key ^ (key >> 32)) & mask;
    while (slots_[i] != 0) {
      if (slots_[i] == key) return false;
      i = (i + 1) & mask;
    }
    slots_[i] = key;
    ++count_;
    return true;
  }

 private:
  void grow() {
    std::vector<std::uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 256 : 2 * old.size(), 0);
    count_ = 0;
    for (const std::uint64_t key : old) {
      if (key != 0) insert(key);
    }
  }
  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;
};

bool same_fit(const Fit& a, const Fit& b) {
  return a.rotation == b.rotation && a.translation == b.translation;
}

class Search {
 public:
  Search(const double* x, const double* y, int n, double d0);
  SearchResult run();

 private:
  // d2_ for the superposition, and every aim's best updated from it; last_ holds its values.
  void evaluate(const Fit& fit);
  Fit solve(const Moments& m) const;
  Fit fit_listed();                    // weight 1 on the points of set_
  Fit fit_weighted();                  // weights w_ on every point
  std::uint64_t cut_set(double cut);   // set_ from d2_; returns its key
  void chain(double cut);
  void seeds(bool explore);
  void trim(const std::vector<double>& all_pairs);
  void reweighted(std::size_t aim, const Fit& start);
  void squeeze(std::size_t aim);
  void squeeze_maxsub(const Fit& from);
  void refine_maxsub(const Fit& from);
  void polish();
  const Fit& best_fit(std::size_t aim) const;

  const double* x_;
  const double* y_;
  int n_;
  std::size_t un_;
  double d0sq_;
  std::array<double, aim_count> cut_{};
  std::vector<double> soa_;     // x's and y's components, n values each
  std::vector<double> moment_;  // moment_stride per point (see Moments)
  std::vector<double> d2_;
  std::vector<double> w_;
  std::vector<int> set_;
  std::vector<std::uint64_t> keys_;
  double centre_x_[3] = {0, 0, 0};
  double centre_y_[3] = {0, 0, 0};
  double sum_x_[3] = {0, 0, 0};                                 // sum of x'
  double sum_xx_[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};  // sum of x' x'^T
  double spread_[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};  // mean of x' x'^T
  std::vector<double> prefix_;  // moment records summed over points 0 .. k - 1, for k = 0 .. n
  KeySet visited_;
  SearchResult best_;
  std::array<double, aim_count> last_{};
  std::array<double, aim_count> best_value_{};
  bool have_best_ = false;
};

Search::Search(const double* x, const double* y, int n, double d0)
    : x_(x), y_(y), n_(n), un_(static_cast<std::size_t>(n)), d0sq_(d0 * d0) {
  cut_[0] = d0;
  cut_[1] = maxsub_cutoff;
  for (std::size_t c = 0; c < gdt_count; ++c) cut_[2 + c] = gdt_cutoffs[c];
  soa_.resize(6 * un_);
  for (std::size_t k = 0; k < un_; ++k) {
    for (std::size_t i = 0; i < 3; ++i) {
      soa_[i * un_ + k] = x[3 * k + i];
      soa_[(3 + i) * un_ + k] = y[3 * k + i];
      centre_x_[i] += x[3 * k + i];
      centre_y_[i] += y[3 * k + i];
    }
  }
  for (int i = 0; i < 3; ++i) {
    centre_x_[i] /= static_cast<double>(n);
    centre_y_[i] /= static_cast<double>(n);
  }
  // Coordinates about the centres keep the sums of products small and exact to many digits.
  moment_.assign(moment_stride * un_, 0.0);
  for (std::size_t k = 0; k < un_; ++k) {
    double* m = &moment_[moment_stride * k];
    double cx[3];
    double cy[3];
    for (std::size_t i = 0; i < 3; ++i) {
      cx[i] = x[3 * k + i] - centre_x_[i];
      cy[i] = y[3 * k + i] - centre_y_[i];
    }
    for (std::size_t i = 0; i < 3; ++i) {
      m[i] = cx[i];
      m[3 + i] = cy[i];
      sum_x_[i] += cx[i];
      for (std::size_t j = 0; j < 3; ++j) {
        m[6 + 3 * i + j] = cy[i] * cx[j];
        sum_xx_[i][j] += cx[i] * cx[j];
      }
    }
    m[15] = ((cx[0] * cx[0] + cx[1] * cx[1]) + cx[2] * cx[2]) + ((cy[0] * cy[0] + cy[1] * cy[1]) + cy[2] * cy[2]);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) spread_[i][j] = sum_xx_[i][j] / static_cast<double>(n);
  }
  prefix_.assign(moment_stride * (un_ + 1), 0.0);
  for (std::size_t k = 0; k < un_; ++k) {
    for (std::size_t i = 0; i < moment_stride; ++i) {
      prefix_[moment_stride * (k + 1) + i] = prefix_[moment_stride * k + i] + moment_[moment_stride * k + i];
    }
  }
  d2_.resize(un_);
  w_.resize(un_);
  set_.reserve(un_);
  keys_.resize(un_);
  for (std::size_t k = 0; k < un_; ++k) keys_[k] = point_key(k);
}

const Fit& Search::best_fit(std::size_t aim) const {
  if (aim == 0) return best_.tm_fit;
  if (aim == 1) return best_.maxsub_fit;
  return best_.gdt_fit[aim - 2];
}

void Search::evaluate(const Fit& fit) {
  static constexpr double limit[6] = {gdt_cutoffs[0] * gdt_cutoffs[0], gdt_cutoffs[1] * gdt_cutoffs[1],
                                      gdt_cutoffs[2] * gdt_cutoffs[2], gdt_cutoffs[3] * gdt_cutoffs[3],
                                      gdt_cutoffs[4] * gdt_cutoffs[4], maxsub_cut2};
  std::int64_t count[6] = {0, 0, 0, 0, 0, 0};
  double sums[2];
  search_kernels().measure(fit, soa_.data(), un_, limit, d0sq_, d2_.data(), count, sums);
  last_[0] = sums[0];
  last_[1] = sums[1];
  for (std::size_t c = 0; c < gdt_count; ++c) last_[2 + c] = static_cast<double>(count[c]);
  for (std::size_t a = 0; a < aim_count; ++a) {
    if (have_best_ && !(last_[a] > best_value_[a])) continue;
    best_value_[a] = last_[a];
    if (a == 0) {
      best_.tm_sum = last_[0];
      best_.tm_fit = fit;
    } else if (a == 1) {
      best_.maxsub_sum = last_[1];
      best_.maxsub_fit = fit;
    } else {
      best_.gdt_count[a - 2] = static_cast<int>(count[a - 2]);
      best_.gdt_fit[a - 2] = fit;
    }
  }
  have_best_ = true;
}

Fit Search::solve(const Moments& m) const {
  FitMoments f;
  const double inv = 1.0 / m.w;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) f.corr[i][j] = m.s[6 + 3 * i + j] - m.s[3 + i] * m.s[j] * inv;
    f.xmean[i] = m.s[i] * inv + centre_x_[i];
    f.ymean[i] = m.s[3 + i] * inv + centre_y_[i];
  }
  // The spread of both sets about their weighted centroids, which bounds the solver's eigenvalue.
  double centred = 0.0;
  for (int i = 0; i < 6; ++i) centred += m.s[i] * m.s[i];
  f.sumsq = m.s[15] - centred * inv;
  double u[9];
  double t[3];
  int ier = 0;
  if (!quaternion_fit(f, u, t)) {
    double rms = 0.0;
    u3b_solve(f, 1, rms, u, t, ier, true);
  }
  Fit fit;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) fit.rotation[i][j] = u[i + 3 * j];  // u is column by column
    fit.translation[i] = t[i];
  }
  fit.status = static_cast<FitStatus>(ier);
  return fit;
}

Fit Search::fit_listed() {
  Moments m;
  search_kernels().sum_listed(moment_.data(), set_.data(), set_.size(), m);
  return solve(m);
}

Fit Search::fit_weighted() {
  Moments m;
  search_kernels().sum_weighted(moment_.data(), w_.data(), un_, m);
  return solve(m);
}

std::uint64_t Search::cut_set(double cut) {
  // Widened by 0.5 A at a time until it holds three points (or all, when there are fewer);
  // past 64 A, the three nearest points (ahead of NaN distances, lower positions first).
  const std::size_t want = un_ < 3 ? un_ : 3;
  set_.resize(un_);
  int* out = set_.data();
  for (; cut <= 64.0; cut += 0.5) {
    std::uint64_t key = 0;
    const std::size_t m = search_kernels().cut_list(d2_.data(), un_, cut * cut, keys_.data(), out, key);
    if (m >= want) {
      set_.resize(m);
      return key;
    }
  }
  for (std::size_t k = 0; k < un_; ++k) out[k] = static_cast<int>(k);
  const std::vector<double>& d2 = d2_;
  std::partial_sort(set_.begin(), set_.begin() + static_cast<std::ptrdiff_t>(want), set_.end(),
                    [&d2](int a, int b) {
                      const double da = d2[static_cast<std::size_t>(a)];
                      const double db = d2[static_cast<std::size_t>(b)];
                      if (std::isnan(da) != std::isnan(db)) return std::isnan(db);
                      return da < db || (!(db < da) && a < b);
                    });
  set_.resize(want);
  std::sort(set_.begin(), set_.end());
  std::uint64_t key = 0;
  for (const int k : set_) key += keys_[static_cast<std::size_t>(k)];
  return key;
}

void Search::chain(double cut) {
  const std::uint64_t tag = point_key(0x100000 + static_cast<std::uint64_t>(cut * 4096.0));
  for (int step = 0; step < chain_steps; ++step) {
    if (!visited_.insert(cut_set(cut) ^ tag)) return;
    evaluate(fit_listed());
  }
}

void Search::seeds(bool explore) {
  // Fragments shorter than n/32 fit only locally: they matter for structures that share
  // little, and only the exploration takes them.
  const int shortest = explore || n_ / 32 < 4 ? 4 : n_ / 32;
  std::vector<int> lengths;
  for (int len = n_ / 2; len >= shortest; len /= 2) lengths.push_back(len);
  if (explore) {
    for (const int len : {4, 5, 6, 8, 12}) {
      if (len <= n_ / 2) lengths.push_back(len);
    }
  }
  if (lengths.empty() && n_ >= 4) lengths.push_back(4);
  std::sort(lengths.begin(), lengths.end(), [](int a, int b) { return a > b; });
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  const int starts_cap = explore ? explore_starts : starts_per_length;
  std::vector<double> seed_d2(un_);
  for (const int len : lengths) {
    Fit last;
    bool have_last = false;
    const int starts = n_ - len + 1;
    const int stride = (starts + starts_cap - 1) / starts_cap;
    for (int start = 0; start + len <= n_; start += stride) {
      Moments m;
      m.w = len;
      const double* a = &prefix_[moment_stride * static_cast<std::size_t>(start)];
      const double* b = &prefix_[moment_stride * static_cast<std::size_t>(start + len)];
      for (std::size_t i = 0; i < moment_stride; ++i) m.s[i] = b[i] - a[i];
      const Fit f = solve(m);
      if (!explore && have_last) {
        // The mean squared distance between x moved by f and by the previous seed, from the
        // spread of x about its centre and the two moves of the centre.
        double dr[3][3];
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) dr[i][j] = f.rotation[i][j] - last.rotation[i][j];
        }
        double d = 0.0;
        for (int i = 0; i < 3; ++i) {
          double c = f.translation[i] - last.translation[i];
          for (int j = 0; j < 3; ++j) c += dr[i][j] * centre_x_[j];
          d += c * c;
          for (int j = 0; j < 3; ++j) {
            for (int l = 0; l < 3; ++l) d += dr[i][j] * dr[i][l] * spread_[j][l];
          }
        }
        if (d < seed_spacing * seed_spacing) continue;
      }
      last = f;
      have_last = true;
      evaluate(f);
      const std::array<double, aim_count> seed_value = last_;
      std::memcpy(seed_d2.data(), d2_.data(), un_ * sizeof(double));
      for (std::size_t aim = 0; aim < aim_count; ++aim) {
        if (!explore && seed_value[aim] < best_value_[aim] - seed_margin * n_) continue;
        std::memcpy(d2_.data(), seed_d2.data(), un_ * sizeof(double));
        chain(cut_[aim]);
      }
      if (explore) {
        std::memcpy(d2_.data(), seed_d2.data(), un_ * sizeof(double));
        chain(explore_cut);
      }
    }
  }
}

void Search::trim(const std::vector<double>& all_pairs) {
  // Fits of all pairs less the worst placed ones, a few at a time: the best superpositions of
  // similar structures leave out their worst parts. The pairs dropped are the largest by
  // (distance, position), a total order, so any selection gives the same ones.
  std::vector<int> keep(un_);
  for (std::size_t k = 0; k < un_; ++k) keep[k] = static_cast<int>(k);
  std::vector<int> order;
  const std::size_t floor = un_ / trim_floor > 4 ? un_ / trim_floor : 4;
  // The fit of all pairs was evaluated by run(): its distances are `all_pairs`.
  d2_ = all_pairs;
  while (keep.size() >= floor) {
    if (keep.size() < un_) {
      set_ = keep;
      evaluate(fit_listed());
    }
    const std::size_t drop = keep.size() / trim_fraction > 1 ? keep.size() / trim_fraction : 1;
    const std::vector<double>& d2 = d2_;
    const auto before = [&d2](int a, int b) {
      const double da = d2[static_cast<std::size_t>(a)];
      const double db = d2[static_cast<std::size_t>(b)];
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

void Search::reweighted(std::size_t aim, const Fit& start) {
  // Majorisation: the weighted fit with the squared terms as weights never lowers the
  // TM-score; for MaxSub (whose pairs past 3.5 A count nothing) it is a heuristic.
  evaluate(start);
  double value = last_[aim];
  for (int step = 0; step < reweight_steps; ++step) {
    int in = 0;
    for (std::size_t k = 0; k < un_; ++k) {
      const double e = d2_[k];
      double f = 0.0;
      if (aim == 0) {
        f = d0sq_ / (d0sq_ + e);
      } else if (e < maxsub_cut2) {
        f = maxsub_cut2 / (maxsub_cut2 + e);
      }
      w_[k] = f * f;
      in += f > 0.0 ? 1 : 0;
    }
    if (in < 3) return;
    evaluate(fit_weighted());
    if (!(last_[aim] > value)) return;
    value = last_[aim];
  }
}

void Search::squeeze(std::size_t aim) {
  // One more pair within the cut-off: for the nearest pairs outside that could join the pairs
  // inside (two pairs both within c of their partners differ in length by at most 2c between
  // the structures), Lawson's re-weighted fits towards the least largest distance.
  const double cut = cut_[aim];
  const double cut2 = cut * cut;
  std::vector<int> inside;
  std::vector<int> outside;
  std::vector<double> d2(un_);
  for (int round = 0; round < squeeze_rounds; ++round) {
    evaluate(best_fit(aim));
    const double before = best_value_[aim];
    d2 = d2_;
    inside.clear();
    outside.clear();
    for (std::size_t k = 0; k < un_; ++k) (d2[k] <= cut2 ? inside : outside).push_back(static_cast<int>(k));
    std::stable_sort(outside.begin(), outside.end(), [&d2](int a, int b) {
      return d2[static_cast<std::size_t>(a)] < d2[static_cast<std::size_t>(b)];
    });
    bool better = false;
    int tried = 0;
    const std::size_t screened = std::min<std::size_t>(outside.size(), 8 * squeeze_tries);
    for (std::size_t c = 0; c < screened && tried < squeeze_tries && !better; ++c) {
      const auto j = static_cast<std::size_t>(outside[c]);
      bool possible = true;
      for (std::size_t s = 0; s < inside.size() && possible; ++s) {
        const auto k = static_cast<std::size_t>(inside[s]);
        double a2 = 0.0;
        double b2 = 0.0;
        for (std::size_t i = 0; i < 3; ++i) {
          const double p = x_[3 * j + i] - x_[3 * k + i];
          const double q = y_[3 * j + i] - y_[3 * k + i];
          a2 += p * p;
          b2 += q * q;
        }
        possible = std::fabs(std::sqrt(a2) - std::sqrt(b2)) <= 2.0 * cut;
      }
      if (!possible) continue;
      ++tried;
      std::fill(w_.begin(), w_.end(), 0.0);
      for (const int k : inside) w_[static_cast<std::size_t>(k)] = 1.0;
      w_[j] = 1.0;
      for (int step = 0; step < lawson_steps && !better; ++step) {
        evaluate(fit_weighted());
        better = best_value_[aim] > before;
        // (The fit does not change with the scale of the weights, and ten steps of distances
        // cannot take them out of range: they are not normalised.)
        double total = 0.0;
        for (std::size_t k = 0; k < un_; ++k) {
          if (w_[k] > 0.0) {
            w_[k] *= std::sqrt(d2_[k]);
            total += w_[k];
          }
        }
        if (!(total > 0.0)) break;
      }
    }
    if (!better) return;
  }
}

void Search::squeeze_maxsub(const Fit& from) {
  // MaxSub's support (the pairs within 3.5 A) and one nearest pair more, fitted with MaxSub's
  // own weights and penalties that grow on the pairs of the support that fall out.
  std::vector<char> support(un_);
  std::vector<double> penalty(un_);
  std::vector<int> outside;
  Fit current = from;
  evaluate(current);
  double current_value = last_[1];
  // From `current`, whose distances d2_ holds.
  const auto constrained = [&]() {
    std::fill(penalty.begin(), penalty.end(), 0.0);
    const double edge = (maxsub_cutoff * 0.999) * (maxsub_cutoff * 0.999);
    for (int step = 0; step < 8; ++step) {
      double sum = 0.0;
      int in = 0;
      for (std::size_t k = 0; k < un_; ++k) {
        w_[k] = 0.0;
        if (!support[k]) continue;
        const double h = maxsub_cut2 / (maxsub_cut2 + d2_[k]);
        w_[k] = h * h;
        sum += w_[k];
        ++in;
      }
      if (in < 3) return;
      const double mean = sum / in;
      for (std::size_t k = 0; k < un_; ++k) {
        if (support[k] && d2_[k] >= edge) penalty[k] = (penalty[k] + mean) * 2.0;
        w_[k] += penalty[k];
      }
      const Fit f = fit_weighted();
      evaluate(f);
      if (last_[1] > current_value) {
        current_value = last_[1];
        current = f;
      }
    }
  };
  for (int round = 0; round < 6; ++round) {
    if (round > 0) evaluate(current);  // round 0: evaluated above
    const double before = current_value;
    outside.clear();
    for (std::size_t k = 0; k < un_; ++k) {
      support[k] = d2_[k] < maxsub_cut2;
      if (!support[k]) outside.push_back(static_cast<int>(k));
    }
    const std::vector<double> d2 = d2_;
    const Fit start = current;
    constrained();
    if (current_value > before) continue;
    const std::size_t tries = std::min<std::size_t>(outside.size(), maxsub_tries);
    std::partial_sort(outside.begin(), outside.begin() + static_cast<std::ptrdiff_t>(tries), outside.end(),
                      [&d2](int a, int b) {
                        const auto ua = static_cast<std::size_t>(a);
                        const auto ub = static_cast<std::size_t>(b);
                        return d2[ua] < d2[ub] || (d2[ua] == d2[ub] && a < b);
                      });
    bool better = false;
    for (std::size_t c = 0; c < tries && !better; ++c) {
      for (std::size_t k = 0; k < un_; ++k) support[k] = d2[k] < maxsub_cut2;
      support[static_cast<std::size_t>(outside[c])] = 1;
      current = start;
      d2_ = d2;
      constrained();
      better = current_value > before;
    }
    if (!better) return;
  }
}

void Search::refine_maxsub(const Fit& from) {
  // On a fixed support (the pairs within 3.5 A) MaxSub is smooth, and its best superposition
  // keeps some pairs just inside: MaxSub's own weights plus a barrier mu / (3.5^2 - d^2) on
  // the support, fitted with a pull towards the current position (the moved trace as a second
  // target of weight rho times the mean weight) that shortens the step until MaxSub grows with
  // the whole support still inside; mu is lowered when no step helps.
  Fit current = from;
  evaluate(current);
  double value = last_[1];
  std::vector<double> support(un_);
  int in = 0;
  for (std::size_t k = 0; k < un_; ++k) {
    support[k] = d2_[k] < maxsub_cut2 ? 1.0 : 0.0;
    in += d2_[k] < maxsub_cut2 ? 1 : 0;
  }
  if (in < 3) return;
  std::vector<double> d2 = d2_;
  // Sums over all points of x' and x' x'^T (about x's centre), for the pull.
  const auto& sx = sum_x_;
  const auto& sxx = sum_xx_;
  const double xx = (sxx[0][0] + sxx[1][1]) + sxx[2][2];
  static constexpr double rhos[] = {0.0, 0.5, 2.0, 8.0, 32.0, 128.0};
  double mu = 1e-3;
  for (int step = 0; step < barrier_steps && mu > 1e-7; ++step) {
    search_kernels().barrier_weights(d2.data(), support.data(), un_, maxsub_cut2, mu, w_.data());
    Moments base;
    search_kernels().sum_weighted(moment_.data(), w_.data(), un_, base);
    const double mean = base.w / in;
    // The moved trace about y's centre: z' = R x' + (R cx + t - cy).
    const auto& r = current.rotation;
    double shift[3];
    for (int i = 0; i < 3; ++i) {
      shift[i] = (((current.translation[i] + r[i][0] * centre_x_[0]) + r[i][1] * centre_x_[1]) +
                  r[i][2] * centre_x_[2]) -
                 centre_y_[i];
    }
    bool moved = false;
    for (int q = 0; q < 6 && !moved; ++q) {
      const double rho = rhos[q];
      Moments m = base;
      const double pull = rho * mean;
      if (pull > 0.0) {
        m.w += pull * n_;
        // |x'|^2 + |z'|^2 summed: |R x'| = |x'|.
        double zz = 0.0;
        for (int i = 0; i < 3; ++i) {
          double rs = 0.0;
          for (int j = 0; j < 3; ++j) rs += r[i][j] * sx[j];
          zz += shift[i] * (2.0 * rs + shift[i] * n_);
        }
        m.s[15] += pull * (2.0 * xx + zz);
        for (int i = 0; i < 3; ++i) {
          m.s[i] += pull * sx[i];
          double zs = shift[i] * n_;
          for (int j = 0; j < 3; ++j) zs += r[i][j] * sx[j];
          m.s[3 + i] += pull * zs;
          for (int j = 0; j < 3; ++j) {
            double zx = shift[i] * sx[j];
            for (int l = 0; l < 3; ++l) zx += r[i][l] * sxx[l][j];
            m.s[6 + 3 * i + j] += pull * zx;
          }
        }
      }
      const Fit f = solve(m);
      evaluate(f);
      bool kept = last_[1] > value;
      for (std::size_t k = 0; k < un_ && kept; ++k) kept = support[k] == 0.0 || d2_[k] < maxsub_cut2;
      if (kept) {
        current = f;
        value = last_[1];
        d2 = d2_;
        moved = true;
      }
    }
    if (!moved) mu *= 0.1;
  }
}

void Search::polish() {
  // Each step depends on its start only, so a start met before would repeat its steps: the
  // distinct starts are taken once.
  std::array<Fit, aim_count> starts;
  std::size_t distinct = 0;
  for (std::size_t a = 0; a < aim_count; ++a) {
    bool seen = false;
    for (std::size_t b = 0; b < distinct; ++b) seen = seen || same_fit(best_fit(a), starts[b]);
    if (!seen) starts[distinct++] = best_fit(a);
  }
  for (std::size_t a = 0; a < distinct; ++a) reweighted(0, starts[a]);
  for (std::size_t a = 0; a < distinct; ++a) reweighted(1, starts[a]);
  squeeze_maxsub(best_.maxsub_fit);
  for (std::size_t a = 0; a < distinct; ++a) refine_maxsub(starts[a]);
  bool refined = false;
  for (std::size_t a = 0; a < distinct; ++a) refined = refined || same_fit(starts[a], best_.maxsub_fit);
  if (!refined) refine_maxsub(best_.maxsub_fit);
  for (std::size_t aim = 2; aim < aim_count; ++aim) squeeze(aim);
}

SearchResult Search::run() {
  set_.resize(un_);
  for (std::size_t k = 0; k < un_; ++k) set_[k] = static_cast<int>(k);
  evaluate(fit_listed());
  const std::vector<double> global = d2_;
  for (std::size_t aim = 0; aim < aim_count; ++aim) {
    d2_ = global;
    chain(cut_[aim]);
  }
  trim(global);
  seeds(false);
  polish();
  if (best_value_[0] < explore_below * n_) {
    seeds(true);
    polish();
  }
  return best_;
}

}  // namespace

SearchResult search_superpositions(const double* x, const double* y, int n, double d0) {
  Search search(x, y, n, d0);
  return search.run();
}

}  // namespace cafit

// The superpositions of a set of aligned residue pairs that give the largest TM-score.
#include "align/pair_search.hpp"

#include <cmath>
#include <limits>

#include "align/pair_kernels.hpp"
#include "geometry/quaternion_fit.hpp"
#include "geometry/u3b.hpp"

namespace cafit {

namespace {

constexpr int max_lengths = 6;  // seed lengths n, n/2, ... at most
constexpr int chain_fits = 20;  // re-fits on core sets after a seed, at most
constexpr int polish_steps = 30;

// A set of pairs is known by the sum (modulo 2^64) of fixed pseudo-random keys of its members.
std::uint64_t pair_key(std::uint64_t k) {
  std::uint64_t z = k * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

void PairSearch::load(const ChainView& a, const ChainView& b, const int* ia, const int* ib, int n) {
  n_ = n;
  const auto un = static_cast<std::size_t>(n);
  stride_ = un;
  soa_.resize(6 * un);
  records_.resize(record_size * un);
  d2_.resize(un);
  weights_.resize(un);
  list_.resize(un + 4);
  if (keys_.size() < un) {
    const std::size_t from = keys_.size();
    keys_.resize(un);
    for (std::size_t k = from; k < un; ++k) keys_[k] = pair_key(k);
  }
  double* __restrict ax = soa_.data();
  double* __restrict ay = ax + un;
  double* __restrict az = ay + un;
  double* __restrict bx = az + un;
  double* __restrict by = bx + un;
  double* __restrict bz = by + un;
  const double* __restrict px = a.x;
  const double* __restrict py = a.y;
  const double* __restrict pz = a.z;
  const double* __restrict qx = b.x;
  const double* __restrict qy = b.y;
  const double* __restrict qz = b.z;
  double sa0 = 0.0, sa1 = 0.0, sa2 = 0.0, sb0 = 0.0, sb1 = 0.0, sb2 = 0.0;
  for (std::size_t k = 0; k < un; ++k) {
    const auto i = static_cast<std::size_t>(ia[k]);
    const auto j = static_cast<std::size_t>(ib[k]);
    ax[k] = px[i];
    ay[k] = py[i];
    az[k] = pz[i];
    bx[k] = qx[j];
    by[k] = qy[j];
    bz[k] = qz[j];
    sa0 += px[i];
    sa1 += py[i];
    sa2 += pz[i];
    sb0 += qx[j];
    sb1 += qy[j];
    sb2 += qz[j];
  }
  const double inv = n > 0 ? 1.0 / static_cast<double>(n) : 0.0;
  centre_a_[0] = sa0 * inv;
  centre_a_[1] = sa1 * inv;
  centre_a_[2] = sa2 * inv;
  centre_b_[0] = sb0 * inv;
  centre_b_[1] = sb1 * inv;
  centre_b_[2] = sb2 * inv;
  have_records_ = false;
  have_prefix_ = false;
}

void PairSearch::ensure_records() {
  if (have_records_) return;
  const auto un = static_cast<std::size_t>(n_);
  const double* __restrict ax = soa_.data();
  const double* __restrict ay = ax + un;
  const double* __restrict az = ay + un;
  const double* __restrict bx = az + un;
  const double* __restrict by = bx + un;
  const double* __restrict bz = by + un;
  // Coordinates about the centres keep the products small and the sums exact to many digits.
  double* __restrict rec = records_.data();
  const double c[6] = {centre_a_[0], centre_a_[1], centre_a_[2],
                       centre_b_[0], centre_b_[1], centre_b_[2]};
  for (std::size_t k = 0; k < un; ++k) {
    double* __restrict r = rec + record_size * k;
    const double ca[3] = {ax[k] - c[0], ay[k] - c[1], az[k] - c[2]};
    const double cb[3] = {bx[k] - c[3], by[k] - c[4], bz[k] - c[5]};
    for (int i = 0; i < 3; ++i) {
      r[i] = ca[i];
      r[3 + i] = cb[i];
      for (int j = 0; j < 3; ++j) r[6 + 3 * i + j] = cb[i] * ca[j];
    }
    r[15] = ((ca[0] * ca[0] + ca[1] * ca[1]) + ca[2] * ca[2]) +
            ((cb[0] * cb[0] + cb[1] * cb[1]) + cb[2] * cb[2]);
  }
  have_records_ = true;
}

void PairSearch::ensure_prefix() {
  if (have_prefix_) return;
  ensure_records();
  const auto un = static_cast<std::size_t>(n_);
  prefix_.resize(record_size * (un + 1));
  key_prefix_.resize(un + 1);
  for (std::size_t v = 0; v < record_size; ++v) prefix_[v] = 0.0;
  key_prefix_[0] = 0;
  for (std::size_t k = 0; k < un; ++k) {
    const double* r = &records_[record_size * k];
    const double* p = &prefix_[record_size * k];
    double* q = &prefix_[record_size * (k + 1)];
    for (std::size_t v = 0; v < record_size; ++v) q[v] = p[v] + r[v];
    key_prefix_[k + 1] = key_prefix_[k] + keys_[k];
  }
  have_prefix_ = true;
}

namespace {

// The fit from gathered moments: quaternion_fit, or u3b with its own atan2, cos and sin where
// the rotation is nearly not unique.
Fit solve_moments(const FitMoments& f) {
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

}  // namespace

Fit PairSearch::solve(const double* s, double weight) const {
  FitMoments f;
  const double inv = 1.0 / weight;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) f.corr[i][j] = s[6 + 3 * i + j] - s[3 + i] * s[j] * inv;
    f.xmean[i] = s[i] * inv + centre_a_[i];
    f.ymean[i] = s[3 + i] * inv + centre_b_[i];
  }
  double centred = 0.0;
  for (int i = 0; i < 6; ++i) centred += s[i] * s[i];
  f.sumsq = s[15] - centred * inv;
  return solve_moments(f);
}

Fit fit_runs(const ChainView& a, const ChainView& b, int i, int j, int n) {
  // Two passes: the centroids, then the centred products.
  double ma[3] = {0, 0, 0};
  double mb[3] = {0, 0, 0};
  for (int k = 0; k < n; ++k) {
    ma[0] += a.x[i + k];
    ma[1] += a.y[i + k];
    ma[2] += a.z[i + k];
    mb[0] += b.x[j + k];
    mb[1] += b.y[j + k];
    mb[2] += b.z[j + k];
  }
  const double inv = 1.0 / n;
  FitMoments f;
  for (int c = 0; c < 3; ++c) {
    f.xmean[c] = ma[c] * inv;
    f.ymean[c] = mb[c] * inv;
  }
  double corr[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  double sumsq = 0.0;
  for (int k = 0; k < n; ++k) {
    const double p[3] = {a.x[i + k] - f.xmean[0], a.y[i + k] - f.xmean[1], a.z[i + k] - f.xmean[2]};
    const double q[3] = {b.x[j + k] - f.ymean[0], b.y[j + k] - f.ymean[1], b.z[j + k] - f.ymean[2]};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) corr[3 * r + c] += q[r] * p[c];
    }
    sumsq +=
        ((p[0] * p[0] + p[1] * p[1]) + p[2] * p[2]) + ((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]);
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) f.corr[r][c] = corr[3 * r + c];
  }
  f.sumsq = sumsq;
  return solve_moments(f);
}

Fit PairSearch::fit_all() {
  ensure_records();
  for (std::size_t k = 0; k < static_cast<std::size_t>(n_); ++k) list_[k] = static_cast<int>(k);
  return fit_listed(static_cast<std::size_t>(n_));
}

Fit PairSearch::fit_listed(std::size_t m) {
  ensure_records();
  double s[record_size];
  pair_kernels().sum_listed(records_.data(), list_.data(), m, s);
  return solve(s, static_cast<double>(m));
}

double PairSearch::measure(const Fit& fit, double d0sq, double cut2, double list2) {
  return pair_kernels().measure(fit, soa_.data(), stride_, static_cast<std::size_t>(n_), d0sq, cut2,
                                list2, keys_.data(), d2_.data(), list_.data(), &listed_,
                                &listed_key_);
}

namespace {

// The third smallest of the first n values (the largest where there are fewer than three).
double third_smallest(const double* v, std::size_t n, std::size_t want) {
  double low[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::infinity()};
  for (std::size_t k = 0; k < n; ++k) {
    double e = v[k];
    for (int i = 0; i < 3; ++i) {
      if (e < low[i]) {
        const double t = low[i];
        low[i] = e;
        e = t;
      }
    }
  }
  return low[want - 1];
}

}  // namespace

std::size_t PairSearch::widened(double c2, bool strict, std::uint64_t* key) {
  // The want-th smallest distance decides the first widened cut that takes `want` pairs.
  const auto un = static_cast<std::size_t>(n_);
  const double* __restrict d2 = d2_.data();
  const std::uint64_t* __restrict keys = keys_.data();
  int* __restrict out = list_.data();
  std::size_t m = 0;
  std::uint64_t sum = 0;
  for (std::size_t k = 0; k < un; ++k) {
    out[m] = static_cast<int>(k);
    const bool in = strict ? d2[k] < c2 : d2[k] <= c2;
    sum += in ? keys[k] : 0;
    m += in ? 1 : 0;
  }
  *key = sum;
  return m;
}

std::size_t PairSearch::core_set(double cut, std::uint64_t* key) {
  // The pairs closer than the cut were listed by the last measure; too few (fewer than three,
  // or than all where there are fewer), and the cut is raised by 0.5 A at a time until they
  // are enough: the first cut + 0.5 m above the want-th smallest distance.
  const auto un = static_cast<std::size_t>(n_);
  const std::size_t want = un < 3 ? un : 3;
  *key = listed_key_;
  if (listed_ >= want) return listed_;
  const double e = third_smallest(d2_.data(), un, want);
  double m = std::floor((std::sqrt(e) - cut) / 0.5);
  if (m < 1.0) m = 1.0;
  while (!((cut + 0.5 * m) * (cut + 0.5 * m) > e)) m += 1.0;
  while (m > 1.0 && (cut + 0.5 * (m - 1.0)) * (cut + 0.5 * (m - 1.0)) > e) m -= 1.0;
  return widened((cut + 0.5 * m) * (cut + 0.5 * m), true, key);
}

std::size_t PairSearch::within_squared(double cut2) {
  // As core_set, for the pairs with d2 <= cut2 (listed by the last measure), the squared cut
  // raised by 0.5.
  const auto un = static_cast<std::size_t>(n_);
  const std::size_t want = un < 3 ? un : 3;
  if (listed_ >= want) return listed_;
  const double e = third_smallest(d2_.data(), un, want);
  double m = std::floor((e - cut2) / 0.5);
  if (m < 1.0) m = 1.0;
  while (!(cut2 + 0.5 * m >= e)) m += 1.0;
  while (m > 1.0 && cut2 + 0.5 * (m - 1.0) >= e) m -= 1.0;
  std::uint64_t key = 0;
  return widened(cut2 + 0.5 * m, false, &key);
}

void PairSearch::consider(double sum, const Fit& fit) {
  if (have_best_ && !(sum > best_.sum)) return;
  best_.sum = sum;
  best_.fit = fit;
  have_best_ = true;
}

bool PairSearch::first_visit(std::uint64_t key) {
  if (2 * (visited_count_ + 1) > visited_key_.size()) {
    // Grow (and rehash the keys of this search).
    std::vector<std::uint64_t> old_key;
    std::vector<std::uint32_t> old_stamp;
    old_key.swap(visited_key_);
    old_stamp.swap(visited_stamp_);
    const std::size_t size = old_key.empty() ? 1024 : 2 * old_key.size();
    visited_key_.assign(size, 0);
    visited_stamp_.assign(size, 0);
    visited_count_ = 0;
    for (std::size_t s = 0; s < old_key.size(); ++s) {
      if (old_stamp[s] == stamp_) first_visit(old_key[s]);
    }
  }
  const std::size_t mask = visited_key_.size() - 1;
  std::size_t s = static_cast<std::size_t>(key ^ (key >> 29)) & mask;
  while (visited_stamp_[s] == stamp_) {
    if (visited_key_[s] == key) return false;
    s = (s + 1) & mask;
  }
  visited_stamp_[s] = stamp_;
  visited_key_[s] = key;
  ++visited_count_;
  return true;
}

SearchBest PairSearch::search(const SearchSettings& settings) {
  have_best_ = false;
  best_ = SearchBest{};
  if (n_ == 0) return best_;
  ensure_prefix();
  // A new stamp empties the set of visited core sets (all stamps cleared once on wrapping).
  if (++stamp_ == 0) {
    visited_stamp_.assign(visited_stamp_.size(), 0);
    stamp_ = 1;
  }
  visited_count_ = 0;
  const double d0sq = settings.d0 * settings.d0;
  const double cut2 = settings.score_cut * settings.score_cut;
  const int shortest = n_ < 4 ? n_ : 4;
  int lengths[max_lengths];
  int count = 0;
  const int most = settings.lengths < max_lengths ? settings.lengths : max_lengths;
  for (int i = 0; i < most; ++i) {
    const int len = n_ >> i;
    if (len <= shortest) {
      lengths[count++] = shortest;
      break;
    }
    lengths[count++] = len;
  }
  const int step = settings.start_step < 1 ? 1 : settings.start_step;
  const double first_cut = settings.core_cut - 1.0;
  const double seed_cut = settings.seed_cut;
  const double next_cut = settings.core_cut + 1.0;
  for (int li = 0; li < count; ++li) {
    const int len = lengths[li];
    const int last = n_ - len;
    const auto seed = [&](int start) {
      double s[record_size];
      const double* lo = &prefix_[record_size * static_cast<std::size_t>(start)];
      const double* hi = &prefix_[record_size * static_cast<std::size_t>(start + len)];
      for (std::size_t v = 0; v < record_size; ++v) s[v] = hi[v] - lo[v];
      Fit fit = solve(s, static_cast<double>(len));
      const double seed_sum = measure(fit, d0sq, cut2, first_cut * first_cut);
      consider(seed_sum, fit);
      if (seed_cut > 0.0 && seed_sum < seed_cut * best_.sum) return;
      std::uint64_t key = 0;
      std::size_t m = core_set(first_cut, &key);
      for (int it = 0; it < chain_fits && m > 0; ++it) {
        // A core set fitted before leads where that fit led: nothing new from here.
        if (!first_visit(key)) break;
        fit = fit_listed(m);
        consider(measure(fit, d0sq, cut2, next_cut * next_cut), fit);
        m = core_set(next_cut, &key);
      }
    };
    for (int start = 0; start <= last; start += step) seed(start);
    // The last start is always taken.
    if (last % step != 0) seed(last);
  }
  if (settings.polish) polish(d0sq, cut2);
  return best_;
}

void PairSearch::polish(double d0sq, double cut2) {
  // Majorisation: the least-squares fit weighted by the squares of the current terms never
  // lowers the TM-score sum (each term is a convex function of the squared distance); with a
  // cut it may, so only a strictly larger sum is kept, and the steps end at the first that is
  // not.
  double value = measure(best_.fit, d0sq, cut2);
  const auto un = static_cast<std::size_t>(n_);
  for (int step = 0; step < polish_steps; ++step) {
    std::size_t in = 0;
    for (std::size_t k = 0; k < un; ++k) {
      const double e = d2_[k];
      const double h = e <= cut2 ? d0sq / (d0sq + e) : 0.0;
      weights_[k] = h * h;
      in += h > 0.0 ? 1 : 0;
    }
    if (in < 3) return;
    double s[record_size];
    double total = 0.0;
    pair_kernels().sum_weighted(records_.data(), weights_.data(), un, s, &total);
    const Fit fit = solve(s, total);
    const double next = measure(fit, d0sq, cut2);
    if (!(next > value)) return;
    value = next;
    consider(next, fit);
  }
}

SearchBest PairSearch::quick(double d0, double cut2) {
  have_best_ = false;
  best_ = SearchBest{};
  if (n_ == 0) return best_;
  const double d0sq = d0 * d0;
  const double all = std::numeric_limits<double>::infinity();
  // Listed: d2 <= cut2, that is d2 < the next double above cut2.
  Fit fit = fit_all();
  consider(measure(fit, d0sq, all, std::nextafter(cut2, all)), fit);
  std::size_t m = within_squared(cut2);
  fit = fit_listed(m);
  consider(measure(fit, d0sq, all, std::nextafter(cut2 + 1.0, all)), fit);
  m = within_squared(cut2 + 1.0);
  fit = fit_listed(m);
  consider(measure(fit, d0sq, all), fit);
  return best_;
}

}  // namespace cafit

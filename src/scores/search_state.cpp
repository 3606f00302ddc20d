// The superposition search's state: points, moments, evaluation, solution.
#include "scores/search_state.hpp"

#include <algorithm>
#include <cmath>

#include "geometry/quaternion_fit.hpp"
#include "geometry/u3b.hpp"
#include "scores/search_parameters.hpp"

namespace cafit {

// Turns two point arrays into tables the rest works from: split coordinates, centred moment
// records, their running sums and two keys per point. Moments gathered by fragment, listed or
// weighted, with add_pull if wanted, go to solve; its fit goes to evaluate, whose distances let
// cut_set or list_within choose the next points to gather. The caller's arrays are kept by pointer
// and must outlive the object, and n must be positive because the centres divide by it. Only
// evaluate changes state after construction, and the reference it returns is overwritten by the
// next call.
SearchState::SearchState(const double* x, const double* y, int n, double d0)
    : x_(x), y_(y), n_(n), un_(static_cast<std::size_t>(n)), d0sq_(d0 * d0) {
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
    // Slot 15 carries |x'|^2 + |y'|^2, from which solve derives f.sumsq.
    m[15] = ((cx[0] * cx[0] + cx[1] * cx[1]) + cx[2] * cx[2]) +
            ((cy[0] * cy[0] + cy[1] * cy[1]) + cy[2] * cy[2]);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) spread_[i][j] = sum_xx_[i][j] / static_cast<double>(n);
  }
  // One record more than there are points: record 0 stays zero, so a fragment starting at point 0
  // needs no special case.
  prefix_.assign(moment_stride * (un_ + 1), 0.0);
  for (std::size_t k = 0; k < un_; ++k) {
    for (std::size_t i = 0; i < moment_stride; ++i) {
      prefix_[moment_stride * (k + 1) + i] =
          prefix_[moment_stride * k + i] + moment_[moment_stride * k + i];
    }
  }
  keys_.resize(2 * un_);
  for (std::size_t k = 0; k < un_; ++k) {
    // Point k takes inputs 2k and 2k + 1, so no input serves twice. Low halves fill the first n
    // places and high halves the next n, the layout the kernels read.
    keys_[k] = point_key(2 * k);
    keys_[un_ + k] = point_key(2 * k + 1);
  }
}

std::uint64_t SearchState::point_key(std::uint64_t k) {
  // Unsigned arithmetic wraps modulo 2^64 by design. Each step is invertible, so different k give
  // different values.
  std::uint64_t z = k * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Subtracts two running sums, so the cost does not grow with length; start + length must not
// exceed n. For start 2 and length 3, record 5 less record 2 leaves points 2, 3 and 4.
Moments SearchState::fragment(int start, int length) const {
  Moments m;
  m.w = length;
  const double* a = &prefix_[moment_stride * static_cast<std::size_t>(start)];
  const double* b = &prefix_[moment_stride * static_cast<std::size_t>(start + length)];
  for (std::size_t i = 0; i < moment_stride; ++i) m.s[i] = b[i] - a[i];
  return m;
}

Moments SearchState::listed(const int* set, std::size_t m) const {
  Moments sums;
  search_kernels().sum_listed(moment_.data(), set, m, sums);
  return sums;
}

Moments SearchState::weighted(const std::vector<double>& w) const {
  Moments m;
  search_kernels().sum_weighted(moment_.data(), w.data(), un_, m);
  return m;
}

PullTarget SearchState::pull_target(const Fit& fit) const {
  // The moved trace about y's centre: z' = R x' + (R cx + t - cy).
  PullTarget p;
  p.fit = fit;
  const auto& r = fit.rotation;
  for (int i = 0; i < 3; ++i) {
    p.shift[i] = (((fit.translation[i] + r[i][0] * centre_x_[0]) + r[i][1] * centre_x_[1]) +
                  r[i][2] * centre_x_[2]) -
                 centre_y_[i];
  }
  return p;
}

// Adds n pairs (x', z') with z' = R x' + shift, using only the stored sums of x' and x' x'^T, so
// no loop over points is needed.
void SearchState::add_pull(Moments& m, const PullTarget& target, double pull) const {
  const auto& r = target.fit.rotation;
  const double* shift = target.shift;
  const auto& sx = sum_x_;
  const auto& sxx = sum_xx_;
  const double xx = (sxx[0][0] + sxx[1][1]) + sxx[2][2];
  m.w += pull * n_;
  // |x'|^2 + |z'|^2 summed: |R x'| = |x'|.
  double zz = 0.0;
  for (int i = 0; i < 3; ++i) {
    double rs = 0.0;
    for (int j = 0; j < 3; ++j) rs += r[i][j] * sx[j];
    // Expands |R x' + shift|^2 without its |x'|^2 part, which the 2 xx below counts. With shift
    // (1, 0, 0), sx zero and n = 10, zz is 10.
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

// Needs a nonzero total weight, since everything is scaled by 1 / m.w. The records are about the
// centres, so the centres are added back to the means.
Fit SearchState::solve(const Moments& m) const {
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
  // The fallback runs only when quaternion_fit declines; otherwise ier keeps its 0 and becomes the
  // status.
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

const PerAim<double>& SearchState::evaluate(const Fit& fit, Distances& d2, CutQuery& query) {
  // The kernel's limits: the GDT cut-offs squared, then MaxSub's.
  static constexpr double limit[6] = {
      gdt_cutoffs[0] * gdt_cutoffs[0], gdt_cutoffs[1] * gdt_cutoffs[1],
      gdt_cutoffs[2] * gdt_cutoffs[2], gdt_cutoffs[3] * gdt_cutoffs[3],
      gdt_cutoffs[4] * gdt_cutoffs[4], maxsub_cutoff * maxsub_cutoff};
  std::int64_t count[6] = {0, 0, 0, 0, 0, 0};
  double sums[2];
  ++best_.candidates;
  d2.resize(un_);
  search_kernels().measure(fit, soa_.data(), un_, limit, d0sq_, keys_.data(), query, d2.data(),
                           count, sums);
  last_[Aim::tm()] = sums[0];
  last_[Aim::maxsub()] = sums[1];
  for (const Aim a : gdt_aims) last_[a] = static_cast<double>(count[a.gdt_index()]);
  for (const Aim a : every_aim) {
    // Strictly greater is required, so on a tie the earlier fit stays and the order of candidates
    // matters.
    if (have_best_ && !(last_[a] > best_.value[a])) continue;
    best_.value[a] = last_[a];
    best_.fit[a] = fit;
  }
  // Set after the loop, so that the first candidate fills every aim and not just the first one.
  have_best_ = true;
  return last_;
}

// With fewer points than the tuning minimum, asking for all of them keeps cut_set's goal
// reachable.
std::size_t SearchState::min_set() const {
  return un_ < search_tuning::min_set ? un_ : search_tuning::min_set;
}

double SearchState::cut2_of(double cut, bool strict) {
  // d2 < c2 is d2 <= the next double below c2.
  return strict ? std::nextafter(cut * cut, 0.0) : cut * cut;
}

std::size_t SearchState::list_within(const Distances& d2, double cut2, int* set,
                                     SetKey& key) const {
  // cut_list adds to the key it is given, so it must start from zero.
  key = SetKey{};
  return search_kernels().cut_list(d2.data(), un_, cut2, keys_.data(), set, key);
}

SetKey SearchState::cut_set(const Distances& d2, double cut, bool strict,
                            std::vector<int>& set) const {
  const std::size_t want = min_set();
  // The kernel may write beyond the points it lists, so the buffer has room for all n and is
  // trimmed afterwards.
  set.resize(un_);
  int* out = set.data();
  // A cut of 3.0 that holds too few points is retried at 3.5, then 4.0. Each try has a fresh key,
  // or points from narrower cuts would be added twice.
  for (; cut <= search_tuning::widest_cut; cut += search_tuning::cut_widening) {
    SetKey key;
    const double c2 = cut2_of(cut, strict);
    const std::size_t m = search_kernels().cut_list(d2.data(), un_, c2, keys_.data(), out, key);
    if (m >= want) {
      set.resize(m);
      return key;
    }
  }
  for (std::size_t k = 0; k < un_; ++k) out[k] = static_cast<int>(k);
  std::partial_sort(set.begin(), set.begin() + static_cast<std::ptrdiff_t>(want), set.end(),
                    [&d2](int a, int b) {
                      const double da = d2[static_cast<std::size_t>(a)];
                      const double db = d2[static_cast<std::size_t>(b)];
                      // Numbers sort ahead of NaN, which keeps the ordering consistent as
                      // partial_sort requires; equal distances fall back to position.
                      if (std::isnan(da) != std::isnan(db)) return std::isnan(db);
                      return da < db || (!(db < da) && a < b);
                    });
  set.resize(want);
  // Back to point order, as cut_list gives it: sum_listed adds in list order, so another order
  // could change the last bits.
  std::sort(set.begin(), set.end());
  SetKey key;
  // Same sums as the kernel's, so a set reached this way compares equal to the same set found by a
  // cut.
  for (const int k : set) {
    key.lo += keys_[static_cast<std::size_t>(k)];
    key.hi += keys_[un_ + static_cast<std::size_t>(k)];
  }
  return key;
}

// x' averages to zero, so the cross terms vanish and the result is |c|^2 plus the spread seen
// through dr. Equal rotations with translations (3, 4, 0) apart give 25.
double SearchState::mean_square_move(const Fit& a, const Fit& b) const {
  // From the spread of x about its centre and the two moves of the centre.
  double dr[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) dr[i][j] = a.rotation[i][j] - b.rotation[i][j];
  }
  double d = 0.0;
  for (int i = 0; i < 3; ++i) {
    double c = a.translation[i] - b.translation[i];
    for (int j = 0; j < 3; ++j) c += dr[i][j] * centre_x_[j];
    d += c * c;
    for (int j = 0; j < 3; ++j) {
      for (int l = 0; l < 3; ++l) d += dr[i][j] * dr[i][l] * spread_[j][l];
    }
  }
  return d;
}

namespace {

// Takes points stored as consecutive x, y, z triples, unlike soa_, and returns the square without
// a root.
double distance2(const double* p, std::size_t j, std::size_t k) {
  double s = 0.0;
  for (std::size_t i = 0; i < 3; ++i) {
    const double d = p[3 * j + i] - p[3 * k + i];
    s += d * d;
  }
  return s;
}

}  // namespace

double SearchState::x_distance2(std::size_t j, std::size_t k) const {
  return distance2(x_, j, k);
}

double SearchState::y_distance2(std::size_t j, std::size_t k) const {
  return distance2(y_, j, k);
}

}  // namespace cafit

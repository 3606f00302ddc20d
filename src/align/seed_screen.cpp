// A quick estimate of how well a superposition aligns two chains, to choose which candidate
// superpositions are worth a full dynamic-programming alignment.
#include "align/seed_screen.hpp"

#include <cmath>

#include "text/cpu.hpp"

namespace cafit {

namespace {

// Matches farther than this count nothing (their weight is small at every d0 used).
constexpr double reach = 7.0;
constexpr double fine_cell = 2.5;
// At most this many cells (16 MB); a chain spread wider gets larger cells.
constexpr double most_cells = 2.0e6;

}  // namespace

void SeedScreen::prepare(const double* x, const double* y, const double* z, int n, double d0) {
  inv_d0sq_ = 1.0 / (d0 * d0);
  bx_.assign(x, x + n);
  by_.assign(y, y + n);
  bz_.assign(z, z + n);
  tree_.assign(static_cast<std::size_t>(n) + 1, 0.0);
  double lo[3] = {x[0], y[0], z[0]};
  double hi[3] = {x[0], y[0], z[0]};
  for (int k = 1; k < n; ++k) {
    const double p[3] = {x[k], y[k], z[k]};
    for (int i = 0; i < 3; ++i) {
      lo[i] = p[i] < lo[i] ? p[i] : lo[i];
      hi[i] = p[i] > hi[i] ? p[i] : hi[i];
    }
  }
  double cell = fine_cell;
  double volume = 1.0;
  for (int i = 0; i < 3; ++i) volume *= (hi[i] - lo[i] + 2 * reach) / fine_cell + 1.0;
  if (volume > most_cells) cell = fine_cell * std::cbrt(volume / most_cells) * 1.01;
  cell_ = cell;
  for (int i = 0; i < 3; ++i) {
    origin_[i] = lo[i] - reach;
    dim_[i] = static_cast<int>((hi[i] - lo[i] + 2 * reach) / cell) + 1;
  }
  const std::size_t cells = static_cast<std::size_t>(dim_[0]) * static_cast<std::size_t>(dim_[1]) *
                            static_cast<std::size_t>(dim_[2]);
  nearest_.assign(cells, -1);
  best_.assign(cells, static_cast<float>(reach * reach));
  // Each atom marks the cells whose centres lie within reach of it, row by row of the sphere.
  const int span = static_cast<int>(reach / cell) + 1;
  const std::size_t plane = static_cast<std::size_t>(dim_[1]) * static_cast<std::size_t>(dim_[2]);
  for (int k = 0; k < n; ++k) {
    const double p[3] = {x[k], y[k], z[k]};
    int c[3];
    for (int i = 0; i < 3; ++i) c[i] = static_cast<int>((p[i] - origin_[i]) / cell);
    for (int u = c[0] - span; u <= c[0] + span; ++u) {
      if (u < 0 || u >= dim_[0]) continue;
      const double dx = origin_[0] + (u + 0.5) * cell - p[0];
      for (int v = c[1] - span; v <= c[1] + span; ++v) {
        if (v < 0 || v >= dim_[1]) continue;
        const double dy = origin_[1] + (v + 0.5) * cell - p[1];
        const double left = reach * reach - (dx * dx + dy * dy);
        if (left < 0.0) continue;
        // The cells whose centres may lie within the sphere's row (truncation toward zero is
        // the floor for the positive values that matter; one cell more at the top end).
        const double half = std::sqrt(left) * (1.0 / cell);
        const double centre = (p[2] - origin_[2]) * (1.0 / cell) - 0.5;
        const double from = centre - half;
        int w0 = from > 0.0 ? static_cast<int>(from) : 0;
        int w1 = static_cast<int>(centre + half) + 1;
        w1 = w1 >= dim_[2] ? dim_[2] - 1 : w1;
        const std::size_t row = static_cast<std::size_t>(u) * plane +
                                static_cast<std::size_t>(v) * static_cast<std::size_t>(dim_[2]);
        const double dxy = dx * dx + dy * dy;
        for (int w = w0; w <= w1; ++w) {
          const double dz = origin_[2] + (w + 0.5) * cell - p[2];
          const auto d2 = static_cast<float>(dxy + dz * dz);
          const std::size_t at = row + static_cast<std::size_t>(w);
          // Ties go to the earlier atom: atoms are visited in order and only a nearer one wins.
          if (d2 < best_[at]) {
            best_[at] = d2;
            nearest_[at] = k;
          }
        }
      }
    }
  }
}

double SeedScreen::rate(const Fit& fit, const double* x, const double* y, const double* z, int m,
                        int stride) {
#if defined(__x86_64__)
  static const bool vex = running_cpu().avx2;
  if (vex) return rate_vex(fit, x, y, z, m, stride);
#endif
  return rate_body(fit, x, y, z, m, stride);
}

#if defined(__x86_64__)
// The same loop in the VEX encoding: on processors that have it, the plain SSE2 encoding of
// scalar code runs markedly slower after the vector builds' wider registers were used. The
// same operations, so the same bits.
__attribute__((target("avx2"))) double SeedScreen::rate_vex(const Fit& fit, const double* x,
                                                            const double* y, const double* z, int m,
                                                            int stride) {
  return rate_body(fit, x, y, z, m, stride);
}
#endif

inline double SeedScreen::rate_body(const Fit& fit, const double* x, const double* y,
                                    const double* z, int m, int stride) {
  const auto& u = fit.rotation;
  const auto& t = fit.translation;
  const int n = static_cast<int>(bx_.size());
  // The matches first, in chain a's order: the atom of chain b nearest each moved atom's cell.
  match_j_.clear();
  match_w_.clear();
  const double inv_cell = 1.0 / cell_;
  const std::size_t plane = static_cast<std::size_t>(dim_[1]) * static_cast<std::size_t>(dim_[2]);
  for (int k = 0; k < m; k += stride) {
    const double px = ((t[0] + u[0][0] * x[k]) + u[0][1] * y[k]) + u[0][2] * z[k];
    const double py = ((t[1] + u[1][0] * x[k]) + u[1][1] * y[k]) + u[1][2] * z[k];
    const double pz = ((t[2] + u[2][0] * x[k]) + u[2][1] * y[k]) + u[2][2] * z[k];
    const double fx = (px - origin_[0]) * inv_cell;
    const double fy = (py - origin_[1]) * inv_cell;
    const double fz = (pz - origin_[2]) * inv_cell;
    if (!(fx >= 0.0 && fy >= 0.0 && fz >= 0.0)) continue;
    const int cx = static_cast<int>(fx);
    const int cy = static_cast<int>(fy);
    const int cz = static_cast<int>(fz);
    if (cx >= dim_[0] || cy >= dim_[1] || cz >= dim_[2]) continue;
    const std::int32_t j =
        nearest_[static_cast<std::size_t>(cx) * plane +
                 static_cast<std::size_t>(cy) * static_cast<std::size_t>(dim_[2]) +
                 static_cast<std::size_t>(cz)];
    if (j < 0) continue;
    const auto uj = static_cast<std::size_t>(j);
    const double dx = px - bx_[uj];
    const double dy = py - by_[uj];
    const double dz = pz - bz_[uj];
    match_j_.push_back(j);
    match_w_.push_back(1.0 / (1.0 + ((dx * dx + dy * dy) + dz * dz) * inv_d0sq_));
  }
  // The heaviest chain of matches increasing in both chains: for each match, the heaviest
  // chain ending below its atom of chain b (a Fenwick tree of maxima), then the match on top
  // (a later match of the same atom cannot extend a chain that ends there).
  double* tree = tree_.data();
  for (int q = 0; q <= n; ++q) tree[q] = 0.0;
  double total = 0.0;
  for (std::size_t k = 0; k < match_j_.size(); ++k) {
    const int j = match_j_[k];
    double before = 0.0;
    for (int q = j; q > 0; q -= q & -q) before = tree[q] > before ? tree[q] : before;
    const double chain = before + match_w_[k];
    total = chain > total ? chain : total;
    for (int q = j + 1; q <= n; q += q & -q) tree[q] = chain > tree[q] ? chain : tree[q];
  }
  return total;
}

}  // namespace cafit

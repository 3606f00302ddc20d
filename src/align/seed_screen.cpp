// A quick estimate of how well a superposition aligns two chains, to choose which candidate
// superpositions are worth a full dynamic-programming alignment.
#include "align/seed_screen.hpp"

#include <cmath>
#include <cstdlib>

namespace cafit {

namespace {

// Matches farther than this count nothing (their weight is small at every d0 used).
const double reach = std::getenv("REACH") ? std::atof(std::getenv("REACH")) : 8.0;
const bool plain_sum = std::getenv("SCREENSUM") != nullptr;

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
  for (int i = 0; i < 3; ++i) {
    origin_[i] = lo[i] - reach;
    dim_[i] = static_cast<int>((hi[i] - lo[i] + 2 * reach) / cell_) + 1;
  }
  const std::size_t cells = static_cast<std::size_t>(dim_[0]) * static_cast<std::size_t>(dim_[1]) *
                            static_cast<std::size_t>(dim_[2]);
  nearest_.assign(cells, -1);
  std::vector<double> best(cells, reach * reach);
  const int span = static_cast<int>(reach / cell_) + 1;
  for (int k = 0; k < n; ++k) {
    const double p[3] = {x[k], y[k], z[k]};
    int c[3];
    for (int i = 0; i < 3; ++i) c[i] = static_cast<int>((p[i] - origin_[i]) / cell_);
    for (int u = c[0] - span; u <= c[0] + span; ++u) {
      if (u < 0 || u >= dim_[0]) continue;
      const double dx = origin_[0] + (u + 0.5) * cell_ - p[0];
      for (int v = c[1] - span; v <= c[1] + span; ++v) {
        if (v < 0 || v >= dim_[1]) continue;
        const double dy = origin_[1] + (v + 0.5) * cell_ - p[1];
        const double left = reach * reach - (dx * dx + dy * dy);
        if (left < 0.0) continue;
        for (int w = c[2] - span; w <= c[2] + span; ++w) {
          if (w < 0 || w >= dim_[2]) continue;
          const double dz = origin_[2] + (w + 0.5) * cell_ - p[2];
          const double d2 = (dx * dx + dy * dy) + dz * dz;
          const std::size_t at = (static_cast<std::size_t>(u) * static_cast<std::size_t>(dim_[1]) +
                                  static_cast<std::size_t>(v)) *
                                     static_cast<std::size_t>(dim_[2]) +
                                 static_cast<std::size_t>(w);
          // Ties go to the earlier atom: atoms are visited in order and only a nearer one wins.
          if (d2 < best[at]) {
            best[at] = d2;
            nearest_[at] = k;
          }
        }
      }
    }
  }
}

double SeedScreen::rate(const Fit& fit, const double* x, const double* y, const double* z, int m,
                        int stride) {
  const auto& u = fit.rotation;
  const auto& t = fit.translation;
  const int n = static_cast<int>(bx_.size());
  for (double& v : tree_) v = 0.0;
  double total = 0.0;
  for (int k = 0; k < m; k += stride) {
    const double px = ((t[0] + u[0][0] * x[k]) + u[0][1] * y[k]) + u[0][2] * z[k];
    const double py = ((t[1] + u[1][0] * x[k]) + u[1][1] * y[k]) + u[1][2] * z[k];
    const double pz = ((t[2] + u[2][0] * x[k]) + u[2][1] * y[k]) + u[2][2] * z[k];
    const double fx = (px - origin_[0]) / cell_;
    const double fy = (py - origin_[1]) / cell_;
    const double fz = (pz - origin_[2]) / cell_;
    if (!(fx >= 0.0 && fy >= 0.0 && fz >= 0.0)) continue;
    const int cx = static_cast<int>(fx);
    const int cy = static_cast<int>(fy);
    const int cz = static_cast<int>(fz);
    if (cx >= dim_[0] || cy >= dim_[1] || cz >= dim_[2]) continue;
    const std::int32_t j =
        nearest_[(static_cast<std::size_t>(cx) * static_cast<std::size_t>(dim_[1]) +
                  static_cast<std::size_t>(cy)) *
                     static_cast<std::size_t>(dim_[2]) +
                 static_cast<std::size_t>(cz)];
    if (j < 0) continue;
    const auto uj = static_cast<std::size_t>(j);
    const double dx = px - bx_[uj];
    const double dy = py - by_[uj];
    const double dz = pz - bz_[uj];
    const double w = 1.0 / (1.0 + ((dx * dx + dy * dy) + dz * dz) * inv_d0sq_);
    if (plain_sum) {
      total += w;
      continue;
    }
    // The heaviest chain ending below j, then this match on top of it (strictly increasing in
    // both chains: a later k with the same j cannot extend a chain that ends at j).
    double before = 0.0;
    for (int q = j; q > 0; q -= q & -q)
      before =
          tree_[static_cast<std::size_t>(q)] > before ? tree_[static_cast<std::size_t>(q)] : before;
    const double chain = before + w;
    total = chain > total ? chain : total;
    for (int q = j + 1; q <= n; q += q & -q) {
      if (chain > tree_[static_cast<std::size_t>(q)]) tree_[static_cast<std::size_t>(q)] = chain;
    }
  }
  return total;
}

}  // namespace cafit

// Points sorted into cubic cells, so that the pairs closer than a radius are found without
// comparing every point with every other.
#include "complex/point_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cafit {

namespace {

// Two points whose single-precision squared distance passes s <= radius^2 lie at most
// radius * distance_margin apart (the roundings of the differences, squares and sums are a
// few parts in 10^7). Cells are a little wider than the radius over the reach, so that such
// points never lie more than `reach` cells apart however the cell indices round.
constexpr double distance_margin = 1.0 + 1e-6;
constexpr double cell_margin = 1.0 + 1e-5;

}  // namespace

std::int64_t PointGrid::cell_of(float v, int axis) const {
  const double c = std::floor((static_cast<double>(v) - static_cast<double>(origin_[axis])) /
                              static_cast<double>(cell_));
  const double low = -static_cast<double>(reach_) - 1.0;
  const double high = static_cast<double>(dims_[axis] + reach_ + 1);
  return static_cast<std::int64_t>(std::min(std::max(c, low), high));
}

PointGrid::PointGrid(const float* x, const float* y, const float* z, std::size_t count,
                     float radius)
    : radius2_(radius * radius) {
  float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                 std::numeric_limits<float>::max()};
  float hi[3] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                 std::numeric_limits<float>::lowest()};
  std::size_t kept = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (!std::isfinite(x[k]) || !std::isfinite(y[k]) || !std::isfinite(z[k])) continue;
    const float p[3] = {x[k], y[k], z[k]};
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
    ++kept;
  }
  if (kept == 0) {
    start_.assign(2, 0);
    sx_.assign(padding, std::numeric_limits<float>::quiet_NaN());
    sy_ = sx_;
    sz_ = sx_;
    row_reach_.assign(static_cast<std::size_t>((2 * reach_ + 1) * (2 * reach_ + 1)), -1);
    return;
  }
  // A quarter of the radius a cell when that makes at most about four cells a point; wider
  // cells for points spread far apart, so memory stays in proportion to the points.
  double cell = static_cast<double>(radius) / 4.0 * cell_margin;
  if (!(cell > 0.0)) cell = 1.0;
  const double limit = 4.0 * static_cast<double>(kept) + 64.0;
  double extent[3];
  for (int a = 0; a < 3; ++a) {
    extent[a] = static_cast<double>(hi[a]) - static_cast<double>(lo[a]);
  }
  for (;;) {
    double cells = 1.0;
    for (int a = 0; a < 3; ++a) cells *= std::floor(extent[a] / cell) + 1.0;
    if (cells <= limit) break;
    cell *= std::max(1.01, std::cbrt(cells / limit));
  }
  cell_ = static_cast<float>(cell);
  // cell_ rounds to the nearest float; the reach is taken from the rounded width.
  const double farthest = static_cast<double>(radius) * distance_margin;
  reach_ = static_cast<int>(std::ceil(farthest / static_cast<double>(cell_)));
  if (reach_ < 1) reach_ = 1;
  // Two points of cells whose indices differ by d on an axis lie at least (|d| - 1) cells
  // apart on it: a row is searched only as far along x as that leaves within the radius.
  const int width = 2 * reach_ + 1;
  row_reach_.assign(static_cast<std::size_t>(width * width), -1);
  const double reach2 =
      (farthest / static_cast<double>(cell_)) * (farthest / static_cast<double>(cell_));
  auto gap = [](int d) { return static_cast<double>(d < 0 ? -d - 1 : (d > 0 ? d - 1 : 0)); };
  for (int dz = -reach_; dz <= reach_; ++dz) {
    for (int dy = -reach_; dy <= reach_; ++dy) {
      int along = -1;
      for (int dx = 0; dx <= reach_; ++dx) {
        if (gap(dx) * gap(dx) + gap(dy) * gap(dy) + gap(dz) * gap(dz) <= reach2) along = dx;
      }
      row_reach_[static_cast<std::size_t>((dz + reach_) * width + dy + reach_)] = along;
    }
  }
  for (int a = 0; a < 3; ++a) {
    origin_[a] = lo[a];
    dims_[a] = static_cast<std::int64_t>(std::floor(extent[a] / static_cast<double>(cell_))) + 1;
  }
  const std::size_t cells = static_cast<std::size_t>(dims_[0] * dims_[1] * dims_[2]);
  std::vector<std::uint32_t> cell_index(count, std::numeric_limits<std::uint32_t>::max());
  start_.assign(cells + 1, 0);
  for (std::size_t k = 0; k < count; ++k) {
    if (!std::isfinite(x[k]) || !std::isfinite(y[k]) || !std::isfinite(z[k])) continue;
    const std::int64_t cx = std::min(cell_of(x[k], 0), dims_[0] - 1);
    const std::int64_t cy = std::min(cell_of(y[k], 1), dims_[1] - 1);
    const std::int64_t cz = std::min(cell_of(z[k], 2), dims_[2] - 1);
    const auto c = static_cast<std::uint32_t>((cz * dims_[1] + cy) * dims_[0] + cx);
    cell_index[k] = c;
    ++start_[c + 1];
  }
  for (std::size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
  std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
  order_.resize(kept);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  sx_.assign(kept + padding, nan);
  sy_.assign(kept + padding, nan);
  sz_.assign(kept + padding, nan);
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t c = cell_index[k];
    if (c == std::numeric_limits<std::uint32_t>::max()) continue;
    const std::uint32_t at = fill[c]++;
    order_[at] = static_cast<std::uint32_t>(k);
    sx_[at] = x[k];
    sy_[at] = y[k];
    sz_[at] = z[k];
  }
}

void PointGrid::spans_near(float px, float py, float pz, std::vector<PointRun>& out) const {
  out.clear();
  for_each_run_near(px, py, pz, [&](std::uint32_t first, std::uint32_t last) {
    out.push_back({first, last});
  });
}

}  // namespace cafit

// Points sorted into cubic cells, so that the pairs closer than a radius are found without
// comparing every point with every other.
#ifndef CAFIT_COMPLEX_POINT_GRID_HPP_
#define CAFIT_COMPLEX_POINT_GRID_HPP_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cafit {

// The squared distance of two points in single precision, summed as the scores sum it:
// (dx * dx + dy * dy) + dz * dz.
inline float squared_distance(float x1, float y1, float z1, float x2, float y2, float z2) {
  const float dx = x1 - x2;
  const float dy = y1 - y2;
  const float dz = z1 - z2;
  return (dx * dx + dy * dy) + dz * dz;
}

// A run of points in the grid's order, first .. last - 1.
struct PointRun {
  std::uint32_t first;
  std::uint32_t last;
};

class PointGrid {
 public:
  // The sorted coordinates go on past the last point for this many entries (NaN), so that a
  // loop may read a whole vector across the end of a span.
  static constexpr std::size_t padding = 16;

  // The points (x[k], y[k], z[k]) in cells of a quarter of `radius` on a side (wider where
  // the points are spread so far apart that there would be more than about four cells a
  // point); points that are not finite are left out. Memory: a few words a point and a cell.
  PointGrid(const float* x, const float* y, const float* z, std::size_t count, float radius);

  // Calls visit(i, j, s) once for every unordered pair of distinct points i, j (their
  // positions in the arrays given) whose squared distance s satisfies s <= radius^2, radius
  // being the constructor's. The order of the calls follows the cells, not the positions.
  template <class Visit>
  void for_each_pair(Visit&& visit) const;

  // Calls visit(j, s) for every point j within the radius of (px, py, pz) (s <= radius^2).
  template <class Visit>
  void for_each_near(float px, float py, float pz, Visit&& visit) const;

  // The points in the grid's order, cell by cell: sorted point k is point order()[k], at
  // (sorted_x()[k], sorted_y()[k], sorted_z()[k]), the coordinates padded. Points that are not
  // finite are not there.
  const std::vector<std::uint32_t>& order() const { return order_; }
  const std::vector<float>& sorted_x() const { return sx_; }
  const std::vector<float>& sorted_y() const { return sy_; }
  const std::vector<float>& sorted_z() const { return sz_; }

  // Calls visit(a0, a1, own_end, spans) for every cell that holds points, sorted points a0 ..
  // a1 - 1: for each point a of them, the points after it in the grid's order that may lie
  // within the radius of it are a + 1 .. own_end - 1 (its own row) and those of `spans` (the
  // nearby rows' cells that can hold such points). Each unordered pair of points falls in
  // one of them at most, each pair closer than the radius in exactly one. The caller
  // measures the distances, in loops over the contiguous sorted coordinates.
  template <class Visit>
  void for_each_cell(Visit&& visit) const;

  // The same for each point a on its own: visit(a, first, last) for each run.
  template <class Visit>
  void for_each_run(Visit&& visit) const;

  // Calls visit(first, last) for each run of sorted points that may lie within the radius of
  // (px, py, pz): every point within it falls in exactly one.
  template <class Visit>
  void for_each_run_near(float px, float py, float pz, Visit&& visit) const;

  // The same runs, into `out`.
  void spans_near(float px, float py, float pz, std::vector<PointRun>& out) const;

 private:
  std::int64_t cell_of(float v, int axis) const;

  float radius2_ = 0.0f;
  float cell_ = 1.0f;
  int reach_ = 4;  // cells within the radius of a cell's points, on each axis
  // row_reach_[(dz + reach_) * (2 * reach_ + 1) + dy + reach_]: how far along x the cells of
  // the row dy, dz away can hold points within the radius of a point of this cell; -1 none.
  std::vector<int> row_reach_;
  float origin_[3] = {0.0f, 0.0f, 0.0f};
  std::int64_t dims_[3] = {1, 1, 1};
  std::vector<std::uint32_t> start_;  // cell c's points are order_[start_[c], start_[c + 1])
  std::vector<std::uint32_t> order_;  // point positions, cell by cell
  std::vector<float> sx_, sy_, sz_;   // their coordinates in the same order
};

template <class Visit>
void PointGrid::for_each_cell(Visit&& visit) const {
  const std::int64_t nx = dims_[0];
  const std::int64_t ny = dims_[1];
  const std::int64_t nz = dims_[2];
  const int width = 2 * reach_ + 1;
  std::vector<PointRun> spans;
  for (std::int64_t cz = 0; cz < nz; ++cz) {
    for (std::int64_t cy = 0; cy < ny; ++cy) {
      for (std::int64_t cx = 0; cx < nx; ++cx) {
        const std::int64_t c = (cz * ny + cy) * nx + cx;
        const std::uint32_t a0 = start_[static_cast<std::size_t>(c)];
        const std::uint32_t a1 = start_[static_cast<std::size_t>(c) + 1];
        if (a0 == a1) continue;
        // The cells after this one in storage order within reach: each pair of cells once.
        spans.clear();
        std::uint32_t own_end = a1;
        for (int dz = 0; dz <= reach_; ++dz) {
          const std::int64_t z = cz + dz;
          if (z >= nz) break;
          for (int dy = (dz == 0 ? 0 : -reach_); dy <= reach_; ++dy) {
            const std::int64_t y = cy + dy;
            if (y < 0 || y >= ny) continue;
            const int along =
                row_reach_[static_cast<std::size_t>((dz + reach_) * width + dy + reach_)];
            if (along < 0) continue;
            // In this cell's own row only this cell (from a + 1) and those after it.
            const bool own_row = dz == 0 && dy == 0;
            const std::int64_t x0 = own_row ? cx : (cx - along < 0 ? 0 : cx - along);
            const std::int64_t x1 = cx + along >= nx ? nx - 1 : cx + along;
            const std::int64_t row = (z * ny + y) * nx;
            const std::uint32_t b0 = start_[static_cast<std::size_t>(row + x0)];
            const std::uint32_t b1 = start_[static_cast<std::size_t>(row + x1) + 1];
            if (own_row) {
              own_end = b1;
            } else if (b0 < b1) {
              spans.push_back({b0, b1});
            }
          }
        }
        visit(a0, a1, own_end, spans);
      }
    }
  }
}

template <class Visit>
void PointGrid::for_each_run(Visit&& visit) const {
  for_each_cell([&](std::uint32_t a0, std::uint32_t a1, std::uint32_t own_end,
                    const std::vector<PointRun>& spans) {
    for (std::uint32_t a = a0; a < a1; ++a) {
      if (a + 1 < own_end) visit(a, a + 1, own_end);
      for (const PointRun& s : spans) visit(a, s.first, s.last);
    }
  });
}

template <class Visit>
void PointGrid::for_each_run_near(float px, float py, float pz, Visit&& visit) const {
  const std::int64_t cx = cell_of(px, 0);
  const std::int64_t cy = cell_of(py, 1);
  const std::int64_t cz = cell_of(pz, 2);
  const int width = 2 * reach_ + 1;
  for (int dz = -reach_; dz <= reach_; ++dz) {
    const std::int64_t z = cz + dz;
    if (z < 0 || z >= dims_[2]) continue;
    for (int dy = -reach_; dy <= reach_; ++dy) {
      const std::int64_t y = cy + dy;
      if (y < 0 || y >= dims_[1]) continue;
      const int along = row_reach_[static_cast<std::size_t>((dz + reach_) * width + dy + reach_)];
      if (along < 0) continue;
      const std::int64_t x0 = cx - along < 0 ? 0 : cx - along;
      const std::int64_t x1 = cx + along >= dims_[0] ? dims_[0] - 1 : cx + along;
      if (x0 > x1) continue;
      const std::int64_t row = (z * dims_[1] + y) * dims_[0];
      const std::uint32_t b0 = start_[static_cast<std::size_t>(row + x0)];
      const std::uint32_t b1 = start_[static_cast<std::size_t>(row + x1) + 1];
      if (b0 < b1) visit(b0, b1);
    }
  }
}

template <class Visit>
void PointGrid::for_each_pair(Visit&& visit) const {
  for_each_run([&](std::uint32_t a, std::uint32_t first, std::uint32_t last) {
    const float ax = sx_[a];
    const float ay = sy_[a];
    const float az = sz_[a];
    for (std::uint32_t b = first; b < last; ++b) {
      const float s = squared_distance(ax, ay, az, sx_[b], sy_[b], sz_[b]);
      if (s <= radius2_) visit(order_[a], order_[b], s);
    }
  });
}

template <class Visit>
void PointGrid::for_each_near(float px, float py, float pz, Visit&& visit) const {
  for_each_run_near(px, py, pz, [&](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t b = first; b < last; ++b) {
      const float s = squared_distance(px, py, pz, sx_[b], sy_[b], sz_[b]);
      if (s <= radius2_) visit(order_[b], s);
    }
  });
}

}  // namespace cafit

#endif  // CAFIT_COMPLEX_POINT_GRID_HPP_

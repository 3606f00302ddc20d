// The residues of two chains that come close: the least atom distance of each close pair of
// residues, found on a grid of cells.
#include "complex/contacts.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace cafit {

namespace {

// Both searches first reject chains whose bounding boxes lie too far apart, then cut each chain to
// the region the other can reach, sort the remaining atoms of b into grid cells and walk the
// residues of a in order. The grid only proposes candidates; a squared distance strictly below the
// squared cut-off decides. Hits of one residue arrive in cell order and are sorted before being
// appended, so the output is ordered by residue of a, then by residue of b. The distances stored
// in it stay squared.
inline float squared_distance(float ax, float ay, float az, float bx, float by, float bz) {
  const float dx = ax - bx;
  const float dy = ay - by;
  const float dz = az - bz;
  return (dx * dx + dy * dy) + dz * dz;
}

// The atoms of one chain sorted into cubic cells; a cell a little wider than the cut-off
// keeps every pair within it in the same or neighbouring cells whatever the rounding.
class CellGrid {
 public:
  // The atoms `atoms` of chain b that lie in the box [low, high].
  CellGrid(const PolymerChain& b, const std::vector<std::int32_t>& atoms,
           const std::array<float, 3>& low, const std::array<float, 3>& high, float cutoff) {
    // A cut-off of 5 gives cells 5.006 wide; the added constant keeps the width above zero even
    // for a cut-off of 0.
    cell_ = cutoff * 1.001f + 1e-3f;
    // A sparse chain in a wide box would ask for very many cells: wider cells instead.
    for (;;) {
      std::size_t cells = 1;
      for (int k = 0; k < 3; ++k) {
        low_[k] = low[k];
        // The extra cell holds points on the high edge and gives a flat box one cell: a width of
        // 12 with cells of 5.006 makes 2 + 1 = 3.
        dims_[k] = static_cast<int>(std::floor((high[k] - low[k]) / cell_)) + 1;
        cells *= static_cast<std::size_t>(dims_[k]);
      }
      // With 1000 atoms the limit is 6096 cells. Widening only adds candidates to a visit, so no
      // pair is lost.
      if (cells <= 2 * atoms.size() + 4096) break;
      cell_ *= 1.5f;
    }
    const std::size_t cells = static_cast<std::size_t>(dims_[0]) * dims_[1] * dims_[2];
    // A counting sort: counts go one slot up, so the running sum turns them into start offsets.
    // Cells with 2, 0 and 3 atoms give 0, 2, 2, 5.
    start_.assign(cells + 1, 0);
    std::vector<std::int32_t> cell_of(atoms.size(), -1);
    for (std::size_t n = 0; n < atoms.size(); ++n) {
      const auto k = static_cast<std::size_t>(atoms[n]);
      const float p[3] = {b.x[k], b.y[k], b.z[k]};
      bool inside = true;
      for (int d = 0; d < 3; ++d) inside = inside && p[d] >= low[d] && p[d] <= high[d];
      if (!inside) continue;
      const auto c = static_cast<std::int32_t>(
          index(cell_coordinate(p[0], 0), cell_coordinate(p[1], 1), cell_coordinate(p[2], 2)));
      cell_of[n] = c;
      ++start_[static_cast<std::size_t>(c) + 1];
    }
    for (std::size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
    atoms_.resize(start_[cells]);
    // The next free slot of each cell, kept apart because start_ must still hold the offsets for
    // around().
    std::vector<std::int32_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t n = 0; n < atoms.size(); ++n) {
      if (cell_of[n] < 0) continue;
      atoms_[static_cast<std::size_t>(fill[static_cast<std::size_t>(cell_of[n])]++)] = atoms[n];
    }
  }

  // Query points come from chain a and may lie outside the box of b. Clamping moves them to the
  // edge cell and never moves two points further apart in cells, so close pairs remain neighbours.
  int cell_coordinate(float v, int axis) const {
    const int c = static_cast<int>(std::floor((v - low_[axis]) / cell_));
    return std::min(std::max(c, 0), dims_[axis] - 1);
  }
  // x runs fastest: with dimensions 3, 4, 5, cell (1, 2, 3) has index (3 * 4 + 2) * 3 + 1 = 43.
  std::size_t index(int cx, int cy, int cz) const {
    return (static_cast<std::size_t>(cz) * static_cast<std::size_t>(dims_[1]) +
            static_cast<std::size_t>(cy)) *
               static_cast<std::size_t>(dims_[0]) +
           static_cast<std::size_t>(cx);
  }

  // Calls visit(atom) for every atom of the cells around (and in) the one of point p.
  template <class Visit>
  void around(float px, float py, float pz, Visit visit) const {
    const int cx = cell_coordinate(px, 0);
    const int cy = cell_coordinate(py, 1);
    const int cz = cell_coordinate(pz, 2);
    for (int z = std::max(cz - 1, 0); z <= std::min(cz + 1, dims_[2] - 1); ++z) {
      for (int y = std::max(cy - 1, 0); y <= std::min(cy + 1, dims_[1] - 1); ++y) {
        // The cells of one row of x are consecutive, and so are their atoms.
        const std::size_t row = index(0, y, z);
        const std::size_t first = row + static_cast<std::size_t>(std::max(cx - 1, 0));
        const std::size_t last = row + static_cast<std::size_t>(std::min(cx + 1, dims_[0] - 1));
        const std::int32_t* end = atoms_.data() + start_[last + 1];
        for (const std::int32_t* p = atoms_.data() + start_[first]; p != end; ++p) visit(*p);
      }
    }
  }

 private:
  float cell_ = 1.0f;
  std::array<float, 3> low_{{0, 0, 0}};
  std::array<int, 3> dims_{{1, 1, 1}};
  // The atoms of cell c are atoms_[start_[c]] up to, not including, atoms_[start_[c + 1]]; the
  // closing entry makes this hold for the last cell too.
  std::vector<std::size_t> start_;
  std::vector<std::int32_t> atoms_;
};

// The region where atoms of b may be within `cutoff` of atoms of a, and the reverse.
struct Overlap {
  // With a from 0 to 10 and b from 12 to 40 on an axis, a cut-off of 5 leaves 12 to 15 of b and 7
  // to 10 of a.
  std::array<float, 3> b_low{}, b_high{}, a_low{}, a_high{};
  Overlap(const PolymerChain& a, const PolymerChain& b, float cutoff) {
    for (int k = 0; k < 3; ++k) {
      b_low[k] = std::max(b.low[k], a.low[k] - cutoff);
      b_high[k] = std::min(b.high[k], a.high[k] + cutoff);
      a_low[k] = std::max(a.low[k], b.low[k] - cutoff);
      a_high[k] = std::min(a.high[k], b.high[k] + cutoff);
    }
  }
  bool a_may_meet(float x, float y, float z) const {
    return x >= a_low[0] && x <= a_high[0] && y >= a_low[1] && y <= a_high[1] && z >= a_low[2] &&
           z <= a_high[2];
  }
};

}  // namespace

// A gap wider than the margin on one axis is enough to reject. True does not promise a contact,
// since boxes can be near on every axis and still be too far apart diagonally.
bool boxes_meet(const PolymerChain& a, const PolymerChain& b, float margin) {
  for (int k = 0; k < 3; ++k) {
    if (a.low[k] - margin > b.high[k] || b.low[k] - margin > a.high[k]) return false;
  }
  return true;
}

void close_residues(const PolymerChain& a, const PolymerChain& b, float cutoff,
                    std::vector<ResidueContact>& out) {
  out.clear();
  if (a.atom_count() == 0 || b.atom_count() == 0 || !boxes_meet(a, b, cutoff)) return;
  const Overlap overlap(a, b, cutoff);
  std::vector<std::int32_t> atoms(b.atom_count());
  for (std::size_t k = 0; k < atoms.size(); ++k) atoms[k] = static_cast<std::int32_t>(k);
  const CellGrid grid(b, atoms, overlap.b_low, overlap.b_high, cutoff);
  const float cut2 = cutoff * cutoff;
  // The squared cut-off doubles as the mark for "not reached yet"; this works because only
  // strictly smaller values are stored.
  std::vector<float> best(b.size(), cut2);
  std::vector<std::int32_t> touched;
  for (std::size_t r = 0; r < a.size(); ++r) {
    const PolymerResidue& residue = a.residues[r];
    for (std::int32_t ka = residue.first_atom; ka < residue.first_atom + residue.atom_count; ++ka) {
      const auto k = static_cast<std::size_t>(ka);
      const float ax = a.x[k];
      const float ay = a.y[k];
      const float az = a.z[k];
      if (!overlap.a_may_meet(ax, ay, az)) continue;
      grid.around(ax, ay, az, [&](std::int32_t atom) {
        const auto kb = static_cast<std::size_t>(atom);
        const float d2 = squared_distance(ax, ay, az, b.x[kb], b.y[kb], b.z[kb]);
        if (d2 < cut2) {
          const auto j = static_cast<std::size_t>(b.atom_residue[kb]);
          // This test must come before the update below, so that each residue of b is listed once
          // however many of its atoms are close.
          if (best[j] == cut2) touched.push_back(static_cast<std::int32_t>(j));
          if (d2 < best[j]) best[j] = d2;
        }
      });
    }
    std::sort(touched.begin(), touched.end());
    for (const std::int32_t j : touched) {
      out.push_back({static_cast<std::int32_t>(r), j, best[static_cast<std::size_t>(j)]});
      // Resetting just the touched entries readies the array for the next residue of a without
      // refilling it for the whole chain.
      best[static_cast<std::size_t>(j)] = cut2;
    }
    touched.clear();
  }
}

// Compares one atom per residue, chosen by the member pointer, whose negative value means the
// residue has no such atom and is skipped. No minimum over atoms is needed here.
void close_residue_atoms(const PolymerChain& a, const PolymerChain& b, float cutoff,
                         std::int32_t PolymerResidue::*atom, std::vector<ResidueContact>& out) {
  out.clear();
  if (a.atom_count() == 0 || b.atom_count() == 0 || !boxes_meet(a, b, cutoff)) return;
  const Overlap overlap(a, b, cutoff);
  std::vector<std::int32_t> atoms;
  for (const PolymerResidue& r : b.residues) {
    if (r.*atom >= 0) atoms.push_back(r.*atom);
  }
  const CellGrid grid(b, atoms, overlap.b_low, overlap.b_high, cutoff);
  const float cut2 = cutoff * cutoff;
  std::vector<ResidueContact> found;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::int32_t ka = a.residues[i].*atom;
    if (ka < 0) continue;
    const auto pa = static_cast<std::size_t>(ka);
    const float ax = a.x[pa];
    const float ay = a.y[pa];
    const float az = a.z[pa];
    if (!overlap.a_may_meet(ax, ay, az)) continue;
    found.clear();
    grid.around(ax, ay, az, [&](std::int32_t kb) {
      const auto pb = static_cast<std::size_t>(kb);
      const float d2 = squared_distance(ax, ay, az, b.x[pb], b.y[pb], b.z[pb]);
      if (d2 < cut2) found.push_back({static_cast<std::int32_t>(i), b.atom_residue[pb], d2});
    });
    std::sort(found.begin(), found.end(),
              [](const ResidueContact& x, const ResidueContact& y) { return x.j < y.j; });
    out.insert(out.end(), found.begin(), found.end());
  }
}

}  // namespace cafit

// The per-residue displacements of trace 1 after the fit, as the displacement file lists them.
#include "compare/displacements.hpp"

#include <cmath>
#include <cstddef>

namespace cafit {

std::vector<Displacement> compute_displacements(const Trace& a, const Trace& b, const Fit& fit) {
  const auto& u = fit.rotation;
  const auto& t = fit.translation;
  // Sized by a alone: an empty a gives an empty list, and residues of b past a's end are left out.
  std::vector<Displacement> out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Residue& p = a.residues[i];
    const Residue origin;
    // Both arms are const lvalues, so q refers to a residue without copying it; origin needs a
    // name to outlive this line.
    const Residue& q = i < b.size() ? b.residues[i] : origin;
    const double px = static_cast<double>(p.x);
    const double py = static_cast<double>(p.y);
    const double pz = static_cast<double>(p.z);
    const double qx = static_cast<double>(q.x);
    const double qy = static_cast<double>(q.y);
    const double qz = static_cast<double>(q.z);
    // The translation comes off first, then the rotated terms from left to right; regrouping could
    // change the last bits. With no rotation, qx = 5, t[0] = 2 and px = 1 give dx = 2.
    const double dx = (((qx - t[0]) - u[0][0] * px) - u[0][1] * py) - u[0][2] * pz;
    const double dy = (((qy - t[1]) - u[1][0] * px) - u[1][1] * py) - u[1][2] * pz;
    const double dz = (((qz - t[2]) - u[2][0] * px) - u[2][1] * py) - u[2][2] * pz;
    Displacement& d = out[i];
    d.number = p.number;
    d.name = p.name;
    d.insertion_code = p.insertion_code;
    d.dx = static_cast<float>(dx);
    d.dy = static_cast<float>(dy);
    d.dz = static_cast<float>(dz);
    // Taken from the rounded components, so it matches the stored values and not the doubles.
    d.length = std::sqrt(d.dx * d.dx + d.dy * d.dy + d.dz * d.dz);
  }
  return out;
}

}  // namespace cafit

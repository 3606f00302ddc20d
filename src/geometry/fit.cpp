// Moving points and traces by a fit.
#include <cafit/fit.hpp>

#include "text/fp_mode.hpp"

namespace cafit {

namespace {

// Computes translation plus rotation times point in double, for one point or for each residue of a
// trace, adding the translation first and then the x, y and z terms, with an FpModeGuard held
// until return.
std::array<double, 3> moved(const Fit& fit, double px, double py, double pz) {
  const auto& u = fit.rotation;
  const auto& t = fit.translation;
  return {((t[0] + u[0][0] * px) + u[0][1] * py) + u[0][2] * pz,
          ((t[1] + u[1][0] * px) + u[1][1] * py) + u[1][2] * pz,
          ((t[2] + u[2][0] * px) + u[2][1] * py) + u[2][2] * pz};
}

}  // namespace

std::array<double, 3> apply(const Fit& fit, const std::array<double, 3>& p) {
  const FpModeGuard fp_mode;
  return moved(fit, p[0], p[1], p[2]);
}

Trace apply(const Fit& fit, const Trace& trace) {
  const FpModeGuard fp_mode;
  Trace out = trace;
  for (Residue& r : out.residues) {
    const std::array<double, 3> q =
        moved(fit, static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.z));
    // The three sums in q are complete before r changes, since each one needs the old x, y and z.
    r.x = static_cast<float>(q[0]);
    r.y = static_cast<float>(q[1]);
    r.z = static_cast<float>(q[2]);
  }
  return out;
}

}  // namespace cafit

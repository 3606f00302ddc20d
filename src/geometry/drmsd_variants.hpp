// The builds of the distance RMSD loop for each instruction set, and the plain scalar loop.
#ifndef CAFIT_GEOMETRY_DRMSD_VARIANTS_HPP_
#define CAFIT_GEOMETRY_DRMSD_VARIANTS_HPP_

#include <cmath>

#include "text/dispatch.hpp"

namespace cafit {

// The squared difference of the distances of pair (i, j) in the two sets: each distance
// from the differences point i minus point j, their squares added x, y, z in that order.
inline double drmsd_pair_term(const double* xi, const double* xj, const double* yi,
                              const double* yj) {
  const double ax = xi[0] - xj[0];
  const double ay = xi[1] - xj[1];
  const double az = xi[2] - xj[2];
  const double a = std::sqrt(ax * ax + ay * ay + az * az);
  const double bx = yi[0] - yj[0];
  const double by = yi[1] - yj[1];
  const double bz = yi[2] - yj[2];
  const double b = std::sqrt(bx * bx + by * by + bz * bz);
  const double d = a - b;
  return d * d;
}

// The result from the running sum s of n points. n(n - 1) is formed in 64 bits: the same
// value as in 32 bits wherever that does not overflow (every trace, up to 46341 points),
// and still exact for the caller's larger point sets. With fewer than two points this is
// 0/0 and the NaN is the intended answer.
inline double drmsd_result(double s, int n) {
  const long long m = static_cast<long long>(n) * (n - 1);
  return std::sqrt((s + s) / static_cast<double>(m));
}

// The pair loop written out plainly, one pair at a time: the reference every other build
// must match to the last bit, and the fallback where no vector build can run.
double drmsd_scalar(const double* x, const double* y, int n);

// The loop of one build of drmsd. The vector builds compute the distances of a block of
// pairs of one row side by side, with the same IEEE operations in the same order as the
// scalar loop (no fused multiply-add), and add the squared differences to the one running
// sum one by one in pair order, so every build returns the same bits.
struct DrmsdLoops {
  double (*run)(const double* x, const double* y, int n);
};
using DrmsdBuild = Build<DrmsdLoops>;

// Every build in this program, the scalar loop (plain) first, then by increasing vector
// width.
int drmsd_build_count();
const DrmsdBuild& drmsd_build(int k);

// The build drmsd() runs: the widest this processor runs, no wider than drmsd_isa_for()
// names for it.
const DrmsdBuild& drmsd_chosen_build();

// The fastest instruction set for a processor of this description: a pure function of the
// description, so it can be tested for any processor.
Isa drmsd_isa_for(const CpuDescription& cpu);

}  // namespace cafit

#endif  // CAFIT_GEOMETRY_DRMSD_VARIANTS_HPP_

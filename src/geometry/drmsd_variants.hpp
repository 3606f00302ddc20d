// The builds of the distance RMSD loop for each instruction set, and the plain scalar loop.
#ifndef CAFIT_GEOMETRY_DRMSD_VARIANTS_HPP_
#define CAFIT_GEOMETRY_DRMSD_VARIANTS_HPP_

#include <cmath>

#include "text/cpu.hpp"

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

// One build of drmsd. The vector builds compute the distances of a block of pairs of one
// row side by side, with the same IEEE operations in the same order as the scalar loop
// (no fused multiply-add), and add the squared differences to the one running sum one by
// one in pair order, so every build returns the same bits.
struct DrmsdVariant {
  const char* name;
  bool (*usable)();  // whether this processor and operating system can run it
  double (*run)(const double* x, const double* y, int n);
};

// Every build in this program, the scalar loop first, then by increasing vector width.
int drmsd_variant_count();
const DrmsdVariant& drmsd_variant(int k);

// The build drmsd() runs: the one drmsd_variant_for() names for this processor (SSE2, then the
// scalar loop, where that one cannot run here).
const DrmsdVariant& drmsd_chosen_variant();

// The fastest build for a processor of this description, by name ("sse2", "avx2", "avx512"):
// a pure function of the description, so it can be tested for any processor.
const char* drmsd_variant_for(const CpuDescription& cpu);

}  // namespace cafit

#endif  // CAFIT_GEOMETRY_DRMSD_VARIANTS_HPP_

// The per-residue displacements of trace 1 after the fit, as the displacement file lists them.
#ifndef CAFIT_COMPARE_DISPLACEMENTS_HPP_
#define CAFIT_COMPARE_DISPLACEMENTS_HPP_

#include <cafit/compare.hpp>
#include <cafit/fit.hpp>
#include <cafit/trace.hpp>
#include <vector>

namespace cafit {

// For every position i of a (whether paired or not): b's atom at position i (the origin
// past b's end) minus a's atom moved by the fit, computed in double precision and kept in
// single precision, with its length computed in single precision.
std::vector<Displacement> compute_displacements(const Trace& a, const Trace& b, const Fit& fit);

}  // namespace cafit

#endif  // CAFIT_COMPARE_DISPLACEMENTS_HPP_

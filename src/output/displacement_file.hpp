// The per-residue displacement listing of structure 1 after the fit.
#ifndef CAFIT_OUTPUT_DISPLACEMENT_FILE_HPP_
#define CAFIT_OUTPUT_DISPLACEMENT_FILE_HPP_

#include <cafit/compare.hpp>
#include <cafit/fit.hpp>
#include <cafit/trace.hpp>
#include <string>
#include <vector>

namespace cafit {

// For every position i of a (whether paired or not): b's atom at position i (the origin
// past b's end) minus a's atom moved by the fit, computed in double precision and kept in
// single precision, with its length computed in single precision.
std::vector<Displacement> compute_displacements(const Trace& a, const Trace& b, const Fit& fit);

// One ATOM-like line per displacement, then "TER".
void append_displacement_lines(std::string& out, const std::vector<Displacement>& displacements);

}  // namespace cafit

#endif  // CAFIT_OUTPUT_DISPLACEMENT_FILE_HPP_

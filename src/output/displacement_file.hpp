// The per-residue displacement listing of structure 1 after the fit.
#pragma once

#include <cstdint>
#include <string_view>

#include "input/ca_trace.hpp"

namespace cafit {

// Structure 1's trace as the listing reads it.
struct TraceView {
  int32_t count;
  const int32_t* resnum;
  const ResName* resname;
  const float* x;
  const float* y;
  const float* z;
};

// Where the single-precision displacement components are kept.
struct DisplacementStore {
  float* dx;
  float* dy;
  float* dz;
};

// For every position i of structure 1 (whether paired or not): the displacement from its
// moved C-alpha atom to the atom at position i of structure 2 (x2, y2, z2, zero past
// structure 2's end), stored in single precision, and one ATOM-like line with its length;
// then "TER". `u` is column-major, the move of p is t + u p.
void write_displacement_file(std::string_view name_text, const TraceView& trace1, const float* x2,
                             const float* y2, const float* z2, const double* u, const double* t,
                             const DisplacementStore& store);

}  // namespace cafit

// Pairing the residues of two traces by residue number.
#pragma once

#include <cstdint>

#include "input/ca_trace.hpp"

namespace cafit {

// The pair list: pair k joins entry index1[k] of structure 1 with entry index2[k] of
// structure 2 (entry numbers from 1).
struct Align {
  int32_t n;
  int32_t index1[max_residues];
  int32_t index2[max_residues];
};

// Each entry of structure 1, in order, pairs with the first entry of structure 2 that has
// the same residue number, if any. The pair count is at most count1, which must not exceed
// max_residues. Residue numbers in -999 .. 9999 (all the reader can deliver) are looked up
// in an index; any others fall back to the scan, with the same result.
void pair_residues(const int32_t* resnum1, int32_t count1, const int32_t* resnum2, int32_t count2,
                   Align& align);

// The same pairs found by the plain scan of structure 2 for every entry of structure 1: the
// reference the indexed pairing is tested against.
void pair_residues_by_scan(const int32_t* resnum1, int32_t count1, const int32_t* resnum2,
                           int32_t count2, Align& align);

// Copies the paired coordinates, widened exactly to double, point-major into r_1 and r_2.
void copy_paired_coordinates(const Align& align, const float* x1, const float* y1, const float* z1,
                             const float* x2, const float* y2, const float* z2, double* r_1,
                             double* r_2);

}  // namespace cafit

// Pairing the residues of two traces by residue number.
#include "input/pairing.hpp"

namespace cafit {

namespace {

// Residue numbers come from a 4-column integer field: at most four digits without a sign,
// at most three after a "-", and a comma can only make the field shorter. So the reader
// only ever delivers -999 .. 9999, and an index over that range finds each number's first
// entry in structure 2 in one step instead of a scan.
constexpr int32_t lowest_indexed = -999;
constexpr int32_t highest_indexed = 9999;

bool indexed(int32_t resnum) {
  return resnum >= lowest_indexed && resnum <= highest_indexed;
}

// first_entry[r - lowest_indexed]: 1 + the first entry of structure 2 with residue number r,
// or 0. Static and zero-filled, so a run touches only the pages of the numbers it meets;
// every entry set is cleared again before pairing returns.
int16_t first_entry[highest_indexed - lowest_indexed + 1];
static_assert(max_residues <= 32767, "entry numbers must fit the index");

// The first entry j of structure 2 (from 0) with this residue number, or -1: the plain scan.
int32_t scan(int32_t resnum, const int32_t* resnum2, int32_t count2) {
  for (int32_t j = 0; j < count2; ++j) {
    if (resnum2[j] == resnum) return j;
  }
  return -1;
}

}  // namespace

void pair_residues_by_scan(const int32_t* resnum1, int32_t count1, const int32_t* resnum2,
                           int32_t count2, Align& align) {
  int32_t n = 0;
  for (int32_t i = 0; i < count1; ++i) {
    const int32_t j = scan(resnum1[i], resnum2, count2);
    if (j < 0) continue;
    align.index1[n] = i + 1;
    align.index2[n] = j + 1;
    ++n;
  }
  align.n = n;
}

void pair_residues(const int32_t* resnum1, int32_t count1, const int32_t* resnum2, int32_t count2,
                   Align& align) {
  if (count2 > max_residues) {
    // Entry numbers past the capacity would not fit the index; no trace is that long.
    pair_residues_by_scan(resnum1, count1, resnum2, count2, align);
    return;
  }
  // Later entries never replace an earlier one, so each slot keeps the first occurrence.
  bool outside = false;  // some number of structure 2 lies outside the index
  for (int32_t j = 0; j < count2; ++j) {
    const int32_t r = resnum2[j];
    if (!indexed(r)) {
      outside = true;
      continue;
    }
    int16_t& slot = first_entry[r - lowest_indexed];
    if (slot == 0) slot = static_cast<int16_t>(j + 1);
  }
  int32_t n = 0;
  for (int32_t i = 0; i < count1; ++i) {
    const int32_t r = resnum1[i];
    int32_t j = -1;
    if (indexed(r)) {
      j = first_entry[r - lowest_indexed] - 1;
    } else if (outside) {
      // Only numbers outside the index can equal it; the scan finds the first of them.
      j = scan(r, resnum2, count2);
    }
    if (j < 0) continue;
    align.index1[n] = i + 1;
    align.index2[n] = j + 1;
    ++n;
  }
  align.n = n;
  for (int32_t j = 0; j < count2; ++j) {
    const int32_t r = resnum2[j];
    if (indexed(r)) first_entry[r - lowest_indexed] = 0;
  }
}

void copy_paired_coordinates(const Align& align, const float* x1, const float* y1, const float* z1,
                             const float* x2, const float* y2, const float* z2, double* r_1,
                             double* r_2) {
  for (int32_t k = 0; k < align.n; ++k) {
    const int32_t i = align.index1[k] - 1;
    const int32_t j = align.index2[k] - 1;
    r_1[3 * k] = static_cast<double>(x1[i]);
    r_1[3 * k + 1] = static_cast<double>(y1[i]);
    r_1[3 * k + 2] = static_cast<double>(z1[i]);
    r_2[3 * k] = static_cast<double>(x2[j]);
    r_2[3 * k + 1] = static_cast<double>(y2[j]);
    r_2[3 * k + 2] = static_cast<double>(z2[j]);
  }
}

}  // namespace cafit

// Pairing the residues of two traces by residue number.
#include "input/pairing.hpp"

namespace cafit {

void pair_residues(const int32_t* resnum1, int32_t count1, const int32_t* resnum2, int32_t count2,
                   Align& align) {
  int32_t n = 0;
  for (int32_t i = 0; i < count1; ++i) {
    for (int32_t j = 0; j < count2; ++j) {
      if (resnum1[i] == resnum2[j]) {
        align.index1[n] = i + 1;
        align.index2[n] = j + 1;
        ++n;
        break;
      }
    }
  }
  align.n = n;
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

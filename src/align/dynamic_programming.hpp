// The alignment of two chains that maximises a sum of residue-pair scores, gap openings penalised.
#ifndef CAFIT_ALIGN_DYNAMIC_PROGRAMMING_HPP_
#define CAFIT_ALIGN_DYNAMIC_PROGRAMMING_HPP_

#include <cstdint>
#include <vector>

namespace cafit {

// The score S(i, j) of pairing residue i of chain a with residue j of chain b, in single
// precision, with d2 the squared distance of their atoms ((dx*dx + dy*dy) + dz*dz from the
// differences of the coordinates a - b), e2 the same for the second placement of chain a, and
// same = whether their secondary-structure classes are equal:
//   distance:                1 / (1 + d2 * scale)
//   secondary:               same ? 1 : 0
//   distance_and_secondary:  1 / (1 + d2 * scale) + (same ? weight : 0)
//   two_distances:           1 / (1 + d2 * scale) + weight / (1 + e2 * scale2)
enum class PairScore { distance, secondary, distance_and_secondary, two_distances };

struct DpTask {
  PairScore score = PairScore::distance;
  float scale = 1.0f;   // 1 / d0^2
  float weight = 0.0f;  // the secondary-structure bonus, or the second distance term's weight
  float scale2 = 1.0f;
  float gap = 0.0f;  // added to a step off the diagonal that leaves a cell reached diagonally
  // Chain a (rows) as placed for this task (and its second placement for two_distances); its
  // classes are given to the prepare call.
  const float* ax = nullptr;
  const float* ay = nullptr;
  const float* az = nullptr;
  const float* ax2 = nullptr;
  const float* ay2 = nullptr;
  const float* az2 = nullptr;
};

// The builds of the loop: the plain row-by-row loop, and strips along anti-diagonals in
// AVX2 (16 rows) and AVX-512 (32 rows).
enum class DpBuild { plain, avx2, avx512 };

// D(i, j) is the best sum over alignments of residues 0 .. i of a and 0 .. j of b, end gaps
// free (D = 0 outside the matrix). A cell is reached diagonally, from D(i-1, j-1) + S(i, j),
// or from a neighbour, D(i-1, j) or D(i, j-1), plus the gap penalty only where that neighbour
// was itself reached diagonally: opening a gap costs, extending one is free. The diagonal
// wins when its value is at least both others; otherwise the step from (i, j-1) wins when its
// value is at least that from (i-1, j). The pairs are read back from the last cell by the same
// choices. Every build computes each cell by the same single-precision operations: the same
// alignment and value on every machine.
class DynamicProgramming {
 public:
  // Chain b's coordinates and both chains' classes (codes compared for equality), kept for
  // every align() until the next prepare.
  void prepare(const float* bx, const float* by, const float* bz, const std::uint8_t* b_class,
               int cols, const std::uint8_t* a_class, int rows);
  // The aligned pairs (ia[k], ib[k]) in increasing order, by the fastest build this processor
  // runs; returns D of the last cell.
  float align(const DpTask& task, std::vector<int>* ia, std::vector<int>* ib);
  // The same by the given build (one the processor runs): for tests.
  float align_by(DpBuild build, const DpTask& task, std::vector<int>* ia, std::vector<int>* ib);

  // Whether this processor runs the build.
  static bool runs(DpBuild build);

 private:
  int rows_ = 0;
  int cols_ = 0;
  std::vector<float> bx_, by_, bz_;       // chain b in order
  std::vector<float> rx_, ry_, rz_, rc_;  // chain b reversed and padded, for the strips
  std::vector<float> a_class_;
  std::vector<float> b_class_;
  std::vector<float> top_d_, top_o_;
  std::vector<float> strip_d_, strip_o_;
  std::vector<std::uint16_t> decisions_;
  std::vector<float> row_d_, row_o_;
};

}  // namespace cafit

#endif  // CAFIT_ALIGN_DYNAMIC_PROGRAMMING_HPP_

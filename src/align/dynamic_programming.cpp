// The alignment of two chains that maximises a sum of residue-pair scores, gap openings penalised.
//
// Each cell keeps two values: D, and what it offers a step off the diagonal, D + gap where it
// was reached diagonally and D otherwise (the same single addition the recurrence makes). D is
// the largest of the three candidates, whatever the tie rule, so it is a maximum; the tie rule
// only decides which step is recorded.
//
// The vector build computes a strip of 16 rows along anti-diagonals, as two groups of eight
// lanes: row i0 + q is at column t - q in step t, so its three neighbours were computed in the
// two steps before (by the row above, or for the strip's first row by the row above the
// strip). The two groups' chains of steps are independent within a step, which keeps the
// processor busy. Chain b is kept reversed, so the columns of a group in one step are eight
// consecutive values. Each cell is computed by the same operations as in the plain loop, so
// both give the same bits.
#include "align/dynamic_programming.hpp"

#include <algorithm>

#include "geometry/cpu.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define CAFIT_ALIGN_AVX2 __attribute__((target("avx2")))
#endif

namespace cafit {

namespace {

constexpr int lanes = 8;
constexpr int groups = 2;
constexpr int strip_rows = lanes * groups;
// Coordinates of the padding around the reversed chain: far from everything, so finite.
constexpr float far_away = 1.0e6f;

enum Decision : std::uint8_t { from_above = 0, diagonal = 1, from_left = 2 };

template <PairScore kind>
inline float pair_score(const DpTask& task, float ax, float ay, float az, float ac, float bx,
                        float by, float bz, float bc) {
  float s = 0.0f;
  if (kind != PairScore::secondary) {
    const float dx = ax - bx;
    const float dy = ay - by;
    const float dz = az - bz;
    const float d2 = (dx * dx + dy * dy) + dz * dz;
    s = 1.0f / (1.0f + d2 * task.scale);
  }
  if (kind == PairScore::secondary) s = ac == bc ? 1.0f : 0.0f;
  if (kind == PairScore::distance_and_secondary) s = s + (ac == bc ? task.weight : 0.0f);
  return s;
}

template <typename Cell>
void read_back(int rows, int cols, std::vector<int>* ia, std::vector<int>* ib, const Cell& cell) {
  ia->clear();
  ib->clear();
  int i = rows - 1;
  int j = cols - 1;
  while (i >= 0 && j >= 0) {
    const std::uint8_t d = cell(i, j);
    if (d == diagonal) {
      ia->push_back(i);
      ib->push_back(j);
      --i;
      --j;
    } else if (d == from_left) {
      --j;
    } else {
      --i;
    }
  }
  std::reverse(ia->begin(), ia->end());
  std::reverse(ib->begin(), ib->end());
}

template <PairScore kind>
float plain_rows(const DpTask& task, int rows, int cols, const float* bx, const float* by,
                 const float* bz, const float* a_class, const float* b_class, float* rows_d,
                 float* rows_o, std::uint8_t* decisions) {
  // Index j + 1 holds column j; index 0 is column -1 (0, offering 0). Two rows of D and of the
  // offered values, the previous one first.
  const auto width = static_cast<std::size_t>(cols) + 1;
  float* prev_d = rows_d;
  float* cur_d = rows_d + width;
  float* prev_o = rows_o;
  float* cur_o = rows_o + width;
  std::fill(prev_d, prev_d + width, 0.0f);
  std::fill(prev_o, prev_o + width, 0.0f);
  const float g = task.gap;
  for (int i = 0; i < rows; ++i) {
    cur_d[0] = 0.0f;
    cur_o[0] = 0.0f;
    std::uint8_t* dec = decisions + static_cast<std::size_t>(i) * static_cast<std::size_t>(cols);
    for (int j = 0; j < cols; ++j) {
      const float s = pair_score<kind>(task, task.ax[i], task.ay[i], task.az[i], a_class[i], bx[j],
                                       by[j], bz[j], b_class[j]);
      const float d = prev_d[j] + s;
      const float h = prev_o[j + 1];  // from (i - 1, j)
      const float v = cur_o[j];       // from (i, j - 1)
      const bool diag = d >= h && d >= v;
      const bool left = v >= h;
      const float best = diag ? d : (left ? v : h);
      cur_d[j + 1] = best;
      cur_o[j + 1] = diag ? d + g : best;
      dec[j] = diag ? diagonal : (left ? from_left : from_above);
    }
    std::swap(prev_d, cur_d);
    std::swap(prev_o, cur_o);
  }
  return rows > 0 && cols > 0 ? prev_d[cols] : 0.0f;
}

#if defined(__x86_64__)

template <PairScore kind>
CAFIT_ALIGN_AVX2 float strips(const DpTask& task, int rows, int cols, const float* rx,
                              const float* ry, const float* rz, const float* rc,
                              const float* a_class, float* top_d, float* top_o, float* strip_d,
                              float* strip_o, std::uint8_t* decisions) {
  const int steps = cols + strip_rows - 1;
  // top_d[j + 1], top_o[j + 1]: the row above the strip at column j; index 0 is column -1, and
  // the indices past the last column are read by rows already past the end.
  std::fill(top_d, top_d + cols + strip_rows + 1, 0.0f);
  std::fill(top_o, top_o + cols + strip_rows + 1, 0.0f);
  const __m256 g = _mm256_set1_ps(task.gap);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 scale = _mm256_set1_ps(task.scale);
  const __m256 weight = _mm256_set1_ps(task.weight);
  const __m256i up_one = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  float last = 0.0f;
  const int strip_count = (rows + strip_rows - 1) / strip_rows;
  alignas(32) float lx[strip_rows];
  alignas(32) float ly[strip_rows];
  alignas(32) float lz[strip_rows];
  alignas(32) float lc[strip_rows];
  for (int strip = 0; strip < strip_count; ++strip) {
    const int i0 = strip * strip_rows;
    const bool last_strip = strip == strip_count - 1;
    for (int q = 0; q < strip_rows; ++q) {
      const bool in = i0 + q < rows;
      lx[q] = in ? task.ax[i0 + q] : -far_away;
      ly[q] = in ? task.ay[i0 + q] : -far_away;
      lz[q] = in ? task.az[i0 + q] : -far_away;
      lc[q] = in ? a_class[i0 + q] : -1.0f;
    }
    __m256 dv[groups];     // D of step t - 1
    __m256 ov[groups];     // offered values of step t - 1
    __m256 above[groups];  // D of the row above, one step ago: the diagonal neighbour
    for (int k = 0; k < groups; ++k) {
      dv[k] = _mm256_setzero_ps();
      ov[k] = _mm256_setzero_ps();
      above[k] = _mm256_setzero_ps();
    }
    std::uint8_t* dec = decisions + static_cast<std::size_t>(strip) * (2 * groups) *
                                        static_cast<std::size_t>(steps);
    for (int t = 0; t < steps; ++t) {
      const int base = cols + strip_rows - 2 - t;
      // Lane 0 of each group takes the value from the row above it: the previous group's lane
      // 7 of the last step, or for the first group the row above the strip.
      __m256 in_d[groups];
      __m256 in_o[groups];
      in_d[0] = _mm256_set1_ps(top_d[t + 1]);
      in_o[0] = _mm256_set1_ps(top_o[t + 1]);
      for (int k = 1; k < groups; ++k) {
        in_d[k] = _mm256_permutevar8x32_ps(dv[k - 1], _mm256_set1_epi32(7));
        in_o[k] = _mm256_permutevar8x32_ps(ov[k - 1], _mm256_set1_epi32(7));
      }
      for (int k = 0; k < groups; ++k) {
        // Lane r: row i0 + 8k + r at column t - 8k - r; chain b reversed puts those columns in
        // a row.
        const int at = base + lanes * k;
        __m256 s = _mm256_setzero_ps();
        if (kind != PairScore::secondary) {
          const __m256 dx = _mm256_sub_ps(_mm256_load_ps(lx + lanes * k), _mm256_loadu_ps(rx + at));
          const __m256 dy = _mm256_sub_ps(_mm256_load_ps(ly + lanes * k), _mm256_loadu_ps(ry + at));
          const __m256 dz = _mm256_sub_ps(_mm256_load_ps(lz + lanes * k), _mm256_loadu_ps(rz + at));
          const __m256 d2 = _mm256_add_ps(
              _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz));
          s = _mm256_div_ps(one, _mm256_add_ps(one, _mm256_mul_ps(d2, scale)));
        }
        if (kind != PairScore::distance) {
          const __m256 same =
              _mm256_cmp_ps(_mm256_load_ps(lc + lanes * k), _mm256_loadu_ps(rc + at), _CMP_EQ_OQ);
          s = kind == PairScore::secondary ? _mm256_and_ps(same, one)
                                           : _mm256_add_ps(s, _mm256_and_ps(same, weight));
        }
        const __m256 up_d = _mm256_blend_ps(_mm256_permutevar8x32_ps(dv[k], up_one), in_d[k], 1);
        const __m256 h = _mm256_blend_ps(_mm256_permutevar8x32_ps(ov[k], up_one), in_o[k], 1);
        const __m256 v = ov[k];
        const __m256 d = _mm256_add_ps(above[k], s);
        const __m256 m = _mm256_max_ps(h, v);
        const __m256 diag = _mm256_cmp_ps(d, m, _CMP_GE_OQ);
        const __m256 left = _mm256_cmp_ps(v, h, _CMP_GE_OQ);
        __m256 next_d = _mm256_blendv_ps(m, d, diag);
        __m256 next_o = _mm256_blendv_ps(m, _mm256_add_ps(d, g), diag);
        __m256 next_diag = diag;
        if (t < strip_rows - 1) {
          // Rows q > t are at column -1 still: 0, offering 0.
          alignas(32) std::int32_t mask[lanes];
          for (int r = 0; r < lanes; ++r) mask[r] = lanes * k + r <= t ? -1 : 0;
          const __m256 live_mask =
              _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(mask)));
          next_d = _mm256_and_ps(next_d, live_mask);
          next_o = _mm256_and_ps(next_o, live_mask);
          next_diag = _mm256_and_ps(next_diag, live_mask);
        }
        dec[2 * (groups * t + k)] = static_cast<std::uint8_t>(_mm256_movemask_ps(next_diag));
        dec[2 * (groups * t + k) + 1] =
            static_cast<std::uint8_t>(_mm256_movemask_ps(_mm256_andnot_ps(diag, left)));
        // D of every row is kept in the last strip (for the last cell), of the last row in
        // the others (for the next strip).
        if (k == groups - 1 || last_strip)
          _mm256_storeu_ps(strip_d + strip_rows * t + lanes * k, next_d);
        if (k == groups - 1) _mm256_storeu_ps(strip_o + lanes * t, next_o);
        above[k] = up_d;
        dv[k] = next_d;
        ov[k] = next_o;
      }
    }
    // The strip's last row is the row above the next strip: lane 7 of the last group at step
    // j + 15.
    for (int j = 0; j < cols; ++j) {
      top_d[j + 1] = strip_d[strip_rows * (j + strip_rows - 1) + strip_rows - 1];
      top_o[j + 1] = strip_o[lanes * (j + strip_rows - 1) + lanes - 1];
    }
    if (last_strip) {
      const int q = rows - 1 - i0;
      last = strip_d[strip_rows * (cols - 1 + q) + q];
    }
  }
  return last;
}

#endif

}  // namespace

void DynamicProgramming::prepare(const float* bx, const float* by, const float* bz,
                                 const std::uint8_t* b_class, int cols, const std::uint8_t* a_class,
                                 int rows) {
  rows_ = rows;
  cols_ = cols;
  const auto uc = static_cast<std::size_t>(cols);
  bx_.assign(bx, bx + uc);
  by_.assign(by, by + uc);
  bz_.assign(bz, bz + uc);
  b_class_.resize(uc);
  for (std::size_t j = 0; j < uc; ++j) b_class_[j] = b_class[j];
  a_class_.resize(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) a_class_[static_cast<std::size_t>(i)] = a_class[i];
  // Reversed, with strip_rows - 1 values of padding on either side: index m + strip_rows - 1
  // holds column cols - 1 - m.
  const std::size_t pad = strip_rows - 1;
  const std::size_t padded = uc + 2 * pad;
  rx_.assign(padded, far_away);
  ry_.assign(padded, far_away);
  rz_.assign(padded, far_away);
  rc_.assign(padded, 0.0f);
  for (std::size_t m = 0; m < uc; ++m) {
    rx_[m + pad] = bx[uc - 1 - m];
    ry_[m + pad] = by[uc - 1 - m];
    rz_[m + pad] = bz[uc - 1 - m];
    rc_[m + pad] = b_class[uc - 1 - m];
  }
}

bool DynamicProgramming::vectorised() {
#if defined(__x86_64__)
  return running_cpu().avx2;
#else
  return false;
#endif
}

float DynamicProgramming::align_plain(const DpTask& task, std::vector<int>* ia,
                                      std::vector<int>* ib) {
  ia->clear();
  ib->clear();
  if (rows_ == 0 || cols_ == 0) return 0.0f;
  const auto uc = static_cast<std::size_t>(cols_);
  decisions_.resize(static_cast<std::size_t>(rows_) * uc);
  row_d_.resize(2 * (uc + 1));
  row_o_.resize(2 * (uc + 1));
  const float* ac = a_class_.data();
  const float* bc = b_class_.data();
  float last = 0.0f;
  switch (task.score) {
    case PairScore::distance:
      last =
          plain_rows<PairScore::distance>(task, rows_, cols_, bx_.data(), by_.data(), bz_.data(),
                                          ac, bc, row_d_.data(), row_o_.data(), decisions_.data());
      break;
    case PairScore::secondary:
      last =
          plain_rows<PairScore::secondary>(task, rows_, cols_, bx_.data(), by_.data(), bz_.data(),
                                           ac, bc, row_d_.data(), row_o_.data(), decisions_.data());
      break;
    case PairScore::distance_and_secondary:
      last = plain_rows<PairScore::distance_and_secondary>(
          task, rows_, cols_, bx_.data(), by_.data(), bz_.data(), ac, bc, row_d_.data(),
          row_o_.data(), decisions_.data());
      break;
  }
  const std::uint8_t* dec = decisions_.data();
  read_back(rows_, cols_, ia, ib, [dec, uc](int i, int j) {
    return dec[static_cast<std::size_t>(i) * uc + static_cast<std::size_t>(j)];
  });
  return last;
}

float DynamicProgramming::align(const DpTask& task, std::vector<int>* ia, std::vector<int>* ib) {
#if defined(__x86_64__)
  if (!vectorised()) return align_plain(task, ia, ib);
  ia->clear();
  ib->clear();
  if (rows_ == 0 || cols_ == 0) return 0.0f;
  const auto uc = static_cast<std::size_t>(cols_);
  const std::size_t steps = uc + strip_rows - 1;
  const std::size_t strip_count = (static_cast<std::size_t>(rows_) + strip_rows - 1) / strip_rows;
  decisions_.resize(2 * groups * strip_count * steps);
  top_d_.resize(uc + strip_rows + 1);
  top_o_.resize(uc + strip_rows + 1);
  strip_d_.resize(strip_rows * steps);
  strip_o_.resize(lanes * steps);
  const float* ac = a_class_.data();
  float last = 0.0f;
  switch (task.score) {
    case PairScore::distance:
      last = strips<PairScore::distance>(task, rows_, cols_, rx_.data(), ry_.data(), rz_.data(),
                                         rc_.data(), ac, top_d_.data(), top_o_.data(),
                                         strip_d_.data(), strip_o_.data(), decisions_.data());
      break;
    case PairScore::secondary:
      last = strips<PairScore::secondary>(task, rows_, cols_, rx_.data(), ry_.data(), rz_.data(),
                                          rc_.data(), ac, top_d_.data(), top_o_.data(),
                                          strip_d_.data(), strip_o_.data(), decisions_.data());
      break;
    case PairScore::distance_and_secondary:
      last = strips<PairScore::distance_and_secondary>(
          task, rows_, cols_, rx_.data(), ry_.data(), rz_.data(), rc_.data(), ac, top_d_.data(),
          top_o_.data(), strip_d_.data(), strip_o_.data(), decisions_.data());
      break;
  }
  const std::uint8_t* dec = decisions_.data();
  read_back(rows_, cols_, ia, ib, [dec, steps](int i, int j) -> std::uint8_t {
    const int strip = i / strip_rows;
    const int q = i % strip_rows;
    const std::size_t at =
        2 * (groups * (static_cast<std::size_t>(strip) * steps + static_cast<std::size_t>(j + q)) +
             static_cast<std::size_t>(q / lanes));
    const int r = q % lanes;
    const bool diag = (dec[at] >> r) & 1;
    const bool left = (dec[at + 1] >> r) & 1;
    return diag ? diagonal : (left ? from_left : from_above);
  });
  return last;
#else
  return align_plain(task, ia, ib);
#endif
}

}  // namespace cafit

// The alignment of two chains that maximises a sum of residue-pair scores, gap openings penalised.
//
// Each cell keeps two values: D, and what it offers a step off the diagonal, D + gap where it
// was reached diagonally and D otherwise (the same single addition the recurrence makes). D is
// the largest of the three candidates, whatever the tie rule, so it is a maximum; the tie rule
// only decides which step is recorded.
//
// The vector builds compute a strip of rows along anti-diagonals, as two groups of lanes (8 in
// AVX2, 16 in AVX-512): row i0 + q is at column t - q in step t, so its three neighbours were
// computed in the two steps before (by the row above, or for the strip's first row by the row
// above the strip). The two groups' chains of steps are independent within a step, which
// keeps the processor busy. Chain b is kept reversed, so the columns of a group in one step
// are consecutive values. Each cell is computed by the same operations as in the plain loop,
// so every build gives the same bits.
#include "align/dynamic_programming.hpp"

#include <algorithm>

#include "align/vector_builds.hpp"
#include "text/cpu.hpp"

namespace cafit {

namespace {

constexpr int groups = 2;
constexpr int widest_strip = 32;               // rows of a strip of the widest build
constexpr std::size_t pad = widest_strip - 1;  // padding on each side of the reversed chain b
// Coordinates of the padding and of the rows past the end: far from everything, so finite.
constexpr float far_away = 1.0e6f;

enum Decision : std::uint8_t { from_above = 0, diagonal = 1, from_left = 2 };

template <PairScore kind>
inline float pair_score(const DpTask& task, int i, float ac, float bx, float by, float bz,
                        float bc) {
  float s = 0.0f;
  if (kind != PairScore::secondary) {
    const float dx = task.ax[i] - bx;
    const float dy = task.ay[i] - by;
    const float dz = task.az[i] - bz;
    const float d2 = (dx * dx + dy * dy) + dz * dz;
    s = 1.0f / (1.0f + d2 * task.scale);
  }
  if (kind == PairScore::secondary) s = ac == bc ? 1.0f : 0.0f;
  if (kind == PairScore::distance_and_secondary) s = s + (ac == bc ? task.weight : 0.0f);
  if (kind == PairScore::two_distances) {
    const float dx = task.ax2[i] - bx;
    const float dy = task.ay2[i] - by;
    const float dz = task.az2[i] - bz;
    const float e2 = (dx * dx + dy * dy) + dz * dz;
    s = s + task.weight / (1.0f + e2 * task.scale2);
  }
  return s;
}

// The pairs from the last cell back, by the recorded steps; cell(i, j) is the decision.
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

// Everything a build needs, from DynamicProgramming's buffers.
struct Work {
  const DpTask* task;
  int rows;
  int cols;
  const float* bx;
  const float* by;
  const float* bz;
  const float* a_class;
  const float* b_class;
  const float* rx;
  const float* ry;
  const float* rz;
  const float* rc;
  float* top_d;
  float* top_o;
  float* strip_d;
  float* strip_o;
  float* row_d;
  float* row_o;
  std::uint16_t* decisions;
};

template <PairScore kind>
float plain_rows(const Work& w) {
  const DpTask& task = *w.task;
  const int cols = w.cols;
  // Index j + 1 holds column j; index 0 is column -1 (0, offering 0). Two rows of D and of the
  // offered values, the previous one first.
  const auto width = static_cast<std::size_t>(cols) + 1;
  float* prev_d = w.row_d;
  float* cur_d = w.row_d + width;
  float* prev_o = w.row_o;
  float* cur_o = w.row_o + width;
  std::fill(prev_d, prev_d + width, 0.0f);
  std::fill(prev_o, prev_o + width, 0.0f);
  const float g = task.gap;
  for (int i = 0; i < w.rows; ++i) {
    cur_d[0] = 0.0f;
    cur_o[0] = 0.0f;
    std::uint16_t* dec = w.decisions + static_cast<std::size_t>(i) * static_cast<std::size_t>(cols);
    for (int j = 0; j < cols; ++j) {
      const float s =
          pair_score<kind>(task, i, w.a_class[i], w.bx[j], w.by[j], w.bz[j], w.b_class[j]);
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
  return prev_d[cols];
}

// Chain a's rows of one strip, padded past the last row.
struct StripRows {
  alignas(64) float x[widest_strip];
  alignas(64) float y[widest_strip];
  alignas(64) float z[widest_strip];
  alignas(64) float x2[widest_strip];
  alignas(64) float y2[widest_strip];
  alignas(64) float z2[widest_strip];
  alignas(64) float c[widest_strip];
  void load(const DpTask& task, const float* a_class, int i0, int rows, int height) {
    for (int q = 0; q < height; ++q) {
      const bool in = i0 + q < rows;
      x[q] = in ? task.ax[i0 + q] : -far_away;
      y[q] = in ? task.ay[i0 + q] : -far_away;
      z[q] = in ? task.az[i0 + q] : -far_away;
      const bool second = in && task.ax2 != nullptr;
      x2[q] = second ? task.ax2[i0 + q] : -far_away;
      y2[q] = second ? task.ay2[i0 + q] : -far_away;
      z2[q] = second ? task.az2[i0 + q] : -far_away;
      c[q] = in ? a_class[i0 + q] : -1.0f;
    }
  }
};

// The strip's last row becomes the row above the next strip: lane width - 1 of the last group
// at step j + height - 1; the last cell's value from the last strip.
float end_strip(const Work& w, int height, int width, int i0, bool last_strip) {
  for (int j = 0; j < w.cols; ++j) {
    const auto t = static_cast<std::size_t>(j + height - 1);
    w.top_d[j + 1] =
        w.strip_d[static_cast<std::size_t>(height) * t + static_cast<std::size_t>(height - 1)];
    w.top_o[j + 1] =
        w.strip_o[static_cast<std::size_t>(width) * t + static_cast<std::size_t>(width - 1)];
  }
  if (!last_strip) return 0.0f;
  const int q = w.rows - 1 - i0;
  return w.strip_d[static_cast<std::size_t>(height) * static_cast<std::size_t>(w.cols - 1 + q) +
                   static_cast<std::size_t>(q)];
}

#if defined(__x86_64__)

template <PairScore kind>
CAFIT_ALIGN_AVX2 float strips_avx2(const Work& w) {
  constexpr int width = 8;
  constexpr int height = width * groups;
  const DpTask& task = *w.task;
  // Local copies: the compiler may then keep them in registers across the stores.
  float* __restrict const top_d = w.top_d;
  float* __restrict const top_o = w.top_o;
  float* __restrict const strip_d = w.strip_d;
  float* __restrict const strip_o = w.strip_o;
  const float* __restrict const rx = w.rx;
  const float* __restrict const ry = w.ry;
  const float* __restrict const rz = w.rz;
  const float* __restrict const rc = w.rc;
  const int cols = w.cols;
  const int steps = cols + height - 1;
  std::fill(top_d, top_d + cols + widest_strip + 1, 0.0f);
  std::fill(top_o, top_o + cols + widest_strip + 1, 0.0f);
  const __m256 g = _mm256_set1_ps(task.gap);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 scale = _mm256_set1_ps(task.scale);
  const __m256 scale2 = _mm256_set1_ps(task.scale2);
  const __m256 weight = _mm256_set1_ps(task.weight);
  const __m256i up_one = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  const __m256i last_lane = _mm256_set1_epi32(7);
  float last = 0.0f;
  const int strip_count = (w.rows + height - 1) / height;
  StripRows a;
  for (int strip = 0; strip < strip_count; ++strip) {
    const int i0 = strip * height;
    const bool last_strip = strip == strip_count - 1;
    a.load(task, w.a_class, i0, w.rows, height);
    __m256 dv[groups];     // D of step t - 1
    __m256 ov[groups];     // offered values of step t - 1
    __m256 above[groups];  // D of the row above, one step ago: the diagonal neighbour
    for (int k = 0; k < groups; ++k) dv[k] = ov[k] = above[k] = _mm256_setzero_ps();
    std::uint16_t* dec = w.decisions + static_cast<std::size_t>(strip) * (2 * groups) *
                                           static_cast<std::size_t>(steps);
    for (int t = 0; t < steps; ++t) {
      // Lane r of group k: row i0 + width k + r at column t - width k - r, which chain b
      // reversed puts at base + width k + r.
      const int base = cols + static_cast<int>(pad) - 1 - t;
      // Lane 0 of each group takes the row above from the previous group's last lane of the
      // last step, or for the first group from the row above the strip.
      __m256 in_d[groups];
      __m256 in_o[groups];
      in_d[0] = _mm256_set1_ps(top_d[t + 1]);
      in_o[0] = _mm256_set1_ps(top_o[t + 1]);
      for (int k = 1; k < groups; ++k) {
        in_d[k] = _mm256_permutevar8x32_ps(dv[k - 1], last_lane);
        in_o[k] = _mm256_permutevar8x32_ps(ov[k - 1], last_lane);
      }
      for (int k = 0; k < groups; ++k) {
        const int at = base + width * k;
        __m256 s = _mm256_setzero_ps();
        if (kind != PairScore::secondary) {
          const __m256 dx =
              _mm256_sub_ps(_mm256_load_ps(a.x + width * k), _mm256_loadu_ps(rx + at));
          const __m256 dy =
              _mm256_sub_ps(_mm256_load_ps(a.y + width * k), _mm256_loadu_ps(ry + at));
          const __m256 dz =
              _mm256_sub_ps(_mm256_load_ps(a.z + width * k), _mm256_loadu_ps(rz + at));
          const __m256 d2 = _mm256_add_ps(
              _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz));
          s = _mm256_div_ps(one, _mm256_add_ps(one, _mm256_mul_ps(d2, scale)));
        }
        if (kind == PairScore::secondary || kind == PairScore::distance_and_secondary) {
          const __m256 same =
              _mm256_cmp_ps(_mm256_load_ps(a.c + width * k), _mm256_loadu_ps(rc + at), _CMP_EQ_OQ);
          s = kind == PairScore::secondary ? _mm256_and_ps(same, one)
                                           : _mm256_add_ps(s, _mm256_and_ps(same, weight));
        }
        if (kind == PairScore::two_distances) {
          const __m256 dx =
              _mm256_sub_ps(_mm256_load_ps(a.x2 + width * k), _mm256_loadu_ps(rx + at));
          const __m256 dy =
              _mm256_sub_ps(_mm256_load_ps(a.y2 + width * k), _mm256_loadu_ps(ry + at));
          const __m256 dz =
              _mm256_sub_ps(_mm256_load_ps(a.z2 + width * k), _mm256_loadu_ps(rz + at));
          const __m256 e2 = _mm256_add_ps(
              _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz));
          s = _mm256_add_ps(s,
                            _mm256_div_ps(weight, _mm256_add_ps(one, _mm256_mul_ps(e2, scale2))));
        }
        const __m256 up_d = _mm256_blend_ps(_mm256_permutevar8x32_ps(dv[k], up_one), in_d[k], 1);
        const __m256 h = _mm256_blend_ps(_mm256_permutevar8x32_ps(ov[k], up_one), in_o[k], 1);
        const __m256 v = ov[k];
        const __m256 d = _mm256_add_ps(above[k], s);
        const __m256 m = _mm256_max_ps(h, v);
        __m256 diag = _mm256_cmp_ps(d, m, _CMP_GE_OQ);
        const __m256 left = _mm256_cmp_ps(v, h, _CMP_GE_OQ);
        __m256 next_d = _mm256_blendv_ps(m, d, diag);
        __m256 next_o = _mm256_blendv_ps(m, _mm256_add_ps(d, g), diag);
        if (t < height - 1) {
          // Rows q > t are at column -1 still: 0, offering 0, not reached diagonally.
          alignas(32) std::int32_t mask[width];
          for (int r = 0; r < width; ++r) mask[r] = width * k + r <= t ? -1 : 0;
          const __m256 live =
              _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(mask)));
          next_d = _mm256_and_ps(next_d, live);
          next_o = _mm256_and_ps(next_o, live);
          diag = _mm256_and_ps(diag, live);
        }
        std::uint16_t* cell = dec + 2 * (groups * t + k);
        cell[0] = static_cast<std::uint16_t>(_mm256_movemask_ps(diag));
        cell[1] = static_cast<std::uint16_t>(_mm256_movemask_ps(_mm256_andnot_ps(diag, left)));
        // D of every row is kept in the last strip (for the last cell), of the last row in
        // the others (for the next strip).
        if (k == groups - 1 || last_strip)
          _mm256_storeu_ps(strip_d + height * t + width * k, next_d);
        if (k == groups - 1) _mm256_storeu_ps(strip_o + width * t, next_o);
        above[k] = up_d;
        dv[k] = next_d;
        ov[k] = next_o;
      }
    }
    const float v = end_strip(w, height, width, i0, last_strip);
    if (last_strip) last = v;
  }
  return last;
}

CAFIT_ALIGN_AVX512_BEGIN

template <PairScore kind>
CAFIT_ALIGN_AVX512 float strips_avx512(const Work& w) {
  constexpr int width = 16;
  constexpr int height = width * groups;
  const DpTask& task = *w.task;
  // Local copies: the compiler may then keep them in registers across the stores.
  float* __restrict const top_d = w.top_d;
  float* __restrict const top_o = w.top_o;
  float* __restrict const strip_d = w.strip_d;
  float* __restrict const strip_o = w.strip_o;
  const float* __restrict const rx = w.rx;
  const float* __restrict const ry = w.ry;
  const float* __restrict const rz = w.rz;
  const float* __restrict const rc = w.rc;
  const int cols = w.cols;
  const int steps = cols + height - 1;
  std::fill(top_d, top_d + cols + widest_strip + 1, 0.0f);
  std::fill(top_o, top_o + cols + widest_strip + 1, 0.0f);
  const __m512 g = _mm512_set1_ps(task.gap);
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 scale = _mm512_set1_ps(task.scale);
  const __m512 scale2 = _mm512_set1_ps(task.scale2);
  const __m512 weight = _mm512_set1_ps(task.weight);
  const __m512i up_one = _mm512_setr_epi32(15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
  const __m512i last_lane = _mm512_set1_epi32(15);
  float last = 0.0f;
  const int strip_count = (w.rows + height - 1) / height;
  StripRows a;
  for (int strip = 0; strip < strip_count; ++strip) {
    const int i0 = strip * height;
    const bool last_strip = strip == strip_count - 1;
    a.load(task, w.a_class, i0, w.rows, height);
    __m512 dv[groups];
    __m512 ov[groups];
    __m512 above[groups];
    for (int k = 0; k < groups; ++k) dv[k] = ov[k] = above[k] = _mm512_setzero_ps();
    std::uint16_t* dec = w.decisions + static_cast<std::size_t>(strip) * (2 * groups) *
                                           static_cast<std::size_t>(steps);
    for (int t = 0; t < steps; ++t) {
      const int base = cols + static_cast<int>(pad) - 1 - t;
      __m512 in_d[groups];
      __m512 in_o[groups];
      in_d[0] = _mm512_set1_ps(top_d[t + 1]);
      in_o[0] = _mm512_set1_ps(top_o[t + 1]);
      for (int k = 1; k < groups; ++k) {
        in_d[k] = _mm512_permutexvar_ps(last_lane, dv[k - 1]);
        in_o[k] = _mm512_permutexvar_ps(last_lane, ov[k - 1]);
      }
      for (int k = 0; k < groups; ++k) {
        const int at = base + width * k;
        __m512 s = _mm512_setzero_ps();
        if (kind != PairScore::secondary) {
          const __m512 dx =
              _mm512_sub_ps(_mm512_load_ps(a.x + width * k), _mm512_loadu_ps(rx + at));
          const __m512 dy =
              _mm512_sub_ps(_mm512_load_ps(a.y + width * k), _mm512_loadu_ps(ry + at));
          const __m512 dz =
              _mm512_sub_ps(_mm512_load_ps(a.z + width * k), _mm512_loadu_ps(rz + at));
          const __m512 d2 = _mm512_add_ps(
              _mm512_add_ps(_mm512_mul_ps(dx, dx), _mm512_mul_ps(dy, dy)), _mm512_mul_ps(dz, dz));
          s = _mm512_div_ps(one, _mm512_add_ps(one, _mm512_mul_ps(d2, scale)));
        }
        if (kind == PairScore::secondary || kind == PairScore::distance_and_secondary) {
          const __mmask16 same = _mm512_cmp_ps_mask(_mm512_load_ps(a.c + width * k),
                                                    _mm512_loadu_ps(rc + at), _CMP_EQ_OQ);
          s = kind == PairScore::secondary ? _mm512_maskz_mov_ps(same, one)
                                           : _mm512_add_ps(s, _mm512_maskz_mov_ps(same, weight));
        }
        if (kind == PairScore::two_distances) {
          const __m512 dx =
              _mm512_sub_ps(_mm512_load_ps(a.x2 + width * k), _mm512_loadu_ps(rx + at));
          const __m512 dy =
              _mm512_sub_ps(_mm512_load_ps(a.y2 + width * k), _mm512_loadu_ps(ry + at));
          const __m512 dz =
              _mm512_sub_ps(_mm512_load_ps(a.z2 + width * k), _mm512_loadu_ps(rz + at));
          const __m512 e2 = _mm512_add_ps(
              _mm512_add_ps(_mm512_mul_ps(dx, dx), _mm512_mul_ps(dy, dy)), _mm512_mul_ps(dz, dz));
          s = _mm512_add_ps(s,
                            _mm512_div_ps(weight, _mm512_add_ps(one, _mm512_mul_ps(e2, scale2))));
        }
        const __m512 up_d = _mm512_mask_mov_ps(_mm512_permutexvar_ps(up_one, dv[k]), 1, in_d[k]);
        const __m512 h = _mm512_mask_mov_ps(_mm512_permutexvar_ps(up_one, ov[k]), 1, in_o[k]);
        const __m512 v = ov[k];
        const __m512 d = _mm512_add_ps(above[k], s);
        const __m512 m = _mm512_max_ps(h, v);
        __mmask16 diag = _mm512_cmp_ps_mask(d, m, _CMP_GE_OQ);
        const __mmask16 left = _mm512_cmp_ps_mask(v, h, _CMP_GE_OQ);
        __m512 next_d = _mm512_mask_mov_ps(m, diag, d);
        __m512 next_o = _mm512_mask_mov_ps(m, diag, _mm512_add_ps(d, g));
        if (t < height - 1) {
          const int alive = t - width * k + 1;
          const auto live = static_cast<__mmask16>(
              alive <= 0 ? 0u : (alive >= width ? 0xFFFFu : (1u << alive) - 1u));
          next_d = _mm512_maskz_mov_ps(live, next_d);
          next_o = _mm512_maskz_mov_ps(live, next_o);
          diag = static_cast<__mmask16>(diag & live);
        }
        std::uint16_t* cell = dec + 2 * (groups * t + k);
        cell[0] = static_cast<std::uint16_t>(diag);
        cell[1] = static_cast<std::uint16_t>(left & ~diag);
        if (k == groups - 1 || last_strip)
          _mm512_storeu_ps(strip_d + height * t + width * k, next_d);
        if (k == groups - 1) _mm512_storeu_ps(strip_o + width * t, next_o);
        above[k] = up_d;
        dv[k] = next_d;
        ov[k] = next_o;
      }
    }
    const float v = end_strip(w, height, width, i0, last_strip);
    if (last_strip) last = v;
  }
  return last;
}

CAFIT_ALIGN_AVX512_END

#endif

// The build's loop for the task's score.
template <template <PairScore> class Loop>
float run_kind(const Work& w) {
  switch (w.task->score) {
    case PairScore::secondary:
      return Loop<PairScore::secondary>::run(w);
    case PairScore::distance_and_secondary:
      return Loop<PairScore::distance_and_secondary>::run(w);
    case PairScore::two_distances:
      return Loop<PairScore::two_distances>::run(w);
    case PairScore::distance:
      break;
  }
  return Loop<PairScore::distance>::run(w);
}

template <PairScore kind>
struct PlainLoop {
  static float run(const Work& w) { return plain_rows<kind>(w); }
};

#if defined(__x86_64__)
template <PairScore kind>
struct Avx2Loop {
  static float run(const Work& w) { return strips_avx2<kind>(w); }
};
template <PairScore kind>
struct Avx512Loop {
  static float run(const Work& w) { return strips_avx512<kind>(w); }
};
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
  // Reversed, with `pad` values of padding on either side: index m + pad holds column
  // cols - 1 - m.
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

bool DynamicProgramming::runs(DpBuild build) {
#if defined(__x86_64__)
  if (build == DpBuild::avx2) return running_cpu().avx2;
  if (build == DpBuild::avx512) return running_cpu().avx512f;
#endif
  return build == DpBuild::plain;
}

float DynamicProgramming::align(const DpTask& task, std::vector<int>* ia, std::vector<int>* ib) {
  static const DpBuild fastest = runs(DpBuild::avx512)
                                     ? DpBuild::avx512
                                     : (runs(DpBuild::avx2) ? DpBuild::avx2 : DpBuild::plain);
  return align_by(fastest, task, ia, ib);
}

float DynamicProgramming::align_by(DpBuild build, const DpTask& task, std::vector<int>* ia,
                                   std::vector<int>* ib) {
  ia->clear();
  ib->clear();
  if (rows_ == 0 || cols_ == 0) return 0.0f;
  const auto uc = static_cast<std::size_t>(cols_);
  const auto ur = static_cast<std::size_t>(rows_);
  const int width = build == DpBuild::avx512 ? 16 : 8;
  const int height = width * groups;
  const std::size_t steps = uc + static_cast<std::size_t>(height) - 1;
  const std::size_t strip_count =
      (ur + static_cast<std::size_t>(height) - 1) / static_cast<std::size_t>(height);
  if (build == DpBuild::plain) {
    decisions_.resize(ur * uc);
    row_d_.resize(2 * (uc + 1));
    row_o_.resize(2 * (uc + 1));
  } else {
    decisions_.resize(2 * groups * strip_count * steps);
    top_d_.resize(uc + widest_strip + 1);
    top_o_.resize(uc + widest_strip + 1);
    strip_d_.resize(static_cast<std::size_t>(height) * steps);
    strip_o_.resize(static_cast<std::size_t>(width) * steps);
  }
  const Work w{&task,           rows_,           cols_,           bx_.data(),       by_.data(),
               bz_.data(),      a_class_.data(), b_class_.data(), rx_.data(),       ry_.data(),
               rz_.data(),      rc_.data(),      top_d_.data(),   top_o_.data(),    strip_d_.data(),
               strip_o_.data(), row_d_.data(),   row_o_.data(),   decisions_.data()};
  const std::uint16_t* dec = decisions_.data();
  float last = 0.0f;
#if defined(__x86_64__)
  if (build != DpBuild::plain) {
    last = build == DpBuild::avx512 ? run_kind<Avx512Loop>(w) : run_kind<Avx2Loop>(w);
    read_back(rows_, cols_, ia, ib, [dec, steps, width, height](int i, int j) -> std::uint8_t {
      const int strip = i / height;
      const int q = i % height;
      const std::size_t at =
          2 *
          (groups * (static_cast<std::size_t>(strip) * steps + static_cast<std::size_t>(j + q)) +
           static_cast<std::size_t>(q / width));
      const int r = q % width;
      const bool diag = (dec[at] >> r) & 1;
      const bool left = (dec[at + 1] >> r) & 1;
      return diag ? diagonal : (left ? from_left : from_above);
    });
    return last;
  }
#endif
  last = run_kind<PlainLoop>(w);
  read_back(rows_, cols_, ia, ib, [dec, uc](int i, int j) {
    return static_cast<std::uint8_t>(
        dec[static_cast<std::size_t>(i) * uc + static_cast<std::size_t>(j)]);
  });
  return last;
}

}  // namespace cafit

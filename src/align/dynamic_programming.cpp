// The alignment of two chains that maximises a sum of residue-pair scores, gap openings penalised.
//
// The vector build computes a strip of eight rows at a time along anti-diagonals: lane r holds
// row i0 + r at column t - r in step t, so its three neighbours were computed in the two steps
// before (by lane r - 1, or by lane 0's row above the strip). Chain b is kept reversed, so the
// eight columns of a step are eight consecutive values. Each cell is computed by the same
// operations as in the plain loop, so both give the same bits.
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

void read_back(int rows, int cols, std::vector<int>* ia, std::vector<int>* ib,
               const std::uint8_t* (*at)(const void*, int, int), const void* where) {
  ia->clear();
  ib->clear();
  int i = rows - 1;
  int j = cols - 1;
  while (i >= 0 && j >= 0) {
    const std::uint8_t d = *at(where, i, j);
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
                 const float* bz, const float* a_class, const float* b_class, float* v0, float* v1,
                 std::uint8_t* f0, std::uint8_t* f1, std::uint8_t* decisions) {
  // Index j + 1 holds column j; index 0 is column -1 (0, not reached diagonally).
  std::fill(v0, v0 + cols + 1, 0.0f);
  std::fill(f0, f0 + cols + 1, std::uint8_t{0});
  const float g = task.gap;
  float* prev = v0;
  float* cur = v1;
  std::uint8_t* prev_flag = f0;
  std::uint8_t* cur_flag = f1;
  for (int i = 0; i < rows; ++i) {
    cur[0] = 0.0f;
    cur_flag[0] = 0;
    std::uint8_t* dec = decisions + static_cast<std::size_t>(i) * static_cast<std::size_t>(cols);
    for (int j = 0; j < cols; ++j) {
      const float s = pair_score<kind>(task, task.ax[i], task.ay[i], task.az[i], a_class[i], bx[j],
                                       by[j], bz[j], b_class[j]);
      const float d = prev[j] + s;
      const float h = prev[j + 1] + (prev_flag[j + 1] ? g : 0.0f);
      const float v = cur[j] + (cur_flag[j] ? g : 0.0f);
      const bool diag = d >= h && d >= v;
      const bool left = v >= h;
      cur[j + 1] = diag ? d : (left ? v : h);
      cur_flag[j + 1] = diag ? 1 : 0;
      dec[j] = diag ? diagonal : (left ? from_left : from_above);
    }
    std::swap(prev, cur);
    std::swap(prev_flag, cur_flag);
  }
  return rows > 0 && cols > 0 ? prev[cols] : 0.0f;
}

#if defined(__x86_64__)

template <PairScore kind>
CAFIT_ALIGN_AVX2 float strip_rows(const DpTask& task, int rows, int cols, const float* rx,
                                  const float* ry, const float* rz, const float* rc,
                                  const float* a_class, float* top, std::uint32_t* top_flag,
                                  float* strip_value, std::uint32_t* strip_flag,
                                  std::uint8_t* decisions) {
  const int steps = cols + lanes - 1;
  // top[j + 1], top_flag[j + 1]: the row above the strip at column j; index 0 is column -1,
  // and the indices past the last column are read by lanes already past the end.
  std::fill(top, top + cols + lanes + 1, 0.0f);
  std::fill(top_flag, top_flag + cols + lanes + 1, 0u);
  const __m256 g = _mm256_set1_ps(task.gap);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 scale = _mm256_set1_ps(task.scale);
  const __m256 weight = _mm256_set1_ps(task.weight);
  const __m256i up_one = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
  float last_value = 0.0f;
  const int strips = (rows + lanes - 1) / lanes;
  for (int strip = 0; strip < strips; ++strip) {
    const int i0 = strip * lanes;
    alignas(32) float lx[lanes];
    alignas(32) float ly[lanes];
    alignas(32) float lz[lanes];
    alignas(32) float lc[lanes];
    for (int r = 0; r < lanes; ++r) {
      const bool in = i0 + r < rows;
      lx[r] = in ? task.ax[i0 + r] : -far_away;
      ly[r] = in ? task.ay[i0 + r] : -far_away;
      lz[r] = in ? task.az[i0 + r] : -far_away;
      lc[r] = in ? a_class[i0 + r] : -1.0f;
    }
    const __m256 ax = _mm256_load_ps(lx);
    const __m256 ay = _mm256_load_ps(ly);
    const __m256 az = _mm256_load_ps(lz);
    const __m256 ac = _mm256_load_ps(lc);
    __m256 value = _mm256_setzero_ps();  // step t - 1
    __m256 flag = _mm256_setzero_ps();
    __m256 above_before = _mm256_setzero_ps();  // the "above" vector of step t - 1
    std::uint8_t* dec = decisions + static_cast<std::size_t>(strip) * 2 * static_cast<std::size_t>(steps);
    for (int t = 0; t < steps; ++t) {
      // Lane r: row i0 + r, column t - r; chain b reversed puts columns t .. t - 7 in a row.
      const int base = cols + lanes - 2 - t;
      __m256 s = _mm256_setzero_ps();
      if (kind != PairScore::secondary) {
        const __m256 dx = _mm256_sub_ps(ax, _mm256_loadu_ps(rx + base));
        const __m256 dy = _mm256_sub_ps(ay, _mm256_loadu_ps(ry + base));
        const __m256 dz = _mm256_sub_ps(az, _mm256_loadu_ps(rz + base));
        const __m256 d2 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)),
                                        _mm256_mul_ps(dz, dz));
        s = _mm256_div_ps(one, _mm256_add_ps(one, _mm256_mul_ps(d2, scale)));
      }
      if (kind != PairScore::distance) {
        const __m256 same = _mm256_cmp_ps(ac, _mm256_loadu_ps(rc + base), _CMP_EQ_OQ);
        if (kind == PairScore::secondary) {
          s = _mm256_and_ps(same, one);
        } else {
          s = _mm256_add_ps(s, _mm256_and_ps(same, weight));
        }
      }
      // (i - 1, j) is lane r - 1 of the last step, or for lane 0 the row above the strip.
      const __m256 above = _mm256_blend_ps(_mm256_permutevar8x32_ps(value, up_one),
                                           _mm256_set1_ps(top[t + 1]), 1);
      const __m256 above_flag = _mm256_blend_ps(
          _mm256_permutevar8x32_ps(flag, up_one),
          _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(top_flag[t + 1]))), 1);
      // (i - 1, j - 1) is what was "above" one step ago.
      const __m256 d = _mm256_add_ps(above_before, s);
      const __m256 h = _mm256_add_ps(above, _mm256_and_ps(above_flag, g));
      const __m256 v = _mm256_add_ps(value, _mm256_and_ps(flag, g));
      const __m256 diag = _mm256_and_ps(_mm256_cmp_ps(d, h, _CMP_GE_OQ), _mm256_cmp_ps(d, v, _CMP_GE_OQ));
      const __m256 left = _mm256_cmp_ps(v, h, _CMP_GE_OQ);
      __m256 next = _mm256_blendv_ps(_mm256_blendv_ps(h, v, left), d, diag);
      __m256 next_flag = diag;
      if (t < lanes - 1) {
        // Lanes r > t are at column -1: 0, not reached diagonally.
        alignas(32) std::int32_t live[lanes];
        for (int r = 0; r < lanes; ++r) live[r] = r <= t ? -1 : 0;
        const __m256 mask = _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(live)));
        next = _mm256_and_ps(next, mask);
        next_flag = _mm256_and_ps(next_flag, mask);
      }
      dec[2 * t] = static_cast<std::uint8_t>(_mm256_movemask_ps(next_flag));
      dec[2 * t + 1] = static_cast<std::uint8_t>(_mm256_movemask_ps(_mm256_andnot_ps(diag, left)));
      _mm256_storeu_ps(strip_value + lanes * t, next);
      _mm256_storeu_ps(reinterpret_cast<float*>(strip_flag + lanes * t), next_flag);
      above_before = above;
      value = next;
      flag = next_flag;
    }
    // The strip's last row is the row above the next strip: lane 7 at step j + 7.
    for (int j = 0; j < cols; ++j) {
      top[j + 1] = strip_value[lanes * (j + lanes - 1) + lanes - 1];
      top_flag[j + 1] = strip_flag[lanes * (j + lanes - 1) + lanes - 1];
    }
    if (strip == strips - 1) {
      const int r = rows - 1 - i0;
      last_value = strip_value[lanes * (cols - 1 + r) + r];
    }
  }
  return last_value;
}

struct StripCells {
  const std::uint8_t* decisions;
  int steps;
  std::uint8_t cell;  // the decision of the last cell asked for
};

const std::uint8_t* strip_cell(const void* where, int i, int j) {
  auto* c = const_cast<StripCells*>(static_cast<const StripCells*>(where));
  const int strip = i / lanes;
  const int r = i % lanes;
  const std::size_t at = 2 * (static_cast<std::size_t>(strip) * static_cast<std::size_t>(c->steps) +
                              static_cast<std::size_t>(j + r));
  const bool diag = (c->decisions[at] >> r) & 1;
  const bool left = (c->decisions[at + 1] >> r) & 1;
  c->cell = diag ? diagonal : (left ? from_left : from_above);
  return &c->cell;
}

#endif

struct PlainCells {
  const std::uint8_t* decisions;
  int cols;
};

const std::uint8_t* plain_cell(const void* where, int i, int j) {
  const auto* c = static_cast<const PlainCells*>(where);
  return c->decisions + static_cast<std::size_t>(i) * static_cast<std::size_t>(c->cols) +
         static_cast<std::size_t>(j);
}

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
  // Reversed, with lanes - 1 values of padding on either side: index m + lanes - 1 holds
  // column cols - 1 - m.
  const std::size_t padded = uc + 2 * (lanes - 1);
  rx_.assign(padded, far_away);
  ry_.assign(padded, far_away);
  rz_.assign(padded, far_away);
  rc_.assign(padded, 0.0f);
  for (std::size_t m = 0; m < uc; ++m) {
    rx_[m + lanes - 1] = bx[uc - 1 - m];
    ry_[m + lanes - 1] = by[uc - 1 - m];
    rz_[m + lanes - 1] = bz[uc - 1 - m];
    rc_[m + lanes - 1] = b_class[uc - 1 - m];
  }
}

bool DynamicProgramming::vectorised() {
#if defined(__x86_64__)
  return running_cpu().avx2;
#else
  return false;
#endif
}

float DynamicProgramming::align_plain(const DpTask& task, std::vector<int>* ia, std::vector<int>* ib) {
  ia->clear();
  ib->clear();
  if (rows_ == 0 || cols_ == 0) return 0.0f;
  const auto uc = static_cast<std::size_t>(cols_);
  decisions_.resize(static_cast<std::size_t>(rows_) * uc);
  for (auto& r : row_value_) r.resize(uc + 1);
  for (auto& r : row_flag_) r.resize(uc + 1);
  float last = 0.0f;
  float* v0 = row_value_[0].data();
  float* v1 = row_value_[1].data();
  std::uint8_t* f0 = row_flag_[0].data();
  std::uint8_t* f1 = row_flag_[1].data();
  const float* ac = a_class_.data();
  const float* bc = b_class_.data();
  switch (task.score) {
    case PairScore::distance:
      last = plain_rows<PairScore::distance>(task, rows_, cols_, bx_.data(), by_.data(), bz_.data(),
                                             ac, bc, v0, v1, f0, f1, decisions_.data());
      break;
    case PairScore::secondary:
      last = plain_rows<PairScore::secondary>(task, rows_, cols_, bx_.data(), by_.data(),
                                              bz_.data(), ac, bc, v0, v1, f0, f1, decisions_.data());
      break;
    case PairScore::distance_and_secondary:
      last = plain_rows<PairScore::distance_and_secondary>(task, rows_, cols_, bx_.data(),
                                                           by_.data(), bz_.data(), ac, bc, v0, v1,
                                                           f0, f1, decisions_.data());
      break;
  }
  const PlainCells cells{decisions_.data(), cols_};
  read_back(rows_, cols_, ia, ib, plain_cell, &cells);
  return last;
}

float DynamicProgramming::align(const DpTask& task, std::vector<int>* ia, std::vector<int>* ib) {
#if defined(__x86_64__)
  if (!vectorised()) return align_plain(task, ia, ib);
  ia->clear();
  ib->clear();
  if (rows_ == 0 || cols_ == 0) return 0.0f;
  const auto uc = static_cast<std::size_t>(cols_);
  const std::size_t steps = uc + lanes - 1;
  const std::size_t strips = (static_cast<std::size_t>(rows_) + lanes - 1) / lanes;
  decisions_.resize(2 * strips * steps);
  top_.resize(uc + lanes + 1);
  top_flag_.resize(uc + lanes + 1);
  strip_value_.resize(lanes * steps);
  strip_flag_.resize(lanes * steps);
  const float* ac = a_class_.data();
  float last = 0.0f;
  switch (task.score) {
    case PairScore::distance:
      last = strip_rows<PairScore::distance>(task, rows_, cols_, rx_.data(), ry_.data(), rz_.data(),
                                             rc_.data(), ac, top_.data(), top_flag_.data(),
                                             strip_value_.data(), strip_flag_.data(),
                                             decisions_.data());
      break;
    case PairScore::secondary:
      last = strip_rows<PairScore::secondary>(task, rows_, cols_, rx_.data(), ry_.data(),
                                              rz_.data(), rc_.data(), ac, top_.data(),
                                              top_flag_.data(), strip_value_.data(),
                                              strip_flag_.data(), decisions_.data());
      break;
    case PairScore::distance_and_secondary:
      last = strip_rows<PairScore::distance_and_secondary>(
          task, rows_, cols_, rx_.data(), ry_.data(), rz_.data(), rc_.data(), ac, top_.data(),
          top_flag_.data(), strip_value_.data(), strip_flag_.data(), decisions_.data());
      break;
  }
  StripCells cells{decisions_.data(), static_cast<int>(steps), 0};
  read_back(rows_, cols_, ia, ib, strip_cell, &cells);
  return last;
#else
  return align_plain(task, ia, ib);
#endif
}

}  // namespace cafit

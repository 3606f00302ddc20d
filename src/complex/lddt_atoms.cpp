// The all-atom local distance difference test (lDDT) of a model chain against a reference
// chain, with the symmetric side-chain names resolved and, as an option, the model's
// stereochemistry checked first.
#include "complex/lddt_atoms.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "complex/point_grid.hpp"
#include "complex/residue_atoms.hpp"
#include "scores/lddt.hpp"
#include "text/cpu.hpp"
#include "text/dispatch.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__wasm_simd128__)
// Emscripten's SSE2 intrinsics, which compile to WebAssembly SIMD: the page's build.
#include <emmintrin.h>
#endif

namespace cafit {

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float tolerances[4] = {0.5f, 1.0f, 2.0f, 4.0f};

// The residues whose side chains end in two atoms that only their names tell apart, and
// those names (each atom beside the one it swaps with).
struct SymmetricNames {
  const char* residue;
  const char* names[4][2];
  int count;
};
constexpr SymmetricNames symmetric[] = {
    {"ARG", {{"NH1", "NH2"}}, 1},
    {"ASP", {{"OD1", "OD2"}}, 1},
    {"GLU", {{"OE1", "OE2"}}, 1},
    {"LEU", {{"CD1", "CD2"}}, 1},
    {"PHE", {{"CD1", "CD2"}, {"CE1", "CE2"}}, 2},
    {"TYR", {{"CD1", "CD2"}, {"CE1", "CE2"}}, 2},
    {"VAL", {{"CG1", "CG2"}}, 1},
};

const SymmetricNames* symmetric_names(const ResidueName& name) {
  for (const auto& s : symmetric) {
    if (name == s.residue) return &s;
  }
  return nullptr;
}

// The name an atom takes when its residue's symmetric names are swapped, or null.
const char* swapped_name(const SymmetricNames* s, const AtomName& name) {
  if (s == nullptr) return nullptr;
  for (int k = 0; k < s->count; ++k) {
    if (name == s->names[k][0]) return s->names[k][1];
    if (name == s->names[k][1]) return s->names[k][0];
  }
  return nullptr;
}

// How many of the four tolerances keep a reference distance dr whose model distance is dm:
// none when dm is NaN (a missing atom). The comparisons are combined without branches: which
// of them hold depends on the data, and a mispredicted branch costs more than all four.
inline std::int32_t kept_of(float dr, float dm) {
  std::int32_t k = 0;
  for (const float t : tolerances) {
    k += static_cast<std::int32_t>(dr - t <= dm) & static_cast<std::int32_t>(dm <= dr + t);
  }
  return k;
}

// The same for the model distance of (a, b).
inline std::int64_t kept(float dr, float ax, float ay, float az, float bx, float by, float bz) {
  return kept_of(dr, std::sqrt(squared_distance(ax, ay, az, bx, by, bz)));
}

// Residue numbers and the sequence separation are taken within +-2^30, so that no sum or
// difference of two of them leaves 32 bits.
constexpr std::int32_t number_limit = std::int32_t{1} << 30;
std::int32_t bounded(std::int64_t v) {
  return static_cast<std::int32_t>(v < -number_limit ? -number_limit
                                                     : (v > number_limit ? number_limit : v));
}

// The inner loops below measure an atom's distances to spans of atoms in the grid's order,
// every array in that order and padded past its end: each lane a pair of atoms, four lanes at
// a time in SSE2 (WebAssembly SIMD in the page) or eight in AVX2, a span's last vector
// masked, and every lane performing the operations kept() performs in its order, so the
// counts are those of one pair at a time whatever the build. Flags are 0/1 in the scalar
// loops, all ones (-1) in the vector lanes; counts are 32-bit.

struct Sorted {  // the atoms in the grid's order, padded
  const float* x;
  const float* y;
  const float* z;
  const float* mx;  // model positions over all distances
  const float* my;
  const float* mz;
  const float* ox;  // model positions within groups
  const float* oy;
  const float* oz;
  const std::int32_t* residue;
  const std::int32_t* number;
  const std::int32_t* source;
  const std::int32_t* group;
  const std::int32_t* ambiguous;
};

struct AtomView {    // atom a of the grid's order
  float x, y, z;     // reference
  float mx, my, mz;  // model (positions over all distances)
  std::int32_t residue, number, source, group;
};

// For a symmetric atom k: its reference position, its model positions over all distances and
// within its group, and the model position it would take swapped.
struct SwapView {
  float x, y, z;
  float mx, my, mz;
  float ox, oy, oz;
  float sx, sy, sz;
  std::int32_t number, group;
};

// The distances of atom a to atoms first .. last - 1 of each span: sums[0] how many of those
// counted the model keeps, sums[1] how many are counted, sums[2] and sums[3] the same within
// a's group (added, per atom of the spans, into own_kept and own_counted as well).
void count_scalar(const AtomView& a, const Sorted& s, std::uint32_t first, std::uint32_t last,
                  float radius2, std::int32_t separation, std::int32_t* own_kept,
                  std::int32_t* own_counted, std::int32_t (&sums)[4]) {
  for (std::uint32_t t = first; t < last; ++t) {
    const float d2 = squared_distance(a.x, a.y, a.z, s.x[t], s.y[t], s.z[t]);
    const float dr = std::sqrt(d2);
    const std::int32_t k =
        kept_of(dr, std::sqrt(squared_distance(a.mx, a.my, a.mz, s.mx[t], s.my[t], s.mz[t])));
    const std::int32_t nb = s.number[t];
    const std::int32_t first_counts =
        static_cast<std::int32_t>(a.number > nb + separation) & a.source;
    const std::int32_t second_counts =
        static_cast<std::int32_t>(nb > a.number + separation) & s.source[t];
    const std::int32_t counted = static_cast<std::int32_t>(d2 <= radius2) &
                                 static_cast<std::int32_t>(s.residue[t] != a.residue) &
                                 (first_counts | second_counts);
    const std::int32_t same = counted & static_cast<std::int32_t>(s.group[t] == a.group);
    const std::int32_t own = k & -same;
    sums[0] += k & -counted;
    sums[1] += counted;
    sums[2] += own;
    sums[3] += same;
    own_kept[t] += own;
    own_counted[t] += same;
  }
}

// What the distances of a symmetric atom k to atoms first .. last - 1 keep with the names as
// given and swapped: sums[0] and sums[1] over all distances, sums[2] and sums[3] within its
// group (on the positions within groups). Atoms that are symmetric atoms themselves, and
// those of residues within the sequence separation, are left out.
void swap_scalar(const SwapView& k, const Sorted& s, std::uint32_t first, std::uint32_t last,
                 float radius2, std::int32_t separation, std::int32_t (&sums)[4]) {
  for (std::uint32_t t = first; t < last; ++t) {
    const float d2 = squared_distance(k.x, k.y, k.z, s.x[t], s.y[t], s.z[t]);
    const float dr = std::sqrt(d2);
    const std::int32_t d = k.number - s.number[t];
    const std::int32_t taken =
        static_cast<std::int32_t>(d2 <= radius2) & (s.ambiguous[t] ^ 1) &
        (static_cast<std::int32_t>(d > separation) | static_cast<std::int32_t>(-d > separation));
    const std::int32_t same = taken & static_cast<std::int32_t>(s.group[t] == k.group);
    sums[0] +=
        static_cast<std::int32_t>(kept(dr, k.mx, k.my, k.mz, s.mx[t], s.my[t], s.mz[t])) & -taken;
    sums[1] +=
        static_cast<std::int32_t>(kept(dr, k.sx, k.sy, k.sz, s.mx[t], s.my[t], s.mz[t])) & -taken;
    sums[2] +=
        static_cast<std::int32_t>(kept(dr, k.ox, k.oy, k.oz, s.ox[t], s.oy[t], s.oz[t])) & -same;
    sums[3] +=
        static_cast<std::int32_t>(kept(dr, k.sx, k.sy, k.sz, s.ox[t], s.oy[t], s.oz[t])) & -same;
  }
}

#if defined(__x86_64__) || defined(__wasm_simd128__)
__m128 distance_lanes(__m128 x, __m128 y, __m128 z, const float* xs, const float* ys,
                      const float* zs) {
  const __m128 dx = _mm_sub_ps(x, _mm_loadu_ps(xs));
  const __m128 dy = _mm_sub_ps(y, _mm_loadu_ps(ys));
  const __m128 dz = _mm_sub_ps(z, _mm_loadu_ps(zs));
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
}

__m128i kept_lanes(__m128 dr, __m128 dm) {
  __m128i k = _mm_setzero_si128();
  for (const float tol : tolerances) {
    const __m128 t = _mm_set1_ps(tol);
    const __m128 in =
        _mm_and_ps(_mm_cmple_ps(_mm_sub_ps(dr, t), dm), _mm_cmple_ps(dm, _mm_add_ps(dr, t)));
    k = _mm_sub_epi32(k, _mm_castps_si128(in));
  }
  return k;
}

__m128i load_lanes(const std::int32_t* v) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
}

// Adds the lanes of acc[0..3] to sums[0..3].
void add_lanes(const __m128i (&acc)[4], std::int32_t (&sums)[4]) {
  alignas(16) std::int32_t lanes[4][4];
  for (int v = 0; v < 4; ++v) _mm_store_si128(reinterpret_cast<__m128i*>(lanes[v]), acc[v]);
  for (int v = 0; v < 4; ++v) sums[v] += (lanes[v][0] + lanes[v][1]) + (lanes[v][2] + lanes[v][3]);
}
#endif

// The plain build: one pair at a time.
void count_atom_plain(const AtomView& a, const Sorted& s, std::uint32_t own_end, std::uint32_t self,
                      const PointRun* spans, std::size_t span_count, float radius2,
                      std::int32_t separation, std::int32_t* own_kept, std::int32_t* own_counted,
                      std::int32_t (&sums)[4]) {
  count_scalar(a, s, self + 1, own_end, radius2, separation, own_kept, own_counted, sums);
  for (std::size_t k = 0; k < span_count; ++k) {
    count_scalar(a, s, spans[k].first, spans[k].last, radius2, separation, own_kept, own_counted,
                 sums);
  }
}

void swap_atom_plain(const SwapView& k, const Sorted& s, const PointRun* spans,
                     std::size_t span_count, float radius2, std::int32_t separation,
                     std::int32_t (&sums)[4]) {
  for (std::size_t n = 0; n < span_count; ++n) {
    swap_scalar(k, s, spans[n].first, spans[n].last, radius2, separation, sums);
  }
}

#if defined(__x86_64__) || defined(__wasm_simd128__)
// The SSE2 build (WebAssembly SIMD in the page): four pairs at a time.
void count_atom_sse2(const AtomView& a, const Sorted& s, std::uint32_t own_end, std::uint32_t self,
                     const PointRun* spans, std::size_t span_count, float radius2,
                     std::int32_t separation, std::int32_t* own_kept, std::int32_t* own_counted,
                     std::int32_t (&sums)[4]) {
  const __m128 ax = _mm_set1_ps(a.x), ay = _mm_set1_ps(a.y), az = _mm_set1_ps(a.z);
  const __m128 amx = _mm_set1_ps(a.mx), amy = _mm_set1_ps(a.my), amz = _mm_set1_ps(a.mz);
  const __m128 r2 = _mm_set1_ps(radius2);
  const __m128i ares = _mm_set1_epi32(a.residue);
  const __m128i anum = _mm_set1_epi32(a.number);
  const __m128i anum_sep = _mm_set1_epi32(a.number + separation);
  const __m128i sep = _mm_set1_epi32(separation);
  const __m128i asrc = _mm_set1_epi32(-a.source);
  const __m128i agrp = _mm_set1_epi32(a.group);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi32(-1);
  const __m128i lane = _mm_set_epi32(3, 2, 1, 0);
  __m128i acc[4] = {zero, zero, zero, zero};
  // The own row from the atom after a, then the other rows.
  for (std::size_t n = 0; n <= span_count; ++n) {
    const std::uint32_t first = n == 0 ? self + 1 : spans[n - 1].first;
    const std::uint32_t last = n == 0 ? own_end : spans[n - 1].last;
    for (std::uint32_t t = first; t < last; t += 4) {
      const __m128i inside =
          _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<std::int32_t>(last - t)), lane);
      const __m128 d2 = distance_lanes(ax, ay, az, s.x + t, s.y + t, s.z + t);
      const __m128 dr = _mm_sqrt_ps(d2);
      const __m128 dm = _mm_sqrt_ps(distance_lanes(amx, amy, amz, s.mx + t, s.my + t, s.mz + t));
      const __m128i k = kept_lanes(dr, dm);
      const __m128i nb = load_lanes(s.number + t);
      const __m128i first_counts =
          _mm_and_si128(_mm_cmpgt_epi32(anum, _mm_add_epi32(nb, sep)), asrc);
      const __m128i second_counts = _mm_and_si128(_mm_cmpgt_epi32(nb, anum_sep),
                                                  _mm_sub_epi32(zero, load_lanes(s.source + t)));
      const __m128i other_residue =
          _mm_andnot_si128(_mm_cmpeq_epi32(load_lanes(s.residue + t), ares), ones);
      const __m128i counted = _mm_and_si128(
          _mm_and_si128(_mm_and_si128(_mm_castps_si128(_mm_cmple_ps(d2, r2)), other_residue),
                        _mm_or_si128(first_counts, second_counts)),
          inside);
      const __m128i same = _mm_and_si128(counted, _mm_cmpeq_epi32(load_lanes(s.group + t), agrp));
      const __m128i own = _mm_and_si128(k, same);
      acc[0] = _mm_add_epi32(acc[0], _mm_and_si128(k, counted));
      acc[1] = _mm_sub_epi32(acc[1], counted);
      acc[2] = _mm_add_epi32(acc[2], own);
      acc[3] = _mm_sub_epi32(acc[3], same);
      __m128i* ok = reinterpret_cast<__m128i*>(own_kept + t);
      __m128i* oc = reinterpret_cast<__m128i*>(own_counted + t);
      _mm_storeu_si128(ok, _mm_add_epi32(_mm_loadu_si128(ok), own));
      _mm_storeu_si128(oc, _mm_sub_epi32(_mm_loadu_si128(oc), same));
    }
  }
  add_lanes(acc, sums);
}

void swap_atom_sse2(const SwapView& k, const Sorted& s, const PointRun* spans,
                    std::size_t span_count, float radius2, std::int32_t separation,
                    std::int32_t (&sums)[4]) {
  const __m128 kx = _mm_set1_ps(k.x), ky = _mm_set1_ps(k.y), kz = _mm_set1_ps(k.z);
  const __m128 from[4][3] = {{_mm_set1_ps(k.mx), _mm_set1_ps(k.my), _mm_set1_ps(k.mz)},
                             {_mm_set1_ps(k.sx), _mm_set1_ps(k.sy), _mm_set1_ps(k.sz)},
                             {_mm_set1_ps(k.ox), _mm_set1_ps(k.oy), _mm_set1_ps(k.oz)},
                             {_mm_set1_ps(k.sx), _mm_set1_ps(k.sy), _mm_set1_ps(k.sz)}};
  const __m128 r2 = _mm_set1_ps(radius2);
  const __m128i knum = _mm_set1_epi32(k.number);
  const __m128i sep = _mm_set1_epi32(separation);
  const __m128i kgrp = _mm_set1_epi32(k.group);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi32(-1);
  const __m128i lane = _mm_set_epi32(3, 2, 1, 0);
  __m128i acc[4] = {zero, zero, zero, zero};
  for (std::size_t n = 0; n < span_count; ++n) {
    const std::uint32_t last = spans[n].last;
    for (std::uint32_t t = spans[n].first; t < last; t += 4) {
      const __m128i inside =
          _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<std::int32_t>(last - t)), lane);
      const __m128 d2 = distance_lanes(kx, ky, kz, s.x + t, s.y + t, s.z + t);
      const __m128 dr = _mm_sqrt_ps(d2);
      const __m128i dn = _mm_sub_epi32(knum, load_lanes(s.number + t));
      const __m128i apart_enough =
          _mm_or_si128(_mm_cmpgt_epi32(dn, sep), _mm_cmpgt_epi32(_mm_sub_epi32(zero, dn), sep));
      const __m128i plain =
          _mm_andnot_si128(_mm_sub_epi32(zero, load_lanes(s.ambiguous + t)), ones);
      const __m128i taken = _mm_and_si128(
          _mm_and_si128(_mm_and_si128(_mm_castps_si128(_mm_cmple_ps(d2, r2)), plain), apart_enough),
          inside);
      const __m128i same = _mm_and_si128(taken, _mm_cmpeq_epi32(load_lanes(s.group + t), kgrp));
      for (int v = 0; v < 4; ++v) {
        const bool within = v >= 2;
        const __m128 dm = _mm_sqrt_ps(
            within
                ? distance_lanes(from[v][0], from[v][1], from[v][2], s.ox + t, s.oy + t, s.oz + t)
                : distance_lanes(from[v][0], from[v][1], from[v][2], s.mx + t, s.my + t, s.mz + t));
        acc[v] = _mm_add_epi32(acc[v], _mm_and_si128(kept_lanes(dr, dm), within ? same : taken));
      }
    }
  }
  add_lanes(acc, sums);
#endif
}

#if defined(__x86_64__)
// The AVX2 build: the same lanes eight at a time.
#define CAFIT_AVX2 __attribute__((target("avx2")))

CAFIT_AVX2 __m256 distance_lanes8(__m256 x, __m256 y, __m256 z, const float* xs, const float* ys,
                                  const float* zs) {
  const __m256 dx = _mm256_sub_ps(x, _mm256_loadu_ps(xs));
  const __m256 dy = _mm256_sub_ps(y, _mm256_loadu_ps(ys));
  const __m256 dz = _mm256_sub_ps(z, _mm256_loadu_ps(zs));
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)),
                       _mm256_mul_ps(dz, dz));
}

CAFIT_AVX2 __m256i kept_lanes8(__m256 dr, __m256 dm) {
  __m256i k = _mm256_setzero_si256();
  for (const float tol : tolerances) {
    const __m256 t = _mm256_set1_ps(tol);
    const __m256 in = _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(dr, t), dm, _CMP_LE_OQ),
                                    _mm256_cmp_ps(dm, _mm256_add_ps(dr, t), _CMP_LE_OQ));
    k = _mm256_sub_epi32(k, _mm256_castps_si256(in));
  }
  return k;
}

CAFIT_AVX2 __m256i load_lanes8(const std::int32_t* v) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
}

CAFIT_AVX2 void add_lanes8(const __m256i (&acc)[4], std::int32_t (&sums)[4]) {
  alignas(32) std::int32_t lanes[4][8];
  for (int v = 0; v < 4; ++v) _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[v]), acc[v]);
  for (int v = 0; v < 4; ++v) {
    for (int l = 0; l < 8; ++l) sums[v] += lanes[v][l];
  }
}

CAFIT_AVX2 void count_atom_avx2(const AtomView& a, const Sorted& s, std::uint32_t own_end,
                                std::uint32_t self, const PointRun* spans, std::size_t span_count,
                                float radius2, std::int32_t separation, std::int32_t* own_kept,
                                std::int32_t* own_counted, std::int32_t (&sums)[4]) {
  const __m256 ax = _mm256_set1_ps(a.x), ay = _mm256_set1_ps(a.y), az = _mm256_set1_ps(a.z);
  const __m256 amx = _mm256_set1_ps(a.mx), amy = _mm256_set1_ps(a.my), amz = _mm256_set1_ps(a.mz);
  const __m256 r2 = _mm256_set1_ps(radius2);
  const __m256i ares = _mm256_set1_epi32(a.residue);
  const __m256i anum = _mm256_set1_epi32(a.number);
  const __m256i anum_sep = _mm256_set1_epi32(a.number + separation);
  const __m256i sep = _mm256_set1_epi32(separation);
  const __m256i asrc = _mm256_set1_epi32(-a.source);
  const __m256i agrp = _mm256_set1_epi32(a.group);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi32(-1);
  const __m256i lane = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  __m256i acc[4] = {zero, zero, zero, zero};
  // The own row from the atom after a, then the other rows.
  for (std::size_t n = 0; n <= span_count; ++n) {
    const std::uint32_t first = n == 0 ? self + 1 : spans[n - 1].first;
    const std::uint32_t last = n == 0 ? own_end : spans[n - 1].last;
    for (std::uint32_t t = first; t < last; t += 8) {
      const __m256i inside =
          _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(last - t)), lane);
      const __m256 d2 = distance_lanes8(ax, ay, az, s.x + t, s.y + t, s.z + t);
      const __m256 dr = _mm256_sqrt_ps(d2);
      const __m256 dm =
          _mm256_sqrt_ps(distance_lanes8(amx, amy, amz, s.mx + t, s.my + t, s.mz + t));
      const __m256i k = kept_lanes8(dr, dm);
      const __m256i nb = load_lanes8(s.number + t);
      const __m256i first_counts =
          _mm256_and_si256(_mm256_cmpgt_epi32(anum, _mm256_add_epi32(nb, sep)), asrc);
      const __m256i second_counts = _mm256_and_si256(
          _mm256_cmpgt_epi32(nb, anum_sep), _mm256_sub_epi32(zero, load_lanes8(s.source + t)));
      const __m256i other_residue =
          _mm256_andnot_si256(_mm256_cmpeq_epi32(load_lanes8(s.residue + t), ares), ones);
      const __m256i counted = _mm256_and_si256(
          _mm256_and_si256(_mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(d2, r2, _CMP_LE_OQ)),
                                            other_residue),
                           _mm256_or_si256(first_counts, second_counts)),
          inside);
      const __m256i same =
          _mm256_and_si256(counted, _mm256_cmpeq_epi32(load_lanes8(s.group + t), agrp));
      const __m256i own = _mm256_and_si256(k, same);
      acc[0] = _mm256_add_epi32(acc[0], _mm256_and_si256(k, counted));
      acc[1] = _mm256_sub_epi32(acc[1], counted);
      acc[2] = _mm256_add_epi32(acc[2], own);
      acc[3] = _mm256_sub_epi32(acc[3], same);
      __m256i* ok = reinterpret_cast<__m256i*>(own_kept + t);
      __m256i* oc = reinterpret_cast<__m256i*>(own_counted + t);
      _mm256_storeu_si256(ok, _mm256_add_epi32(_mm256_loadu_si256(ok), own));
      _mm256_storeu_si256(oc, _mm256_sub_epi32(_mm256_loadu_si256(oc), same));
    }
  }
  add_lanes8(acc, sums);
}

CAFIT_AVX2 void swap_atom_avx2(const SwapView& k, const Sorted& s, const PointRun* spans,
                               std::size_t span_count, float radius2, std::int32_t separation,
                               std::int32_t (&sums)[4]) {
  const __m256 kx = _mm256_set1_ps(k.x), ky = _mm256_set1_ps(k.y), kz = _mm256_set1_ps(k.z);
  const __m256 from[4][3] = {{_mm256_set1_ps(k.mx), _mm256_set1_ps(k.my), _mm256_set1_ps(k.mz)},
                             {_mm256_set1_ps(k.sx), _mm256_set1_ps(k.sy), _mm256_set1_ps(k.sz)},
                             {_mm256_set1_ps(k.ox), _mm256_set1_ps(k.oy), _mm256_set1_ps(k.oz)},
                             {_mm256_set1_ps(k.sx), _mm256_set1_ps(k.sy), _mm256_set1_ps(k.sz)}};
  const __m256 r2 = _mm256_set1_ps(radius2);
  const __m256i knum = _mm256_set1_epi32(k.number);
  const __m256i sep = _mm256_set1_epi32(separation);
  const __m256i kgrp = _mm256_set1_epi32(k.group);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi32(-1);
  const __m256i lane = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  __m256i acc[4] = {zero, zero, zero, zero};
  for (std::size_t n = 0; n < span_count; ++n) {
    const std::uint32_t last = spans[n].last;
    for (std::uint32_t t = spans[n].first; t < last; t += 8) {
      const __m256i inside =
          _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(last - t)), lane);
      const __m256 d2 = distance_lanes8(kx, ky, kz, s.x + t, s.y + t, s.z + t);
      const __m256 dr = _mm256_sqrt_ps(d2);
      const __m256i dn = _mm256_sub_epi32(knum, load_lanes8(s.number + t));
      const __m256i apart_enough = _mm256_or_si256(
          _mm256_cmpgt_epi32(dn, sep), _mm256_cmpgt_epi32(_mm256_sub_epi32(zero, dn), sep));
      const __m256i plain =
          _mm256_andnot_si256(_mm256_sub_epi32(zero, load_lanes8(s.ambiguous + t)), ones);
      const __m256i taken = _mm256_and_si256(
          _mm256_and_si256(
              _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(d2, r2, _CMP_LE_OQ)), plain),
              apart_enough),
          inside);
      const __m256i same =
          _mm256_and_si256(taken, _mm256_cmpeq_epi32(load_lanes8(s.group + t), kgrp));
      for (int v = 0; v < 4; ++v) {
        const bool within = v >= 2;
        const __m256 dm =
            _mm256_sqrt_ps(within ? distance_lanes8(from[v][0], from[v][1], from[v][2], s.ox + t,
                                                    s.oy + t, s.oz + t)
                                  : distance_lanes8(from[v][0], from[v][1], from[v][2], s.mx + t,
                                                    s.my + t, s.mz + t));
        acc[v] =
            _mm256_add_epi32(acc[v], _mm256_and_si256(kept_lanes8(dr, dm), within ? same : taken));
      }
    }
  }
  add_lanes8(acc, sums);
}
#endif

// The builds of the two loops; each gives the same counts, the choice decides the speed.
struct LddtLoops {
  decltype(&count_atom_plain) count_atom;
  decltype(&swap_atom_plain) swap_atom;
};

const Build<LddtLoops> lddt_builds[] = {
    {Isa::plain, {count_atom_plain, swap_atom_plain}},
#if defined(__x86_64__) || defined(__wasm_simd128__)
    {Isa::sse2, {count_atom_sse2, swap_atom_sse2}},
#endif
#if defined(__x86_64__)
    {Isa::avx2, {count_atom_avx2, swap_atom_avx2}},
#endif
};
constexpr int lddt_build_total = static_cast<int>(sizeof lddt_builds / sizeof lddt_builds[0]);

const LddtLoops& lddt_loops(int build) {
  if (build >= 0 && build < lddt_build_total) return lddt_builds[build].loops;
  // Chosen once per process, from the processor it runs on.
  static const LddtLoops& chosen =
      pick_build(lddt_builds, running_cpu(), widest_isa(running_cpu())).loops;
  return chosen;
}

}  // namespace

void LddtAtoms::add_residue(const Chain& chain, const ChainResidue& reference_residue,
                            std::int32_t residue_number, std::uint32_t residue_group,
                            const Chain* model, std::size_t partner, const StereoReport* checks) {
  const auto r = static_cast<std::uint32_t>(number.size());
  number.push_back(residue_number);
  source.push_back(standard_residue_index(reference_residue.name) >= 0 ? 1 : 0);
  group.push_back(residue_group);
  const ChainResidue* p =
      (model != nullptr && partner != no_partner) ? &model->residues[partner] : nullptr;
  const SymmetricNames* reference_symmetric = symmetric_names(reference_residue.name);
  const SymmetricNames* model_symmetric = p != nullptr ? symmetric_names(p->name) : nullptr;
  auto model_atom = [&](std::string_view name, float out[3]) {
    out[0] = out[1] = out[2] = nan;
    const std::ptrdiff_t at = find_scored_atom(*model, *p, name);
    if (at < 0) return;
    const auto a = static_cast<std::size_t>(at);
    if (checks != nullptr && !checks->kept(*model, partner, a)) return;
    const Atom& atom = model->atoms[a];
    out[0] = lddt_reader_value(atom.x);
    out[1] = lddt_reader_value(atom.y);
    out[2] = lddt_reader_value(atom.z);
  };
  Swap swap;
  swap.residue = r;
  std::vector<std::size_t> atoms;
  scored_atoms(chain, reference_residue, atoms);
  for (const std::size_t a : atoms) {
    const Atom& atom = chain.atoms[a];
    const auto index = static_cast<std::uint32_t>(x.size());
    x.push_back(lddt_reader_value(atom.x));
    y.push_back(lddt_reader_value(atom.y));
    z.push_back(lddt_reader_value(atom.z));
    residue.push_back(r);
    ambiguous.push_back(swapped_name(reference_symmetric, atom.name) != nullptr ? 1 : 0);
    float m[3] = {nan, nan, nan};
    if (p != nullptr) model_atom(atom.name.view(), m);
    mx.push_back(m[0]);
    my.push_back(m[1]);
    mz.push_back(m[2]);
    const char* other = swapped_name(model_symmetric, atom.name);
    if (other != nullptr) {
      float s[3];
      model_atom(other, s);
      swap.atoms.push_back(index);
      swap.swapped.insert(swap.swapped.end(), s, s + 3);
    }
  }
  if (!swap.atoms.empty()) swaps.push_back(std::move(swap));
}

int lddt_build_count() {
  return lddt_build_total;
}

const char* lddt_build_name(int build) {
  return lddt_builds[build].name();
}

LddtCounts count_lddt(const LddtAtoms& atoms, std::size_t groups, float inclusion_radius,
                      std::int32_t sequence_separation, int build) {
  LddtCounts out;
  const std::size_t n = atoms.x.size();
  const std::size_t residues = atoms.number.size();
  out.group_conserved.assign(groups, 0);
  out.group_checked.assign(groups, 0);
  out.residue_conserved.assign(residues, 0);
  out.residue_checked.assign(residues, 0);
  const PointGrid grid(atoms.x.data(), atoms.y.data(), atoms.z.data(), n, inclusion_radius);
  const LddtLoops& loops = lddt_loops(build);
  const float radius2 = inclusion_radius * inclusion_radius;
  const std::int32_t separation = bounded(sequence_separation < 0 ? 0 : sequence_separation);

  // Every atom in the grid's order: sorted atom j is atom order[j], atom i sorted atom
  // place[i] (none for an atom the grid leaves out, which has no neighbour). Every array is
  // padded past its end (the vector loops read whole vectors there, and count nothing).
  const std::vector<std::uint32_t>& order = grid.order();
  const std::size_t m = order.size();
  const std::size_t padded = m + PointGrid::padding;
  std::vector<std::uint32_t> place(n, std::numeric_limits<std::uint32_t>::max());
  for (std::size_t j = 0; j < m; ++j) place[order[j]] = static_cast<std::uint32_t>(j);
  const float* px = grid.sorted_x().data();
  const float* py = grid.sorted_y().data();
  const float* pz = grid.sorted_z().data();
  // The model positions with the swaps the distances over all decide (q), and with those the
  // distances within each group decide (u).
  std::vector<float> qx(padded, nan), qy(padded, nan), qz(padded, nan);
  std::vector<std::int32_t> residue(padded, -1), number(padded, 0), source(padded, 0),
      group(padded, -1), ambiguous(padded, 1);
  for (std::size_t j = 0; j < m; ++j) {
    const std::uint32_t i = order[j];
    const std::uint32_t r = atoms.residue[i];
    qx[j] = atoms.mx[i];
    qy[j] = atoms.my[i];
    qz[j] = atoms.mz[i];
    residue[j] = static_cast<std::int32_t>(r);
    number[j] = bounded(atoms.number[r]);
    source[j] = atoms.source[r];
    group[j] = static_cast<std::int32_t>(atoms.group[r]);
    ambiguous[j] = atoms.ambiguous[i];
  }
  std::vector<float> ux(qx), uy(qy), uz(qz);
  std::vector<std::uint8_t> differs(m, 0);
  const Sorted sorted{px,
                      py,
                      pz,
                      qx.data(),
                      qy.data(),
                      qz.data(),
                      ux.data(),
                      uy.data(),
                      uz.data(),
                      residue.data(),
                      number.data(),
                      source.data(),
                      group.data(),
                      ambiguous.data()};

  // Symmetric side chains, residue by residue in order, each decided on the positions the
  // decisions before it left: a partner that is not a symmetric atom of its reference
  // residue may still have been swapped, where the model's residue type differs.
  const auto same = [](float u, float v) { return u == v || (std::isnan(u) && std::isnan(v)); };
  std::vector<PointRun> spans;
  for (const LddtAtoms::Swap& swap : atoms.swaps) {
    // keep[0], keep[1]: kept over all distances with the names as given and swapped;
    // keep[2], keep[3]: the same within the group.
    std::int32_t keep[4] = {0, 0, 0, 0};
    for (std::size_t t = 0; t < swap.atoms.size(); ++t) {
      const std::uint32_t j = place[swap.atoms[t]];
      if (j >= m) continue;
      const float* alt = &swap.swapped[3 * t];
      const SwapView view{px[j], py[j], pz[j],  qx[j],  qy[j],  qz[j],     ux[j],
                          uy[j], uz[j], alt[0], alt[1], alt[2], number[j], group[j]};
      grid.spans_near(px[j], py[j], pz[j], spans);
      loops.swap_atom(view, sorted, spans.data(), spans.size(), radius2, separation, keep);
    }
    const bool swap_all = keep[1] > keep[0];
    const bool swap_own = keep[3] > keep[2];
    for (std::size_t t = 0; t < swap.atoms.size(); ++t) {
      const std::uint32_t j = place[swap.atoms[t]];
      if (j >= m) continue;
      const float* alt = &swap.swapped[3 * t];
      if (swap_all) {
        qx[j] = alt[0];
        qy[j] = alt[1];
        qz[j] = alt[2];
      }
      if (swap_own) {
        ux[j] = alt[0];
        uy[j] = alt[1];
        uz[j] = alt[2];
      }
      differs[j] = same(qx[j], ux[j]) && same(qy[j], uy[j]) && same(qz[j], uz[j]) ? 0 : 1;
    }
    out.swapped_residues += swap_all ? 1 : 0;
    out.group_swapped_residues += swap_own ? 1 : 0;
  }

  // Every counted distance once, on the positions over all; within groups the same counts,
  // gathered per atom, and corrected below where a group decided a swap otherwise.
  std::vector<std::int32_t> own_kept(padded, 0);
  std::vector<std::int32_t> own_counted(padded, 0);
  grid.for_each_cell([&](std::uint32_t a0, std::uint32_t a1, std::uint32_t own_end,
                         const std::vector<PointRun>& rows) {
    for (std::uint32_t a = a0; a < a1; ++a) {
      const AtomView view{px[a], py[a],      pz[a],     qx[a],     qy[a],
                          qz[a], residue[a], number[a], source[a], group[a]};
      std::int32_t c[4] = {0, 0, 0, 0};
      loops.count_atom(view, sorted, own_end, a, rows.data(), rows.size(), radius2, separation,
                       own_kept.data(), own_counted.data(), c);
      out.conserved += c[0];
      out.checked += 4 * static_cast<std::int64_t>(c[1]);
      own_kept[a] += c[2];
      own_counted[a] += c[3];
    }
  });
  for (std::size_t d = 0; d < m; ++d) {
    if (!differs[d]) continue;
    grid.for_each_run_near(px[d], py[d], pz[d], [&](std::uint32_t first, std::uint32_t last) {
      for (std::uint32_t b = first; b < last; ++b) {
        // A pair of two such atoms once, from the first of them.
        if (b == d || (differs[b] && b < d) || residue[b] == residue[d] || group[b] != group[d]) {
          continue;
        }
        const float s = squared_distance(px[d], py[d], pz[d], px[b], py[b], pz[b]);
        const bool counted = s <= radius2 && ((number[d] > number[b] + separation && source[d]) ||
                                              (number[b] > number[d] + separation && source[b]));
        if (!counted) continue;
        const float dr = std::sqrt(s);
        const auto delta =
            static_cast<std::int32_t>(kept(dr, ux[d], uy[d], uz[d], ux[b], uy[b], uz[b]) -
                                      kept(dr, qx[d], qy[d], qz[d], qx[b], qy[b], qz[b]));
        own_kept[d] += delta;
        own_kept[b] += delta;
      }
    });
  }
  // Per residue and per group from the atoms: each distance within a group counts at both
  // of its atoms.
  for (std::size_t j = 0; j < m; ++j) {
    const auto r = static_cast<std::size_t>(residue[j]);
    const auto g = static_cast<std::size_t>(group[j]);
    out.residue_conserved[r] += own_kept[j];
    out.residue_checked[r] += 4 * static_cast<std::int64_t>(own_counted[j]);
    out.group_conserved[g] += own_kept[j];
    out.group_checked[g] += 4 * static_cast<std::int64_t>(own_counted[j]);
  }
  for (std::size_t g = 0; g < groups; ++g) {
    out.group_conserved[g] /= 2;
    out.group_checked[g] /= 2;
  }
  return out;
}

AtomLddtResult lddt_atoms(const Chain& model, const Chain& reference,
                          const std::vector<ResiduePair>& pairs, const AtomLddtOptions& options) {
  AtomLddtResult out;
  const StereoReport* checks = nullptr;
  if (options.stereo != nullptr) {
    out.stereo = check_stereochemistry(model, *options.stereo, options.stereo_options);
    checks = &out.stereo;
  }
  constexpr std::size_t none = LddtAtoms::no_partner;
  const std::vector<std::uint8_t> model_scored = scored_residues(model);
  const std::vector<std::uint8_t> reference_scored = scored_residues(reference);
  std::vector<std::size_t> partner(reference.residues.size(), none);
  for (const ResiduePair& p : pairs) {
    if (p.model_residue < 0 || static_cast<std::size_t>(p.model_residue) >= model.residues.size() ||
        p.reference_residue < 0 ||
        static_cast<std::size_t>(p.reference_residue) >= reference.residues.size()) {
      throw std::invalid_argument("lddt_atoms: a residue pair outside the chains");
    }
    const auto m = static_cast<std::size_t>(p.model_residue);
    auto& slot = partner[static_cast<std::size_t>(p.reference_residue)];
    if (slot == none && model_scored[m]) slot = m;
  }
  LddtAtoms atoms;
  std::vector<std::size_t> slot_of(reference.residues.size(), none);
  for (std::size_t k = 0; k < reference.residues.size(); ++k) {
    const ChainResidue& r = reference.residues[k];
    if (!reference_scored[k]) continue;
    slot_of[k] = atoms.number.size();
    atoms.add_residue(reference, r, r.number, 0, &model, partner[k], checks);
  }
  const LddtCounts counts =
      count_lddt(atoms, 1, options.inclusion_radius, options.sequence_separation);
  out.conserved = counts.conserved;
  out.checked = counts.checked;
  out.global =
      out.checked > 0 ? static_cast<double>(out.conserved) / static_cast<double>(out.checked) : 0.0;
  out.swapped_residues = counts.swapped_residues;
  const std::size_t nm = model.residues.size();
  out.per_residue.assign(nm, std::numeric_limits<double>::quiet_NaN());
  out.residue_conserved.assign(nm, 0);
  out.residue_checked.assign(nm, 0);
  std::vector<std::uint8_t> assessed(nm, 0);
  for (std::size_t k = 0; k < reference.residues.size(); ++k) {
    const std::size_t slot = slot_of[k];
    const std::size_t m = partner[k];
    if (slot == none || m == none || !atoms.source[slot] || assessed[m]) continue;
    assessed[m] = 1;
    // A residue the checks removed whole is absent from the model: nothing of it is counted.
    const bool removed = checks != nullptr && out.stereo.residues[m] == StereoFault::backbone;
    const std::int64_t c = removed ? 0 : counts.residue_conserved[slot];
    const std::int64_t t = removed ? 0 : counts.residue_checked[slot];
    out.residue_conserved[m] = c;
    out.residue_checked[m] = t;
    out.per_residue[m] = t > 0 ? static_cast<double>(c) / static_cast<double>(t) : 0.0;
  }
  return out;
}

std::vector<ResiduePair> pairs_by_number(const Chain& model, const Chain& reference) {
  const std::vector<std::uint8_t> model_scored = scored_residues(model);
  const std::vector<std::uint8_t> reference_scored = scored_residues(reference);
  std::unordered_map<std::int64_t, std::int32_t> model_at;
  model_at.reserve(model.residues.size() * 2);
  auto key = [](const ChainResidue& r) {
    return (static_cast<std::int64_t>(r.number) << 8) |
           static_cast<std::int64_t>(static_cast<unsigned char>(r.icode));
  };
  for (std::size_t k = 0; k < model.residues.size(); ++k) {
    if (model_scored[k]) {
      model_at.emplace(key(model.residues[k]), static_cast<std::int32_t>(k));
    }
  }
  std::vector<ResiduePair> out;
  for (std::size_t k = 0; k < reference.residues.size(); ++k) {
    const ChainResidue& r = reference.residues[k];
    if (!reference_scored[k]) continue;
    const auto found = model_at.find(key(r));
    if (found != model_at.end()) out.push_back({found->second, static_cast<std::int32_t>(k)});
  }
  return out;
}

}  // namespace cafit

// The all-against-all comparison of a set of traces: the matrix that clustering needs.
#include <algorithm>
#include <cafit/compare.hpp>
#include <cafit/matrix.hpp>
#include <cafit/processors.hpp>
#include <cafit/structure_alignment.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "compare/pairwise.hpp"
#include "geometry/drmsd.hpp"
#include "geometry/drmsd_variants.hpp"
#include "geometry/u3b.hpp"
#include "pairing/alignment.hpp"
#include "text/dispatch.hpp"
#include "text/fp_mode.hpp"
#include "text/parallel.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cafit {

namespace {

// Traces numbered alike (every pair of them pairs the same positions) are compared four at a
// time: the moved trace against four fixed ones, each of the four sums of a cell a lane of
// its own, computed with the operations compare() uses, in its order.
constexpr std::size_t lanes = 4;

// One side (moved or fixed) of the paired atoms of every trace, in groups of four traces:
// value v of trace i sits at [(group(i) * count + v) * 4 + lane(i)].
struct Side {
  std::size_t n = 0;              // pairs
  std::vector<double> centred;    // 3n a trace: the atom minus the centroid, as u3b forms it
  std::vector<double> distances;  // n(n-1)/2 a trace: |p_a - p_b|, a < b, in drmsd's order
  std::vector<std::vector<double>> points;  // each trace's atoms, when there are no distances

  double centred_at(std::size_t i, std::size_t v) const {
    return centred[((i / lanes) * 3 * n + v) * lanes + i % lanes];
  }
};

// Trace i's atoms at the given side of the pairs, widened to double.
std::vector<double> side_points(const Trace& t, const std::vector<Pair>& pairs, bool first) {
  std::vector<double> p(3 * pairs.size());
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const Residue& r =
        t.residues[static_cast<std::size_t>(first ? pairs[k].index1 : pairs[k].index2)];
    p[3 * k] = static_cast<double>(r.x);
    p[3 * k + 1] = static_cast<double>(r.y);
    p[3 * k + 2] = static_cast<double>(r.z);
  }
  return p;
}

// Fills trace i's values of the side.
void prepare(const std::vector<double>& p, std::size_t i, bool with_distances, Side& side) {
  const std::size_t n = side.n;
  const std::size_t g = i / lanes;
  const std::size_t lane = i % lanes;
  // u3b with weights 1.0: each coordinate times 1.0 (the coordinate itself) added point by
  // point, the weight sum n, then one multiplication by its reciprocal.
  double mean[3] = {0.0, 0.0, 0.0};
  double wsum = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t c = 0; c < 3; ++c) mean[c] += p[3 * k + c];
    wsum += 1.0;
  }
  const double rwsum = 1.0 / wsum;
  for (double& m : mean) m *= rwsum;
  for (std::size_t v = 0; v < 3 * n; ++v) {
    side.centred[(g * 3 * n + v) * lanes + lane] = p[v] - mean[v % 3];
  }
  if (!with_distances) return;
  const std::size_t terms = n * (n - 1) / 2;
  double* out = side.distances.data() + g * terms * lanes + lane;
  for (std::size_t a = 0; a + 1 < n; ++a) {
    const double* pa = &p[3 * a];
    for (std::size_t b = a + 1; b < n; ++b) {
      const double* pb = &p[3 * b];
      const double dx = pa[0] - pb[0];
      const double dy = pa[1] - pb[1];
      const double dz = pa[2] - pb[2];
      *out = std::sqrt(dx * dx + dy * dy + dz * dz);
      out += lanes;
    }
  }
}

// The fit's sums of four cells: the moved trace i against the fixed traces of group g.
struct Sums {
  double sumsq[lanes];
  double corr[3][3][lanes];
};

// The distance RMSD's sums are taken for this many groups at once: their additions are
// separate chains, which the processor overlaps.
constexpr std::size_t distance_groups = 8;
// Rows computed as one block, and the terms taken at a time: the fixed traces' distances of a
// chunk (distance_groups x 4 traces) stay in the cache while every row of the block uses them.
constexpr std::size_t rows_per_block = 8;
constexpr std::size_t terms_per_chunk = 256;

// The plain build: each lane's sums as u3b forms them (weights 1.0 change nothing).
void fit_sums_plain(const Side& x, std::size_t i, const Side& y, std::size_t g, Sums& s) {
  const std::size_t n = x.n;
  for (std::size_t l = 0; l < lanes; ++l) {
    s.sumsq[l] = 0.0;
    for (auto& row : s.corr) {
      for (auto& entry : row) entry[l] = 0.0;
    }
  }
  const double* cy = y.centred.data() + g * 3 * n * lanes;
  for (std::size_t k = 0; k < n; ++k) {
    double dx[3];
    for (std::size_t c = 0; c < 3; ++c) dx[c] = x.centred_at(i, 3 * k + c);
    for (std::size_t l = 0; l < lanes; ++l) {
      const double dy[3] = {cy[(3 * k) * lanes + l], cy[(3 * k + 1) * lanes + l],
                            cy[(3 * k + 2) * lanes + l]};
      for (int a = 0; a < 3; ++a) {
        s.sumsq[l] += dx[a] * dx[a] + dy[a] * dy[a];
        for (int b = 0; b < 3; ++b) s.corr[a][b][l] += dx[b] * dy[a];
      }
    }
  }
}

// The running sums of the distance RMSD of trace i against the groups g .. g + count - 1 over
// the terms [t0, t1), each added to its sum in `acc` (count x 4 lanes) as drmsd adds them:
// (a - b) squared, in pair order. Terms are taken in chunks so that a block of rows shares
// the fixed traces' distances while they stand in the cache.
void distance_sums_plain(const Side& x, std::size_t i, const Side& y, std::size_t g,
                         std::size_t count, std::size_t t0, std::size_t t1, double* acc) {
  const std::size_t terms = x.n * (x.n - 1) / 2;
  const double* a = x.distances.data() + (i / lanes) * terms * lanes + i % lanes;
  for (std::size_t h = 0; h < count; ++h) {
    const double* b = y.distances.data() + (g + h) * terms * lanes;
    double* s = acc + h * lanes;
    for (std::size_t t = t0; t < t1; ++t) {
      for (std::size_t l = 0; l < lanes; ++l) {
        const double d = a[t * lanes] - b[t * lanes + l];
        s[l] = s[l] + d * d;
      }
    }
  }
}

#if defined(__x86_64__)
// The same sums four lanes to a vector: each lane sees the same operations in the same
// order as in the plain build, so the bits are the same.
__attribute__((target("avx2"))) void fit_sums_avx2(const Side& x, std::size_t i, const Side& y,
                                                   std::size_t g, Sums& s) {
  const std::size_t n = x.n;
  __m256d sumsq = _mm256_setzero_pd();
  __m256d corr[3][3];
  for (auto& row : corr) {
    for (auto& entry : row) entry = _mm256_setzero_pd();
  }
  const double* cy = y.centred.data() + g * 3 * n * lanes;
  for (std::size_t k = 0; k < n; ++k) {
    __m256d dx[3];
    __m256d dy[3];
    for (std::size_t c = 0; c < 3; ++c) {
      dx[c] = _mm256_set1_pd(x.centred_at(i, 3 * k + c));
      dy[c] = _mm256_loadu_pd(cy + (3 * k + c) * lanes);
    }
    for (int a = 0; a < 3; ++a) {
      sumsq = _mm256_add_pd(
          sumsq, _mm256_add_pd(_mm256_mul_pd(dx[a], dx[a]), _mm256_mul_pd(dy[a], dy[a])));
      for (int b = 0; b < 3; ++b) {
        corr[a][b] = _mm256_add_pd(corr[a][b], _mm256_mul_pd(dx[b], dy[a]));
      }
    }
  }
  _mm256_storeu_pd(s.sumsq, sumsq);
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) _mm256_storeu_pd(s.corr[a][b], corr[a][b]);
  }
}

__attribute__((target("avx2"))) void distance_sums_avx2(const Side& x, std::size_t i, const Side& y,
                                                        std::size_t g, std::size_t count,
                                                        std::size_t t0, std::size_t t1,
                                                        double* acc) {
  const std::size_t terms = x.n * (x.n - 1) / 2;
  const double* a = x.distances.data() + (i / lanes) * terms * lanes + i % lanes;
  const double* b = y.distances.data() + g * terms * lanes;
  const std::size_t stride = terms * lanes;  // from one group to the next
  if (count == distance_groups) {
    // Eight sums side by side: enough separate chains to keep both adders busy.
    __m256d s[distance_groups];
    for (std::size_t h = 0; h < distance_groups; ++h) s[h] = _mm256_loadu_pd(acc + h * lanes);
    for (std::size_t t = t0; t < t1; ++t) {
      const __m256d at = _mm256_set1_pd(a[t * lanes]);
      const double* bt = b + t * lanes;
      for (std::size_t h = 0; h < distance_groups; ++h) {
        const __m256d d = _mm256_sub_pd(at, _mm256_loadu_pd(bt + h * stride));
        s[h] = _mm256_add_pd(s[h], _mm256_mul_pd(d, d));
      }
    }
    for (std::size_t h = 0; h < distance_groups; ++h) _mm256_storeu_pd(acc + h * lanes, s[h]);
    return;
  }
  // The last groups of a row, one at a time.
  for (std::size_t h = 0; h < count; ++h) {
    const double* bh = b + h * stride;
    __m256d s = _mm256_loadu_pd(acc + h * lanes);
    for (std::size_t t = t0; t < t1; ++t) {
      const __m256d d =
          _mm256_sub_pd(_mm256_set1_pd(a[t * lanes]), _mm256_loadu_pd(bh + t * lanes));
      s = _mm256_add_pd(s, _mm256_mul_pd(d, d));
    }
    _mm256_storeu_pd(acc + h * lanes, s);
  }
}
#endif

// The loops of one build of the cells' sums.
struct MatrixLoops {
  void (*fit_sums)(const Side&, std::size_t, const Side&, std::size_t, Sums&);
  void (*distance_sums)(const Side&, std::size_t, const Side&, std::size_t, std::size_t,
                        std::size_t, std::size_t, double*);
};

const Build<MatrixLoops> builds[] = {
    {Isa::plain, {fit_sums_plain, distance_sums_plain}},
#if defined(__x86_64__)
    {Isa::avx2, {fit_sums_avx2, distance_sums_avx2}},
#endif
};

// The widest build this processor runs, chosen once per process.
const MatrixLoops& matrix_loops() {
  static const MatrixLoops& chosen =
      pick_build(builds, running_cpu(), widest_isa(running_cpu())).loops;
  return chosen;
}

void store(PairwiseMatrix& m, std::size_t i, std::size_t j, std::int32_t common, double rmsd,
           double distance_rmsd) {
  for (const std::size_t c : {m.cell(i, j), m.cell(j, i)}) {
    m.common[c] = common;
    m.rmsd[c] = rmsd;
    m.distance_rmsd[c] = distance_rmsd;
  }
}

// Cell (i, j) by compare() itself, with structure pairing its alignment's TM-scores too.
void compared_cell(const std::vector<Trace>& traces, const CompareOptions& options, std::size_t i,
                   std::size_t j, PairwiseMatrix& m) {
  const Comparison c = compare(traces[i], traces[j], options);
  store(m, i, j, c.common(), c.rmsd_double, c.distance_rmsd_double);
  if (!c.structure_alignment || m.tm_by_row.empty()) return;
  const StructureAlignment& a = *c.structure_alignment;
  const std::size_t ij = m.cell(i, j);
  const std::size_t ji = m.cell(j, i);
  m.tm_by_row[ij] = a.by_first.tm_score;
  m.tm_by_column[ij] = a.by_second.tm_score;
  m.tm_by_row[ji] = a.by_second.tm_score;
  m.tm_by_column[ji] = a.by_first.tm_score;
  for (const std::size_t k : {ij, ji}) {
    if (!m.tm_by_average.empty()) m.tm_by_average[k] = a.by_average.tm_score;
    if (!m.tm_by_length.empty()) m.tm_by_length[k] = a.by_length.tm_score;
  }
}

// Rows i0 .. i1 - 1 of the matrix (cells j >= i), for traces that pair alike. The groups of
// four that hold the first columns also hold columns before them: their lanes are computed
// and left alone. A cell whose best rotation is not unique has its residual from the moved
// points, as compare() takes it: compare() computes that cell.
void alike_block(const std::vector<Trace>& traces, const CompareOptions& options, const Side& x,
                 const Side& y, bool distances_ready, const MatrixLoops& loops, std::size_t i0,
                 std::size_t i1, PairwiseMatrix& m) {
  const std::size_t n = x.n;
  const auto common = static_cast<std::int32_t>(n);
  const std::size_t groups = (m.size + lanes - 1) / lanes;
  const std::size_t terms = n * (n - 1) / 2;
  Sums s;
  double acc[rows_per_block][distance_groups * lanes];
  for (std::size_t g0 = i0 / lanes; g0 < groups; g0 += distance_groups) {
    const std::size_t count = std::min(distance_groups, groups - g0);
    if (distances_ready) {
      for (auto& row : acc) std::fill(std::begin(row), std::end(row), 0.0);
      for (std::size_t t0 = 0; t0 < terms; t0 += terms_per_chunk) {
        const std::size_t t1 = std::min(terms, t0 + terms_per_chunk);
        for (std::size_t i = i0; i < i1; ++i) {
          loops.distance_sums(x, i, y, g0, count, t0, t1, acc[i - i0]);
        }
      }
    }
    for (std::size_t i = i0; i < i1; ++i) {
      for (std::size_t g = g0; g < g0 + count; ++g) {
        if ((g + 1) * lanes <= i) continue;
        loops.fit_sums(x, i, y, g, s);
        for (std::size_t l = 0; l < lanes; ++l) {
          const std::size_t j = g * lanes + l;
          if (j < i || j >= m.size) continue;
          double corr[3][3];
          for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) corr[a][b] = s.corr[a][b][l];
          }
          int ier = 0;
          bool from_motion = false;
          const double rms = u3b_residual(corr, s.sumsq[l], ier, from_motion);
          if (from_motion) {
            compared_cell(traces, options, i, j, m);
            continue;
          }
          const double rmsd = std::sqrt(rms / static_cast<double>(n));
          const double distance_rmsd =
              distances_ready ? drmsd_result(acc[i - i0][(g - g0) * lanes + l], static_cast<int>(n))
                              : drmsd(x.points[i].data(), y.points[j].data(), static_cast<int>(n));
          store(m, i, j, common, rmsd, distance_rmsd);
        }
      }
    }
  }
}

// Row i of the matrix (cells j >= i) by compare() itself, for traces that pair differently.
void general_row(const std::vector<Trace>& traces, const CompareOptions& options, std::size_t i,
                 PairwiseMatrix& m) {
  for (std::size_t j = i; j < m.size; ++j) compared_cell(traces, options, i, j, m);
}

// Whether every pair of the traces pairs the same positions: what the pairing reads of a
// trace is the same for all (the residue numbers and insertion codes; the one-letter codes
// where identical residues are asked for; for the alignment, the codes and where the chain is
// joined).
bool paired_alike(const std::vector<Trace>& traces, const CompareOptions& options) {
  // Pairs found by the shapes depend on the coordinates of both traces.
  if (options.pairing == Pairing::structure) return false;
  const Trace& first = traces.front();
  const bool by_number = options.pairing == Pairing::number;
  const bool by_code = !by_number || options.identical_only;
  std::vector<char> codes(first.size());
  for (std::size_t k = 0; k < first.size(); ++k) codes[k] = one_letter_code(first[k].name);
  const std::vector<std::int64_t> joins =
      by_number ? std::vector<std::int64_t>() : chain_joins(first);
  for (const Trace& t : traces) {
    if (t.size() != first.size()) return false;
    for (std::size_t k = 0; k < t.size(); ++k) {
      if (by_number && !same_residue_number(t[k], first[k])) return false;
      if (by_code && one_letter_code(t[k].name) != codes[k]) return false;
    }
    if (!by_number && chain_joins(t) != joins) return false;
  }
  return true;
}

// v to the nearest float, ties to even, whatever the calling thread's rounding mode, and a
// result below the least normal float flushed to a zero of its sign, as the library's mode
// flushes it (x86 tells a tiny result after rounding): the bits compare() gives its printed
// values. An infinity or a NaN converts exactly in every mode.
float nearest_float_flushed(double v) {
#if defined(__x86_64__) || defined(__EMSCRIPTEN__)
  // Where the thread rounds to nearest (WebAssembly knows no other mode), the processor's
  // conversion is the one wanted, but for the flush: a dozen instructions, not fifty.
#if defined(__x86_64__)
  const bool to_nearest = (_mm_getcsr() & 0x6000u) == 0;
#else
  const bool to_nearest = true;
#endif
  if (to_nearest) {
    const float f = static_cast<float>(v);
    return std::fabs(f) < std::numeric_limits<float>::min() ? std::copysign(0.0f, f) : f;
  }
#endif
  if (!std::isfinite(v)) return static_cast<float>(v);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  const std::uint32_t sign = static_cast<std::uint32_t>(bits >> 63) << 31;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint32_t out = sign;  // zero, and every double below the float range
  if (biased != 0) {
    // The 53 bits of the significand cut to 24, to nearest, ties to even.
    std::uint64_t significand = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const std::uint64_t cut = significand & ((std::uint64_t{1} << 29) - 1);
    const std::uint64_t half = std::uint64_t{1} << 28;
    significand >>= 29;
    if (cut > half || (cut == half && (significand & 1) != 0)) ++significand;
    int exponent = biased - 1023;
    if (significand == (std::uint64_t{1} << 24)) {
      significand >>= 1;
      ++exponent;
    }
    if (exponent > 127) {
      out = sign | 0x7f800000u;
    } else if (exponent >= -126) {
      out = sign | static_cast<std::uint32_t>(exponent + 127) << 23 |
            (static_cast<std::uint32_t>(significand) & 0x7fffffu);
    }
  }
  float f = 0.0f;
  std::memcpy(&f, &out, sizeof f);
  return f;
}

}  // namespace

float PairwiseMatrix::rmsd_printed(std::size_t k) const {
  return nearest_float_flushed(rmsd[k]);
}

float PairwiseMatrix::distance_rmsd_printed(std::size_t k) const {
  return nearest_float_flushed(distance_rmsd[k]);
}

PairwiseMatrix compare_all(const std::vector<Trace>& traces, const CompareOptions& options,
                           unsigned threads, const RowHook& hook) {
  return compare_all(traces, options, threads, PairwiseWay{}, hook);
}

PairwiseMatrix compare_all(const std::vector<Trace>& traces, const CompareOptions& options,
                           unsigned threads, const PairwiseWay& way, const RowHook& hook) {
  // Options compare() refuses are refused before any work.
  (void)compare(Trace{}, Trace{}, options);
  const FpModeGuard fp_mode;
  PairwiseMatrix m;
  m.size = traces.size();
  const std::size_t cells = m.size * m.size;
  m.common.assign(cells, 0);
  m.rmsd.assign(cells, std::numeric_limits<double>::quiet_NaN());
  m.distance_rmsd.assign(cells, std::numeric_limits<double>::quiet_NaN());
  if (options.pairing == Pairing::structure) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    m.tm_by_row.assign(cells, nan);
    m.tm_by_column.assign(cells, nan);
    if (options.structure_scores.by_average) m.tm_by_average.assign(cells, nan);
    if (options.structure_scores.by_length > 0.0) m.tm_by_length.assign(cells, nan);
  }
  if (m.size == 0) return m;
  if (threads == 0) threads = available_processors();

  // The cells hold no displacements: compare() need not form them (the rest stays to the bit).
  CompareOptions cell_options = options;
  cell_options.displacements = false;
  std::vector<Pair> pairs;
  if (paired_alike(traces, options)) pairs = compare(traces[0], traces[0], cell_options).pairs;
  if (pairs.empty()) {
    run_in_parallel(
        m.size, threads, [&](std::size_t i) { general_row(traces, cell_options, i, m); }, hook);
    return m;
  }
  // Every pair pairs these positions. With a repeated residue number a position pairs with
  // an earlier one of its number, and the moved and the fixed side then see other atoms.
  const std::size_t n = pairs.size();
  const bool same_sides =
      std::all_of(pairs.begin(), pairs.end(), [](const Pair& p) { return p.index1 == p.index2; });
  const std::size_t groups = (m.size + lanes - 1) / lanes;
  const std::size_t terms = n * (n - 1) / 2;
  const std::size_t sides = same_sides ? 1 : 2;
  const bool distances_ready =
      n >= 2 && groups * lanes * terms * sides <= way.distance_budget / sizeof(double);
  Side x;
  Side y;
  for (Side* side : {&x, &y}) {
    if (side == &y && same_sides) break;
    side->n = n;
    // Lanes past the last trace stay zero: computed, never stored.
    side->centred.assign(groups * lanes * 3 * n, 0.0);
    if (distances_ready) side->distances.assign(groups * lanes * terms, 0.0);
    if (!distances_ready) side->points.resize(m.size);
  }
  // While the traces are prepared no row is finished yet; the hook may still stop the work.
  const RowHook before_rows = hook ? RowHook([&hook](std::size_t) { return hook(0); }) : RowHook();
  const bool prepared = run_in_parallel(
      m.size, threads,
      [&](std::size_t i) {
        for (Side* side : {&x, &y}) {
          if (side == &y && same_sides) break;
          std::vector<double> p = side_points(traces[i], pairs, side == &x);
          prepare(p, i, distances_ready, *side);
          if (!distances_ready) side->points[i] = std::move(p);
        }
      },
      before_rows);
  if (!prepared) return m;
  const Side& fixed = same_sides ? x : y;
  const MatrixLoops& loops = way.vector_builds ? matrix_loops() : builds[0].loops;
  const std::size_t blocks = (m.size + rows_per_block - 1) / rows_per_block;
  const RowHook by_blocks =
      hook
          ? RowHook([&](std::size_t done) { return hook(std::min(m.size, done * rows_per_block)); })
          : RowHook();
  run_in_parallel(
      blocks, threads,
      [&](std::size_t k) {
        const std::size_t i0 = k * rows_per_block;
        alike_block(traces, cell_options, x, fixed, distances_ready, loops, i0,
                    std::min(m.size, i0 + rows_per_block), m);
      },
      by_blocks);
  return m;
}

}  // namespace cafit

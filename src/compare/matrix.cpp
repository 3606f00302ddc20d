// The all-against-all comparison of a set of traces: the matrix that clustering needs.
#include <algorithm>
#include <atomic>
#include <cafit/compare.hpp>
#include <cafit/matrix.hpp>
#include <cafit/processors.hpp>
#include <cafit/structure_alignment.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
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

// Doubles left unset until the task that prepares them writes them: their pages are first
// touched on the threads, not zeroed beforehand on the caller's (tens of megabytes for the
// distances of an ensemble).
struct Doubles {
  std::unique_ptr<double[]> values;

  void allocate(std::size_t count) { values.reset(new double[count]); }
  double* data() { return values.get(); }
  const double* data() const { return values.get(); }
  double& operator[](std::size_t k) { return values[k]; }
  double operator[](std::size_t k) const { return values[k]; }
};

// One side (moved or fixed) of the paired atoms of every trace, in groups of four traces:
// value v of trace i sits at [(group(i) * count + v) * 4 + lane(i)].
struct Side {
  std::size_t n = 0;  // pairs
  Doubles centred;    // 3n a trace: the atom minus the centroid, as u3b forms it
  Doubles distances;  // n(n-1)/2 a trace: |p_a - p_b|, a < b, in drmsd's order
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

// Zeros in trace i's lane of the side, past the last trace of a group.
void clear_lane(std::size_t i, bool with_distances, Side& side) {
  const std::size_t n = side.n;
  const std::size_t g = i / lanes;
  const std::size_t lane = i % lanes;
  for (std::size_t v = 0; v < 3 * n; ++v) side.centred[(g * 3 * n + v) * lanes + lane] = 0.0;
  if (!with_distances) return;
  const std::size_t terms = n * (n - 1) / 2;
  double* out = side.distances.data() + g * terms * lanes + lane;
  for (std::size_t t = 0; t < terms; ++t) out[t * lanes] = 0.0;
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

// A run of cells of one row as computed (cells (row, first) .. (row, first + count - 1)), before
// they go where the caller keeps them.
constexpr std::size_t run_capacity = distance_groups * lanes;

struct CellRun {
  std::size_t row = 0;
  std::size_t first = 0;
  std::size_t count = 0;
  std::int32_t common[run_capacity];
  double rmsd[run_capacity];
  double distance_rmsd[run_capacity];
  // With structure pairing, the alignment's TM-scores: normalised by the row's trace, by the
  // column's, by the average length and by the given length (NaN where there is none).
  double tm_by_row[run_capacity];
  double tm_by_column[run_capacity];
  double tm_by_average[run_capacity];
  double tm_by_length[run_capacity];

  // Cell (row, j), j the column after the run's last.
  void add(std::size_t j, std::int32_t c, double r, double d) {
    if (count == 0) first = j;
    common[count] = c;
    rmsd[count] = r;
    distance_rmsd[count] = d;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    tm_by_row[count] = tm_by_column[count] = tm_by_average[count] = tm_by_length[count] = nan;
    ++count;
  }
  // The TM-scores of the cell added last.
  void add_scores(const StructureAlignment& a) {
    tm_by_row[count - 1] = a.by_first.tm_score;
    tm_by_column[count - 1] = a.by_second.tm_score;
    tm_by_average[count - 1] = a.by_average.tm_score;
    tm_by_length[count - 1] = a.by_length.tm_score;
  }
};

// Where the runs go: held in a PairwiseMatrix, or handed to a caller's sink as printed floats.
using RunOut = std::function<void(const CellRun&)>;

// What one call computes: the rows' traces fitted onto the columns' traces; with `triangle`
// the two are one set and only the cells j >= i are computed, each unordered pair once.
struct Cells {
  const std::vector<Trace>& rows;
  const std::vector<Trace>& columns;
  bool triangle;
  const CompareOptions& options;
  const RunOut& out;

  std::size_t first_column(std::size_t i) const { return triangle ? i : 0; }
};

// Cell (i, j) by compare() itself, with structure pairing its alignment's TM-scores too.
void compared_cell(const Cells& cells, std::size_t i, std::size_t j, CellRun& run) {
  const Comparison c = compare(cells.rows[i], cells.columns[j], cells.options);
  run.add(j, c.common(), c.rmsd_double, c.distance_rmsd_double);
  if (c.structure_alignment) run.add_scores(*c.structure_alignment);
}

// Rows i0 .. i1 - 1 of the cells, for traces that pair alike. In a triangle, the groups of
// four that hold a row's first columns also hold columns before them: their lanes are
// computed and left alone. A cell whose best rotation is not unique has its residual from the
// moved points, as compare() takes it: compare() computes that cell.
void alike_block(const Cells& cells, const Side& x, const Side& y, bool distances_ready,
                 const MatrixLoops& loops, std::size_t i0, std::size_t i1) {
  const std::size_t n = x.n;
  const auto common = static_cast<std::int32_t>(n);
  const std::size_t columns = cells.columns.size();
  const std::size_t groups = (columns + lanes - 1) / lanes;
  const std::size_t terms = n * (n - 1) / 2;
  Sums s;
  CellRun run;
  double acc[rows_per_block][distance_groups * lanes];
  for (std::size_t g0 = cells.first_column(i0) / lanes; g0 < groups; g0 += distance_groups) {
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
      const std::size_t from = cells.first_column(i);
      run.row = i;
      run.count = 0;
      for (std::size_t g = g0; g < g0 + count; ++g) {
        if ((g + 1) * lanes <= from) continue;
        loops.fit_sums(x, i, y, g, s);
        for (std::size_t l = 0; l < lanes; ++l) {
          const std::size_t j = g * lanes + l;
          if (j < from || j >= columns) continue;
          double corr[3][3];
          for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) corr[a][b] = s.corr[a][b][l];
          }
          int ier = 0;
          bool from_motion = false;
          const double rms = u3b_residual(corr, s.sumsq[l], ier, from_motion);
          if (from_motion) {
            compared_cell(cells, i, j, run);
            continue;
          }
          const double rmsd = std::sqrt(rms / static_cast<double>(n));
          const double distance_rmsd =
              distances_ready ? drmsd_result(acc[i - i0][(g - g0) * lanes + l], static_cast<int>(n))
                              : drmsd(x.points[i].data(), y.points[j].data(), static_cast<int>(n));
          run.add(j, common, rmsd, distance_rmsd);
        }
      }
      if (run.count > 0) cells.out(run);
    }
  }
}

// Row i of the cells by compare() itself, for traces that pair differently.
void general_row(const Cells& cells, std::size_t i) {
  CellRun run;
  run.row = i;
  for (std::size_t j = cells.first_column(i); j < cells.columns.size(); ++j) {
    compared_cell(cells, i, j, run);
    if (run.count == run_capacity) {
      cells.out(run);
      run.count = 0;
    }
  }
  if (run.count > 0) cells.out(run);
}

// Whether every pair of the traces pairs the same positions: what the pairing reads of a
// trace is the same for all (the residue numbers and insertion codes; the one-letter codes
// where identical residues are asked for; for the alignment, the codes and where the chain is
// joined).
bool paired_alike(const std::vector<Trace>& rows, const std::vector<Trace>& columns,
                  const CompareOptions& options) {
  // Pairs found by the shapes depend on the coordinates of both traces.
  if (options.pairing == Pairing::structure) return false;
  const Trace& first = rows.front();
  const bool by_number = options.pairing == Pairing::number;
  const bool by_code = !by_number || options.identical_only;
  std::vector<char> codes(first.size());
  for (std::size_t k = 0; k < first.size(); ++k) codes[k] = one_letter_code(first[k].name);
  const std::vector<std::int64_t> joins =
      by_number ? std::vector<std::int64_t>() : chain_joins(first);
  for (const std::vector<Trace>* set : {&rows, &columns}) {
    for (const Trace& t : *set) {
      if (t.size() != first.size()) return false;
      for (std::size_t k = 0; k < t.size(); ++k) {
        if (by_number && !same_residue_number(t[k], first[k])) return false;
        if (by_code && one_letter_code(t[k].name) != codes[k]) return false;
      }
      if (!by_number && chain_joins(t) != joins) return false;
    }
  }
  return true;
}

// How a call computes: the positions every pair pairs (none: each cell by compare()), and
// for those, the sides' layout and whether the internal distances are formed once.
struct Plan {
  std::vector<Pair> pairs;
  bool same_sides = false;       // one side serves as moved and fixed (a triangle, pairs i to i)
  bool distances_ready = false;  // every trace's internal distances formed once
  std::size_t row_groups = 0;
  std::size_t column_groups = 0;

  // The bytes of the sides: the centred atoms, the distances or each trace's atoms.
  std::size_t side_bytes() const {
    const std::size_t n = pairs.size();
    const std::size_t traces = (row_groups + (same_sides ? 0 : column_groups)) * lanes;
    const std::size_t per_trace = 3 * n + (distances_ready ? n * (n - 1) / 2 : 3 * n);
    return traces * per_trace * sizeof(double);
  }
};

Plan plan_cells(const std::vector<Trace>& rows, const std::vector<Trace>& columns, bool triangle,
                const CompareOptions& cell_options, const PairwiseWay& way) {
  Plan plan;
  if (rows.empty() || columns.empty() || !paired_alike(rows, columns, cell_options)) return plan;
  plan.pairs = compare(rows[0], rows[0], cell_options).pairs;
  // With a repeated residue number a position pairs with an earlier one of its number, and
  // the moved and the fixed side then see other atoms.
  plan.same_sides = triangle && std::all_of(plan.pairs.begin(), plan.pairs.end(),
                                            [](const Pair& p) { return p.index1 == p.index2; });
  plan.row_groups = (rows.size() + lanes - 1) / lanes;
  plan.column_groups = (columns.size() + lanes - 1) / lanes;
  const std::size_t n = plan.pairs.size();
  const std::size_t traces = (plan.row_groups + (plan.same_sides ? 0 : plan.column_groups)) * lanes;
  plan.distances_ready =
      n >= 2 && traces * (n * (n - 1) / 2) <= way.distance_budget / sizeof(double);
  return plan;
}

// Computes the cells, each run handed to cells.out on the thread that computed it. Returns
// false when the hook stopped the work.
bool compute(const Cells& cells, unsigned threads, const PairwiseWay& way, const RowHook& hook) {
  const FpModeGuard fp_mode;
  const std::vector<Trace>& rows = cells.rows;
  if (rows.empty() || cells.columns.empty()) return true;
  if (threads == 0) threads = available_processors();
  const Plan plan = plan_cells(rows, cells.columns, cells.triangle, cells.options, way);
  if (plan.pairs.empty()) {
    return run_in_parallel(
        rows.size(), threads, [&](std::size_t i) { general_row(cells, i); }, hook);
  }
  // Every pair pairs these positions.
  const std::size_t n = plan.pairs.size();
  const std::size_t terms = n * (n - 1) / 2;
  Side x;
  Side y;
  // The sides to prepare: the moved side of the rows, and the fixed side of the columns
  // unless one side serves as both.
  struct Part {
    Side* side;
    const std::vector<Trace>* traces;
    bool moved;
  };
  std::vector<Part> parts = {{&x, &rows, true}};
  if (!plan.same_sides) parts.push_back({&y, &cells.columns, false});
  for (const Part& part : parts) {
    const std::size_t groups = part.moved ? plan.row_groups : plan.column_groups;
    part.side->n = n;
    part.side->centred.allocate(groups * lanes * 3 * n);
    if (plan.distances_ready) part.side->distances.allocate(groups * lanes * terms);
    if (!plan.distances_ready) part.side->points.resize(part.traces->size());
  }
  // The traces are prepared, then the blocks of rows computed, in one run of tasks on the
  // threads: a task a group of four traces first (the four lanes of a group share their
  // cache lines, which threads writing them side by side would pass back and forth at every
  // value), then a task a block, which waits until every group is prepared.
  const std::size_t moved_groups = plan.row_groups;
  const std::size_t prepared_groups = moved_groups + (plan.same_sides ? 0 : plan.column_groups);
  std::atomic<std::size_t> groups_done{0};
  std::atomic<bool> preparing_failed{false};
  const Side& fixed = plan.same_sides ? x : y;
  const MatrixLoops& loops = way.vector_builds ? matrix_loops() : builds[0].loops;
  const std::size_t blocks = (rows.size() + rows_per_block - 1) / rows_per_block;
  // While the traces are prepared no row is finished yet; the hook may still stop the work.
  const RowHook by_blocks = hook ? RowHook([&](std::size_t done) {
    const std::size_t finished = done > prepared_groups ? done - prepared_groups : 0;
    return hook(std::min(rows.size(), finished * rows_per_block));
  })
                                 : RowHook();
  return run_in_parallel(
      prepared_groups + blocks, threads,
      [&](std::size_t k) {
        if (k < prepared_groups) {
          const Part& part = parts[k < moved_groups ? 0 : 1];
          const std::size_t g = k < moved_groups ? k : k - moved_groups;
          const std::size_t end = std::min(part.traces->size(), (g + 1) * lanes);
          try {
            for (std::size_t i = g * lanes; i < end; ++i) {
              std::vector<double> p = side_points((*part.traces)[i], plan.pairs, part.moved);
              prepare(p, i, plan.distances_ready, *part.side);
              if (!plan.distances_ready) part.side->points[i] = std::move(p);
            }
            // Lanes past the last trace are zero: computed, never kept.
            for (std::size_t i = end; i < (g + 1) * lanes; ++i) {
              clear_lane(i, plan.distances_ready, *part.side);
            }
          } catch (...) {
            preparing_failed = true;
            throw;
          }
          groups_done.fetch_add(1, std::memory_order_release);
          return;
        }
        // Every group was handed out before this block: each is done soon, or has failed.
        while (groups_done.load(std::memory_order_acquire) < prepared_groups) {
          if (preparing_failed.load(std::memory_order_relaxed)) return;
          std::this_thread::yield();
        }
        const std::size_t i0 = (k - prepared_groups) * rows_per_block;
        alike_block(cells, x, fixed, plan.distances_ready, loops, i0,
                    std::min(rows.size(), i0 + rows_per_block));
      },
      by_blocks);
}

// Whether the calling thread rounds to nearest: then the processor's conversion is the one
// wanted, but for the flush (WebAssembly knows no other mode); elsewhere the conversion is
// done by hand.
bool rounds_to_nearest() {
#if defined(__x86_64__)
  return (_mm_getcsr() & 0x6000u) == 0;
#elif defined(__EMSCRIPTEN__)
  return true;
#else
  return false;
#endif
}

// v to the nearest float, ties to even, whatever the calling thread's rounding mode, and a
// result below the least normal float flushed to a zero of its sign, as the library's mode
// flushes it (x86 tells a tiny result after rounding): the bits compare() gives its printed
// values. An infinity or a NaN converts exactly in every mode. `to_nearest`: as
// rounds_to_nearest() says of the calling thread.
float nearest_float_flushed(double v, bool to_nearest) {
  if (to_nearest) {
    // A dozen instructions, not fifty.
    const float f = static_cast<float>(v);
    return std::fabs(f) < std::numeric_limits<float>::min() ? std::copysign(0.0f, f) : f;
  }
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

// Hands each run to the sink as the printed values, the thread's rounding mode read once a run.
// With structure pairing the TM-scores go as they are, doubles, those `options` asks for.
RunOut printed(const MatrixSink& sink, const CompareOptions& options) {
  const bool structure = options.pairing == Pairing::structure;
  const StructureAlignmentOptions scores = options.structure_scores;
  return [&sink, structure, scores](const CellRun& run) {
    float rmsd[run_capacity];
    float distance_rmsd[run_capacity];
    const bool nearest = rounds_to_nearest();
    for (std::size_t k = 0; k < run.count; ++k) {
      rmsd[k] = nearest_float_flushed(run.rmsd[k], nearest);
      distance_rmsd[k] = nearest_float_flushed(run.distance_rmsd[k], nearest);
    }
    MatrixCells cells;
    cells.row = run.row;
    cells.first = run.first;
    cells.count = run.count;
    cells.common = run.common;
    cells.rmsd = rmsd;
    cells.distance_rmsd = distance_rmsd;
    if (structure) {
      cells.tm_by_row = run.tm_by_row;
      cells.tm_by_column = run.tm_by_column;
      if (scores.by_average) cells.tm_by_average = run.tm_by_average;
      if (scores.by_length > 0.0) cells.tm_by_length = run.tm_by_length;
    }
    sink(cells);
  };
}

// compare() refuses these options: refused before any work.
void refuse_bad(const CompareOptions& options) {
  (void)compare(Trace{}, Trace{}, options);
}

// The options of a cell: the cells hold no displacements, so compare() need not form them
// (the rest stays to the bit).
CompareOptions cell_options(const CompareOptions& options) {
  CompareOptions c = options;
  c.displacements = false;
  return c;
}

}  // namespace

float PairwiseMatrix::rmsd_printed(std::size_t k) const {
  return nearest_float_flushed(rmsd[k], rounds_to_nearest());
}

float PairwiseMatrix::distance_rmsd_printed(std::size_t k) const {
  return nearest_float_flushed(distance_rmsd[k], rounds_to_nearest());
}

PairwiseMatrix compare_all(const std::vector<Trace>& traces, const CompareOptions& options,
                           unsigned threads, const RowHook& hook) {
  return compare_all(traces, options, threads, PairwiseWay{}, hook);
}

bool compare_all_into(const std::vector<Trace>& traces, const MatrixSink& sink,
                      const CompareOptions& options, unsigned threads, const RowHook& hook) {
  return compare_all_into(traces, sink, options, threads, PairwiseWay{}, hook);
}

bool compare_across_into(const std::vector<Trace>& rows, const std::vector<Trace>& columns,
                         const MatrixSink& sink, const CompareOptions& options, unsigned threads,
                         const RowHook& hook) {
  return compare_across_into(rows, columns, sink, options, threads, PairwiseWay{}, hook);
}

PairwiseMatrix compare_all(const std::vector<Trace>& traces, const CompareOptions& options,
                           unsigned threads, const PairwiseWay& way, const RowHook& hook) {
  refuse_bad(options);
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
  // Each cell and its mirror, to the bit; a TM-score normalised by the row's structure is
  // the mirror's normalised by the column's.
  const RunOut held = [&m](const CellRun& run) {
    for (std::size_t k = 0; k < run.count; ++k) {
      const std::size_t j = run.first + k;
      const std::size_t ij = m.cell(run.row, j);
      const std::size_t ji = m.cell(j, run.row);
      for (const std::size_t c : {ij, ji}) {
        m.common[c] = run.common[k];
        m.rmsd[c] = run.rmsd[k];
        m.distance_rmsd[c] = run.distance_rmsd[k];
      }
      if (m.tm_by_row.empty()) continue;
      m.tm_by_row[ij] = run.tm_by_row[k];
      m.tm_by_column[ij] = run.tm_by_column[k];
      m.tm_by_row[ji] = run.tm_by_column[k];
      m.tm_by_column[ji] = run.tm_by_row[k];
      for (const std::size_t c : {ij, ji}) {
        if (!m.tm_by_average.empty()) m.tm_by_average[c] = run.tm_by_average[k];
        if (!m.tm_by_length.empty()) m.tm_by_length[c] = run.tm_by_length[k];
      }
    }
  };
  const CompareOptions each = cell_options(options);
  compute(Cells{traces, traces, true, each, held}, threads, way, hook);
  return m;
}

bool compare_all_into(const std::vector<Trace>& traces, const MatrixSink& sink,
                      const CompareOptions& options, unsigned threads, const PairwiseWay& way,
                      const RowHook& hook) {
  refuse_bad(options);
  const RunOut out = printed(sink, options);
  const CompareOptions each = cell_options(options);
  return compute(Cells{traces, traces, true, each, out}, threads, way, hook);
}

bool compare_across_into(const std::vector<Trace>& rows, const std::vector<Trace>& columns,
                         const MatrixSink& sink, const CompareOptions& options, unsigned threads,
                         const PairwiseWay& way, const RowHook& hook) {
  refuse_bad(options);
  const RunOut out = printed(sink, options);
  const CompareOptions each = cell_options(options);
  return compute(Cells{rows, columns, false, each, out}, threads, way, hook);
}

std::size_t compare_all_work_bytes(const std::vector<Trace>& traces,
                                   const CompareOptions& options) {
  refuse_bad(options);
  return plan_cells(traces, traces, true, cell_options(options), PairwiseWay{}).side_bytes();
}

std::size_t compare_across_work_bytes(const std::vector<Trace>& rows,
                                      const std::vector<Trace>& columns,
                                      const CompareOptions& options) {
  refuse_bad(options);
  return plan_cells(rows, columns, false, cell_options(options), PairwiseWay{}).side_bytes();
}

}  // namespace cafit

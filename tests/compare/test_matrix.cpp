// The all-against-all matrix: every cell the bits of compare() for its pair, in one order.
#include <gtest/gtest.h>

#include <cafit/cafit.hpp>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "compare/pairwise.hpp"
#include "support/random_geometry.hpp"
#include "support/run_binary.hpp"
#include "support/threads.hpp"

namespace {

const std::string examples = CAFIT_EXAMPLES;

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// `count` copies of `base`, each atom moved at random by up to `scale`, each copy turned and
// shifted at random: an ensemble numbered alike.
std::vector<cafit::Trace> ensemble(const cafit::Trace& base, int count, double scale,
                                   std::uint64_t seed) {
  cafit_test::Rng rng(seed);
  std::vector<cafit::Trace> out;
  for (int c = 0; c < count; ++c) {
    const std::array<double, 9> u = cafit_test::random_rotation(rng);
    const double t[3] = {rng.uniform(-30, 30), rng.uniform(-30, 30), rng.uniform(-30, 30)};
    cafit::Trace trace = base;
    for (cafit::Residue& r : trace.residues) {
      const double p[3] = {r.x + rng.uniform(-scale, scale), r.y + rng.uniform(-scale, scale),
                           r.z + rng.uniform(-scale, scale)};
      r.x = static_cast<float>(u[0] * p[0] + u[1] * p[1] + u[2] * p[2] + t[0]);
      r.y = static_cast<float>(u[3] * p[0] + u[4] * p[1] + u[5] * p[2] + t[1]);
      r.z = static_cast<float>(u[6] * p[0] + u[7] * p[1] + u[8] * p[2] + t[2]);
    }
    out.push_back(trace);
  }
  return out;
}

// Every cell against compare() of its pair, the earlier trace moved onto the later one.
void expect_cells_are_compare(const std::vector<cafit::Trace>& traces,
                              const cafit::PairwiseMatrix& m,
                              const cafit::CompareOptions& options = {}) {
  ASSERT_EQ(m.size, traces.size());
  for (std::size_t i = 0; i < m.size; ++i) {
    for (std::size_t j = 0; j < m.size; ++j) {
      const cafit::Comparison c =
          cafit::compare(traces[std::min(i, j)], traces[std::max(i, j)], options);
      const std::size_t k = m.cell(i, j);
      ASSERT_EQ(m.common[k], c.common()) << i << ", " << j;
      ASSERT_TRUE(same_bits(m.rmsd[k], c.rmsd_double)) << i << ", " << j;
      ASSERT_TRUE(same_bits(m.distance_rmsd[k], c.distance_rmsd_double)) << i << ", " << j;
    }
  }
}

TEST(Matrix, EnsembleNumberedAlike) {
  const cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  const std::vector<cafit::Trace> traces = ensemble(ubi, 23, 2.0, 7);
  const cafit::PairwiseMatrix one = cafit::compare_all(traces, {}, 1);
  expect_cells_are_compare(traces, one);
  // Distances computed again for every pair, the plain build, any number of threads: the
  // same bits.
  const std::pair<unsigned, cafit::PairwiseWay> ways[] = {
      {3, {0, true}}, {2, {std::size_t{1} << 30, false}}, {1, {0, false}}};
  for (const auto& [threads, way] : ways) {
    const cafit::PairwiseMatrix m = cafit::compare_all(traces, {}, threads, way);
    EXPECT_EQ(std::memcmp(m.rmsd.data(), one.rmsd.data(), m.rmsd.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(m.distance_rmsd.data(), one.distance_rmsd.data(),
                          m.distance_rmsd.size() * sizeof(double)),
              0);
  }
}

// Traces numbered differently, a repeated residue number (the two sides of a pair then see
// different atoms), insertion codes, traces without atoms or with one: each cell is still
// compare()'s.
TEST(Matrix, MixedAndOddTraces) {
  const cafit::Trace m1 = cafit::read_trace(examples + "/2k39_model1.pdb");
  const cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  cafit::Trace shorter = m1;
  shorter.residues.resize(40);
  cafit::Trace shifted = m1;
  for (cafit::Residue& r : shifted.residues) r.number += 5;
  const std::vector<cafit::Trace> mixed = {m1, ubi, shorter, shifted, cafit::Trace{}};
  expect_cells_are_compare(mixed, cafit::compare_all(mixed, {}, 2));

  cafit::Trace repeated = ubi;
  repeated.residues[10].number = repeated.residues[9].number;
  std::vector<cafit::Trace> alike = ensemble(repeated, 6, 1.0, 11);
  for (const cafit::PairwiseWay way : {cafit::PairwiseWay{0, true}, cafit::PairwiseWay{}}) {
    expect_cells_are_compare(alike, cafit::compare_all(alike, {}, 2, way));
  }
  // Two residues, or three on a line: no unique rotation, the residual from the moved points.
  cafit::Trace two = ubi;
  two.residues.resize(2);
  cafit::Trace line = ubi;
  line.residues.resize(3);
  for (int k = 0; k < 3; ++k) {
    line.residues[static_cast<std::size_t>(k)].x = 1.5f + 3.25f * static_cast<float>(k);
    line.residues[static_cast<std::size_t>(k)].y = -2.0f + 1.5f * static_cast<float>(k);
    line.residues[static_cast<std::size_t>(k)].z = 0.75f * static_cast<float>(k);
  }
  for (const cafit::Trace& base : {two, line}) {
    std::vector<cafit::Trace> degenerate = ensemble(base, 6, 0.0, 13);
    degenerate.push_back(ensemble(ubi, 1, 0.0, 1)[0]);
    degenerate.back().residues.resize(base.size());
    for (const cafit::PairwiseWay way : {cafit::PairwiseWay{0, true}, cafit::PairwiseWay{}}) {
      expect_cells_are_compare(degenerate, cafit::compare_all(degenerate, {}, 2, way));
    }
  }
  // Numbered alike but for the insertion codes of residues 10 and 10A, swapped in the second
  // trace: its 10 pairs with the other's 10, not with the atom at its position.
  cafit::Trace coded = ubi;
  coded.residues[10].number = coded.residues[9].number;
  coded.residues[10].insertion_code = 'A';
  cafit::Trace swapped = ensemble(coded, 1, 1.0, 13)[0];
  std::swap(swapped.residues[9].insertion_code, swapped.residues[10].insertion_code);
  const std::vector<cafit::Trace> codes = {coded, swapped, coded};
  expect_cells_are_compare(codes, cafit::compare_all(codes, {}, 2));
  cafit::Trace single = ubi;
  single.residues.resize(1);
  const std::vector<cafit::Trace> singles = ensemble(single, 3, 1.0, 5);
  expect_cells_are_compare(singles, cafit::compare_all(singles, {}, 1));
  EXPECT_TRUE(std::isnan(cafit::compare_all(singles, {}, 1).distance_rmsd[1]));
  EXPECT_EQ(cafit::compare_all({}, {}, 1).size, 0u);
}

// Pairing by sequence and identical residues only: an ensemble pairs alike (one alignment for
// all), traces of other sequences or another chain break pair each their own way.
TEST(Matrix, OtherPairings) {
  const cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  const cafit::Trace m1 = cafit::read_trace(examples + "/2k39_model1.pdb");
  cafit::CompareOptions by_sequence;
  by_sequence.pairing = cafit::Pairing::sequence;
  cafit::CompareOptions identical = by_sequence;
  identical.identical_only = true;
  cafit::CompareOptions numbered_identical;
  numbered_identical.identical_only = true;
  std::vector<cafit::Trace> alike = ensemble(ubi, 9, 0.3, 3);
  std::vector<cafit::Trace> mixed = alike;
  cafit::Trace renumbered = m1;
  for (cafit::Residue& r : renumbered.residues) r.number += 100;
  cafit::Trace mutated = ubi;
  mutated.residues[5].name = {'T', 'R', 'P'};
  cafit::Trace broken = ubi;  // a chain break between residues 30 and 31
  for (std::size_t k = 30; k < broken.size(); ++k) broken.residues[k].x += 20.0f;
  mixed.insert(mixed.end(), {renumbered, mutated, broken});
  // Numbered alike, one of them a mutant: by number all pair alike, identical residues not.
  std::vector<cafit::Trace> with_mutant = alike;
  with_mutant.insert(with_mutant.begin() + 4, mutated);
  for (const cafit::CompareOptions& options : {by_sequence, identical, numbered_identical}) {
    expect_cells_are_compare(alike, cafit::compare_all(alike, options, 2), options);
    expect_cells_are_compare(mixed, cafit::compare_all(mixed, options, 2), options);
    expect_cells_are_compare(with_mutant, cafit::compare_all(with_mutant, options, 2), options);
  }
  cafit::CompareOptions refused;
  refused.gap_open = 1;
  EXPECT_THROW(cafit::compare_all(alike, refused), std::invalid_argument);
}

// The cells a sink is handed, each kept once, and how many came twice.
struct Received {
  std::mutex lock;
  std::map<std::pair<std::size_t, std::size_t>, std::tuple<std::int32_t, float, float>> cells;
  int twice = 0;

  cafit::MatrixSink sink() {
    return [this](const cafit::MatrixCells& run) {
      const std::lock_guard<std::mutex> hold(lock);
      for (std::size_t k = 0; k < run.count; ++k) {
        const auto cell = std::make_tuple(run.common[k], run.rmsd[k], run.distance_rmsd[k]);
        if (!cells.emplace(std::make_pair(run.row, run.first + k), cell).second) ++twice;
      }
    };
  }
};

bool same_bits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every cell (i, j) the sink should have had, j >= i when `triangle`, is there once, with
// compare(rows[i], columns[j])'s printed numbers to the bit, and no other.
void expect_printed_cells(const std::vector<cafit::Trace>& rows,
                          const std::vector<cafit::Trace>& columns, bool triangle,
                          const Received& got, const cafit::CompareOptions& options = {}) {
  std::size_t wanted = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = triangle ? i : 0; j < columns.size(); ++j) {
      ++wanted;
      const auto at = got.cells.find({i, j});
      ASSERT_NE(at, got.cells.end()) << i << ", " << j;
      const cafit::Comparison c = cafit::compare(rows[i], columns[j], options);
      const auto [common, rmsd, distance_rmsd] = at->second;
      EXPECT_EQ(common, c.common()) << i << ", " << j;
      EXPECT_TRUE(same_bits(rmsd, c.rmsd_printed)) << i << ", " << j;
      EXPECT_TRUE(same_bits(distance_rmsd, c.distance_rmsd_printed)) << i << ", " << j;
    }
  }
  EXPECT_EQ(got.cells.size(), wanted);
  EXPECT_EQ(got.twice, 0);
}

// The cells without the matrix: one set's upper triangle, or every trace of one set against
// every trace of another, handed over once each with compare()'s printed numbers, whichever
// way they are computed and on however many threads.
TEST(Matrix, CellsHandedToASink) {
  const cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  const cafit::Trace m1 = cafit::read_trace(examples + "/2k39_model1.pdb");
  const std::vector<cafit::Trace> alike = ensemble(ubi, 23, 2.0, 17);
  cafit::Trace repeated = ubi;
  repeated.residues[10].number = repeated.residues[9].number;
  const std::vector<cafit::Trace> repeats = ensemble(repeated, 7, 1.0, 19);
  cafit::Trace shifted = m1;
  for (cafit::Residue& r : shifted.residues) r.number += 5;
  cafit::Trace single = ubi;
  single.residues.resize(1);
  const std::vector<cafit::Trace> mixed = {m1, ubi, shifted, single, alike[3]};
  const std::pair<unsigned, cafit::PairwiseWay> ways[] = {
      {1, {}}, {3, {0, true}}, {2, {std::size_t{1} << 30, false}}};
  for (const auto& [threads, way] : ways) {
    for (const std::vector<cafit::Trace>* set : {&alike, &repeats, &mixed}) {
      Received all;
      EXPECT_TRUE(cafit::compare_all_into(*set, all.sink(), {}, threads, way));
      expect_printed_cells(*set, *set, true, all);
    }
    // A block: the first traces against the later ones, numbered alike or not.
    const std::vector<cafit::Trace> top(alike.begin(), alike.begin() + 9);
    const std::vector<cafit::Trace> later(alike.begin() + 9, alike.end());
    const std::vector<cafit::Trace> first_repeats(repeats.begin(), repeats.begin() + 3);
    const std::vector<cafit::Trace> later_repeats(repeats.begin() + 3, repeats.end());
    const std::pair<const std::vector<cafit::Trace>*, const std::vector<cafit::Trace>*> blocks[] = {
        {&top, &later}, {&first_repeats, &later_repeats}, {&mixed, &later}, {&top, &mixed}};
    for (const auto& [rows, columns] : blocks) {
      Received block;
      EXPECT_TRUE(cafit::compare_across_into(*rows, *columns, block.sink(), {}, threads, way));
      expect_printed_cells(*rows, *columns, false, block);
    }
  }
  cafit::CompareOptions by_sequence;
  by_sequence.pairing = cafit::Pairing::sequence;
  Received sequence;
  cafit::compare_across_into(mixed, alike, sequence.sink(), by_sequence, 2);
  expect_printed_cells(mixed, alike, false, sequence, by_sequence);
  // Nothing to compare: no cell, no call.
  Received none;
  EXPECT_TRUE(cafit::compare_all_into({}, none.sink()));
  EXPECT_TRUE(cafit::compare_across_into(alike, {}, none.sink()));
  EXPECT_TRUE(none.cells.empty());
  cafit::CompareOptions refused;
  refused.gap_open = 1;
  EXPECT_THROW(cafit::compare_all_into(alike, none.sink(), refused), std::invalid_argument);
  EXPECT_THROW(cafit::compare_across_into(alike, alike, none.sink(), refused),
               std::invalid_argument);
}

// With structure pairing the matrix and the sink carry each pair's TM-scores as compare()
// gives them, to the bit: cell (i, j) normalised by trace i and by trace j, the mirror the two
// swapped; only the scores asked for, and none for the other pairings.
TEST(Matrix, StructureScores) {
  const cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  const cafit::Trace m1 = cafit::read_trace(examples + "/2k39_model1.pdb");
  std::vector<cafit::Trace> set = ensemble(ubi, 3, 1.5, 23);
  cafit::Trace part = m1;
  part.residues.resize(40);
  set.insert(set.begin() + 1, {m1, part});
  cafit::CompareOptions two;
  two.pairing = cafit::Pairing::structure;
  cafit::CompareOptions all = two;
  all.structure_scores.by_average = true;
  all.structure_scores.by_length = 60.0;
  for (const cafit::CompareOptions& options : {two, all}) {
    const bool more = options.structure_scores.by_average;
    const cafit::PairwiseMatrix m = cafit::compare_all(set, options, 3);
    expect_cells_are_compare(set, m, options);
    ASSERT_EQ(m.tm_by_row.size(), set.size() * set.size());
    EXPECT_EQ(m.tm_by_average.empty(), !more);
    EXPECT_EQ(m.tm_by_length.empty(), !more);
    std::mutex lock;
    std::map<std::pair<std::size_t, std::size_t>, std::vector<double>> handed;
    bool nulls_right = true;
    EXPECT_TRUE(cafit::compare_all_into(
        set,
        [&](const cafit::MatrixCells& run) {
          const std::lock_guard<std::mutex> hold(lock);
          nulls_right = nulls_right && run.tm_by_row != nullptr && run.tm_by_column != nullptr &&
                        (run.tm_by_average != nullptr) == more &&
                        (run.tm_by_length != nullptr) == more;
          for (std::size_t k = 0; k < run.count; ++k) {
            std::vector<double>& v = handed[{run.row, run.first + k}];
            v = {run.tm_by_row[k], run.tm_by_column[k]};
            if (more) v.insert(v.end(), {run.tm_by_average[k], run.tm_by_length[k]});
          }
        },
        options, 2));
    EXPECT_TRUE(nulls_right);
    for (std::size_t i = 0; i < set.size(); ++i) {
      for (std::size_t j = i; j < set.size(); ++j) {
        const cafit::Comparison c = cafit::compare(set[i], set[j], options);
        ASSERT_TRUE(c.structure_alignment.has_value());
        const cafit::StructureAlignment& a = *c.structure_alignment;
        const std::size_t ij = m.cell(i, j);
        const std::size_t ji = m.cell(j, i);
        EXPECT_TRUE(same_bits(m.tm_by_row[ij], a.by_first.tm_score)) << i << ", " << j;
        EXPECT_TRUE(same_bits(m.tm_by_column[ij], a.by_second.tm_score)) << i << ", " << j;
        EXPECT_TRUE(same_bits(m.tm_by_row[ji], a.by_second.tm_score)) << i << ", " << j;
        EXPECT_TRUE(same_bits(m.tm_by_column[ji], a.by_first.tm_score)) << i << ", " << j;
        std::vector<double> want = {a.by_first.tm_score, a.by_second.tm_score};
        if (more) {
          want.insert(want.end(), {a.by_average.tm_score, a.by_length.tm_score});
          for (const std::size_t k : {ij, ji}) {
            EXPECT_TRUE(same_bits(m.tm_by_average[k], a.by_average.tm_score)) << i << ", " << j;
            EXPECT_TRUE(same_bits(m.tm_by_length[k], a.by_length.tm_score)) << i << ", " << j;
          }
        }
        const auto at = handed.find({i, j});
        ASSERT_NE(at, handed.end()) << i << ", " << j;
        ASSERT_EQ(at->second.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k) {
          EXPECT_TRUE(same_bits(at->second[k], want[k])) << i << ", " << j << " score " << k;
        }
      }
    }
    EXPECT_EQ(handed.size(), set.size() * (set.size() + 1) / 2);
  }
  // Other pairings hand no TM-scores.
  cafit::CompareOptions by_sequence;
  by_sequence.pairing = cafit::Pairing::sequence;
  EXPECT_TRUE(cafit::compare_all(set, by_sequence, 2).tm_by_row.empty());
  bool none = true;
  cafit::compare_all_into(
      set,
      [&](const cafit::MatrixCells& run) {
        if (run.tm_by_row != nullptr || run.tm_by_column != nullptr) none = false;
      },
      by_sequence, 1);
  EXPECT_TRUE(none);
}

// Stopped by its hook, a sink form returns false, and every row the hook was told of has all
// its cells.
TEST(Matrix, SinkFormStoppedByItsHook) {
  const cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  std::vector<cafit::Trace> alike = ensemble(ubi, 40, 1.0, 23);
  std::vector<cafit::Trace> mixed = alike;
  for (cafit::Residue& r : mixed[3].residues) r.number += 1;
  for (const std::vector<cafit::Trace>* traces : {&alike, &mixed}) {
    const std::size_t n = traces->size();
    Received got;
    std::size_t told = 0;
    EXPECT_FALSE(cafit::compare_all_into(*traces, got.sink(), {}, 1, [&](std::size_t done) {
      told = done;
      return done == 0;
    }));
    ASSERT_GT(told, 0u);
    ASSERT_LT(told, n);
    for (std::size_t i = 0; i < told; ++i) {
      for (std::size_t j = i; j < n; ++j) EXPECT_EQ(got.cells.count({i, j}), 1u) << i << ", " << j;
    }
    EXPECT_LT(got.cells.size(), n * (n + 1) / 2);
  }
}

// The work beyond the traces: none for traces that pair each their own way; for traces
// numbered alike, their paired atoms and internal distances, a group of four at a time.
TEST(Matrix, WorkBytes) {
  const cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  std::vector<cafit::Trace> alike = ensemble(ubi, 8, 1.0, 29);
  const std::size_t per_trace = (3 * 76 + 76 * 75 / 2) * sizeof(double);
  EXPECT_EQ(cafit::compare_all_work_bytes(alike), 8 * per_trace);
  alike.pop_back();  // seven traces still take two groups of four
  EXPECT_EQ(cafit::compare_all_work_bytes(alike), 8 * per_trace);
  const std::vector<cafit::Trace> five(alike.begin(), alike.begin() + 5);
  EXPECT_EQ(cafit::compare_across_work_bytes(alike, five), 16 * per_trace);
  std::vector<cafit::Trace> mixed = alike;
  for (cafit::Residue& r : mixed[3].residues) r.number += 1;
  EXPECT_EQ(cafit::compare_all_work_bytes(mixed), 0u);
  EXPECT_EQ(cafit::compare_across_work_bytes(alike, mixed), 0u);
}

// 0 threads means one per processor this process may run on: on one (as under `taskset -c 0`)
// the caller computes the whole matrix and starts no thread, whether the traces pair alike or
// not; three threads asked start helpers, so the count would see them.
TEST(Matrix, NoThreadOnOneProcessor) {
  const cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  std::vector<cafit::Trace> alike = ensemble(ubi, 12, 1.0, 9);
  std::vector<cafit::Trace> mixed = alike;
  for (cafit::Residue& r : mixed[3].residues) r.number += 1;
  const cafit_test::OneProcessor one;
  ASSERT_EQ(cafit::available_processors(), 1u);
  for (const std::vector<cafit::Trace>* traces : {&alike, &mixed}) {
    const unsigned long before = cafit_test::threads_started();
    const cafit::PairwiseMatrix m = cafit::compare_all(*traces);
    EXPECT_EQ(cafit_test::threads_started(), before);
    const cafit::PairwiseMatrix three = cafit::compare_all(*traces, {}, 3);
    EXPECT_GT(cafit_test::threads_started(), before);
    EXPECT_EQ(std::memcmp(m.rmsd.data(), three.rmsd.data(), m.rmsd.size() * sizeof(double)), 0);
  }
}

// The hook between rows: the rows finished from the first, never fewer than before; it stops
// the matrix after the rows in hand, before the first row while the traces are prepared, and
// the rows it was told of are final.
TEST(Matrix, TheHookBetweenRows) {
  const cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  std::vector<cafit::Trace> alike = ensemble(ubi, 30, 1.0, 13);
  std::vector<cafit::Trace> mixed = alike;
  for (cafit::Residue& r : mixed[3].residues) r.number += 1;
  for (const std::vector<cafit::Trace>* traces : {&alike, &mixed}) {
    const std::size_t n = traces->size();
    std::size_t last = 0;
    bool in_order = true;
    const cafit::PairwiseMatrix whole = cafit::compare_all(*traces, {}, 3, [&](std::size_t done) {
      in_order = in_order && done >= last && done <= n;
      last = done;
      return true;
    });
    EXPECT_TRUE(in_order);
    EXPECT_EQ(last, n);
    expect_cells_are_compare(*traces, whole);
    // One thread, stopped at the first rows: those are whole, the rest of the matrix is left.
    std::size_t told = 0;
    const cafit::PairwiseMatrix part = cafit::compare_all(*traces, {}, 1, [&](std::size_t done) {
      told = done;
      return done == 0;
    });
    ASSERT_GT(told, 0u);
    ASSERT_LT(told, n);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i; j < n; ++j) {
        const std::size_t k = part.cell(i, j);
        if (i < told) {
          EXPECT_TRUE(same_bits(part.rmsd[k], whole.rmsd[k])) << i << ", " << j;
        } else {
          EXPECT_EQ(part.common[k], 0) << i << ", " << j;
        }
      }
    }
  }
  // Stopped while the traces are prepared: no row at all.
  const cafit::PairwiseMatrix none =
      cafit::compare_all(alike, {}, 1, [](std::size_t done) { return done > 0; });
  for (const std::int32_t common : none.common) EXPECT_EQ(common, 0);
}

// The printed values of the cells are compare()'s rmsd_printed and distance_rmsd_printed, to
// the bit: to nearest, ties to even, whatever the caller's rounding mode, a result below the
// least normal float flushed to a zero of its sign.
TEST(Matrix, PrintedCells) {
  const cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  const std::vector<cafit::Trace> traces = ensemble(ubi, 9, 1.5, 21);
  const cafit::PairwiseMatrix m = cafit::compare_all(traces, {}, 2);
  for (std::size_t i = 0; i < m.size; ++i) {
    for (std::size_t j = i; j < m.size; ++j) {
      const cafit::Comparison c = cafit::compare(traces[i], traces[j]);
      const float r = m.rmsd_printed(m.cell(j, i));
      const float d = m.distance_rmsd_printed(m.cell(i, j));
      EXPECT_EQ(std::memcmp(&r, &c.rmsd_printed, sizeof r), 0) << i << ", " << j;
      EXPECT_EQ(std::memcmp(&d, &c.distance_rmsd_printed, sizeof d), 0) << i << ", " << j;
    }
  }
  const double least = static_cast<double>(FLT_MIN);
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<double, float> cases[] = {
      {0.1, 0.1f},
      {1.0 + std::ldexp(1.0, -24), 1.0f},                              // a tie: to even
      {1.0 + 3 * std::ldexp(1.0, -24), 1.0f + std::ldexp(1.0f, -22)},  // a tie: to even
      {1.0 + std::ldexp(1.0, -30), 1.0f},  // to nearest, in every rounding mode
      {-(1.0 + std::ldexp(1.0, -30)), -1.0f},
      {least, FLT_MIN},
      {least * (1.0 - std::ldexp(1.0, -25)), FLT_MIN},  // rounds up to the least normal
      {least * (1.0 - std::ldexp(1.0, -23)), 0.0f},     // a subnormal result: flushed
      {-1e-40, -0.0f},
      {1e-300, 0.0f},
      {std::numeric_limits<double>::denorm_min(), 0.0f},
      {static_cast<double>(FLT_MAX), FLT_MAX},
      {1e39, inf},
      {-1e39, -inf},
      {std::numeric_limits<double>::infinity(), inf},
  };
  cafit::PairwiseMatrix made;
  made.size = 1;
  made.rmsd.resize(1);
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const auto& [value, want] : cases) {
      made.rmsd[0] = value;
      const float got = made.rmsd_printed(0);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << value << " in mode " << mode;
    }
    made.rmsd[0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(made.rmsd_printed(0)));
  }
  std::fesetround(FE_TONEAREST);
}

}  // namespace

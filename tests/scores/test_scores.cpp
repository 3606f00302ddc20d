// The model-quality scores of the library: definitions, options, edge cases, errors, threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cafit/cafit.hpp>
#include <cafit/json.hpp>
#include <cafit/scores.hpp>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scores/lddt.hpp"
#include "scores/search_kernels.hpp"

namespace {

const std::string examples = CAFIT_EXAMPLES;

cafit::Residue residue(int number, double x, double y, double z) {
  cafit::Residue r;
  r.number = number;
  r.x = static_cast<float>(x);
  r.y = static_cast<float>(y);
  r.z = static_cast<float>(z);
  return r;
}

// A chain of 3.8 A steps from a fixed generator, and a moved, noisy copy of it.
cafit::Trace chain(int n, unsigned seed, double noise = 0.0, int first = 1) {
  cafit::Trace t;
  std::uint64_t s = 0x9E3779B97F4A7C15ull * seed + 1;
  auto next = [&s]() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  };
  double p[3] = {0, 0, 0};
  for (int i = 0; i < n; ++i) {
    const double u = 2 * next() - 1;
    const double a = 6.283185307179586 * next();
    const double r = std::sqrt(1 - u * u);
    p[0] += 3.8 * r * std::cos(a);
    p[1] += 3.8 * r * std::sin(a);
    p[2] += 3.8 * u;
    t.residues.push_back(residue(first + i, p[0] + noise * (2 * next() - 1),
                                 p[1] + noise * (2 * next() - 1), p[2] + noise * (2 * next() - 1)));
  }
  return t;
}

// The scores of one superposition recomputed here from their definitions, pairs in order.
struct Recomputed {
  double tm = 0;
  double maxsub = 0;
  int within[5] = {0, 0, 0, 0, 0};
};
Recomputed recompute(const cafit::Trace& a, const cafit::Trace& b, const cafit::Comparison& c,
                     const cafit::Fit& fit, double d0) {
  Recomputed r;
  for (const cafit::Pair& p : c.pairs) {
    const cafit::Residue& s = a[static_cast<std::size_t>(p.index1)];
    const cafit::Residue& q = b[static_cast<std::size_t>(p.index2)];
    const auto m = cafit::apply(fit, {s.x, s.y, s.z});
    const double dx = m[0] - q.x;
    const double dy = m[1] - q.y;
    const double dz = m[2] - q.z;
    const double d2 = (dx * dx + dy * dy) + dz * dz;
    r.tm += d0 * d0 / (d0 * d0 + d2);
    if (d2 < 12.25) r.maxsub += 12.25 / (12.25 + d2);
    for (int k = 0; k < 5; ++k)
      r.within[k] += d2 <= cafit::gdt_cutoff_values[static_cast<std::size_t>(k)] *
                               cafit::gdt_cutoff_values[static_cast<std::size_t>(k)];
  }
  return r;
}

// Every reported value is what its reported superposition gives.
void expect_consistent(const cafit::Trace& a, const cafit::Trace& b, const cafit::Scores& s) {
  const cafit::Comparison c = cafit::compare(a, b);
  const double L = s.normalise_length;
  const Recomputed tm = recompute(a, b, c, s.superposition, s.d0);
  EXPECT_NEAR(tm.tm / L, s.tm_score, 1e-12);
  const Recomputed ms = recompute(a, b, c, s.maxsub_superposition, s.d0);
  EXPECT_NEAR(ms.maxsub / L, s.maxsub, 1e-12);
  int counts[5];
  for (int k = 0; k < 5; ++k) {
    counts[k] =
        recompute(a, b, c, s.gdt_superpositions[static_cast<std::size_t>(k)], s.d0).within[k];
    EXPECT_EQ(counts[k] / L, s.gdt_p[static_cast<std::size_t>(k)]) << "cut-off " << k;
  }
  EXPECT_EQ((counts[1] + counts[2] + counts[3] + counts[4]) / (4 * L), s.gdt_ts);
  EXPECT_EQ((counts[0] + counts[1] + counts[2] + counts[3]) / (4 * L), s.gdt_ha);
}

std::string bits_of(const cafit::Scores& s) {
  std::string out;
  auto put = [&out](double v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  for (double v : {s.tm_score, s.maxsub, s.gdt_ts, s.gdt_ha, s.lddt}) put(v);
  for (const cafit::Fit* f : {&s.superposition, &s.maxsub_superposition, &s.gdt_superpositions[0],
                              &s.gdt_superpositions[4]}) {
    for (const auto& row : f->rotation) {
      for (double v : row) put(v);
    }
    for (double v : f->translation) put(v);
  }
  for (double v : s.lddt_per_residue) put(v);
  return out;
}

TEST(Scores, IdenticalStructuresScoreOne) {
  for (int n : {3, 30, 200}) {
    const cafit::Trace t = chain(n, 7);
    const cafit::Scores s = cafit::score(t, t, cafit::compare(t, t));
    SCOPED_TRACE(n);
    EXPECT_EQ(s.tm_score, 1.0);
    EXPECT_EQ(s.maxsub, 1.0);
    EXPECT_EQ(s.gdt_ts, 1.0);
    EXPECT_EQ(s.gdt_ha, 1.0);
    EXPECT_EQ(s.lddt, 1.0);
    for (double v : s.lddt_per_residue) EXPECT_EQ(v, 1.0);
  }
  // A residue written twice in structure 1 pairs twice by number, with one residue of
  // structure 2, which counts once: still 1, not above. Numbered with insertion codes (6, 6A,
  // 6B, ...), each residue pairs with its own.
  const cafit::Trace t = chain(30, 7);
  cafit::Trace twice = t;
  twice.residues.insert(twice.residues.begin() + 10, t.residues[10]);
  cafit::Trace coded = t;
  for (int k = 0; k < 5; ++k) {
    coded.residues[static_cast<std::size_t>(5 + k)].number = 6;
    coded.residues[static_cast<std::size_t>(5 + k)].insertion_code = " ABCD"[k];
  }
  using Traces = std::pair<const cafit::Trace*, const cafit::Trace*>;
  for (const auto& [a, b] : {Traces{&twice, &t}, Traces{&coded, &coded}}) {
    const cafit::Comparison c = cafit::compare(*a, *b);
    EXPECT_EQ(c.common(), static_cast<std::int32_t>(a->size()));
    EXPECT_EQ(cafit::report_fields(c).rmsd, "0.000");
    const cafit::Scores s = cafit::score(*a, *b, c);
    EXPECT_EQ(s.tm_score, 1.0);
    EXPECT_EQ(s.maxsub, 1.0);
    EXPECT_EQ(s.gdt_ts, 1.0);
    EXPECT_EQ(s.gdt_ha, 1.0);
    EXPECT_EQ(s.lddt, 1.0);
  }
}

TEST(Scores, NormalisingLengthAndD0) {
  // d0 as TMscore prints it: 0.50 up to L = 21, 3.08 at 76, 7.00 at 373, 16.05 at 3000.
  const struct {
    int length;
    double d0;
  } table[] = {{1, 0.5},    {15, 0.5},    {21, 0.5},     {22, 0.572},
               {76, 3.081}, {373, 7.005}, {3000, 16.054}};
  for (const auto& row : table)
    EXPECT_NEAR(cafit::tm_score_d0(row.length), row.d0, 5e-4) << row.length;
  // Residues of trace 2 without a partner count 0 but stay in L; the options replace L and d0.
  const cafit::Trace model = chain(40, 3, 0.0);
  cafit::Trace reference = model;
  for (int k = 0; k < 10; ++k) reference.residues.push_back(residue(100 + k, k, 0, 0));
  const cafit::Comparison c = cafit::compare(model, reference);
  const cafit::Scores s = cafit::score(model, reference, c);
  EXPECT_EQ(s.normalise_length, 50);
  EXPECT_EQ(s.d0, cafit::tm_score_d0(50));
  EXPECT_EQ(s.tm_score, 40.0 / 50.0);
  EXPECT_EQ(s.gdt_p[0], 40.0 / 50.0);
  EXPECT_LT(s.lddt, 1.0);  // reference distances to the 10 unpaired residues are not kept
  cafit::ScoreOptions o;
  o.normalise_length = 80;
  o.d0 = 5.0;
  const cafit::Scores t = cafit::score(model, reference, c, o);
  EXPECT_EQ(t.normalise_length, 80);
  EXPECT_EQ(t.d0, 5.0);
  EXPECT_EQ(t.tm_score, 40.0 / 80.0);
  EXPECT_EQ(t.maxsub, 40.0 / 80.0);
  EXPECT_EQ(t.gdt_ha, 40.0 / 80.0);
  EXPECT_EQ(t.lddt, s.lddt);
}

TEST(Scores, EdgeCases) {
  // One pair: any translation puts it on its partner.
  const cafit::Trace one_a{{residue(1, 0, 0, 0)}};
  const cafit::Trace one_b{{residue(1, 5, 5, 5)}};
  cafit::Scores s = cafit::score(one_a, one_b, cafit::compare(one_a, one_b));
  EXPECT_EQ(s.tm_score, 1.0);
  EXPECT_EQ(s.gdt_ha, 1.0);
  EXPECT_EQ(s.lddt, 0.0);  // no distance to check: 0, as OpenStructure reports it
  EXPECT_EQ(s.lddt_per_residue, std::vector<double>{0.0});
  // Two pairs 3.8 and 4.5 A apart: the best superposition leaves each 0.35 A from its partner.
  const cafit::Trace two_a{{residue(1, 0, 0, 0), residue(2, 3.8, 0, 0)}};
  const cafit::Trace two_b{{residue(1, 1, 1, 1), residue(2, 1, 5.5, 1)}};
  s = cafit::score(two_a, two_b, cafit::compare(two_a, two_b));
  EXPECT_EQ(s.d0, 0.5);
  EXPECT_NEAR(s.tm_score, 1 / (1 + 0.35 * 0.35 / 0.25), 1e-6);
  EXPECT_EQ(s.gdt_p[0], 1.0);
  EXPECT_EQ(s.lddt, 0.75);  // 0.7 A off: kept at 1, 2 and 4 A, not at 0.5
  expect_consistent(two_a, two_b, s);
  // Coincident atoms in both structures.
  cafit::Trace same_a;
  cafit::Trace same_b;
  for (int k = 1; k <= 5; ++k) {
    same_a.residues.push_back(residue(k, 1, 2, 3));
    same_b.residues.push_back(residue(k, 4, 5, 6));
  }
  s = cafit::score(same_a, same_b, cafit::compare(same_a, same_b));
  EXPECT_EQ(s.tm_score, 1.0);
  EXPECT_EQ(s.lddt, 1.0);
  // Unpaired residues of trace 1, and a second residue with a number already paired: NaN.
  cafit::Trace model = chain(20, 5);
  model.residues.push_back(residue(500, 0, 0, 0));
  model.residues.push_back(model.residues[3]);
  const cafit::Trace reference = chain(20, 5, 0.5);
  s = cafit::score(model, reference, cafit::compare(model, reference));
  ASSERT_EQ(s.lddt_per_residue.size(), 22u);
  EXPECT_TRUE(std::isnan(s.lddt_per_residue[20]));
  EXPECT_TRUE(std::isnan(s.lddt_per_residue[21]));
  EXPECT_FALSE(std::isnan(s.lddt_per_residue[3]));
}

TEST(Scores, ReportedSuperpositionsGiveTheValues) {
  const cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  const cafit::Trace nmr = cafit::read_trace(examples + "/2k39_model1.pdb");
  const cafit::Trace nmr2 = cafit::read_trace(examples + "/2k39_model2.pdb");
  for (const auto& [a, b] : {std::pair{&ubi, &nmr}, {&nmr2, &nmr}, {&nmr, &ubi}}) {
    const cafit::Scores s = cafit::score(*a, *b, cafit::compare(*a, *b));
    expect_consistent(*a, *b, s);
    // Each score at least what the least-squares fit of all pairs gives.
    const cafit::Comparison c = cafit::compare(*a, *b);
    const Recomputed plain = recompute(*a, *b, c, c.fit, s.d0);
    EXPECT_GE(s.tm_score * 76, plain.tm);
    EXPECT_GE(s.maxsub * 76, plain.maxsub);
  }
  // A hinge: the second half turned by 60 degrees about residue 60's atom. The TM-score's
  // superposition holds one half, far better than the fit of all pairs.
  cafit::Trace bent = chain(120, 11);
  const cafit::Residue pivot = bent[60];
  const double c60 = std::cos(1.0471975511965976);
  const double s60 = std::sin(1.0471975511965976);
  for (std::size_t k = 60; k < 120; ++k) {
    cafit::Residue& r = bent.residues[k];
    const double x = r.x - pivot.x;
    const double y = r.y - pivot.y;
    r.x = static_cast<float>(pivot.x + c60 * x - s60 * y);
    r.y = static_cast<float>(pivot.y + s60 * x + c60 * y);
  }
  const cafit::Trace straight = chain(120, 11);
  const cafit::Comparison c = cafit::compare(bent, straight);
  const cafit::Scores s = cafit::score(bent, straight, c);
  expect_consistent(bent, straight, s);
  EXPECT_GE(s.gdt_p[0], 0.5);  // one half is exact
  EXPECT_GT(s.tm_score, recompute(bent, straight, c, c.fit, s.d0).tm / 120 + 0.1);
}

TEST(Scores, RefusesWhatCannotBeScored) {
  const cafit::Trace a = chain(10, 1);
  const cafit::Trace b = chain(10, 1, 0.0, 100);  // no residue number in common
  EXPECT_THROW(cafit::score(a, b, cafit::compare(a, b)), std::invalid_argument);
  EXPECT_THROW(cafit::score(a, chain(5, 1), cafit::compare(a, a)), std::invalid_argument);
  for (double d0 :
       {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    cafit::ScoreOptions o;
    o.d0 = d0;
    EXPECT_THROW(cafit::score(a, a, cafit::compare(a, a), o), std::invalid_argument) << d0;
  }
  cafit::ScoreOptions o;
  o.normalise_length = -1;
  EXPECT_THROW(cafit::score(a, a, cafit::compare(a, a), o), std::invalid_argument);
  cafit::Trace bad = a;
  bad.residues[4].y = std::numeric_limits<float>::infinity();
  EXPECT_THROW(cafit::score(bad, a, cafit::compare(bad, a)), std::invalid_argument);
  // Coordinates far apart but finite: the search still ends.
  cafit::Trace far = a;
  for (cafit::Residue& r : far.residues) r.x *= 1e30f;
  const cafit::Scores s = cafit::score(far, a, cafit::compare(far, a));
  EXPECT_GE(s.gdt_p[4], 0.1);
}

TEST(Scores, SameBitsOnEveryCallAndThread) {
  std::vector<std::pair<cafit::Trace, cafit::Trace>> pairs = {
      {cafit::read_trace(examples + "/1ubi.pdb"), cafit::read_trace(examples + "/2k39_model1.pdb")},
      {chain(150, 2, 1.5), chain(150, 2)},
      {chain(60, 4), chain(60, 9)},  // unrelated: the search explores
  };
  std::vector<std::string> want;
  for (const auto& [a, b] : pairs)
    want.push_back(bits_of(cafit::score(a, b, cafit::compare(a, b))));
  std::vector<std::thread> pool;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    pool.emplace_back([&, t]() {
      for (int r = 0; r < 3; ++r) {
        for (std::size_t k = 0; k < pairs.size(); ++k) {
          const std::size_t i = (k + static_cast<std::size_t>(t)) % pairs.size();
          const auto& [a, b] = pairs[i];
          if (bits_of(cafit::score(a, b, cafit::compare(a, b))) != want[i])
            ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& th : pool) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

// Every build of the search's loops gives the plain build's bits: at 203 points (not a
// multiple of any vector width) and at 1021 (past the blocks after which the AVX-512 pass
// takes its packed counts out, twice).
TEST(Scores, EveryKernelBuildGivesThePlainBits) {
  for (const int n : {203, 1021}) {
    SCOPED_TRACE(n);
    std::vector<double> soa(6 * n);
    std::vector<double> moments(cafit::moment_stride * n);
    std::vector<double> w(n);
    std::vector<int> list;
    std::uint64_t s = 42;
    auto next = [&s]() {
      s = s * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<double>(s >> 11) / 9007199254740992.0;
    };
    for (double& v : soa) v = 40 * next() - 20;
    for (double& v : moments) v = 200 * next() - 100;
    for (int k = 0; k < n; ++k) {
      w[static_cast<std::size_t>(k)] = k % 7 == 0 ? 0.0 : next();
      if (k % 3 != 0) list.push_back(k);
    }
    cafit::Fit fit;
    fit.rotation = {{{0.36, 0.48, -0.8}, {-0.8, 0.6, 0.0}, {0.48, 0.64, 0.6}}};
    fit.translation = {1.5, -2.25, 0.125};
    const double limits[6] = {0.25, 1, 4, 16, 64, 12.25};
    std::vector<std::uint64_t> keys(2 * n);  // each point's two: the low halves, then the high
    for (auto& v : keys)
      v = static_cast<std::uint64_t>(next() * 9007199254740992.0) * 0x9E3779B97F4A7C15ull;
    // The same x with y within 2 A of x moved by the fit in each component, so that nearly every
    // point is within the cut-offs and the counts are large.
    std::vector<double> near(soa);
    for (int k = 0; k < n; ++k) {
      for (int i = 0; i < 3; ++i) {
        double m = fit.translation[static_cast<std::size_t>(i)];
        for (int j = 0; j < 3; ++j)
          m += fit.rotation[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] *
               soa[static_cast<std::size_t>(j * n + k)];
        near[static_cast<std::size_t>((3 + i) * n + k)] = m + 4 * next() - 2;
      }
    }
    // Two squared distances of the fit for each set, taken as cuts: points exactly at them count.
    double tie[2][2];
    for (int p = 0; p < 2; ++p) {
      std::vector<double> at(n);
      cafit::search_build(0).loops.squared_distances(fit, (p == 0 ? soa : near).data(), n,
                                                     at.data());
      tie[p][0] = at[17];
      tie[p][1] = at[150];
    }
    auto run = [&](const cafit::SearchKernels& kk) {
      std::string out;
      std::vector<double> d2(n);
      kk.squared_distances(fit, soa.data(), n, d2.data());
      for (double& v : d2) v = v / 40;  // spread the values over the cut-offs
      std::int64_t count[6] = {0, 0, 0, 0, 0, 0};
      kk.count_within(d2.data(), n, limits, count);
      cafit::Moments a;
      cafit::Moments b;
      kk.sum_listed(moments.data(), list.data(), list.size(), a);
      kk.sum_weighted(moments.data(), w.data(), n, b);
      const double sums[] = {kk.term_sum(d2.data(), n, 9.0, true),
                             kk.term_sum(d2.data(), n, 12.25, false), a.w, b.w};
      out.append(reinterpret_cast<const char*>(d2.data()), d2.size() * sizeof(double));
      out.append(reinterpret_cast<const char*>(count), sizeof count);
      out.append(reinterpret_cast<const char*>(a.s), sizeof a.s);
      out.append(reinterpret_cast<const char*>(b.s), sizeof b.s);
      out.append(reinterpret_cast<const char*>(sums), sizeof sums);
      // The fused pass; then the weights and the cut list on distances at the cut-offs and huge
      // ones. Queries of no cut, one (listed) and three (the loops take eight), the cuts at
      // distances of points (ties) and between them.
      std::vector<double> e(n);
      std::vector<int> in_list(n, -1);
      for (int p = 0; p < 2; ++p) {
        for (int cuts : {0, 1, 3}) {
          std::int64_t fused_count[6] = {0, 0, 0, 0, 0, 0};
          double fused[2];
          cafit::CutQuery q;
          q.cuts = cuts;
          q.cut2[0] = tie[p][0];
          q.cut2[1] = p == 0 ? 30.0 : 3.0;
          q.cut2[2] = tie[p][1];
          q.list = cuts == 1 ? in_list.data() : nullptr;
          kk.measure(fit, (p == 0 ? soa : near).data(), n, limits, 9.0, keys.data(), q, e.data(),
                     fused_count, fused);
          out.append(reinterpret_cast<const char*>(e.data()), e.size() * sizeof(double));
          out.append(reinterpret_cast<const char*>(fused_count), sizeof fused_count);
          out.append(reinterpret_cast<const char*>(fused), sizeof fused);
          EXPECT_EQ(q.cuts, cuts);
          for (int c = 0; c < cuts; ++c) {
            std::int64_t within = 0;
            cafit::SetKey key;
            std::vector<int> inside;
            for (int k = 0; k < n; ++k) {
              if (e[static_cast<std::size_t>(k)] <= q.cut2[c]) {
                ++within;
                key.lo += keys[static_cast<std::size_t>(k)];
                key.hi += keys[static_cast<std::size_t>(n + k)];
                inside.push_back(k);
              }
            }
            EXPECT_EQ(q.within[c], within) << "cut " << c;
            EXPECT_EQ(q.key[c].lo, key.lo) << "cut " << c;
            EXPECT_EQ(q.key[c].hi, key.hi) << "cut " << c;
            if (c == 0 && q.list != nullptr) {
              const auto listed =
                  static_cast<std::ptrdiff_t>(std::min<std::size_t>(q.listed, in_list.size()));
              EXPECT_EQ(std::vector<int>(in_list.begin(), in_list.begin() + listed), inside);
            }
            out.append(reinterpret_cast<const char*>(&q.within[c]), sizeof q.within[c]);
          }
        }
      }
      d2[5] = 12.25;
      d2[6] = 4.0;
      d2[7] = 1e40;
      d2[201] = 1e300;
      std::vector<double> keep(n);
      for (int k = 0; k < n; ++k)
        keep[static_cast<std::size_t>(k)] =
            d2[static_cast<std::size_t>(k)] < 12.25 && k % 5 != 0 ? 1.0 : 0.0;
      kk.barrier_weights(d2.data(), keep.data(), n, 12.25, 1e-3, e.data());
      out.append(reinterpret_cast<const char*>(e.data()), e.size() * sizeof(double));
      std::vector<int> listed(n, -1);
      cafit::SetKey key{5, 7};
      const std::size_t m = kk.cut_list(d2.data(), n, 4.0, keys.data(), listed.data(), key);
      listed.resize(m);
      out.append(reinterpret_cast<const char*>(listed.data()), m * sizeof(int));
      out.append(reinterpret_cast<const char*>(&key), sizeof key);
      return out;
    };
    const std::string want = run(cafit::search_build(0).loops);
    int usable = 0;
    for (int k = 0; k < cafit::search_build_count(); ++k) {
      const cafit::SearchBuild& build = cafit::search_build(k);
      if (!cafit::runs(cafit::running_cpu(), build.isa)) continue;
      ++usable;
      EXPECT_EQ(run(build.loops), want) << build.name();
    }
    EXPECT_GE(usable, 1);
    EXPECT_EQ(run(cafit::search_kernels()), want);
  }
}

// The fused pass of every build on distances exactly at each cut-off, in the vector part
// and in the tail: GDT's counts take a distance at its cut-off, MaxSub's count and sum do
// not, the TM-score's sum takes every point; the sums in their documented order.
TEST(Scores, FusedMeasureAtEachCutOff) {
  const double limits[6] = {0.25, 1, 4, 16, 64, 12.25};
  const double c2 = 9.0;
  // Distances whose squares are exact: each cut-off, and some on either side of them.
  const double at[] = {0.5, 1, 2, 4, 8, 3.5, 3, 0, 0.375, 10};
  const std::size_t kinds = sizeof at / sizeof at[0];
  const std::size_t n = 4 * 7 + 3;  // a tail of three after the vectors of four
  const cafit::Fit identity;
  // Shifted by one place a round, every distance comes in the vectors and in the tail.
  for (std::size_t shift = 0; shift < kinds; ++shift) {
    SCOPED_TRACE(shift);
    std::vector<double> soa(6 * n, 0.0);  // x at the origin, y_0 at the distance
    std::vector<double> want_d2(n);
    std::int64_t want_count[6] = {0, 0, 0, 0, 0, 0};
    double parts[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    for (std::size_t k = 0; k < n; ++k) {
      const double d = at[(k + shift) % kinds];
      soa[3 * n + k] = (k % 2 == 0) ? d : -d;
      const double e = d * d;
      want_d2[k] = e;
      for (int c = 0; c < 5; ++c) want_count[c] += e <= limits[c] ? 1 : 0;
      want_count[5] += e < limits[5] ? 1 : 0;
      parts[0][k % 4] += c2 / (c2 + e);
      parts[1][k % 4] += e < limits[5] ? limits[5] / (limits[5] + e) : 0.0;
    }
    const double want_sums[2] = {(parts[0][0] + parts[0][1]) + (parts[0][2] + parts[0][3]),
                                 (parts[1][0] + parts[1][1]) + (parts[1][2] + parts[1][3])};
    for (int b = 0; b < cafit::search_build_count(); ++b) {
      const cafit::SearchBuild& build = cafit::search_build(b);
      if (!cafit::runs(cafit::running_cpu(), build.isa)) continue;
      const cafit::SearchKernels& kk = build.loops;
      SCOPED_TRACE(build.name());
      std::vector<double> d2(n, -1.0);
      std::int64_t count[6] = {0, 0, 0, 0, 0, 0};
      double sums[2] = {-1, -1};
      const std::vector<std::uint64_t> keys(2 * n, 1);
      cafit::CutQuery none;
      kk.measure(identity, soa.data(), n, limits, c2, keys.data(), none, d2.data(), count, sums);
      EXPECT_EQ(d2, want_d2);
      for (int c = 0; c < 6; ++c) EXPECT_EQ(count[c], want_count[c]) << "cut-off " << c;
      EXPECT_EQ(sums[0], want_sums[0]);
      EXPECT_EQ(sums[1], want_sums[1]);
    }
  }
}

// OpenStructure reads "-1.324" digit by digit in single precision and gets -1.32399988, not
// the nearest float -1.32400000; a value that is no three-decimal number stays as it is.
TEST(Scores, LddtTakesCoordinatesAsOpenStructureReadsThem) {
  EXPECT_EQ(cafit::lddt_reader_value(-1.324f), -1.32399988f);
  EXPECT_EQ(cafit::lddt_reader_value(1.866f), 1.86599994f);
  EXPECT_EQ(cafit::lddt_reader_value(-9.9f), -9.9f);
  EXPECT_EQ(cafit::lddt_reader_value(0.0f), 0.0f);
  EXPECT_EQ(cafit::lddt_reader_value(0.1234f), 0.1234f);
  EXPECT_EQ(cafit::lddt_reader_value(12345.678f), 12345.678f);
}

}  // namespace

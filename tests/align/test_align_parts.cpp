// Tests of the structural alignment's parts: secondary structure, the pair kernels' builds and
// the superposition search on fixed pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "align/pair_kernels.hpp"
#include "align/pair_search.hpp"
#include "align/secondary_structure.hpp"
#include "support/random_geometry.hpp"

namespace {

using cafit::Secondary;

// Points on an ideal alpha helix (rise 1.5 A, 100 degrees a residue, radius 2.3 A) or an ideal
// strand (3.3 A a residue along x, zigzag of 1 A).
void ideal(bool helix, int n, std::vector<double>* x, std::vector<double>* y,
           std::vector<double>* z) {
  for (int k = 0; k < n; ++k) {
    if (helix) {
      const double a = k * 100.0 * 3.141592653589793 / 180.0;
      x->push_back(2.3 * std::cos(a));
      y->push_back(2.3 * std::sin(a));
      z->push_back(1.5 * k);
    } else {
      x->push_back(3.3 * k);
      y->push_back(k % 2 == 0 ? 0.0 : 1.0);
      z->push_back(0.0);
    }
  }
}

TEST(AlignSecondaryStructure, HelixStrandAndEnds) {
  for (const bool helix : {true, false}) {
    std::vector<double> x, y, z;
    ideal(helix, 9, &x, &y, &z);
    const std::vector<Secondary> s = cafit::assign_secondary(x.data(), y.data(), z.data(), 9);
    ASSERT_EQ(9u, s.size());
    for (int k = 0; k < 9; ++k) {
      // The two residues at either end lack a neighbour two along: coil.
      const bool end = k < 2 || k > 6;
      EXPECT_EQ(end ? Secondary::coil : (helix ? Secondary::helix : Secondary::strand),
                s[static_cast<std::size_t>(k)])
          << (helix ? "helix " : "strand ") << k;
    }
  }
  // A chain folded back on itself, its ends 2.5 A apart (too close for a helix), is a turn; a
  // straight one too long for a strand is coil; chains of four or fewer residues are coil
  // throughout.
  std::vector<double> x = {0, 3.8, 5.0, 2.0, 0.3};
  std::vector<double> y = {0, 0, 3.6, 5.8, 2.5};
  std::vector<double> z = {0, 0, 0, 0, 0};
  EXPECT_EQ(Secondary::turn, cafit::assign_secondary(x.data(), y.data(), z.data(), 5)[2]);
  std::vector<double> sx = {0, 3.8, 7.6, 11.4, 15.2};
  std::vector<double> zero(5, 0.0);
  EXPECT_EQ(Secondary::coil, cafit::assign_secondary(sx.data(), zero.data(), zero.data(), 5)[2]);
  for (int n = 0; n <= 4; ++n) {
    for (const Secondary c : cafit::assign_secondary(sx.data(), zero.data(), zero.data(), n)) {
      EXPECT_EQ(Secondary::coil, c);
    }
  }
}

std::uint64_t bits(double v) {
  std::uint64_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// Every build of the pair kernels gives the plain build's bits, for lengths around the lane
// counts and cuts that take some pairs and not others.
TEST(AlignPairKernels, EveryBuildGivesThePlainBits) {
  cafit_test::Rng rng(28);
  const cafit::PairKernels& plain = cafit::pair_kernel(0);
  for (int k = 1; k < cafit::pair_kernel_count(); ++k) {
    const cafit::PairKernels& build = cafit::pair_kernel(k);
    if (!build.usable()) continue;
    SCOPED_TRACE(build.name);
    for (const std::size_t n : {1u, 3u, 4u, 7u, 8u, 9u, 16u, 31u, 100u, 257u}) {
      std::vector<double> soa(6 * n);
      for (double& v : soa) v = rng.uniform(-20, 20);
      std::vector<std::uint64_t> keys(n);
      for (std::uint64_t& key : keys)
        key = static_cast<std::uint64_t>(rng.integer(0, 1 << 30)) * 7919u;
      cafit::Fit fit;
      const std::array<double, 9> r = cafit_test::random_rotation(rng);
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) fit.rotation[i][j] = r[3 * i + j];
        fit.translation[i] = rng.uniform(-3, 3);
      }
      std::vector<double> d2a(n), d2b(n);
      std::vector<int> la(n + 4), lb(n + 4);
      std::size_t ma = 0, mb = 0;
      std::uint64_t ka = 0, kb = 0;
      const double sa = plain.measure(fit, soa.data(), n, n, 16.0, 900.0, 400.0, keys.data(),
                                      d2a.data(), la.data(), &ma, &ka);
      const double sb = build.measure(fit, soa.data(), n, n, 16.0, 900.0, 400.0, keys.data(),
                                      d2b.data(), lb.data(), &mb, &kb);
      EXPECT_EQ(bits(sa), bits(sb)) << n;
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(bits(d2a[i]), bits(d2b[i]));
      ASSERT_EQ(ma, mb);
      for (std::size_t i = 0; i < ma; ++i) EXPECT_EQ(la[i], lb[i]);
      EXPECT_EQ(ka, kb);
      // The moment sums of the listed records, and of all weighted.
      std::vector<double> records(cafit::record_size * n);
      for (double& v : records) v = rng.uniform(-50, 50);
      double oa[cafit::record_size], ob[cafit::record_size];
      plain.sum_listed(records.data(), la.data(), ma, oa);
      build.sum_listed(records.data(), la.data(), ma, ob);
      for (std::size_t i = 0; i < cafit::record_size; ++i) EXPECT_EQ(bits(oa[i]), bits(ob[i]));
      std::vector<double> w(n);
      for (double& v : w) v = rng.uniform(0, 1);
      double ta = 0.0, tb = 0.0;
      plain.sum_weighted(records.data(), w.data(), n, oa, &ta);
      build.sum_weighted(records.data(), w.data(), n, ob, &tb);
      EXPECT_EQ(bits(ta), bits(tb));
      for (std::size_t i = 0; i < cafit::record_size; ++i) EXPECT_EQ(bits(oa[i]), bits(ob[i]));
    }
  }
}

// On pairs of a chain and its moved copy, the search finds the motion: every pair at distance
// zero up to rounding, the sum n. With a cut and a d0 it scores what they say.
TEST(AlignPairSearch, FindsTheMotionOfAMovedCopy) {
  cafit_test::Rng rng(5);
  const int n = 60;
  std::vector<double> ax, ay, az, bx, by, bz;
  double p[3] = {0, 0, 0};
  const std::array<double, 9> r = cafit_test::random_rotation(rng);
  for (int k = 0; k < n; ++k) {
    for (double& v : p) v += rng.uniform(-2.2, 2.2);
    ax.push_back(p[0]);
    ay.push_back(p[1]);
    az.push_back(p[2]);
    bx.push_back(r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + 10);
    by.push_back(r[3] * p[0] + r[4] * p[1] + r[5] * p[2] - 4);
    bz.push_back(r[6] * p[0] + r[7] * p[1] + r[8] * p[2] + 1);
  }
  // Chain a's residues 0 .. 59 with chain b's, and a pairing shifted by 7 where only the
  // overlap can fit.
  std::vector<int> ia, ib;
  for (int k = 0; k < n; ++k) {
    ia.push_back(k);
    ib.push_back(k);
  }
  cafit::PairSearch search;
  search.load({ax.data(), ay.data(), az.data()}, {bx.data(), by.data(), bz.data()}, ia.data(),
              ib.data(), n);
  cafit::SearchSettings s;
  s.d0 = 3.0;
  s.score_cut = std::numeric_limits<double>::infinity();
  s.core_cut = 4.5;
  for (const int step : {1, 40}) {
    s.start_step = step;
    const cafit::SearchBest best = search.search(s);
    EXPECT_NEAR(n, best.sum, 1e-9);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[3 * i + j], best.fit.rotation[i][j], 1e-9);
    }
  }
  EXPECT_NEAR(n, search.quick(3.0, 20.25).sum, 1e-9);
  // Seven residues of chain a on wrong partners: the best superposition still fits the other
  // 53 exactly, and a cut of 5 A keeps the wrong seven out of the sum.
  for (int k = 0; k < 7; ++k) ib[static_cast<std::size_t>(k)] = (k + 30) % n;
  search.load({ax.data(), ay.data(), az.data()}, {bx.data(), by.data(), bz.data()}, ia.data(),
              ib.data(), n);
  s.start_step = 1;
  s.score_cut = 5.0;
  const cafit::SearchBest best = search.search(s);
  double expected = 0.0;
  search.measure(best.fit, 1.0, std::numeric_limits<double>::infinity());
  for (int k = 0; k < n; ++k) {
    const double e = search.distances()[k];
    if (e <= 25.0) expected += 9.0 / (9.0 + e);
  }
  EXPECT_NEAR(expected, best.sum, 1e-12);
  EXPECT_GE(best.sum, 53.0 - 1e-9);
  // Fewer pairs than three: every pair, whatever the cut.
  search.load({ax.data(), ay.data(), az.data()}, {bx.data(), by.data(), bz.data()}, ia.data() + 10,
              ib.data() + 10, 2);
  EXPECT_NEAR(2.0, search.search(s).sum, 1e-9);
}

}  // namespace

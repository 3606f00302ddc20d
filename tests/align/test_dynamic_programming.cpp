// Tests of the dynamic programming of the structural alignment: its rules and the vector build.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "align/dynamic_programming.hpp"
#include "support/random_geometry.hpp"

namespace {

using cafit::DpTask;
using cafit::DynamicProgramming;
using cafit::PairScore;

struct Chains {
  std::vector<float> ax, ay, az, bx, by, bz;
  std::vector<std::uint8_t> ac, bc;
};

// Two random walks of 3.8 A steps, b a noisy copy of a stretch of a where they overlap, so the
// matrices hold both clear paths and near ties.
Chains random_chains(cafit_test::Rng& rng, int rows, int cols) {
  Chains c;
  double p[3] = {0, 0, 0};
  std::vector<double> walk;
  for (int k = 0; k < rows + cols; ++k) {
    for (double& v : p) v += rng.uniform(-2.2, 2.2);
    walk.insert(walk.end(), p, p + 3);
  }
  for (int i = 0; i < rows; ++i) {
    c.ax.push_back(static_cast<float>(walk[3 * i]));
    c.ay.push_back(static_cast<float>(walk[3 * i + 1]));
    c.az.push_back(static_cast<float>(walk[3 * i + 2]));
    c.ac.push_back(static_cast<std::uint8_t>(rng.integer(1, 4)));
  }
  const int shift = rng.integer(0, rows > 0 ? rows - 1 : 0);
  for (int j = 0; j < cols; ++j) {
    const int k = shift + j;
    c.bx.push_back(static_cast<float>(walk[3 * k] + rng.uniform(-1.5, 1.5)));
    c.by.push_back(static_cast<float>(walk[3 * k + 1] + rng.uniform(-1.5, 1.5)));
    c.bz.push_back(static_cast<float>(walk[3 * k + 2] + rng.uniform(-1.5, 1.5)));
    c.bc.push_back(static_cast<std::uint8_t>(rng.integer(1, 4)));
  }
  return c;
}

float run(DynamicProgramming& dp, const Chains& c, PairScore kind, float gap, cafit::DpBuild build,
          std::vector<int>* ia, std::vector<int>* ib) {
  dp.prepare(c.bx.data(), c.by.data(), c.bz.data(), c.bc.data(), static_cast<int>(c.bx.size()),
             c.ac.data(), static_cast<int>(c.ax.size()));
  DpTask task;
  task.score = kind;
  task.scale = 1.0f / 9.0f;
  task.weight = 0.5f;
  task.scale2 = 1.0f / 25.0f;
  task.gap = gap;
  task.ax = c.ax.data();
  task.ay = c.ay.data();
  task.az = c.az.data();
  // The second placement: chain a shifted by 2 A along x.
  static std::vector<float> x2;
  x2.assign(c.ax.begin(), c.ax.end());
  for (float& v : x2) v += 2.0f;
  task.ax2 = x2.data();
  task.ay2 = c.ay.data();
  task.az2 = c.az.data();
  return dp.align_by(build, task, ia, ib);
}

std::uint32_t bits(float v) {
  std::uint32_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

TEST(AlignDynamicProgramming, VectorBuildsGiveThePlainLoopsAlignmentAndValue) {
  using cafit::DpBuild;
  if (!DynamicProgramming::runs(DpBuild::avx2)) GTEST_SKIP() << "no vector build on this processor";
  cafit_test::Rng rng(28);
  const int sizes[][2] = {{1, 1},   {1, 40},  {40, 1},  {7, 9},   {15, 16},  {16, 15},
                          {17, 17}, {31, 64}, {33, 20}, {64, 48}, {130, 97}, {211, 240}};
  const PairScore kinds[] = {PairScore::distance, PairScore::secondary,
                             PairScore::distance_and_secondary, PairScore::two_distances};
  const float gaps[] = {0.0f, -0.6f, -1.0f};
  DynamicProgramming dp;
  for (const auto& size : sizes) {
    const Chains c = random_chains(rng, size[0], size[1]);
    for (const PairScore kind : kinds) {
      for (const float gap : gaps) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " kind "
                                        << static_cast<int>(kind) << " gap " << gap);
        std::vector<int> pa, pb;
        const float plain = run(dp, c, kind, gap, DpBuild::plain, &pa, &pb);
        for (const DpBuild build : {DpBuild::avx2, DpBuild::avx512}) {
          if (!DynamicProgramming::runs(build)) continue;
          SCOPED_TRACE(build == DpBuild::avx2 ? "avx2" : "avx512");
          std::vector<int> va, vb;
          const float vector = run(dp, c, kind, gap, build, &va, &vb);
          EXPECT_EQ(bits(plain), bits(vector));
          EXPECT_EQ(pa, va);
          EXPECT_EQ(pb, vb);
        }
      }
    }
  }
}

// The rules on small cases worked by hand, in both builds.
TEST(AlignDynamicProgramming, RulesOnSmallCases) {
  DynamicProgramming dp;
  for (const cafit::DpBuild build :
       {cafit::DpBuild::plain, cafit::DpBuild::avx2, cafit::DpBuild::avx512}) {
    if (!DynamicProgramming::runs(build)) continue;
    SCOPED_TRACE(static_cast<int>(build));
    const cafit::DpBuild plain = build;
    std::vector<int> ia, ib;
    // Nothing scores (no class in common): every candidate is 0 and the diagonal wins every
    // tie, so the pairs run back diagonally from the last cell.
    Chains none;
    for (int i = 0; i < 5; ++i) {
      none.ax.push_back(0.0f);
      none.ay.push_back(0.0f);
      none.az.push_back(0.0f);
      none.ac.push_back(1);
    }
    for (int j = 0; j < 3; ++j) {
      none.bx.push_back(0.0f);
      none.by.push_back(0.0f);
      none.bz.push_back(0.0f);
      none.bc.push_back(2);
    }
    EXPECT_EQ(0.0f, run(dp, none, PairScore::secondary, -1.0f, plain, &ia, &ib));
    EXPECT_EQ((std::vector<int>{2, 3, 4}), ia);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), ib);

    // Classes a: 1 2 3 4, b: 1 2 9 3 4 (an insertion in b). With the gap free all four match
    // around it (4); opening the gap costs 1 and is still worth it (3 > 2, the best without it).
    Chains ins;
    for (const std::uint8_t v : {1, 2, 3, 4}) {
      ins.ax.push_back(0.0f);
      ins.ay.push_back(0.0f);
      ins.az.push_back(0.0f);
      ins.ac.push_back(v);
    }
    for (const std::uint8_t v : {1, 2, 9, 3, 4}) {
      ins.bx.push_back(0.0f);
      ins.by.push_back(0.0f);
      ins.bz.push_back(0.0f);
      ins.bc.push_back(v);
    }
    EXPECT_EQ(4.0f, run(dp, ins, PairScore::secondary, 0.0f, plain, &ia, &ib));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), ia);
    EXPECT_EQ((std::vector<int>{0, 1, 3, 4}), ib);
    EXPECT_EQ(3.0f, run(dp, ins, PairScore::secondary, -1.0f, plain, &ia, &ib));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), ia);
    EXPECT_EQ((std::vector<int>{0, 1, 3, 4}), ib);
    // At a cost of 2.5 the gap is not worth it: two pairs without one, the diagonal that ends
    // in the last cell (read back first) winning the tie with the one that starts in the first.
    EXPECT_EQ(2.0f, run(dp, ins, PairScore::secondary, -2.5f, plain, &ia, &ib));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), ia);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), ib);
  }
}

}  // namespace

// Tests of the distance RMSD of two point sets.
#include <gtest/gtest.h>

#include <array>
#include <cafit/read.hpp>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geometry/drmsd.hpp"
#include "geometry/drmsd_fixed.hpp"
#include "geometry/drmsd_variants.hpp"
#include "support/random_geometry.hpp"

namespace {

using cafit_test::random_rotation;
using cafit_test::Rng;

using cafit::drmsd;
using Points = std::vector<double>;

double run(const Points& x, const Points& y) {
  return drmsd(x.data(), y.data(), static_cast<int>(x.size() / 3));
}

TEST(DrmsdCases, FewerThanTwoPointsIsNotANumber) {
  const Points p = {1.5, -2.0, 3.25};
  const Points q = {0.0, 4.0, -1.0};
  EXPECT_TRUE(std::isnan(drmsd(p.data(), q.data(), 1)));
  EXPECT_TRUE(std::isnan(drmsd(p.data(), q.data(), 0)));
}

TEST(DrmsdCases, ListedValues) {
  struct Case {
    const char* name;
    Points x;
    Points y;
    double expected;
    double tol;  // 0: exactly
  };
  const Case cases[] = {
      {"two_points", {0, 0, 0, 3, 4, 0}, {0, 0, 0, 0, 0, 6}, 1.0, 0.0},
      {"two_points_swapped_sets", {0, 0, 0, 0, 0, 6}, {0, 0, 0, 3, 4, 0}, 1.0, 0.0},
      {"three_points",
       {0, 0, 0, 1, 0, 0, 0, 1, 0},
       {0, 0, 0, 2, 0, 0, 0, 1, 0},
       std::sqrt((8 - 2 * std::sqrt(10.0)) / 3),
       1e-15},
      {"identical_sets", {1, 2, 3, -4, 5, 6, 7, -8, 9}, {1, 2, 3, -4, 5, 6, 7, -8, 9}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double got = run(c.x, c.y);
    if (c.tol == 0.0) {
      EXPECT_EQ(c.expected, got);
    } else {
      EXPECT_NEAR(c.expected, got, c.tol);
    }
  }
  EXPECT_NEAR(0.747316, run(cases[2].x, cases[2].y), 5e-7);
}

Points random_cloud(Rng& rng, int n) {
  Points p(static_cast<size_t>(3 * n));
  for (double& v : p) v = rng.uniform(-30, 30);
  return p;
}

TEST(DrmsdProperties, ZeroForRotatedTranslatedOrMirroredCopies) {
  Rng rng(31337);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 2 + trial;
    const Points x = random_cloud(rng, n);
    const auto r = random_rotation(rng);
    const double shift[3] = {rng.uniform(-100, 100), rng.uniform(-100, 100),
                             rng.uniform(-100, 100)};
    const bool mirror = trial % 2 == 1;
    Points y(x.size());
    for (size_t k = 0; k < x.size(); k += 3) {
      const double p[3] = {x[k], x[k + 1], mirror ? -x[k + 2] : x[k + 2]};
      for (size_t i = 0; i < 3; ++i) {
        y[k + i] = r[3 * i] * p[0] + r[3 * i + 1] * p[1] + r[3 * i + 2] * p[2] + shift[i];
      }
    }
    // Distances up to ~100 carry rounding of a few 1e-14.
    EXPECT_NEAR(0.0, run(x, y), 1e-12);
    // A plain mirror image (no rotation) changes no distance at all.
    EXPECT_EQ(0.0, run(x, [&] {
                Points m = x;
                for (size_t k = 0; k < m.size(); k += 3) m[k] = -m[k];
                return m;
              }()));
  }
}

TEST(DrmsdProperties, SameOrderInBothSetsGivesSameValue) {
  Rng rng(99);
  const int n = 40;
  const Points x = random_cloud(rng, n);
  const Points y = random_cloud(rng, n);
  Points xr(x.size());
  Points yr(y.size());
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < 3; ++i) {
      xr[static_cast<size_t>(3 * (n - 1 - k) + i)] = x[static_cast<size_t>(3 * k + i)];
      yr[static_cast<size_t>(3 * (n - 1 - k) + i)] = y[static_cast<size_t>(3 * k + i)];
    }
  }
  const double a = run(x, y);
  EXPECT_GT(a, 1.0);
  EXPECT_NEAR(a, run(xr, yr), 1e-12 * a);
}

// The same mean over unordered pairs, taken in long double with a differently
// written loop (over ordered pairs, halved at the end).
double drmsd_long_double(const Points& x, const Points& y) {
  const size_t n = x.size() / 3;
  long double s = 0;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      if (i == j) continue;
      long double a2 = 0;
      long double b2 = 0;
      for (size_t c = 0; c < 3; ++c) {
        const long double da = static_cast<long double>(x[3 * i + c]) - x[3 * j + c];
        const long double db = static_cast<long double>(y[3 * i + c]) - y[3 * j + c];
        a2 += da * da;
        b2 += db * db;
      }
      const long double d = std::sqrt(a2) - std::sqrt(b2);
      s += d * d;
    }
  }
  return static_cast<double>(std::sqrt(s / (static_cast<long double>(n) * (n - 1))));
}

// The pair loop written out plainly, i outer and j inner, one running sum: any
// faster version must keep this order, since results are compared to the bit.
double drmsd_pair_loop(const Points& x, const Points& y) {
  const int n = static_cast<int>(x.size() / 3);
  double s = 0.0;
  for (int i = 0; i < n - 1; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const size_t a = static_cast<size_t>(3 * i);
      const size_t b = static_cast<size_t>(3 * j);
      const double da =
          std::sqrt((x[a] - x[b]) * (x[a] - x[b]) + (x[a + 1] - x[b + 1]) * (x[a + 1] - x[b + 1]) +
                    (x[a + 2] - x[b + 2]) * (x[a + 2] - x[b + 2]));
      const double db =
          std::sqrt((y[a] - y[b]) * (y[a] - y[b]) + (y[a + 1] - y[b + 1]) * (y[a + 1] - y[b + 1]) +
                    (y[a + 2] - y[b + 2]) * (y[a + 2] - y[b + 2]));
      s = s + (da - db) * (da - db);
    }
  }
  return std::sqrt((s + s) / static_cast<double>(n * (n - 1)));
}

TEST(DrmsdProperties, BitIdenticalToThePlainPairLoop) {
  Rng rng(161803);
  for (int n : {2, 3, 4, 5, 8, 17, 64, 333, 3000}) {
    SCOPED_TRACE(n);
    // Single-precision inputs widened to double, as the structure reader delivers them.
    Points x = random_cloud(rng, n);
    Points y = random_cloud(rng, n);
    for (double& v : x) v = static_cast<double>(static_cast<float>(v));
    for (double& v : y) v = static_cast<double>(static_cast<float>(v));
    const double want = drmsd_pair_loop(x, y);
    const double got = run(x, y);
    EXPECT_EQ(0, std::memcmp(&want, &got, sizeof want)) << want << " vs " << got;
  }
}

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The C-alpha coordinates of a bundled structure paired with themselves in file order, as
// the run would pass them: single-precision values widened to double.
Points real_trace(const char* file) {
  const cafit::Trace trace = cafit::read_trace(std::string(CAFIT_EXAMPLES) + "/" + file);
  Points p;
  for (const cafit::Residue& r : trace.residues) {
    p.push_back(static_cast<double>(r.x));
    p.push_back(static_cast<double>(r.y));
    p.push_back(static_cast<double>(r.z));
  }
  return p;
}

// Every build of the loop that this processor can run must give exactly the bits of the
// plain pair loop: the vector builds split rows into blocks of 2, 4 or 8 pairs with a scalar
// remainder, so the sizes cover every remainder and blocks that start at any point.
TEST(DrmsdVariants, EveryUsableBuildIsBitIdenticalToThePlainPairLoop) {
  struct Input {
    std::string name;
    Points x;
    Points y;
  };
  std::vector<Input> inputs;
  Rng rng(5772156649ULL);
  for (int n : {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,  12,   13,  15,
                16, 17, 23, 24, 25, 31, 33, 64, 65, 99, 257, 1000, 3000}) {
    Points x = random_cloud(rng, n);
    Points y = random_cloud(rng, n);
    inputs.push_back({"random doubles n=" + std::to_string(n), x, y});
    for (double& v : x) v = static_cast<double>(static_cast<float>(v));
    for (double& v : y) v = static_cast<double>(static_cast<float>(v));
    inputs.push_back({"float-valued n=" + std::to_string(n), x, y});
  }
  {
    // Repeated points (zero distances), the widest coordinates the fields hold, and a second
    // set that differs from the first in the last bits only.
    Points x;
    const double corners[] = {9999.999, -999.999, 0.0, 0.001};
    for (int k = 0; k < 37; ++k) {
      x.push_back(corners[k % 4]);
      x.push_back(corners[(k / 4) % 4]);
      x.push_back(k % 5 == 0 ? 0.0 : corners[(k / 16) % 4]);
    }
    Points y = x;
    for (double& v : y) v = std::nextafter(v, 1e9);
    inputs.push_back({"repeats and extremes", x, x});
    inputs.push_back({"last-bit differences", x, y});
  }
  const Points ubi = real_trace("1ubi.pdb");
  const Points nmr1 = real_trace("2k39_model1.pdb");
  const Points nmr2 = real_trace("2k39_model2.pdb");
  ASSERT_EQ(ubi.size(), nmr1.size());
  inputs.push_back({"1ubi against 2k39 model 1", ubi, nmr1});
  inputs.push_back({"2k39 model 1 against model 2", nmr1, nmr2});
  // Starting part-way into the arrays moves every block to another alignment.
  inputs.push_back({"2k39 models from point 3", Points(nmr1.begin() + 9, nmr1.end()),
                    Points(nmr2.begin() + 9, nmr2.end())});

  int usable = 0;
  for (int k = 0; k < cafit::drmsd_build_count(); ++k) {
    const cafit::DrmsdBuild& build = cafit::drmsd_build(k);
    if (!cafit::runs(cafit::running_cpu(), build.isa)) continue;
    ++usable;
    for (const Input& in : inputs) {
      SCOPED_TRACE(std::string(build.name()) + ", " + in.name);
      const int n = static_cast<int>(in.x.size() / 3);
      const double want = drmsd_pair_loop(in.x, in.y);
      const double got = build.loops.run(in.x.data(), in.y.data(), n);
      if (n < 2) {
        EXPECT_TRUE(std::isnan(got));
      } else {
        EXPECT_TRUE(same_bits(want, got)) << want << " vs " << got;
      }
    }
  }
  // The scalar loop and SSE2 run everywhere on x86-64; report what else was covered.
  std::string names;
  for (int k = 0; k < cafit::drmsd_build_count(); ++k) {
    const cafit::DrmsdBuild& build = cafit::drmsd_build(k);
    if (cafit::runs(cafit::running_cpu(), build.isa)) names += std::string(" ") + build.name();
  }
  RecordProperty("usable_builds", names);
  EXPECT_GE(usable, 1);
  EXPECT_EQ(cafit::drmsd_build(0).isa, cafit::Isa::plain);
  // drmsd() itself runs one of the usable builds.
  EXPECT_TRUE(cafit::runs(cafit::running_cpu(), cafit::drmsd_chosen_build().isa));
}

// The build is chosen by what the processor reports: AVX-512 only where 512-bit units run at
// full width (AMD Zen 5, family 26), AVX2 before SSE2 elsewhere.
TEST(DrmsdVariants, ChoiceFollowsTheProcessor) {
  struct Case {
    const char* cpu;
    unsigned eax;  // CPUID leaf 1
    bool avx2;
    bool avx512f;
    int family;
    int model;
    const char* want;
  };
  const Case cases[] = {
      {"Sapphire Rapids Xeon", 0x000A0671, true, true, 6, 167, "avx2"},
      {"Skylake without AVX-512", 0x000506E3, true, false, 6, 94, "avx2"},
      {"Zen 4 (EPYC 9004)", 0x00A10F11, true, true, 25, 17, "avx2"},
      {"Zen 5 (EPYC 9005)", 0x00B00F21, true, true, 26, 2, "avx512"},
      {"Zen 5 without AVX-512 enabled", 0x00B40F40, true, false, 26, 68, "avx2"},
      {"an old x86-64 without AVX", 0x000106A5, false, false, 6, 26, "sse2"},
      {"not x86", 0, false, false, 0, 0, "sse2"},
  };
  for (const Case& c : cases) {
    const cafit::CpuDescription d = cafit::describe_cpu(c.eax, c.avx2, c.avx512f);
    EXPECT_EQ(d.family, c.family) << c.cpu;
    EXPECT_EQ(d.model, c.model) << c.cpu;
    EXPECT_STREQ(cafit::isa_name(cafit::drmsd_isa_for(d)), c.want) << c.cpu;
  }
  // The running processor's choice is one of its usable builds.
  const char* name = cafit::isa_name(cafit::drmsd_isa_for(cafit::running_cpu()));
  EXPECT_STREQ(cafit::drmsd_chosen_build().name(), name);
}

TEST(DrmsdProperties, AgreesWithLongDoubleRecomputation) {
  Rng rng(2718281828ULL);
  for (int n : {2, 3, 7, 50, 400, 1500}) {
    SCOPED_TRACE(n);
    const Points x = random_cloud(rng, n);
    Points y = random_cloud(rng, n);
    // Also a close pair of sets, where every difference of distances is small.
    Points z = x;
    for (double& v : z) v += rng.uniform(-0.01, 0.01);
    const double ref_far = drmsd_long_double(x, y);
    EXPECT_NEAR(ref_far, run(x, y), 1e-12 * ref_far);
    // Each distance (up to ~100) is rounded to ~1e-14 before a - b cancels, so a
    // small result is only good to that absolute level.
    const double ref_close = drmsd_long_double(x, z);
    EXPECT_NEAR(ref_close, run(x, z), 1e-12 * ref_close + 1e-13);
  }
}

}  // namespace

namespace {

// The distance RMSD against known distances is the distance RMSD, to the bit, in every build
// and at every count of points (vector steps and their remainders).
TEST(DrmsdFixed, SameBitsAsDrmsd) {
  cafit_test::Rng rng(41);
  for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 31, 76, 130}) {
    std::vector<double> x(3 * static_cast<size_t>(n));
    std::vector<double> y(x.size());
    for (double& v : x) v = rng.uniform(-40, 40);
    for (double& v : y) v = rng.uniform(-40, 40);
    const std::vector<double> distances = cafit::pair_distances(y.data(), n);
    const double want = cafit::drmsd(x.data(), y.data(), n);
    for (const double got : {cafit::drmsd_fixed(x.data(), distances.data(), n),
                             cafit::drmsd_fixed_plain(x.data(), distances.data(), n)}) {
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << n << ": " << got << " " << want;
    }
  }
}

}  // namespace

// Tests of the structural alignment: every reported number recomputed, both orders, threads,
// and the edge cases (identical, moved, circularly shifted and mirrored chains, tiny and long
// chains, bad input).
#include <gtest/gtest.h>

#include <array>
#include <cafit/fit.hpp>
#include <cafit/read.hpp>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "align/structure_alignment.hpp"
#include "support/random_geometry.hpp"

namespace {

using cafit::StructureAlignment;
using cafit::Trace;

const std::string examples = CAFIT_EXAMPLES;
const std::string fixtures = std::string(CAFIT_EXAMPLES) + "/../tests/align/fixtures";

double tm_d0(double length) {
  const double d0 = length > 21 ? 1.24 * std::cbrt(length - 15.0) - 1.8 : 0.5;
  return d0 < 0.5 ? 0.5 : d0;
}

double distance(const cafit::Fit& fit, const cafit::Residue& p, const cafit::Residue& q) {
  const std::array<double, 3> m = cafit::apply(fit, {p.x, p.y, p.z});
  const double dx = m[0] - q.x;
  const double dy = m[1] - q.y;
  const double dz = m[2] - q.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double tm_of(const Trace& t1, const Trace& t2, const StructureAlignment& r,
             const cafit::AlignedScore& s) {
  double sum = 0.0;
  for (std::size_t k = 0; k < r.first.size(); ++k) {
    const double d = distance(s.fit, t1[static_cast<std::size_t>(r.first[k])],
                              t2[static_cast<std::size_t>(r.second[k])]);
    sum += 1.0 / (1.0 + (d / s.d0) * (d / s.d0));
  }
  return sum / s.length;
}

// Every reported number follows from the pairs and the superpositions.
void expect_consistent(const Trace& t1, const Trace& t2, const StructureAlignment& r) {
  const std::size_t n = r.first.size();
  ASSERT_EQ(n, r.second.size());
  ASSERT_EQ(n, r.distance.size());
  EXPECT_EQ(static_cast<int>(n), r.aligned_length);
  for (std::size_t k = 0; k < n; ++k) {
    ASSERT_GE(r.first[k], 0);
    ASSERT_LT(static_cast<std::size_t>(r.first[k]), t1.size());
    ASSERT_GE(r.second[k], 0);
    ASSERT_LT(static_cast<std::size_t>(r.second[k]), t2.size());
    if (k > 0) {
      EXPECT_LT(r.first[k - 1], r.first[k]);
      EXPECT_LT(r.second[k - 1], r.second[k]);
    }
  }
  const double ls = static_cast<double>(t1.size() < t2.size() ? t1.size() : t2.size());
  const double d8 = 1.5 * std::pow(ls, 0.3) + 3.5;
  double sq = 0.0;
  int same = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const cafit::Residue& p = t1[static_cast<std::size_t>(r.first[k])];
    const cafit::Residue& q = t2[static_cast<std::size_t>(r.second[k])];
    EXPECT_NEAR(distance(r.superposition, p, q), r.distance[k], 1e-9);
    EXPECT_LE(r.distance[k], d8 + 1e-9);
    const double d = distance(r.rmsd_fit, p, q);
    sq += d * d;
    same += p.name == q.name ? 1 : 0;
  }
  if (n > 0) {
    EXPECT_NEAR(std::sqrt(sq / static_cast<double>(n)), r.rmsd, 1e-9);
    EXPECT_DOUBLE_EQ(static_cast<double>(same) / static_cast<double>(n), r.sequence_identity);
  }
  EXPECT_EQ(static_cast<double>(t1.size()), r.by_first.length);
  EXPECT_EQ(static_cast<double>(t2.size()), r.by_second.length);
  for (const cafit::AlignedScore* s : {&r.by_first, &r.by_second}) {
    EXPECT_NEAR(tm_d0(s->length), s->d0, 1e-12);
    EXPECT_NEAR(tm_of(t1, t2, r, *s), s->tm_score, 1e-12);
    const auto& u = s->fit.rotation;
    const double det = u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) -
                       u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0]) +
                       u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0]);
    EXPECT_NEAR(1.0, det, 1e-12);
  }
}

std::uint64_t bits(double v) {
  std::uint64_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// A copy of the trace turned by a random rotation and moved.
Trace turned(const Trace& t, std::uint64_t seed) {
  cafit_test::Rng rng(seed);
  const std::array<double, 9> r = cafit_test::random_rotation(rng);
  Trace out = t;
  for (cafit::Residue& p : out.residues) {
    const double x = p.x;
    const double y = p.y;
    const double z = p.z;
    p.x = static_cast<float>(r[0] * x + r[1] * y + r[2] * z + 31.5);
    p.y = static_cast<float>(r[3] * x + r[4] * y + r[5] * z - 12.25);
    p.z = static_cast<float>(r[6] * x + r[7] * y + r[8] * z + 7.0);
  }
  return out;
}

Trace first_residues(const Trace& t, std::size_t n) {
  Trace out;
  out.residues.assign(t.residues.begin(), t.residues.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

TEST(AlignStructures, ZincFingersScoreAtLeastTmalign) {
  const Trace a = cafit::read_trace(fixtures + "/1zaa1.pdb");
  const Trace b = cafit::read_trace(fixtures + "/2drp1.pdb");
  const StructureAlignment r = cafit::align_structures(a, b);
  expect_consistent(a, b, r);
  // TMalign (Debian tm-align 20190822) on these two files: 27 pairs, TM-scores 0.67103 and
  // 0.63370 by the lengths of the first and second; a better search may only add.
  EXPECT_GE(r.by_first.tm_score, 0.67103 - 5e-6);
  EXPECT_GE(r.by_second.tm_score, 0.63370 - 5e-6);
  EXPECT_GE(r.aligned_length, 25);
}

TEST(AlignStructures, BothOrdersGiveTheSameResultSwappedToTheBit) {
  const Trace zinc = cafit::read_trace(fixtures + "/1zaa1.pdb");
  const Trace other = cafit::read_trace(fixtures + "/2drp1.pdb");
  const Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  const Trace model = cafit::read_trace(examples + "/2k39_model1.pdb");
  const std::pair<const Trace*, const Trace*> cases[] = {
      {&zinc, &other}, {&ubi, &model}, {&model, &zinc}, {&ubi, &ubi}};
  cafit::StructureAlignmentOptions options;
  options.by_average = true;
  options.by_length = 50;
  for (const auto& c : cases) {
    const StructureAlignment ab = cafit::align_structures(*c.first, *c.second, options);
    const StructureAlignment ba = cafit::align_structures(*c.second, *c.first, options);
    expect_consistent(*c.first, *c.second, ab);
    expect_consistent(*c.second, *c.first, ba);
    EXPECT_EQ(ab.first, ba.second);
    EXPECT_EQ(ab.second, ba.first);
    EXPECT_EQ(bits(ab.by_first.tm_score), bits(ba.by_second.tm_score));
    EXPECT_EQ(bits(ab.by_second.tm_score), bits(ba.by_first.tm_score));
    EXPECT_EQ(bits(ab.by_average.tm_score), bits(ba.by_average.tm_score));
    EXPECT_EQ(bits(ab.by_length.tm_score), bits(ba.by_length.tm_score));
    EXPECT_EQ(bits(ab.rmsd), bits(ba.rmsd));
    ASSERT_EQ(ab.distance.size(), ba.distance.size());
    for (std::size_t k = 0; k < ab.distance.size(); ++k) {
      EXPECT_EQ(bits(ab.distance[k]), bits(ba.distance[k]));
    }
    // One order's superposition is the other's inverse: R^T, -R^T t.
    const auto& u = ab.by_first.fit.rotation;
    const auto& t = ab.by_first.fit.translation;
    const auto& v = ba.by_second.fit.rotation;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(u[i][j], v[j][i], 1e-15);
      const double back = -((u[0][i] * t[0] + u[1][i] * t[1]) + u[2][i] * t[2]);
      EXPECT_NEAR(back, ba.by_second.fit.translation[i], 1e-9);
    }
  }
}

TEST(AlignStructures, SameResultOnEveryRunAndThread) {
  const Trace a = cafit::read_trace(examples + "/2k39_model1.pdb");
  const Trace b = cafit::read_trace(examples + "/1ubi.pdb");
  const StructureAlignment once = cafit::align_structures(a, b);
  std::vector<StructureAlignment> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) {
    threads.emplace_back([&r, &a, &b] { r = cafit::align_structures(a, b); });
  }
  for (auto& t : threads) t.join();
  for (const StructureAlignment& r : results) {
    EXPECT_EQ(once.first, r.first);
    EXPECT_EQ(once.second, r.second);
    EXPECT_EQ(bits(once.by_first.tm_score), bits(r.by_first.tm_score));
    EXPECT_EQ(bits(once.by_second.tm_score), bits(r.by_second.tm_score));
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(bits(once.by_second.fit.rotation[i][j]), bits(r.by_second.fit.rotation[i][j]));
      }
    }
  }
}

// Identical chains, a chain against itself turned and moved: every residue with itself, all
// within rounding of the coordinates (kept in single precision).
TEST(AlignStructures, IdenticalAndMovedCopiesAlignResidueForResidue) {
  const Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  for (const Trace& copy : {ubi, turned(ubi, 7)}) {
    const StructureAlignment r = cafit::align_structures(ubi, copy);
    expect_consistent(ubi, copy, r);
    ASSERT_EQ(ubi.size(), r.first.size());
    for (std::size_t k = 0; k < ubi.size(); ++k) {
      EXPECT_EQ(static_cast<int>(k), r.first[k]);
      EXPECT_EQ(static_cast<int>(k), r.second[k]);
    }
    EXPECT_LT(r.rmsd, 1e-5);
    EXPECT_GT(r.by_first.tm_score, 1.0 - 1e-9);
    EXPECT_LE(r.by_first.tm_score, 1.0);
    EXPECT_DOUBLE_EQ(1.0, r.sequence_identity);
  }
}

// Residue numbers only shape one seed (runs of consecutive numbers) and names only the
// sequence identity: a moved copy numbered by steps of 7 from -500 (no run longer than one
// residue), every name changed, pairs as the moved copy itself does.
TEST(AlignStructures, NumbersAndNamesDoNotStopACopyPairing) {
  const Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  Trace renamed = turned(ubi, 3);
  for (std::size_t k = 0; k < renamed.size(); ++k) {
    renamed.residues[k].number = -500 + 7 * static_cast<int>(k);
    std::memcpy(renamed.residues[k].name.data(), "UNK", 3);
  }
  const StructureAlignment r = cafit::align_structures(ubi, renamed);
  const StructureAlignment same = cafit::align_structures(ubi, turned(ubi, 3));
  expect_consistent(ubi, renamed, r);
  EXPECT_EQ(same.first, r.first);
  EXPECT_EQ(same.second, r.second);
  EXPECT_EQ(bits(same.by_first.tm_score), bits(r.by_first.tm_score));
  EXPECT_EQ(0.0, r.sequence_identity);
}

// A circular shift: residues k.. then ..k - 1. An alignment keeps order on both chains, so only
// one of the two parts can pair with its copy: the longer one, at distance zero.
TEST(AlignStructures, CircularlyShiftedChainPairsItsLongerPart) {
  const Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  const std::size_t n = ubi.size();
  for (const std::size_t k : {n / 4, n / 2 - 3}) {
    Trace shifted;
    shifted.residues.assign(ubi.residues.begin() + static_cast<std::ptrdiff_t>(k),
                            ubi.residues.end());
    shifted.residues.insert(shifted.residues.end(), ubi.residues.begin(),
                            ubi.residues.begin() + static_cast<std::ptrdiff_t>(k));
    const StructureAlignment r = cafit::align_structures(ubi, shifted);
    expect_consistent(ubi, shifted, r);
    const std::size_t longer = n - k;
    int exact = 0;
    for (std::size_t p = 0; p < r.first.size(); ++p) {
      exact += r.second[p] == static_cast<int>((static_cast<std::size_t>(r.first[p]) + n - k) % n)
                   ? 1
                   : 0;
    }
    EXPECT_GE(exact, static_cast<int>(longer));
    EXPECT_GE(r.by_first.tm_score, static_cast<double>(longer) / static_cast<double>(n) - 1e-9);
    EXPECT_LT(r.by_first.tm_score, 0.95);
  }
}

// A mirror image cannot be superposed by a rotation: a valid alignment of a part with a low
// score (ubiquitin against its mirror: 42 pairs, 0.296; TMalign finds 0.294), every number
// still what its pairs and superposition give.
TEST(AlignStructures, MirrorImageScoresWhatItsSuperpositionGives) {
  const Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  Trace mirror = ubi;
  for (cafit::Residue& p : mirror.residues) p.x = -p.x;
  const StructureAlignment r = cafit::align_structures(ubi, mirror);
  expect_consistent(ubi, mirror, r);
  EXPECT_LT(r.by_first.tm_score, 0.4);
  EXPECT_GE(r.by_first.tm_score, 0.29373 - 5e-6);
}

// Chains of 1 to 5 residues: the alignment still holds together. A single residue pairs at
// distance 0 (TM-score 1 / L); two or more pair in order, and the scores are those of the
// pairs found, at least TMalign's where it gives one.
TEST(AlignStructures, TinyChains) {
  const Trace a = cafit::read_trace(fixtures + "/1zaa1.pdb");
  const Trace b = cafit::read_trace(fixtures + "/2drp1.pdb");
  for (std::size_t n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    const Trace ta = first_residues(a, n);
    const Trace tb = first_residues(b, n + 3);
    const StructureAlignment r = cafit::align_structures(ta, tb);
    expect_consistent(ta, tb, r);
    EXPECT_GE(r.aligned_length, 1);
    if (n == 1) {
      EXPECT_EQ(1, r.aligned_length);
      EXPECT_NEAR(1.0, r.by_first.tm_score, 1e-12);
      EXPECT_NEAR(1.0 / 4.0, r.by_second.tm_score, 1e-12);
    }
    // Both orders agree here too.
    const StructureAlignment s = cafit::align_structures(tb, ta);
    EXPECT_EQ(r.first, s.second);
    EXPECT_EQ(bits(r.by_first.tm_score), bits(s.by_second.tm_score));
  }
  // n residues of each, those of 2DRP from its fourth: TMalign (20190822) finds 0.66655,
  // 0.72885 and 0.53268 for n = 3, 4 and 5 (and stops with a runtime error for 1 and 2).
  const double tmalign[] = {0.66655, 0.72885, 0.53268};
  for (std::size_t n = 3; n <= 5; ++n) {
    SCOPED_TRACE(n);
    const Trace ta = first_residues(a, n);
    Trace tb;
    tb.residues.assign(b.residues.begin() + 3,
                       b.residues.begin() + 3 + static_cast<std::ptrdiff_t>(n));
    const StructureAlignment r = cafit::align_structures(ta, tb);
    expect_consistent(ta, tb, r);
    EXPECT_GE(r.by_first.tm_score, tmalign[n - 3] - 5e-6);
  }
}

// The largest chains the reader takes: 3,000 residues against a moved copy.
TEST(AlignStructures, ChainsOfThreeThousandResidues) {
  cafit_test::Rng rng(3000);
  Trace chain;
  double p[3] = {0, 0, 0};
  for (int k = 0; k < cafit::max_residues; ++k) {
    // A compact random walk of 3.8 A steps, pulled back towards the centre.
    double step[3];
    double len = 0.0;
    for (double& s : step) {
      s = rng.uniform(-1, 1) - p[&s - step] * 0.002;
      len += s * s;
    }
    len = std::sqrt(len);
    cafit::Residue r;
    r.number = k + 1;
    std::memcpy(r.name.data(), "GLY", 3);
    for (int i = 0; i < 3; ++i) p[i] += 3.8 * step[i] / len;
    r.x = static_cast<float>(p[0]);
    r.y = static_cast<float>(p[1]);
    r.z = static_cast<float>(p[2]);
    chain.residues.push_back(r);
  }
  const Trace copy = turned(chain, 11);
  const StructureAlignment r = cafit::align_structures(chain, copy);
  expect_consistent(chain, copy, r);
  EXPECT_EQ(cafit::max_residues, r.aligned_length);
  EXPECT_GT(r.by_second.tm_score, 1.0 - 1e-9);
}

// Two residues moved 1,700 A away from the rest (as far as a PDB file's columns reach): the
// others still pair with themselves (the screen's grid grows its cells rather than its size:
// 16 MB rather than 4 GB here).
TEST(AlignStructures, FarFlungResidues) {
  const Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  Trace far = ubi;
  far.residues.front().x = far.residues.front().y = far.residues.front().z = -999.0f;
  far.residues.back().x = far.residues.back().y = far.residues.back().z = 999.0f;
  const StructureAlignment r = cafit::align_structures(ubi, far);
  expect_consistent(ubi, far, r);
  EXPECT_EQ(static_cast<int>(ubi.size()) - 2, r.aligned_length);
  EXPECT_NEAR(static_cast<double>(ubi.size() - 2) / static_cast<double>(ubi.size()),
              r.by_first.tm_score, 1e-9);
}

TEST(AlignStructures, OptionalScores) {
  const Trace a = cafit::read_trace(fixtures + "/1zaa1.pdb");
  const Trace b = cafit::read_trace(fixtures + "/2drp1.pdb");
  cafit::StructureAlignmentOptions options;
  options.by_average = true;
  options.by_length = 40;
  options.d0 = 4.0;
  const StructureAlignment r = cafit::align_structures(a, b, options);
  ASSERT_TRUE(r.has_average && r.has_length && r.has_d0);
  EXPECT_EQ((a.size() + b.size()) / 2.0, r.by_average.length);
  EXPECT_EQ(40.0, r.by_length.length);
  EXPECT_EQ(static_cast<double>(b.size()), r.by_d0.length);
  EXPECT_EQ(4.0, r.by_d0.d0);
  for (const cafit::AlignedScore* s : {&r.by_average, &r.by_length}) {
    EXPECT_NEAR(tm_d0(s->length), s->d0, 1e-12);
  }
  for (const cafit::AlignedScore* s : {&r.by_average, &r.by_length, &r.by_d0}) {
    EXPECT_NEAR(tm_of(a, b, r, *s), s->tm_score, 1e-12);
  }
  const StructureAlignment plain = cafit::align_structures(a, b);
  EXPECT_FALSE(plain.has_average || plain.has_length || plain.has_d0);
  EXPECT_EQ(r.first, plain.first);
}

TEST(AlignStructures, RefusesWhatCannotBeAligned) {
  const Trace a = cafit::read_trace(fixtures + "/1zaa1.pdb");
  const Trace empty;
  Trace bad = a;
  bad.residues[3].y = std::nanf("");
  EXPECT_THROW(cafit::align_structures(a, empty), std::invalid_argument);
  EXPECT_THROW(cafit::align_structures(empty, a), std::invalid_argument);
  EXPECT_THROW(cafit::align_structures(a, bad), std::invalid_argument);
  cafit::StructureAlignmentOptions options;
  options.by_length = -1;
  EXPECT_THROW(cafit::align_structures(a, a, options), std::invalid_argument);
  options.by_length = 0;
  options.d0 = std::nan("");
  EXPECT_THROW(cafit::align_structures(a, a, options), std::invalid_argument);
}

}  // namespace

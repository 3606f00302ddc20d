// Fits whose best rotation is not unique, end to end: the RMSD cafit prints is the least one.
#include <gtest/gtest.h>

#include <cafit/report.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/least_squares.hpp"
#include "support/random_geometry.hpp"
#include "support/run_binary.hpp"

namespace {

using cafit_test::ca_record;
using cafit_test::run_cafit;
using cafit_test::ScratchDir;
using cafit_test::write_file;

// Coordinates in thousandths of an Angstrom, point after point, as a PDB file writes them.
using Milli = std::vector<long>;

std::string pdb_text(const Milli& p) {
  std::string text;
  for (size_t k = 0; k < p.size(); k += 3) {
    const int n = static_cast<int>(k / 3) + 1;
    text += ca_record(n, "GLY", n, p[k] / 1000.0, p[k + 1] / 1000.0, p[k + 2] / 1000.0);
  }
  return text + "TER\n";
}

// The coordinates as cafit reads them: the decimal text to the nearest float, then widened.
std::vector<double> as_read(const Milli& p) {
  std::vector<double> out;
  for (const long v : p) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v / 1000.0);
    out.push_back(static_cast<double>(std::strtof(text, nullptr)));
  }
  return out;
}

// The RMSD line of the report for the least-squares RMSD `rmsd`: rounded to single
// precision, then to three decimals. Empty where the value lies too near a rounding edge for
// the reference's own rounding to settle it.
std::string expected_rmsd_line(double rmsd) {
  const double scaled = static_cast<double>(static_cast<float>(rmsd)) * 1000.0;
  if (std::fabs(scaled - std::floor(scaled) - 0.5) < 1e-6) return "";
  return "RMSD of the common residues=" +
         cafit::format_decimal(static_cast<double>(static_cast<float>(rmsd)), 9, 3);
}

// Line 5 of the report of cafit on the two sets.
std::string printed_rmsd_line(const ScratchDir& dir, const Milli& x, const Milli& y) {
  write_file(dir.file("x.pdb"), pdb_text(x));
  write_file(dir.file("y.pdb"), pdb_text(y));
  const auto r = run_cafit({"x.pdb", "y.pdb"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t start = r.out.find("RMSD of the common");
  if (start == std::string::npos) return "no RMSD line in: " + r.out;
  return r.out.substr(start, r.out.find('\n', start) - start);
}

#ifdef CAFIT_HAVE_EIGEN

double least_rmsd(const Milli& x, const Milli& y) {
  const std::vector<double> w(x.size() / 3, 1.0);
  return std::sqrt(cafit_test::kabsch(w, as_read(x), as_read(y)).residual /
                   static_cast<double>(w.size()));
}

TEST(DegenerateFits, PrintedRmsdIsTheLeastSquaresValue) {
  // Before, cafit printed 9.150 for two pairs whose least RMSD is 9.156 (|d1 - d2| / 2),
  // 19.022 for 19.024 on three atoms in a line and 6.848 for 6.851 on three atoms two of
  // which are at one place, either way round.
  struct Case {
    const char* name;
    Milli x;
    Milli y;
  };
  const Case cases[] = {
      {"two pairs",
       {15018, -29472, -20821, -16534, 26626, 18128},
       {7272, -26725, -12229, 18550, 28288, -2956}},
      {"three collinear",
       {3999, -19890, -14096, -28675, -14904, 24283, -61349, -9918, 62662},
       {24423, -11960, 2818, 14154, 22381, -7309, -22261, 25574, -10071}},
      {"three, two coincident",
       {-9733, -14464, 14550, -9733, -14464, 14550, -3540, 29816, 21283},
       {-15441, 15118, -19691, -26968, 18247, -15489, -25775, -17952, -10349}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    for (const bool swapped : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (swapped ? ", swapped" : ""));
      const Milli& x = swapped ? c.y : c.x;
      const Milli& y = swapped ? c.x : c.y;
      const double least = least_rmsd(x, y);
      if (x.size() == 6) {
        // Two pairs: the lengths meet halfway, whatever the directions.
        const std::vector<double> a = as_read(x);
        const std::vector<double> b = as_read(y);
        const double d1 = std::hypot(a[3] - a[0], a[4] - a[1], a[5] - a[2]);
        const double d2 = std::hypot(b[3] - b[0], b[4] - b[1], b[5] - b[2]);
        EXPECT_NEAR(std::fabs(d1 - d2) / 2, least, 1e-12);
      }
      const std::string expected = expected_rmsd_line(least);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(expected, printed_rmsd_line(dir, x, y));
    }
  }
}

// 150 small sets of the kinds whose rotation is not unique: two points, three to six on a
// line, or at two places; against the SVD.
TEST(DegenerateFits, RandomSmallSetsPrintTheLeastRmsd) {
  cafit_test::Rng rng(150);
  ScratchDir dir;
  int checked = 0;
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(trial);
    const int kind = trial % 3;
    const int n = kind == 0 ? 2 : rng.integer(3, 6);
    Milli x(static_cast<size_t>(3 * n));
    Milli y(x.size());
    for (long& v : x) v = std::lround(rng.uniform(-30, 30) * 1000);
    for (long& v : y) v = std::lround(rng.uniform(-30, 30) * 1000);
    const long step[3] = {std::lround(rng.uniform(-8, 8) * 1000),
                          std::lround(rng.uniform(-8, 8) * 1000),
                          std::lround(rng.uniform(-8, 8) * 1000)};
    for (size_t k = 3; k < x.size(); k += 3) {
      for (size_t i = 0; i < 3; ++i) {
        if (kind == 1) x[k + i] = x[k - 3 + i] + step[i];            // evenly along a line
        if (kind == 2 && k >= 6) x[k + i] = x[(k / 3 % 2) * 3 + i];  // at two places
      }
    }
    const std::string expected = expected_rmsd_line(least_rmsd(x, y));
    if (expected.empty()) continue;
    ++checked;
    EXPECT_EQ(expected, printed_rmsd_line(dir, x, y)) << "kind " << kind;
  }
  EXPECT_GT(checked, 140);
}

#else

TEST(DegenerateFits, PrintedRmsdIsTheLeastSquaresValue) {
  GTEST_SKIP() << "Eigen3 not found at configure time: no independent least-squares value";
}

#endif

}  // namespace

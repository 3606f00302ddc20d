// The public library: the same bits as the program, from many threads, with no leak, no change
// to the caller's floating-point mode, and the program's error texts.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cafit/cafit.hpp>
#include <cafit/json.hpp>
#include <cafit/scores.hpp>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

using cafit_test::ScratchDir;
using cafit_test::write_file;

const std::string examples = CAFIT_EXAMPLES;

// Structure files that fail in each way the reader can fail, in one scratch directory.
struct BadFiles {
  ScratchDir dir;
  std::string missing = dir.file("missing.pdb");
  std::string directory = dir.file("subdir");
  std::string bad_integer = dir.file("bad_integer.pdb");
  std::string bad_real = dir.file("bad_real.pdb");
  std::string out_of_range = dir.file("range.pdb");
  std::string too_many = dir.file("too_many.pdb");

  BadFiles() {
    mkdir(directory.c_str(), 0755);
    write_file(bad_integer, cafit_test::ca_record(1, "ALA", 1, 0, 0, 0) +
                                "ATOM      2  CA  GLY A  2x      1.000   2.000   3.000\n");
    write_file(bad_real, "HEADER\nATOM      1  CA  ALA A   1       1.2.3   0.000   0.000\n");
    write_file(out_of_range, "ATOM      1  CA  ALA A   1     1.0E-50   0.000   0.000\n");
    std::string many;
    for (int k = 1; k <= cafit::max_residues + 1; ++k) {
      many += cafit_test::ca_record(k, "ALA", k % 9000, k % 97, k % 89, k % 83);
    }
    write_file(too_many, many);
  }
  std::vector<std::string> all() const {
    return {missing, directory, bad_integer, bad_real, out_of_range, too_many};
  }
};

// What one comparison of two files gives, as bytes: the report, the displacement file and
// the double values; or the error text.
std::string outcome(const std::string& a, const std::string& b) {
  try {
    const cafit::Comparison c = cafit::compare(cafit::read_trace(a), cafit::read_trace(b));
    std::string bits = cafit::format_report(c, a, b) + cafit::format_displacement_file(c);
    for (double v : {c.rmsd_double, c.distance_rmsd_double, c.fit.residual}) {
      bits.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return bits;
  } catch (const cafit::Error& e) {
    return std::string("error: ") + e.what();
  }
}

std::vector<std::pair<std::string, std::string>> real_and_bad_pairs(const BadFiles& bad) {
  const std::string ubi = examples + "/1ubi.pdb";
  const std::string m1 = examples + "/2k39_model1.pdb";
  const std::string m2 = examples + "/2k39_model2.pdb";
  std::vector<std::pair<std::string, std::string>> pairs = {{ubi, m1}, {m1, ubi},  {m1, m2},
                                                            {m2, m1},  {ubi, ubi}, {m2, ubi}};
  for (const std::string& f : bad.all()) {
    pairs.emplace_back(f, m1);
    pairs.emplace_back(m2, f);
  }
  return pairs;
}

TEST(Library, ThreadsGiveTheBitsOfOneThread) {
  const BadFiles bad;
  const auto pairs = real_and_bad_pairs(bad);
  std::vector<std::string> want;
  for (const auto& [a, b] : pairs) want.push_back(outcome(a, b));
  constexpr int threads = 6;
  constexpr int rounds = 80;  // 6 x 80 x 18 = 8640 comparisons at once
  std::atomic<int> mismatches{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t]() {
      for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < pairs.size(); ++k) {
          // Each thread walks the pairs from another starting point.
          const size_t i = (k + static_cast<size_t>(t) * 5) % pairs.size();
          if (outcome(pairs[i].first, pairs[i].second) != want[i]) ++mismatches;
        }
      }
    });
  }
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  // The reference itself holds the outcomes it should: reports and errors.
  EXPECT_EQ(want[0].substr(0, 13), "\nStructure1: ");
  EXPECT_EQ(want.back().substr(0, 14), "error: cafit: ");
}

int open_descriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

TEST(Library, FailingReadsLeaveNoDescriptorOpen) {
  const BadFiles bad;
  const std::vector<std::string> files = bad.all();
  const int before = open_descriptors();
  int errors = 0;
  for (int k = 0; k < 10000; ++k) {
    try {
      cafit::read_trace(files[static_cast<size_t>(k) % files.size()]);
    } catch (const cafit::Error&) {
      ++errors;
    }
  }
  EXPECT_EQ(errors, 10000);
  EXPECT_EQ(open_descriptors(), before);
  // Writing: a directory that does not exist, and a file in place of a directory.
  const cafit::Comparison c = cafit::compare(cafit::read_trace(examples + "/1ubi.pdb"),
                                             cafit::read_trace(examples + "/1ubi.pdb"));
  for (int k = 0; k < 1000; ++k) {
    EXPECT_THROW(cafit::write_displacement_file(bad.dir.file("no/such/dir.pdb"), c), cafit::Error);
    EXPECT_THROW(cafit::write_displacement_file(bad.bad_real + "/x", c), cafit::Error);
  }
  EXPECT_EQ(open_descriptors(), before);
}

#if defined(__x86_64__) || defined(__i386__)
// Every call leaves the caller's MXCSR as it found it, whatever it was, and computes the same
// bits whatever it was.
TEST(Library, CallerFloatingPointModeIsUntouched) {
  const BadFiles bad;
  const std::string a = examples + "/1ubi.pdb";
  const std::string b = examples + "/2k39_model1.pdb";
  const cafit::Trace ta = cafit::read_trace(a);
  const cafit::Trace tb = cafit::read_trace(b);
  const std::string want = outcome(a, b);
  const double x[] = {0, 0, 0, 1e-310, 2, 0, 0, 3, 1};
  const double y[] = {1, 2, 3, 1, 4, 3, -2, 2, 3};
  const double w[] = {1, 2, 0.5};
  const unsigned modes[] = {
      0x1F80,             // the C library's default: everything masked, nearest
      0x1F80 | 0x8040,    // flush-to-zero and denormals-are-zero
      0x1F80 | 0x4000,    // rounding up
      0x1F80 | 0x6000,    // rounding toward zero
      0x1F80 & ~0x0280u,  // invalid and divide-by-zero exceptions unmasked
      0x1F80 | 0x003F,    // every exception flag already raised
  };
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"read_trace", [&] { cafit::read_trace(a); }},
      {"read_trace failing", [&] { EXPECT_THROW(cafit::read_trace(bad.bad_real), cafit::Error); }},
      {"compare", [&] { cafit::compare(ta, tb); }},
      {"compare without pairs", [&] { cafit::compare(ta, cafit::Trace{}); }},
      {"superpose", [&] { cafit::superpose(x, y, 3, w); }},
      {"distance_rmsd", [&] { cafit::distance_rmsd(x, y, 3); }},
      {"format_report", [&] { cafit::format_report(cafit::compare(ta, tb), a, b); }},
      {"format_displacement_file",
       [&] { cafit::format_displacement_file(cafit::compare(ta, tb)); }},
      {"whole comparison", [&] { EXPECT_EQ(outcome(a, b), want); }},
      {"score", [&] { cafit::score(ta, tb, cafit::compare(ta, tb)); }},
      {"format_scores and format_json",
       [&] {
         const cafit::Comparison c = cafit::compare(ta, tb);
         const cafit::Scores s = cafit::score(ta, tb, c);
         cafit::format_scores(s);
         cafit::format_json(c, s);
       }},
  };
  const unsigned original = _mm_getcsr();
  for (unsigned mode : modes) {
    for (const auto& [name, call] : calls) {
      _mm_setcsr(mode);
      call();
      const unsigned after = _mm_getcsr();
      _mm_setcsr(original);
      EXPECT_EQ(after, mode) << name << " changed MXCSR " << std::hex << mode;
    }
  }
}
#endif

// The error of each failure kind is the program's two lines on standard error, for the same
// file given as structure 2.
TEST(Library, ErrorsAreTheProgramsDiagnostics) {
  const BadFiles bad;
  const std::string good = examples + "/2k39_model1.pdb";
  struct Case {
    std::string file;
    cafit::Error::Kind kind;
    int error_number;
  };
  const Case cases[] = {
      {bad.missing, cafit::Error::Kind::file, ENOENT},
      {bad.directory, cafit::Error::Kind::file, EISDIR},
      {"", cafit::Error::Kind::file, ENOENT},
      {bad.bad_integer, cafit::Error::Kind::content, 0},
      {bad.bad_real, cafit::Error::Kind::content, 0},
      {bad.out_of_range, cafit::Error::Kind::content, 0},
      {bad.too_many, cafit::Error::Kind::content, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto run = cafit_test::run_cafit({good, c.file});
    ASSERT_EQ(run.status, 2);
    try {
      cafit::read_trace(c.file);
      ADD_FAILURE() << "no error";
    } catch (const cafit::Error& e) {
      EXPECT_EQ(std::string(e.what()) + "\n", run.err);
      EXPECT_EQ(e.place() + "\n" + e.message() + "\n", run.err);
      EXPECT_EQ("cafit: error: " + e.reason(), e.message());
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.error_number(), c.error_number);
      EXPECT_EQ(e.path(), c.file);
    }
  }
  // Writing the displacement file where no file can be: the program's diagnostic after -o.
  const cafit::Comparison c = cafit::compare(cafit::read_trace(good), cafit::read_trace(good));
  const std::string target = bad.dir.file("no/such/d.pdb");
  const auto run = cafit_test::run_cafit({good, good, "-o", target});
  ASSERT_EQ(run.status, 2);
  try {
    cafit::write_displacement_file(target, c);
    ADD_FAILURE() << "no error";
  } catch (const cafit::Error& e) {
    EXPECT_EQ(std::string(e.what()) + "\n", run.err);
    EXPECT_EQ(e.error_number(), ENOENT);
  }
}

// Permission refusals, as the user nobody when the tests run as root: a write-only structure
// file and a read-only displacement file.
TEST(Library, PermissionErrorsAreTheProgramsDiagnostics) {
  ScratchDir dir;
  dir.open_to_everyone();
  const std::string good = examples + "/2k39_model1.pdb";
  const std::string write_only = dir.file("w.pdb");
  const std::string read_only = dir.file("r.pdb");
  write_file(write_only, "ATOM\n");
  write_file(read_only, "old\n");
  ASSERT_EQ(chmod(write_only.c_str(), 0222), 0);
  ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
  const auto read_run = cafit_test::run_cafit({write_only, good}, ".", "", true);
  const auto write_run = cafit_test::run_cafit({good, good, "-o", read_only}, ".", "", true);
  const std::string failure = cafit_test::in_unprivileged_child([&]() -> std::string {
    std::string problems;
    try {
      cafit::read_trace(write_only);
      problems += "write-only file read; ";
    } catch (const cafit::Error& e) {
      if (std::string(e.what()) + "\n" != read_run.err) problems += e.what();
      if (e.error_number() != EACCES) problems += " (error number)";
    }
    try {
      const cafit::Comparison c = cafit::compare(cafit::read_trace(good), cafit::read_trace(good));
      cafit::write_displacement_file(read_only, c);
      problems += "read-only file written; ";
    } catch (const cafit::Error& e) {
      if (std::string(e.what()) + "\n" != write_run.err) problems += e.what();
    }
    return problems;
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(cafit_test::read_file(read_only), "old\n");
}

// The caller's own coordinates: argument checks and the kernels' answers.
TEST(Library, SuperposeAndDistanceRmsdOnPointArrays) {
  const double x[] = {0, 0, 0, 2, 0, 0, 0, 3, 0};
  const double y[] = {1, 2, 3, 1, 4, 3, -2, 2, 3};
  const cafit::Fit fit = cafit::superpose(x, y, 3);
  EXPECT_EQ(fit.status, cafit::FitStatus::unique);
  EXPECT_NEAR(fit.rotation[0][1], -1, 1e-12);
  EXPECT_NEAR(fit.rotation[1][0], 1, 1e-12);
  EXPECT_NEAR(fit.translation[2], 3, 1e-12);
  // Weights given, a negative one: the kernel's refusal, identity and zero.
  const double w[] = {1, -1, 1};
  const cafit::Fit refused = cafit::superpose(x, y, 3, w);
  EXPECT_EQ(refused.status, cafit::FitStatus::bad_weights);
  EXPECT_EQ(refused.rotation[0][0], 1);
  EXPECT_EQ(refused.translation[0], 0);
  EXPECT_EQ(cafit::superpose(x, y, 0).status, cafit::FitStatus::not_unique);
  EXPECT_TRUE(std::isnan(cafit::distance_rmsd(x, y, 1)));
  EXPECT_THROW(cafit::superpose(x, y, static_cast<size_t>(1) << 40), std::invalid_argument);
}

}  // namespace

namespace {

// Bytes in memory read as the same file would be, errors named after the given name.
TEST(Library, ReadTraceFromMemory) {
  const std::string path = examples + "/1ubi.pdb";
  const std::string bytes = cafit_test::read_file(path);
  const cafit::Trace from_file = cafit::read_trace(path);
  const cafit::Trace from_memory = cafit::read_trace("1ubi.pdb", bytes);
  ASSERT_EQ(from_memory.size(), from_file.size());
  for (size_t k = 0; k < from_file.size(); ++k) {
    EXPECT_EQ(from_memory[k].number, from_file[k].number);
    EXPECT_EQ(from_memory[k].name, from_file[k].name);
    EXPECT_EQ(std::memcmp(&from_memory[k].x, &from_file[k].x, 3 * sizeof(float)), 0);
  }
  try {
    cafit::read_trace("upload.pdb", "ATOM      1  CA  ALA A   1       1.2.3   0.000   0.000\n");
    ADD_FAILURE() << "no error";
  } catch (const cafit::Error& e) {
    EXPECT_STREQ(e.what(),
                 "cafit: bad field in 'upload.pdb', line 1\n"
                 "cafit: error: Bad value during floating point read");
  }
}

}  // namespace

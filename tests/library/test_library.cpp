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
// the double values, by residue number and by sequence; or the error text.
std::string outcome(const std::string& a, const std::string& b) {
  try {
    const cafit::Trace ta = cafit::read_trace(a);
    const cafit::Trace tb = cafit::read_trace(b);
    cafit::CompareOptions by_sequence;
    by_sequence.pairing = cafit::Pairing::sequence;
    std::string bits;
    for (const cafit::Comparison& c :
         {cafit::compare(ta, tb), cafit::compare(ta, tb, by_sequence)}) {
      bits += cafit::format_report(c, a, b) + cafit::format_displacement_file(c);
      for (double v : {c.rmsd_double, c.distance_rmsd_double, c.fit.residual}) {
        bits.append(reinterpret_cast<const char*>(&v), sizeof v);
      }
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
      {"report_fields", [&] { cafit::report_fields(cafit::compare(ta, tb)); }},
      {"format_decimal", [&] { cafit::format_decimal(0.0625); }},
      {"apply", [&] { cafit::apply(cafit::compare(ta, tb).fit, ta); }},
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
      EXPECT_EQ("cafit: " + e.where(), e.place());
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

namespace {

// Report line `line` (from 0), columns [from, from + width), without its blanks.
std::string column(const std::string& report, int line, size_t from, size_t width) {
  size_t start = 0;
  for (int k = 0; k < line; ++k) start = report.find('\n', start) + 1;
  std::string field = report.substr(start + from, width);
  field.erase(0, field.find_first_not_of(' '));
  field.erase(field.find_last_not_of(' ') + 1);
  return field;
}

// The report's numbers as the report prints them, read off its columns: real pairs, a
// single pair (distance RMSD NaN), a translation too wide for its field, and no pair at all.
TEST(Library, ReportFieldsAreTheReportsColumns) {
  const cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  const cafit::Trace m1 = cafit::read_trace(examples + "/2k39_model1.pdb");
  const cafit::Trace m2 = cafit::read_trace(examples + "/2k39_model2.pdb");
  const cafit::Trace one = cafit::read_trace("one", cafit_test::ca_record(1, "MET", 1, 0, 0, 0));
  const cafit::Trace far = cafit::read_trace("far", cafit_test::ca_record(1, "MET", 1, -999, 0, 0));
  const std::pair<const cafit::Trace*, const cafit::Trace*> pairs[] = {
      {&ubi, &m1}, {&m1, &m2}, {&one, &m1}, {&m1, &far}};
  for (const auto& [a, b] : pairs) {
    const cafit::Comparison c = cafit::compare(*a, *b);
    const std::string report = cafit::format_report(c, "a", "b");
    const cafit::ReportFields f = cafit::report_fields(c);
    SCOPED_TRACE(report);
    EXPECT_EQ(f.length1, column(report, 1, 32, 4));
    EXPECT_EQ(f.length2, column(report, 2, 32, 4));
    EXPECT_EQ(f.common, column(report, 3, 30, 4));
    EXPECT_EQ(f.rmsd, column(report, 4, 29, 8));
    EXPECT_EQ(f.distance_rmsd, column(report, 5, 37, 8));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(f.translation[i], column(report, 7, 8 * i, 8));
      for (int j = 0; j < 3; ++j) EXPECT_EQ(f.rotation[i][j], column(report, 8 + i, 8 * j, 8));
    }
    EXPECT_EQ(f.message, "");
  }
  EXPECT_EQ(cafit::report_fields(cafit::compare(one, m1)).distance_rmsd, "NaN");
  EXPECT_EQ(cafit::report_fields(cafit::compare(m1, far)).translation[0], "********");
  const cafit::Comparison none = cafit::compare(ubi, cafit::Trace{});
  const cafit::ReportFields f = cafit::report_fields(none);
  EXPECT_EQ(" " + f.message + "\n", cafit::format_report(none, "a", "b"));
  EXPECT_EQ(f.length1 + "/" + f.length2 + "/" + f.common + "/" + f.rmsd + "/" + f.translation[0],
            "76/0/0//");
}

TEST(Library, FormatDecimalIsTheReportsField) {
  const double tiny_negative = -0.0004;
  const struct {
    double value;
    int width;
    int decimals;
    const char* text;
  } cases[] = {
      {0.0625, 8, 3, "   0.063"},
      {-0.0625, 8, 3, "  -0.063"},
      {tiny_negative, 8, 3, "   0.000"},
      {static_cast<double>(2.0005f), 8, 3, "   2.000"},
      {9999.9996, 8, 3, "********"},
      {std::nan(""), 8, 3, "     NaN"},
      {-HUGE_VAL, 8, 3, "    -Inf"},
      {3.14159, 10, 5, "   3.14159"},
      {0.5, 4, 3, ".500"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cafit::format_decimal(c.value, c.width, c.decimals), c.text);
  EXPECT_THROW(cafit::format_decimal(1, 0, 3), std::invalid_argument);
  EXPECT_THROW(cafit::format_decimal(1, 8, 10), std::invalid_argument);
}

// A trace moved by the fit of a comparison lies where the displacement file says structure
// 1's atoms went; the identity moves nothing. A trace is walked with a range for.
TEST(Library, ApplyMovesByTheFit) {
  const cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  const cafit::Trace m1 = cafit::read_trace(examples + "/2k39_model1.pdb");
  const cafit::Comparison c = cafit::compare(ubi, m1);
  const cafit::Trace moved = cafit::apply(c.fit, ubi);
  ASSERT_EQ(moved.size(), ubi.size());
  size_t i = 0;
  for (const cafit::Residue& r : moved) {
    const cafit::Displacement& d = c.displacements[i];
    EXPECT_EQ(r.number, ubi[i].number);
    EXPECT_NEAR(static_cast<double>(m1[i].x - r.x), static_cast<double>(d.dx), 2e-5);
    EXPECT_NEAR(static_cast<double>(m1[i].z - r.z), static_cast<double>(d.dz), 2e-5);
    const std::array<double, 3> p =
        cafit::apply(c.fit, {static_cast<double>(ubi[i].x), static_cast<double>(ubi[i].y),
                             static_cast<double>(ubi[i].z)});
    EXPECT_EQ(static_cast<float>(p[1]), r.y);
    ++i;
  }
  EXPECT_EQ(i, ubi.size());
  const cafit::Trace same = cafit::apply(cafit::Fit{}, ubi);
  for (size_t k = 0; k < ubi.size(); ++k) {
    EXPECT_EQ(std::memcmp(&same[k].x, &ubi[k].x, 3 * sizeof(float)), 0);
  }
}

// A reader of the caller's: bytes handed out one at a time read as the file does; what the
// reader throws reaches the caller.
TEST(Library, ReadTraceFromAReader) {
  struct Trickle : cafit::ByteReader {
    std::string bytes;
    size_t at = 0;
    bool fail = false;
    size_t read(char* out, size_t capacity) override {
      if (fail && at > 100) throw std::runtime_error("connection lost");
      if (at == bytes.size() || capacity == 0) return 0;
      out[0] = bytes[at++];
      return 1;
    }
  };
  const std::string path = examples + "/1ubi.pdb";
  Trickle reader;
  reader.bytes = cafit_test::read_file(path);
  const cafit::Trace from_file = cafit::read_trace(path);
  const cafit::Trace from_reader = cafit::read_trace("1ubi.pdb", reader);
  ASSERT_EQ(from_reader.size(), from_file.size());
  EXPECT_EQ(from_reader[75].number, from_file[75].number);
  EXPECT_EQ(std::memcmp(&from_reader[75].x, &from_file[75].x, 3 * sizeof(float)), 0);
  Trickle failing;
  failing.bytes = reader.bytes;
  failing.fail = true;
  EXPECT_THROW(cafit::read_trace("1ubi.pdb", failing), std::runtime_error);
}

}  // namespace

namespace {

std::string bits_of(const cafit::Comparison& c) {
  std::string bits = cafit::format_report(c, "a", "b") + cafit::format_displacement_file(c);
  for (double v : {c.rmsd_double, c.distance_rmsd_double, c.fit.residual}) {
    bits.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  for (const cafit::Pair& p : c.pairs)
    bits += std::to_string(p.index1) + "," + std::to_string(p.index2) + ";";
  return bits;
}

// A prepared reference gives the bits of the plain comparison: whether the pairs take all of
// it in order (its distances used) or not, by number or by sequence; without displacements
// only they are missing; a reference too large for its distances is compared as before.
TEST(Library, PreparedReferenceGivesTheSameBits) {
  const cafit::Trace m1 = cafit::read_trace(examples + "/2k39_model1.pdb");
  const cafit::Trace m2 = cafit::read_trace(examples + "/2k39_model2.pdb");
  const cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  cafit::Trace shorter = m2;
  shorter.residues.resize(50);
  cafit::Trace shifted = m2;
  for (cafit::Residue& r : shifted.residues) r.number += 3;
  cafit::CompareOptions by_sequence;
  by_sequence.pairing = cafit::Pairing::sequence;
  const cafit::Trace* const references[] = {&m1, &shorter};
  const cafit::Trace* const models[] = {&m2, &ubi, &shorter, &shifted, &m1};
  for (const cafit::Trace* b : references) {
    const cafit::Reference reference(*b);
    EXPECT_EQ(reference.distances().size(), b->size() * (b->size() - 1) / 2);
    for (const cafit::Trace* a : models) {
      for (const cafit::CompareOptions& options : {cafit::CompareOptions{}, by_sequence}) {
        EXPECT_EQ(bits_of(cafit::compare(*a, reference, options)),
                  bits_of(cafit::compare(*a, *b, options)));
      }
    }
  }
  cafit::CompareOptions lean;
  lean.displacements = false;
  const cafit::Comparison without = cafit::compare(ubi, cafit::Reference(m1), lean);
  EXPECT_TRUE(without.displacements.empty());
  cafit::Comparison with = cafit::compare(ubi, m1);
  with.displacements.clear();
  EXPECT_EQ(bits_of(without), bits_of(with));
  cafit::Trace large;
  for (int k = 0; k < 1100; ++k) {
    large.residues.push_back({k,
                              {{'A', 'L', 'A'}},
                              ' ',
                              3.8f * static_cast<float>(k),
                              0.5f * static_cast<float>(k % 7),
                              0.0f});
  }
  const cafit::Reference big(large);
  EXPECT_TRUE(big.distances().empty());
  EXPECT_EQ(bits_of(cafit::compare(large, big)), bits_of(cafit::compare(large, large)));
}

}  // namespace

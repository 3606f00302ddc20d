// cafit --scores and --json end to end: the texts, the options anywhere, no pairs, errors.
#include <gtest/gtest.h>

#include <cafit/cafit.hpp>
#include <cafit/json.hpp>
#include <cafit/scores.hpp>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using cafit_test::read_file;
using cafit_test::run_cafit;
using cafit_test::ScratchDir;
using cafit_test::write_file;

// Runs the built program on small inputs in a scratch directory and compares its standard output,
// standard error, exit status and displacement files with expected text. Where both inputs pair
// up, that text comes from calling the library on the same files, so those checks show that
// program and library agree; a few literal numbers pin the values themselves. Each test builds its
// own Files, so what one run writes cannot reach another test.
const std::string examples = CAFIT_EXAMPLES;

// The example pair and a pair without a residue number in common, in a scratch directory.
struct Files {
  ScratchDir dir;
  // a and b are both numbered 1-76, so all their residues pair. c holds only residues 501 and 502,
  // outside that range, which leaves it nothing to pair with a.
  Files() {
    write_file(dir.file("a.pdb"), read_file(examples + "/1ubi.pdb"));
    write_file(dir.file("b.pdb"), read_file(examples + "/2k39_model1.pdb"));
    write_file(dir.file("c.pdb"), cafit_test::ca_record(1, "ALA", 501, 0, 0, 0) +
                                      cafit_test::ca_record(2, "GLY", 502, 3.8, 0, 0) + "TER\n");
  }
};

TEST(ScoresCli, TextIsTheReportThenTheScores) {
  const Files f;
  const cafit::Trace a = cafit::read_trace(f.dir.file("a.pdb"));
  const cafit::Trace b = cafit::read_trace(f.dir.file("b.pdb"));
  const cafit::Comparison c = cafit::compare(a, b);
  // The first 11 lines come from the report and the rest from the scores, joined with nothing in
  // between: the empty line separating them belongs to the scores' text, as the first shape below
  // expects.
  const std::string want =
      cafit::format_report(c, "a.pdb", "b.pdb") + cafit::format_scores(cafit::score(a, b, c));
  // The option anywhere, also with -o, gives the same bytes.
  const std::vector<std::vector<std::string>> orders = {
      {"a.pdb", "b.pdb", "--scores"},
      {"--scores", "a.pdb", "b.pdb"},
      {"a.pdb", "--scores", "b.pdb", "-o", "d.pdb"},
      {"a.pdb", "-o", "e.pdb", "b.pdb", "--scores"}};
  // The last two orders also write d.pdb and e.pdb, which the checks after the loop read, so the
  // loop has to come first.
  for (const auto& args : orders) {
    const auto r = run_cafit(args, f.dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, want) << args[0] << " " << args[1] << " " << args[2];
  }
  EXPECT_EQ(read_file(f.dir.file("d.pdb")), read_file(f.dir.file("e.pdb")));
  EXPECT_EQ(read_file(f.dir.file("d.pdb")), cafit::format_displacement_file(c));
  // The layout: 11 report lines, an empty line, five score lines, an empty line, four lines of
  // the TM-score's superposition. A shape stands for its line: '#' a field character (digit,
  // point, minus or blank), anything else itself.
  const std::vector<std::string> shapes = {"",
                                           "TM-score= ########  d0=########  L= ####",
                                           "MaxSub=   ########",
                                           "GDT_TS=   ########  GDT_HA= ########",
                                           "GDT P_c=  ########################################",
                                           "lDDT=     ########",
                                           "",
                                           "########################",
                                           "########################",
                                           "########################",
                                           "########################"};
  std::vector<std::string> lines;
  // Relies on the text ending in a line feed: the last end + 1 is then want.size() and stops the
  // loop. Without it, find would give npos, and npos + 1 wraps round to 0.
  for (std::size_t from = 0; from < want.size();) {
    const std::size_t end = want.find('\n', from);
    lines.push_back(want.substr(from, end - from));
    from = end + 1;
  }
  // Stops the test on a wrong count, because the loop below indexes lines up to 11 + 10 without a
  // check of its own.
  ASSERT_EQ(lines.size(), 11 + shapes.size());
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    const std::string& line = lines[11 + k];
    // The lengths are compared first, so that the character loop never indexes past the end of the
    // shape; it stops at the first character that does not fit.
    bool fits = line.size() == shapes[k].size();
    for (std::size_t i = 0; fits && i < line.size(); ++i) {
      fits = shapes[k][i] == '#' ? std::string(" 0123456789.-").find(line[i]) != std::string::npos
                                 : shapes[k][i] == line[i];
    }
    EXPECT_TRUE(fits) << "line " << 12 + k << ": [" << line << "]";
  }
  // Literal numbers, since everything above would still hold if the library's scores changed.
  EXPECT_NE(want.find("TM-score=   0.9171  d0=   3.081  L=   76\n"), std::string::npos) << want;
  EXPECT_NE(want.find("lDDT=       0.8766\n"), std::string::npos) << want;
}

TEST(ScoresCli, JsonIsTheLibrarysText) {
  const Files f;
  const cafit::Trace a = cafit::read_trace(f.dir.file("a.pdb"));
  const cafit::Trace b = cafit::read_trace(f.dir.file("b.pdb"));
  const cafit::Comparison c = cafit::compare(a, b);
  // The program names its inputs as given, with the models and chains they were read from.
  cafit::TraceOrigin origin_a, origin_b;
  // This overload also fills the origin, which must happen before format_json reads it through the
  // pointers in in_a and in_b.
  EXPECT_EQ(cafit::read_trace(f.dir.file("a.pdb"), {}, origin_a).size(), a.size());
  EXPECT_EQ(cafit::read_trace(f.dir.file("b.pdb"), {}, origin_b).size(), b.size());
  const cafit::JsonInput in_a{"a.pdb", &a, &origin_a};
  const cafit::JsonInput in_b{"b.pdb", &b, &origin_b};
  const auto plain = run_cafit({"--json", "a.pdb", "b.pdb", "-o", "d.pdb"}, f.dir.path);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, cafit::format_json(c, nullptr, in_a, in_b));
  // The library's shorter object is the same up to the members that need the traces.
  const std::string shorter = cafit::format_json(c);
  // Dropping the last two characters takes off the closing brace and the line feed, leaving a
  // prefix that the longer object continues. rfind with position 0 can match only at the start, so
  // a result of 0 means "begins with".
  EXPECT_EQ(plain.out.rfind(shorter.substr(0, shorter.size() - 2), 0), 0u) << shorter;
  EXPECT_EQ(read_file(f.dir.file("d.pdb")), cafit::format_displacement_file(c));
  const auto scored = run_cafit({"a.pdb", "--json", "b.pdb", "--scores"}, f.dir.path);
  EXPECT_EQ(scored.status, 0);
  const cafit::Scores scores = cafit::score(a, b, c);
  const std::string want = cafit::format_json(c, &scores, in_a, in_b);
  EXPECT_EQ(scored.out, want);
  const std::string shorter_scored = cafit::format_json(c, scores);
  EXPECT_EQ(want.rfind(shorter_scored.substr(0, shorter_scored.size() - 2), 0), 0u);
  EXPECT_EQ(want.rfind("{\"length1\":76,\"length2\":76,\"common\":76,\"rmsd\":2.8321206", 0), 0u)
      << want;
  // d0 follows the TM-score formula for 76 residues: 1.24 * cbrt(76 - 15) - 1.8 = 3.08125...,
  // which the text report rounds to 3.081.
  EXPECT_NE(want.find(",\"scores\":{\"normalise_length\":76,\"d0\":3.08125"), std::string::npos);
  // 5000 / 5704 = 0.8766, the lDDT that the text report prints for this pair.
  EXPECT_NE(want.find("\"lddt_conserved\":5000,\"lddt_checked\":5704,"), std::string::npos);
  EXPECT_EQ(want.back(), '\n');
  // The first line feed is also the last character, so the whole object stands on one line.
  EXPECT_EQ(want.find('\n'), want.size() - 1);
}

TEST(ScoresCli, NoCommonResidue) {
  const Files f;
  const std::string message = " There is no common residues in the input structures\n";
  // Having no pairs is a result and not an error: the status stays 0, and --scores adds nothing to
  // the message.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"a.pdb", "c.pdb"}, {"a.pdb", "c.pdb", "--scores"}}) {
    const auto r = run_cafit(args, f.dir.path);
    EXPECT_EQ(r.out, message);
    EXPECT_EQ(r.status, 0);
  }
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"a.pdb", "c.pdb", "--json"}, {"--scores", "a.pdb", "c.pdb", "--json"}}) {
    const auto r = run_cafit(args, f.dir.path);
    // Both argument lists must give this same text, so --scores adds no scores member here. Values
    // that need pairs are null, while the lengths and inputs are still reported.
    EXPECT_EQ(r.out,
              "{\"length1\":76,\"length2\":2,\"common\":0,\"rmsd\":null,\"distance_rmsd\":null,"
              "\"translation\":null,\"rotation\":null,\"message\":\"There is no common residues in "
              "the input structures\",\"differing_names\":0,\"numbering_hint\":null,"
              "\"inputs\":[{\"name\":\"a.pdb\",\"model\":1,\"chains\":[\"A\"]},"
              "{\"name\":\"c.pdb\",\"model\":1,\"chains\":[\"A\"]}],\"pairs\":[]}\n");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(ScoresCli, JsonOfAStoppedRun) {
  const Files f;
  const auto missing = run_cafit({"a.pdb", "missing.pdb", "--json", "--scores"}, f.dir.path);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "cafit: cannot open 'missing.pdb'\ncafit: error: No such file or directory\n");
  // With --json the error goes out twice: as text on standard error and as an object on standard
  // output.
  EXPECT_EQ(missing.out,
            "{\"error\":{\"place\":\"cannot open 'missing.pdb'\",\"reason\":\"No such file or "
            "directory\"}}\n");
  // A displacement file that cannot be written: the error, and no result before it.
  const auto unwritable =
      run_cafit({"a.pdb", "b.pdb", "--json", "-o", "no/such/dir.pdb"}, f.dir.path);
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_EQ(unwritable.out.rfind("{\"error\":{\"place\":\"cannot open 'no/such/dir.pdb'\"", 0), 0u)
      << unwritable.out;
  // A single line feed, at the very end, shows that the error object is the only line, with no
  // result printed ahead of it.
  EXPECT_EQ(unwritable.out.find('\n'), unwritable.out.size() - 1);
  // A file name that is not UTF-8 is still valid JSON: the byte stands for U+00E9.
  const auto latin1 = run_cafit({"a.pdb", "caf\xe9.pdb", "--json"}, f.dir.path);
  // No such file exists, so the name comes back inside the error message. The doubled backslash
  // makes the test look for the six ASCII characters of the JSON escape, not for the byte itself.
  EXPECT_NE(latin1.out.find("cannot open 'caf\\u00e9.pdb'"), std::string::npos) << latin1.out;
}

// The same bytes whatever the processor offers: the C library's builds of its functions and
// the search's loops for AVX2, FMA and AVX-512 switched off (glibc's tunables).
TEST(ScoresCli, SameBytesWithoutTheWiderInstructions) {
  const Files f;
  // Replaces the two-residue c.pdb, so that all three runs superpose full structures.
  write_file(f.dir.file("c.pdb"), read_file(examples + "/2k39_model2.pdb"));
  const std::vector<std::vector<std::string>> runs = {{"a.pdb", "b.pdb", "--json", "--scores"},
                                                      {"c.pdb", "b.pdb", "--json", "--scores"},
                                                      {"b.pdb", "a.pdb", "--scores"}};
  for (const auto& args : runs) {
    const auto wide = run_cafit(args, f.dir.path);
    // glibc reads its tunables when a process starts, so this affects the program run next and not
    // the test process already running.
    setenv("GLIBC_TUNABLES", "glibc.cpu.hwcaps=-AVX2,-FMA,-AVX512F", 1);
    const auto narrow = run_cafit(args, f.dir.path);
    // Has to be cleared before the next round, or its wide run would be narrow too and the
    // comparison would prove nothing.
    unsetenv("GLIBC_TUNABLES");
    EXPECT_EQ(wide.status, 0);
    EXPECT_EQ(narrow.out, wide.out) << args[0];
  }
}

TEST(ScoresCli, UsageAndCountMessageStay) {
  const Files f;
  // Options do not count as file names, so an option alone gets the same message as too few files,
  // as plain text even with --json.
  EXPECT_EQ(run_cafit({"--scores"}, f.dir.path).out, " Error, please enter two PDB files\n");
  EXPECT_EQ(run_cafit({"--json"}, f.dir.path).out, " Error, please enter two PDB files\n");
  const auto usage = run_cafit({"-h", "--json"}, f.dir.path);
  // -h takes precedence over --json: the usage stays plain text, byte for byte.
  EXPECT_EQ(usage.out, run_cafit({"-h"}, f.dir.path).out);
  EXPECT_EQ(usage.out.substr(0, 42), "\n To calculate RMSD of 'pdb1' and 'pdb2':\n");
}

}  // namespace

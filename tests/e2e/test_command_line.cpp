// The command line end to end: usage text, count message, the argument walk, failing opens.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using cafit_test::read_file;
using cafit_test::run_cafit;
using cafit_test::ScratchDir;
using cafit_test::write_file;

// Compared with the program's output as a whole, so spelling, blanks and the empty first and last
// lines all count.
const std::string usage_text =
    "\n"
    " To calculate RMSD of 'pdb1' and 'pdb2':\n"
    "    >CAFIT pdb1 pdb2\n"
    "\n"
    " To output transferred 'pdb1_tr'\n"
    "    >CAFIT pdb1 pdb2 -o pdb1_tr\n"
    "\n"
    " Note:\n"
    "    1. Input structure much be in PDB format\n"
    "    2. Only C-alpha RMSD is reported\n"
    "\n";
// Expected on standard output with exit status 0, like the usage text, and not as a diagnostic.
const std::string count_message = " Error, please enter two PDB files\n";

// Two three-residue structures, the second a shifted copy of the first.
void write_pair(const ScratchDir& dir) {
  // The second file holds the same residues moved by (1, 2, 3): the last atom goes from (3.8, 3.8,
  // 0) to (4.8, 5.8, 3). Both traces have three residues with the same numbers, so the two files
  // can be compared without any further option.
  write_file(dir.file("a.pdb"), cafit_test::ca_record(1, "ALA", 1, 0, 0, 0) +
                                    cafit_test::ca_record(2, "GLY", 2, 3.8, 0, 0) +
                                    cafit_test::ca_record(3, "SER", 3, 3.8, 3.8, 0) + "TER\n");
  write_file(dir.file("b.pdb"), cafit_test::ca_record(1, "ALA", 1, 1, 2, 3) +
                                    cafit_test::ca_record(2, "GLY", 2, 4.8, 2, 3) +
                                    cafit_test::ca_record(3, "SER", 3, 4.8, 5.8, 3) + "TER\n");
}

TEST(CommandLine, UsageAndCountMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The first argument alone decides on the usage text: blank, "?" or "-h", with trailing blanks
  // ignored, and even when file names follow. A blank in front, a capital or one more character
  // makes it an ordinary argument, and a lone one of those gets the count message.
  const Case cases[] = {
      {{}, usage_text},
      {{""}, usage_text},
      {{"   "}, usage_text},
      {{"?"}, usage_text},
      {{"-h"}, usage_text},
      {{"-h   "}, usage_text},
      {{"?", "a.pdb", "b.pdb"}, usage_text},
      {{"-h", "a.pdb", "b.pdb", "-o", "d.pdb"}, usage_text},
      {{"", "a.pdb", "b.pdb"}, usage_text},
      {{"a.pdb"}, count_message},
      {{"-o"}, count_message},
      {{" -h"}, count_message},
      {{"-hx"}, count_message},
      {{"-H"}, count_message},
      {{"??"}, count_message},
  };
  for (const Case& c : cases) {
    const auto r = run_cafit(c.args);
    // Brackets make empty and blank arguments visible in a failure message.
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, "") << shown;
    EXPECT_EQ(r.status, 0) << shown;
  }
}

TEST(CommandLine, OutputOptionAnywhereGivesTheSameRun) {
  ScratchDir dir;
  write_pair(dir);
  // Each run writes to a name of its own, so that the three output files can be compared
  // afterwards. Running inside the scratch directory keeps the input names short and the same in
  // each report.
  const auto after = run_cafit({"a.pdb", "b.pdb", "-o", "d1.pdb"}, dir.path);
  const auto before = run_cafit({"-o", "d2.pdb", "a.pdb", "b.pdb"}, dir.path);
  const auto between = run_cafit({"a.pdb", "-o", "d3.pdb", "b.pdb"}, dir.path);
  ASSERT_EQ(after.status, 0) << after.err;
  // Checked on its own because the comparisons below would also hold if all three runs printed the
  // same wrong text.
  EXPECT_NE(after.out.find("Structure1: a.pdb       Length=    3\n"), std::string::npos);
  EXPECT_EQ(before.out, after.out);
  EXPECT_EQ(between.out, after.out);
  EXPECT_EQ(read_file(dir.file("d2.pdb")), read_file(dir.file("d1.pdb")));
  EXPECT_EQ(read_file(dir.file("d3.pdb")), read_file(dir.file("d1.pdb")));
}

TEST(CommandLine, LaterOutputNameWinsAndMinusOIsAName) {
  ScratchDir dir;
  write_pair(dir);
  auto r = run_cafit({"a.pdb", "b.pdb", "-o", "first.pdb", "-o", "second.pdb"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  // A nonzero result from stat means that nothing was created under the earlier name: it is
  // replaced before any output file is opened.
  EXPECT_NE(stat(dir.file("first.pdb").c_str(), &st), 0);
  EXPECT_EQ(stat(dir.file("second.pdb").c_str(), &st), 0);

  // The argument after -o is taken as the name whatever it looks like, so the second -o is a file
  // name here and not another option.
  r = run_cafit({"a.pdb", "b.pdb", "-o", "-o"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("second.pdb")), read_file(dir.file("-o")));
}

TEST(CommandLine, ExtraNamesAreIgnored) {
  ScratchDir dir;
  write_pair(dir);
  const auto two = run_cafit({"a.pdb", "b.pdb"}, dir.path);
  const auto three = run_cafit({"a.pdb", "b.pdb", "missing.pdb"}, dir.path);
  std::vector<std::string> many = {"a.pdb", "b.pdb"};
  // With 250 extra names and the option put in at position 120, the run gets 254 arguments. The
  // walk must neither stop at some count nor overlook an option that stands far behind the two
  // names it uses.
  for (int k = 0; k < 250; ++k) many.push_back("extra" + std::to_string(k) + ".pdb");
  many.insert(many.begin() + 120, {"-o", "d.pdb"});
  const auto lots = run_cafit(many, dir.path);
  ASSERT_EQ(two.status, 0);
  EXPECT_EQ(three.out, two.out);
  EXPECT_EQ(three.status, 0);
  EXPECT_EQ(lots.out, two.out);
  EXPECT_EQ(lots.status, 0);
  // The report does not show whether -o was honoured, so the output file itself is looked at.
  EXPECT_NE(read_file(dir.file("d.pdb")).find("TER\n"), std::string::npos);
}

TEST(CommandLine, ArgumentsAreCutAt500Characters) {
  ScratchDir dir;
  write_pair(dir);
  // A path of exactly 500 characters naming b.pdb's copy, given with 100 more characters.
  std::string rel;
  // Each pass adds 52 characters: 50 letters, a digit and a slash. The loop ends after nine passes
  // at 468, the first length with fewer than 60 characters left to 500. The path is split into
  // directories because a single file name of 500 characters is longer than common file systems
  // allow.
  while (rel.size() + 60 < 500) {
    rel += std::string(50, 'd') + std::to_string(rel.size() % 10) + "/";
    ASSERT_EQ(mkdir(dir.file(rel).c_str(), 0755), 0);
  }
  // Fills the path up to the limit: 500 - 468 = 32 letters for the file itself.
  const std::string name = rel + std::string(500 - rel.size(), 'f');
  ASSERT_EQ(name.size(), 500u);
  write_file(dir.file(name), read_file(dir.file("b.pdb")));
  // The argument has 600 characters and no file has that full name, so the run succeeds only if
  // exactly the first 500 are kept.
  const auto r = run_cafit({"a.pdb", name + std::string(100, 'x')}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  // The report shows the first ten characters of a name, here all from the first directory.
  EXPECT_NE(r.out.find("Structure2: dddddddddd  Length=    3\n"), std::string::npos) << r.out;
  // Trailing blanks of a name are dropped; blanks in front are part of it.
  EXPECT_EQ(run_cafit({"a.pdb", "b.pdb   "}, dir.path).status, 0);
  // The blank in front survives into the quoted name of the diagnostic.
  const auto lead = run_cafit({"a.pdb", " b.pdb"}, dir.path);
  EXPECT_EQ(lead.status, 2);
  EXPECT_EQ(lead.err, "cafit: cannot open ' b.pdb'\ncafit: error: No such file or directory\n");
}

// One run that must end with status 2. `report_printed` tells on which side of the report the
// failure falls: an input fails before anything is printed, an output file only after the whole
// report.
struct FailCase {
  const char* name;
  std::vector<std::string> args;
  bool report_printed;
  std::string err;
};

TEST(CommandLine, FailingOpensStopTheRun) {
  ScratchDir dir;
  write_pair(dir);
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  // A name that is blank or was never given is opened as the empty name, hence the '' in several
  // diagnostics. With "a.pdb -o d.pdb" the option takes d.pdb away from the inputs, and it is the
  // second input that is missing.
  const FailCase cases[] = {
      {"missing first",
       {"nope.pdb", "b.pdb"},
       false,
       "cafit: cannot open 'nope.pdb'\ncafit: error: No such file or directory\n"},
      {"missing second",
       {"a.pdb", "nope.pdb"},
       false,
       "cafit: cannot open 'nope.pdb'\ncafit: error: No such file or directory\n"},
      {"directory as input",
       {"sub", "b.pdb"},
       false,
       "cafit: cannot open 'sub'\ncafit: error: Is a directory\n"},
      {"blank name",
       {"a.pdb", "   "},
       false,
       "cafit: cannot open ''\ncafit: error: No such file or directory\n"},
      {"one name and -o",
       {"a.pdb", "-o", "d.pdb"},
       false,
       "cafit: cannot open ''\ncafit: error: No such file or directory\n"},
      {"-o last",
       {"a.pdb", "b.pdb", "-o"},
       true,
       "cafit: cannot open ''\ncafit: error: No such file or directory\n"},
      {"output is a directory",
       {"a.pdb", "b.pdb", "-o", "sub"},
       true,
       "cafit: cannot open 'sub'\ncafit: error: Is a directory\n"},
      {"output in a missing directory",
       {"a.pdb", "b.pdb", "-o", "none/d.pdb"},
       true,
       "cafit: cannot open 'none/d.pdb'\ncafit: error: No such file or directory\n"},
  };
  // The report of a good run serves as the reference for the cases that fail late. Its line count
  // is checked first, so that an empty or cut report cannot become the reference.
  const std::string report = run_cafit({"a.pdb", "b.pdb"}, dir.path).out;
  ASSERT_EQ(std::count(report.begin(), report.end(), '\n'), 11) << report;
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_cafit(c.args, dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    // Standard output must hold the complete report or nothing at all, never a part of it.
    EXPECT_EQ(r.out, c.report_printed ? report : "");
  }
  // The case "one name and -o" named d.pdb as its output but stopped at the missing second input,
  // so the file must not exist.
  struct stat st;
  EXPECT_NE(stat(dir.file("d.pdb").c_str(), &st), 0) << "no output before the report";
}

// Permissions do not bind root, so these runs are made as the user nobody when the tests
// run as root.
TEST(CommandLine, PermissionRefusals) {
  ScratchDir dir;
  // A run made as another user has to reach the files in the scratch directory and create its
  // output there.
  dir.open_to_everyone();
  write_pair(dir);
  write_file(dir.file("locked.pdb"), "");
  // Mode 0 refuses reading and writing alike, so the open itself fails.
  ASSERT_EQ(chmod(dir.file("locked.pdb").c_str(), 0), 0);
  auto r = run_cafit({"locked.pdb", "b.pdb"}, dir.path, "", true);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "cafit: cannot open 'locked.pdb'\ncafit: error: Permission denied\n");
  // Write-only input: opened, then refused at its first line.
  ASSERT_EQ(chmod(dir.file("locked.pdb").c_str(), 0222), 0);
  r = run_cafit({"locked.pdb", "b.pdb"}, dir.path, "", true);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "cafit: cannot read 'locked.pdb', line 1\n"
            "cafit: error: Cannot read from file opened for WRITE\n");
  // Read-only output: opened, then refused at its first line, its content unchanged.
  write_file(dir.file("ro.pdb"), "old content\n");
  // The content is written before the mode is changed, as the file can no longer be written by an
  // ordinary user afterwards.
  ASSERT_EQ(chmod(dir.file("ro.pdb").c_str(), 0444), 0);
  r = run_cafit({"a.pdb", "b.pdb", "-o", "ro.pdb"}, dir.path, "", true);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "cafit: cannot write 'ro.pdb'\ncafit: error: Cannot write to file opened for READ\n");
  // The 13 characters are the line feed and "Structure1: " with its blank, enough to show that the
  // report came out before the refusal.
  EXPECT_EQ(r.out.substr(0, 13), "\nStructure1: ") << "the report is printed first";
  EXPECT_EQ(read_file(dir.file("ro.pdb")), "old content\n");
  // A directory nobody may not enter: the output file cannot be created in it.
  ASSERT_EQ(mkdir(dir.file("closed").c_str(), 0555), 0);
  // Mode 0555 lets names in the directory be looked up but no entry be added. The diagnostic is
  // thus "Permission denied", unlike that for an output in a missing directory.
  r = run_cafit({"a.pdb", "b.pdb", "-o", "closed/d.pdb"}, dir.path, "", true);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "cafit: cannot open 'closed/d.pdb'\ncafit: error: Permission denied\n");
}

}  // namespace

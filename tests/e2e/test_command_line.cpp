// The command line end to end: usage text, count message, the argument walk, failing opens.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cafit/version.hpp>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using cafit_test::read_file;
using cafit_test::run_cafit;
using cafit_test::ScratchDir;
using cafit_test::write_file;

// Compared byte for byte with standard output, so each blank and line break counts, as do the
// empty lines at both ends. A change to the program's usage text has to be made here too.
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
// The leading blank is part of the message. It is expected on standard output with status 0, just
// like the usage text, and not as an error.
const std::string count_message = " Error, please enter two PDB files\n";

// Two three-residue structures, the second a shifted copy of the first.
void write_pair(const ScratchDir& dir) {
  // The three atoms form a right angle, not a line, so they leave only one best rotation.
  write_file(dir.file("a.pdb"), cafit_test::ca_record(1, "ALA", 1, 0, 0, 0) +
                                    cafit_test::ca_record(2, "GLY", 2, 3.8, 0, 0) +
                                    cafit_test::ca_record(3, "SER", 3, 3.8, 3.8, 0) + "TER\n");
  // Each atom is moved by (1, 2, 3): residue 3 goes from (3.8, 3.8, 0) to (4.8, 5.8, 3). Numbers
  // and names stay the same, so all three residues have a partner.
  write_file(dir.file("b.pdb"), cafit_test::ca_record(1, "ALA", 1, 1, 2, 3) +
                                    cafit_test::ca_record(2, "GLY", 2, 4.8, 2, 3) +
                                    cafit_test::ca_record(3, "SER", 3, 4.8, 5.8, 3) + "TER\n");
}

TEST(CommandLine, UsageAndCountMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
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
    std::string shown;
    // Brackets make empty and blank arguments visible in a failure message: {"-h   "} shows as [-h
    // ], and no arguments at all as an empty string.
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, "") << shown;
    EXPECT_EQ(r.status, 0) << shown;
  }
}

// Runs the same comparison with -o after, before and between the two names. Each run writes its
// own file, so both the reports and the written structures can be compared with those of the first
// run.
TEST(CommandLine, OutputOptionAnywhereGivesTheSameRun) {
  ScratchDir dir;
  write_pair(dir);
  const auto after = run_cafit({"a.pdb", "b.pdb", "-o", "d1.pdb"}, dir.path);
  const auto before = run_cafit({"-o", "d2.pdb", "a.pdb", "b.pdb"}, dir.path);
  const auto between = run_cafit({"a.pdb", "-o", "d3.pdb", "b.pdb"}, dir.path);
  // The first run is the yardstick for the other two, so it is checked on its own first; three
  // runs that failed alike would otherwise compare as equal.
  ASSERT_EQ(after.status, 0) << after.err;
  // The name is padded to ten columns and followed by two blanks, hence seven blanks after the
  // five characters of a.pdb.
  EXPECT_NE(after.out.find("Structure1: a.pdb       Length=    3\n"), std::string::npos);
  EXPECT_EQ(before.out, after.out);
  EXPECT_EQ(between.out, after.out);
  EXPECT_EQ(read_file(dir.file("d2.pdb")), read_file(dir.file("d1.pdb")));
  EXPECT_EQ(read_file(dir.file("d3.pdb")), read_file(dir.file("d1.pdb")));
}

// The argument after -o is taken as its value without a look at what it is, and each further -o
// replaces the value before it.
TEST(CommandLine, LaterOutputNameWinsAndMinusOIsAName) {
  ScratchDir dir;
  write_pair(dir);
  auto r = run_cafit({"a.pdb", "b.pdb", "-o", "first.pdb", "-o", "second.pdb"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  // A nonzero result from stat means the file is not there: the replaced name is not even created,
  // rather than created and left empty.
  EXPECT_NE(stat(dir.file("first.pdb").c_str(), &st), 0);
  EXPECT_EQ(stat(dir.file("second.pdb").c_str(), &st), 0);

  // The second -o is the value of the first, so the output goes to a file called "-o". It must
  // equal second.pdb, written from the same two inputs.
  r = run_cafit({"a.pdb", "b.pdb", "-o", "-o"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("second.pdb")), read_file(dir.file("-o")));
}

// Only the first two names are used. None of the further files exists, so an attempt to open one
// would show as status 2 instead of an unchanged report.
TEST(CommandLine, ExtraNamesAreIgnored) {
  ScratchDir dir;
  write_pair(dir);
  const auto two = run_cafit({"a.pdb", "b.pdb"}, dir.path);
  const auto three = run_cafit({"a.pdb", "b.pdb", "missing.pdb"}, dir.path);
  std::vector<std::string> many = {"a.pdb", "b.pdb"};
  for (int k = 0; k < 250; ++k) many.push_back("extra" + std::to_string(k) + ".pdb");
  // Puts -o at index 120, behind a.pdb, b.pdb and extra0 to extra117, with 132 more names after
  // its value. The option must still be found deep in a list of 254 arguments.
  many.insert(many.begin() + 120, {"-o", "d.pdb"});
  const auto lots = run_cafit(many, dir.path);
  ASSERT_EQ(two.status, 0);
  EXPECT_EQ(three.out, two.out);
  EXPECT_EQ(three.status, 0);
  EXPECT_EQ(lots.out, two.out);
  EXPECT_EQ(lots.status, 0);
  EXPECT_NE(read_file(dir.file("d.pdb")).find("TER\n"), std::string::npos);
}

TEST(CommandLine, ArgumentsAreCutAt500Characters) {
  ScratchDir dir;
  write_pair(dir);
  // A path of exactly 500 characters naming b.pdb's copy, given with 100 more characters.
  std::string rel;
  // Each round adds 52 characters: 50 letters, a digit and a slash. The length goes 0, 52, ...
  // 416, 468 and stops there, since 468 + 60 is not below 500. A long path needs many parts
  // because file systems limit the length of a single one.
  while (rel.size() + 60 < 500) {
    rel += std::string(50, 'd') + std::to_string(rel.size() % 10) + "/";
    // mkdir makes one level at a time, so each directory is created as soon as its part is added
    // and before the next part is put under it.
    ASSERT_EQ(mkdir(dir.file(rel).c_str(), 0755), 0);
  }
  // Fills the rest with the file's own name: 500 - 468 = 32 letters. The loop leaves at least 9
  // characters for it, so the name cannot come out empty.
  const std::string name = rel + std::string(500 - rel.size(), 'f');
  ASSERT_EQ(name.size(), 500u);
  write_file(dir.file(name), read_file(dir.file("b.pdb")));
  // The argument has 600 characters. Without the cut, the last part would be 132 characters long
  // and name no file, so status 0 shows that exactly the first 500 were used.
  const auto r = run_cafit({"a.pdb", name + std::string(100, 'x')}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  // The report shows only the first ten characters of a longer name, here all from the first
  // directory.
  EXPECT_NE(r.out.find("Structure2: dddddddddd  Length=    3\n"), std::string::npos) << r.out;
  // Trailing blanks of a name are dropped; blanks in front are part of it.
  EXPECT_EQ(run_cafit({"a.pdb", "b.pdb   "}, dir.path).status, 0);
  // The quoted name in the message keeps its leading blank, which shows that the program looked
  // for " b.pdb" and not for the b.pdb that exists.
  const auto lead = run_cafit({"a.pdb", " b.pdb"}, dir.path);
  EXPECT_EQ(lead.status, 2);
  EXPECT_EQ(lead.err, "cafit: cannot open ' b.pdb'\ncafit: error: No such file or directory\n");
}

// One failing run. `report_printed` tells the two stages apart: a failing input stops the run
// before anything is printed, while a failing output file is noticed only after the whole report
// is out.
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
  // A missing name is treated as a blank one, hence the message about ''. With {"a.pdb", "-o",
  // "d.pdb"} the three arguments get past the count check, but d.pdb belongs to -o, so the second
  // structure has no name. With -o last, it is the output that has none.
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
  const std::string report = run_cafit({"a.pdb", "b.pdb"}, dir.path).out;
  // Guards the yardstick: were the good run to fail and print nothing, the cases that expect a
  // report would be compared with an empty string.
  ASSERT_EQ(std::count(report.begin(), report.end(), '\n'), 11) << report;
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_cafit(c.args, dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.report_printed ? report : "");
  }
  struct stat st;
  // The case with one name and -o d.pdb fails on its input, so its output file must not have been
  // created.
  EXPECT_NE(stat(dir.file("d.pdb").c_str(), &st), 0) << "no output before the report";
}

// A word that begins with "-" and is no option stops the run before any file is opened,
// with the nearest option; with --json anywhere, the error object goes to standard output.
TEST(CommandLine, UnknownOptionsAreRefused) {
  ScratchDir dir;
  write_pair(dir);
  // Ends in the line break that closes the message on standard error, so the expected text below
  // adds none of its own.
  const std::string goes = " (a file of that name goes after --)\n";
  // Given when no option is near enough to suggest. It lists the options in words, so a new option
  // has to be added here as well.
  const std::string all =
      "the options are -o, --pair, --scores, --json, --chain1, --chain2, --model1, --model2, "
      "--superposed, --superposed-by, --complex and its options, --help and --version" +
      goes;
  struct Case {
    std::vector<std::string> args;
    std::string place;
    std::string reason;
  };
  // The suggestion also covers a value joined on with "=" and a word with the wrong number of
  // dashes. Where two options are equally near, as --chain1 and --chain2 are to --chain, the
  // message names the first. "-h" is a usage trigger only as the first argument, so here it is
  // unknown.
  const Case cases[] = {
      {{"a.pdb", "b.pdb", "--score"}, "unknown option '--score'", "did you mean --scores?" + goes},
      {{"a.pdb", "b.pdb", "-v"}, "unknown option '-v'", "did you mean --version?" + goes},
      {{"--jsn", "a.pdb", "b.pdb"}, "unknown option '--jsn'", "did you mean --json?" + goes},
      {{"a.pdb", "--pairs", "sequence", "b.pdb"},
       "unknown option '--pairs'",
       "did you mean --pair?" + goes},
      {{"a.pdb", "b.pdb", "--pair=sequence"},
       "unknown option '--pair=sequence'",
       "did you mean --pair?" + goes},
      {{"a.pdb", "b.pdb", "-scores"}, "unknown option '-scores'", "did you mean --scores?" + goes},
      {{"a.pdb", "b.pdb", "--o", "d.pdb"}, "unknown option '--o'", "did you mean -o?" + goes},
      {{"a.pdb", "b.pdb", "-h"}, "unknown option '-h'", "did you mean --help?" + goes},
      {{"a.pdb", "b.pdb", "--chain", "A"},
       "unknown option '--chain'",
       "did you mean --chain1?" + goes},
      {{"a.pdb", "b.pdb", "--superpose", "x.pdb"},
       "unknown option '--superpose'",
       "did you mean --superposed?" + goes},
      {{"a.pdb", "b.pdb", "--superposed-b", "tm"},
       "unknown option '--superposed-b'",
       "did you mean --superposed-by?" + goes},
      {{"a.pdb", "b.pdb", "--model=2"},
       "unknown option '--model=2'",
       "did you mean --model2?" + goes},
      {{"a.pdb", "b.pdb", "-x"}, "unknown option '-x'", all},
      {{"a.pdb", "b.pdb", "--frobnicate"}, "unknown option '--frobnicate'", all},
      // The first fault is the one named.
      {{"a.pdb", "-q", "b.pdb", "--pair", "seq"}, "unknown option '-q'", all},
  };
  for (const Case& c : cases) {
    for (const bool json : {false, true}) {
      std::vector<std::string> args = c.args;
      if (json) args.push_back("--json");
      // Reads the third argument, so each case needs at least three of them even before --json is
      // added.
      SCOPED_TRACE(args[2] + (json ? " --json" : ""));
      const auto r = run_cafit(args, dir.path);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "cafit: " + c.place + "\ncafit: error: " + c.reason);
      // The JSON reason is the same text without its final line break, which is why one character
      // is cut off.
      const std::string object = "{\"error\":{\"place\":\"" + c.place + "\",\"reason\":\"" +
                                 c.reason.substr(0, c.reason.size() - 1) + "\"}}\n";
      EXPECT_EQ(r.out, json ? object : "");
    }
  }
  // The command-line errors of --pair give the error object too, --json before or after.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"a.pdb", "b.pdb", "--pair", "seq", "--json"}, {"--json", "--pair"}}) {
    const auto r = run_cafit(args, dir.path);
    EXPECT_EQ(r.status, 2);
    // The place differs between the two runs, a bad value in one and no value in the other, so
    // only the start of the object and the shared reason are checked.
    EXPECT_EQ(r.out.rfind("{\"error\":{\"place\":\"", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\"reason\":\"--pair takes number, sequence or identical\"}}\n"),
              std::string::npos)
        << r.out;
  }
}

// Options never count as file names: one name and options is the count message, as one
// name alone is. -o and its file name still count, as they always have.
TEST(CommandLine, OptionsAreNoFileNames) {
  ScratchDir dir;
  write_pair(dir);
  for (const auto& args : std::vector<std::vector<std::string>>{{"a.pdb", "--json"},
                                                                {"a.pdb", "--scores"},
                                                                {"--json", "a.pdb", "--scores"},
                                                                {"a.pdb", "--pair", "sequence"},
                                                                {"a.pdb", "--"},
                                                                {"-v"},
                                                                {"--score"}}) {
    const auto r = run_cafit(args, dir.path);
    // The remainder keeps the index in range: with a single argument, 1 % 1 is 0 and the same word
    // is shown twice.
    EXPECT_EQ(r.out, count_message) << args[0] << " " << args[1 % args.size()];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  // Here d.pdb counts towards the number of arguments but does not become the second structure, so
  // the run gets past the count message and fails on a blank name. Even with --json, standard
  // error keeps its plain text.
  const auto with_o = run_cafit({"a.pdb", "-o", "d.pdb", "--json"}, dir.path);
  EXPECT_EQ(with_o.status, 2);
  EXPECT_EQ(with_o.err, "cafit: cannot open ''\ncafit: error: No such file or directory\n");
}

// After "--" every argument is a file name, -o and options included; "-" alone and the name
// after -o are names wherever they stand.
TEST(CommandLine, NamesThatLookLikeOptions) {
  ScratchDir dir;
  write_pair(dir);
  const std::string report = run_cafit({"a.pdb", "b.pdb"}, dir.path).out;
  for (const char* name : {"-v", "--json", "-o", "-"}) {
    // Each odd name gets a copy of b.pdb, so a run that takes the word as a file name finds three
    // residues in it.
    write_file(dir.file(name), read_file(dir.file("b.pdb")));
  }
  const auto after = run_cafit({"a.pdb", "--", "-v"}, dir.path);
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_NE(after.out.find("Structure2: -v          Length=    3\n"), std::string::npos);
  // An option in front of "--" still works: the scores are printed, while --json and -o after it
  // are the two structures.
  const auto both = run_cafit({"--scores", "--", "--json", "-o"}, dir.path);
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_NE(both.out.find("Structure1: --json      Length=    3\n"), std::string::npos);
  EXPECT_NE(both.out.find("TM-score="), std::string::npos);
  const auto dash = run_cafit({"a.pdb", "-"}, dir.path);
  EXPECT_EQ(dash.status, 0) << dash.err;
  const auto output = run_cafit({"a.pdb", "b.pdb", "-o", "--json"}, dir.path);
  // The plain text report, unchanged, shows that --json was taken as the output name and did not
  // switch the format.
  EXPECT_EQ(output.out, report);
  EXPECT_NE(read_file(dir.file("--json")).find("TER\n"), std::string::npos);
}

TEST(CommandLine, HelpAndVersion) {
  ScratchDir dir;
  // The directory stays empty throughout this test, so a run that went on to open a structure
  // would fail instead of printing help.
  const auto help = run_cafit({"--help"}, dir.path);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(
      help.out.rfind("usage: cafit PDB1 PDB2 [-o FILE] [--pair number|sequence|identical]", 0), 0u)
      << help.out;
  // The line break in front of an option pins it to the start of a line. The one inside "xz
  // or\nzstd" pins the wrapping too, so reflowing the help text makes this check fail.
  for (const char* option : {"\n  -o FILE ", "\n  --pair number|sequence|identical\n",
                             "\n  --scores ", "\n  --json ", "\n  --help ", "\n  --version ",
                             "\n  -- ", "mmCIF", "gzip, bzip2, xz or\nzstd", "Exit status"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const auto version = run_cafit({"--version"}, dir.path);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("cafit ") + cafit::version + "\n");
  // Anywhere, before or after the names and faults, the first of the two; but the usage
  // triggers of the first argument come first, and the value of -o is a name.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Help is printed even when an unknown option stands before it, as with --score. Each case needs
  // two arguments, since the failure message shows both.
  const Case cases[] = {
      {{"a.pdb", "b.pdb", "--help"}, help.out},   {{"--version", "--help"}, version.out},
      {{"a.pdb", "--score", "--help"}, help.out}, {{"-h", "--help"}, usage_text},
      {{"?", "--version"}, usage_text},
  };
  for (const Case& c : cases) {
    const auto r = run_cafit(c.args, dir.path);
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.status, 0);
  }
  // As the value of -o, --help is a file name, so the run goes on to its inputs and stops at
  // a.pdb, which this directory does not hold.
  EXPECT_EQ(run_cafit({"a.pdb", "b.pdb", "-o", "--help"}, dir.path).err,
            "cafit: cannot open 'a.pdb'\ncafit: error: No such file or directory\n");
}

// Permissions do not bind root, so these runs are made as the user nobody when the tests
// run as root.
TEST(CommandLine, PermissionRefusals) {
  ScratchDir dir;
  // The other user has to reach the files and create output in this directory; otherwise the runs
  // would be refused for the directory and not for the file under test.
  dir.open_to_everyone();
  write_pair(dir);
  write_file(dir.file("locked.pdb"), "");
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
  ASSERT_EQ(chmod(dir.file("ro.pdb").c_str(), 0444), 0);
  r = run_cafit({"a.pdb", "b.pdb", "-o", "ro.pdb"}, dir.path, "", true);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "cafit: cannot write 'ro.pdb'\ncafit: error: Cannot write to file opened for READ\n");
  // The 13 characters are the line break and "Structure1: " with its blank.
  EXPECT_EQ(r.out.substr(0, 13), "\nStructure1: ") << "the report is printed first";
  EXPECT_EQ(read_file(dir.file("ro.pdb")), "old content\n");
  // A directory nobody may not enter: the output file cannot be created in it.
  ASSERT_EQ(mkdir(dir.file("closed").c_str(), 0555), 0);
  // Mode 0555 grants reading and entering but not writing, so it is the creation of d.pdb that is
  // refused.
  r = run_cafit({"a.pdb", "b.pdb", "-o", "closed/d.pdb"}, dir.path, "", true);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "cafit: cannot open 'closed/d.pdb'\ncafit: error: Permission denied\n");
}

}  // namespace

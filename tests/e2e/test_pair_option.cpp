// `--pair` end to end: sequence pairing of real and renumbered structures, where the option
// may stand, identical residues only, and a missing or unknown value.
#include <gtest/gtest.h>

#include <cafit/read.hpp>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using cafit_test::ca_record;
using cafit_test::read_file;
using cafit_test::run_cafit;
using cafit_test::ScratchDir;
using cafit_test::write_file;

const std::string examples = CAFIT_EXAMPLES;
const std::string ubiquitin =
    "MQIFVKTLTGKTITLEVEPSDTIENVKAKIQDKEGIPPDQQRLIFAGKQLEDGRTLSDYNIQKESTLHLVLRLRGG";

// Report lines from..to (from 1) of a program's output.
std::string lines(const std::string& out, int from, int to) {
  std::string part;
  int line = 1;
  for (char c : out) {
    if (line >= from && line <= to) part += c;
    if (c == '\n') ++line;
  }
  return part;
}

// The C-alpha trace of `path` as ATOM records numbered from `first`, after `tag` (one-letter
// codes) laid out far from the protein.
std::string renumbered(const std::string& path, int first, const std::string& tag = "") {
  std::string out;
  int serial = 1;
  for (char c : tag) {
    const std::string codes = "MGSHLVPR";
    const char* names[] = {"MET", "GLY", "SER", "HIS", "LEU", "VAL", "PRO", "ARG"};
    const char* name = names[codes.find(c)];
    out += ca_record(serial, name, first++, 100.0 + 3.8 * serial, 100.0, 100.0);
    ++serial;
  }
  for (const cafit::Residue& r : cafit::read_trace(path)) {
    out += ca_record(serial++, std::string(r.name_view()), first++, r.x, r.y, r.z);
  }
  return out + "TER\n";
}

TEST(PairOption, SequencePairingPrintsTheAlignmentAfterTheReport) {
  const auto plain = run_cafit({"1ubi.pdb", "2k39_model1.pdb"}, examples);
  const auto r = run_cafit({"1ubi.pdb", "2k39_model1.pdb", "--pair", "sequence"}, examples);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, plain.out + "\n" +
                       "Sequence alignment score=   381  aligned=  76  identical=  76  identity= "
                       "1.000\n" +
                       ubiquitin + "\n" + std::string(76, '|') + "\n" + ubiquitin + "\n");
  // --pair number is today's rule, byte for byte.
  EXPECT_EQ(run_cafit({"1ubi.pdb", "2k39_model1.pdb", "--pair", "number"}, examples).out,
            plain.out);
  // The machine-readable output carries the alignment too, and only with sequence pairing.
  const auto json =
      run_cafit({"1ubi.pdb", "--json", "2k39_model1.pdb", "--pair", "sequence"}, examples);
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(
      json.out.find(",\"alignment\":{\"score\":381,\"aligned\":76,\"identical\":76,"
                    "\"identity\":1,\"sequence1\":\"" +
                    ubiquitin + "\",\"sequence2\":\"" + ubiquitin + "\"},\"differing_names\":0,"),
      std::string::npos)
      << json.out;
  EXPECT_EQ(run_cafit({"1ubi.pdb", "--json", "2k39_model1.pdb"}, examples).out.find("alignment"),
            std::string::npos);
}

// A model numbered from 101 with a His-tag in front gives, by sequence, the numbers its
// original numbering gives by number; by number it has nothing in common.
TEST(PairOption, RenumberedModelGivesTheNumbersOfItsOriginal) {
  ScratchDir dir;
  write_file(dir.file("model.pdb"),
             renumbered(examples + "/2k39_model2.pdb", 101, "MGSSHHHHHHSSGLVPRGSH"));
  const auto original = run_cafit({examples + "/2k39_model1.pdb", examples + "/2k39_model2.pdb",
                                   "-o", dir.file("original.disp")});
  const auto by_sequence = run_cafit({examples + "/2k39_model1.pdb", dir.file("model.pdb"),
                                      "--pair", "sequence", "-o", dir.file("model.disp")});
  const auto by_number = run_cafit({examples + "/2k39_model1.pdb", dir.file("model.pdb")});
  ASSERT_EQ(by_sequence.status, 0) << by_sequence.err;
  EXPECT_EQ(lines(by_sequence.out, 4, 11), lines(original.out, 4, 11));
  EXPECT_EQ(lines(by_sequence.out, 3, 3),
            "Structure2: " + dir.file("model.pdb").substr(0, 10) + "  Length=   96\n");
  EXPECT_EQ(lines(by_sequence.out, 14, 16), std::string(20, '-') + ubiquitin + "\n" +
                                                std::string(20, ' ') + std::string(76, '|') +
                                                "\nMGSSHHHHHHSSGLVPRGSH" + ubiquitin + "\n");
  EXPECT_EQ(by_number.out, " There is no common residues in the input structures\n");
  // The displacement file still relates positions: one line per residue of structure 1.
  EXPECT_EQ(read_file(dir.file("model.disp")).size(), 76u * 64 + 4);
}

TEST(PairOption, OptionAnywhereAndLaterWins) {
  const auto want = run_cafit({"1ubi.pdb", "2k39_model2.pdb", "--pair", "sequence"}, examples);
  ASSERT_EQ(want.status, 0);
  const std::vector<std::vector<std::string>> same = {
      {"--pair", "sequence", "1ubi.pdb", "2k39_model2.pdb"},
      {"1ubi.pdb", "--pair", "sequence", "2k39_model2.pdb"},
      {"1ubi.pdb", "--pair", "number", "2k39_model2.pdb", "--pair", "sequence"},
      {"1ubi.pdb", "2k39_model2.pdb", "--pair", "sequence   "},
  };
  for (const auto& args : same) {
    const auto r = run_cafit(args, examples);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want.out) << args[0] << " " << args[1] << " " << args[2];
  }
  const auto last_number = run_cafit(
      {"--pair", "sequence", "1ubi.pdb", "2k39_model2.pdb", "--pair", "number"}, examples);
  EXPECT_EQ(last_number.out, run_cafit({"1ubi.pdb", "2k39_model2.pdb"}, examples).out);
  ScratchDir dir;
  const auto with_o = run_cafit(
      {"-o", dir.file("d.pdb"), "--pair", "sequence", "1ubi.pdb", "2k39_model2.pdb"}, examples);
  EXPECT_EQ(with_o.out, want.out);
}

TEST(PairOption, IdenticalResiduesOnly) {
  ScratchDir dir;
  // Five residues against five numbered from 50, K against R in the middle.
  write_file(dir.file("a.pdb"),
             ca_record(1, "MET", 1, 0, 0, 0) + ca_record(2, "LYS", 2, 3.8, 0, 0) +
                 ca_record(3, "VAL", 3, 3.8, 3.8, 0) + ca_record(4, "TRP", 4, 3.8, 3.8, 3.8) +
                 ca_record(5, "LEU", 5, 0, 3.8, 3.8) + "TER\n");
  write_file(dir.file("b.pdb"),
             ca_record(1, "MET", 50, 1, 0, 0) + ca_record(2, "ARG", 51, 4.8, 0, 0) +
                 ca_record(3, "VAL", 52, 4.8, 3.8, 0) + ca_record(4, "TRP", 53, 4.8, 3.8, 3.8) +
                 ca_record(5, "LEU", 54, 1, 3.8, 3.8) + "TER\n");
  const auto r = run_cafit({"a.pdb", "b.pdb", "--pair", "identical"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out, 4, 4), "Number of residues in common=    4\n");
  EXPECT_EQ(lines(r.out, 12, 16),
            "\nSequence alignment score=    26  aligned=   5  identical=   4  identity= 0.800\n"
            "MKVWL\n| |||\nMRVWL\n");
  // Nothing identical: the no-common-residues message, as by number.
  write_file(dir.file("c.pdb"),
             ca_record(1, "CYS", 7, 0, 0, 0) + ca_record(2, "CYS", 8, 3.8, 0, 0) + "TER\n");
  const auto none = run_cafit({"a.pdb", "c.pdb", "--pair", "identical"}, dir.path);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, " There is no common residues in the input structures\n");
}

TEST(PairOption, MissingOrUnknownValue) {
  const std::string hint = "cafit: error: --pair takes number, sequence, identical or structure\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"1ubi.pdb", "2k39_model1.pdb", "--pair"}, "cafit: no value for --pair\n" + hint},
      {{"1ubi.pdb", "--pair"}, "cafit: no value for --pair\n" + hint},
      {{"1ubi.pdb", "2k39_model1.pdb", "--pair", ""}, "cafit: no value for --pair\n" + hint},
      {{"1ubi.pdb", "2k39_model1.pdb", "--pair", "Sequence"},
       "cafit: bad value 'Sequence' for --pair\n" + hint},
      {{"1ubi.pdb", "2k39_model1.pdb", "--pair", "-o", "d.pdb"},
       "cafit: bad value '-o' for --pair\n" + hint},
      // Refused before any file is opened.
      {{"--pair", "residue", "missing1.pdb", "missing2.pdb"},
       "cafit: bad value 'residue' for --pair\n" + hint},
  };
  for (const Case& c : cases) {
    const auto r = run_cafit(c.args, examples);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // One argument: the count message comes first, as for -o.
  const auto alone = run_cafit({"--pair"}, examples);
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.out, " Error, please enter two PDB files\n");
}

}  // namespace

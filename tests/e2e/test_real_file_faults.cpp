// Real files that used to give wrong numbers with status 0, through the built program:
// insertion codes, models without TER, interleaved mmCIF models, files cut short and
// coordinates no structure has.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/compress_in_memory.hpp"
#include "support/run_binary.hpp"

namespace {

using cafit_test::read_file;
using cafit_test::run_cafit;
using cafit_test::ScratchDir;
using cafit_test::write_file;

const std::string examples = CAFIT_EXAMPLES;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? end : end - start + 1));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

bool is_atom(const std::string& line) {
  return line.compare(0, 4, "ATOM") == 0 || line.compare(0, 6, "HETATM") == 0;
}

// A PDB file with every atom record's residue number and insertion code (columns 23-27)
// replaced as `labels` says, by its residue number as written (" 52A" in four columns and a
// code); records of other numbers stay.
std::string renumbered(const std::string& pdb, const std::map<int, std::string>& labels) {
  std::string out;
  for (std::string line : lines_of(pdb)) {
    if (is_atom(line)) {
      const auto found = labels.find(std::stoi(line.substr(22, 4)));
      if (found != labels.end()) line.replace(22, 5, found->second);
    }
    out += line;
  }
  return out;
}

// Columns 23-27 for a residue number and an insertion code.
std::string label(int number, char code = ' ') {
  std::string n = std::to_string(number);
  return std::string(4 - n.size(), ' ') + n + code;
}

// The lines of a PDB text that are no TER or END record (ENDMDL neither).
std::string without_ends(const std::string& pdb) {
  std::string out;
  for (const std::string& line : lines_of(pdb)) {
    if (line.compare(0, 3, "TER") != 0 && line.compare(0, 3, "END") != 0) out += line;
  }
  return out;
}

// The report's lines 2-5 (lengths, residues in common, RMSD), the first four score lines when
// asked for, or the status and standard error of a stopped run.
std::string outcome(const ScratchDir& dir, const std::vector<std::string>& args) {
  const auto r = run_cafit(args, dir.path);
  if (r.status != 0) return "status " + std::to_string(r.status) + ": " + r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  if (lines.size() < 11) return r.out;
  std::string out;
  for (size_t k = 1; k <= 4; ++k) out += lines[k];
  for (size_t k = 12; k < lines.size() && k < 16; ++k) out += lines[k];
  return out;
}

std::string report_head(const std::string& name1, int length1, const std::string& name2,
                        int length2, int common, const std::string& rmsd) {
  auto pad = [](std::string s, size_t w) {
    return s.size() < w ? s + std::string(w - s.size(), ' ') : s;
  };
  auto field = [](const std::string& s, size_t w) { return std::string(w - s.size(), ' ') + s; };
  return "Structure1: " + pad(name1, 10) + "  Length= " + field(std::to_string(length1), 4) +
         "\nStructure2: " + pad(name2, 10) + "  Length= " + field(std::to_string(length2), 4) +
         "\nNumber of residues in common= " + field(std::to_string(common), 4) +
         "\nRMSD of the common residues= " + field(rmsd, 8) + "\n";
}

// The first four score lines of a pair of 76-residue structures whose scores are all `value`.
std::string score_lines(const std::string& value) {
  const std::string v = "  " + value;
  return "TM-score= " + v + "  d0=   3.081  L=   76\nMaxSub=   " + v + "\nGDT_TS=   " + v +
         "  GDT_HA= " + v + "\nGDT P_c=  " + v + v + v + v + v + "\n";
}

// Residues told apart by their insertion codes, as antibodies are numbered (Kabat, Chothia),
// made from 1UBI: each pairs with its own, a copy of a file with itself gives RMSD 0 and scores
// of 1, and no score exceeds 1 whatever is written twice.
TEST(RealFileFaults, InsertionCodes) {
  ScratchDir dir;
  const std::string ubi = read_file(examples + "/1ubi.pdb");
  // 44-52, 52A, 53-82, 82A-C, 83-100, 100A-K, 101-104: the 76 residues of 1UBI.
  std::map<int, std::string> kabat;
  int residue = 1;
  auto add = [&](int number, char code = ' ') { kabat[residue++] = label(number, code); };
  for (int n = 44; n <= 52; ++n) add(n);
  add(52, 'A');
  for (int n = 53; n <= 82; ++n) add(n);
  for (const char c : std::string("ABC")) add(82, c);
  for (int n = 83; n <= 100; ++n) add(n);
  for (const char c : std::string("ABCDEFGHIJK")) add(100, c);
  for (int n = 101; n <= 104; ++n) add(n);
  ASSERT_EQ(residue, 77);
  write_file(dir.file("kabat.pdb"), renumbered(ubi, kabat));
  // Residues 1-10 written as 1, 1A-1I.
  std::map<int, std::string> first_ten;
  for (int k = 1; k <= 10; ++k)
    first_ten[k] = label(1, k == 1 ? ' ' : static_cast<char>('A' + k - 2));
  write_file(dir.file("ten.pdb"), renumbered(ubi, first_ten));
  // Residue 5's C-alpha record written twice.
  std::string twice;
  for (const std::string& line : lines_of(ubi)) {
    twice += line;
    if (line.compare(0, 27, "ATOM     38  CA  VAL A   5 ") == 0) twice += line;
  }
  ASSERT_GT(twice.size(), ubi.size());
  write_file(dir.file("u.pdb"), ubi);
  write_file(dir.file("twice.pdb"), twice);

  const struct {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"kabat.pdb", "kabat.pdb", "--scores"},
       report_head("kabat.pdb", 76, "kabat.pdb", 76, 76, "0.000") + score_lines("1.0000")},
      {{"ten.pdb", "ten.pdb", "--scores"},
       report_head("ten.pdb", 76, "ten.pdb", 76, 76, "0.000") + score_lines("1.0000")},
      // 1 with 1 and 11-76 with 11-76: the same atoms, 67 of 76.
      {{"ten.pdb", "u.pdb", "--scores"},
       report_head("ten.pdb", 76, "u.pdb", 76, 67, "0.000") + score_lines("0.8816")},
      // Residue 5 twice pairs twice, and counts once.
      {{"twice.pdb", "u.pdb", "--scores"},
       report_head("twice.pdb", 77, "u.pdb", 76, 77, "0.000") + score_lines("1.0000")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(outcome(dir, c.args), c.want);
  }
  // Numbered 44-104 against 1-76: only residues with a blank code and a number in 44-76
  // pair (kabat's 44-52 and 53-76), 9 + 24 of them.
  const auto r = run_cafit({"kabat.pdb", "u.pdb"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(r.out)[3], "Number of residues in common=   33\n");

  // The displacement file names each residue with its code, in column 27 as a PDB record has
  // it; without codes its lines are those of the file as numbered before.
  ASSERT_EQ(run_cafit({"kabat.pdb", "kabat.pdb", "-o", "k.disp"}, dir.path).status, 0);
  ASSERT_EQ(run_cafit({"u.pdb", "u.pdb", "-o", "u.disp"}, dir.path).status, 0);
  const std::vector<std::string> k = lines_of(read_file(dir.file("k.disp")));
  const std::vector<std::string> u = lines_of(read_file(dir.file("u.disp")));
  ASSERT_EQ(k.size(), 77u);
  ASSERT_EQ(u.size(), 77u);
  EXPECT_EQ(k[9].substr(0, 31), "ATOM     52  CA  GLY    52A    ");
  EXPECT_EQ(k[75].substr(0, 31), "ATOM    104  CA  GLY   104     ");
  for (size_t i = 0; i < 76; ++i) {
    // Columns 7-11 and 22-27 hold the numbering, the rest is the same.
    EXPECT_EQ(k[i].substr(0, 6) + k[i].substr(11, 10) + k[i].substr(27),
              u[i].substr(0, 6) + u[i].substr(11, 10) + u[i].substr(27));
    EXPECT_EQ(k[i].substr(21, 6), " " + kabat[static_cast<int>(i) + 1]);
  }
}

// An NMR ensemble without TER records: the first structure is model 1, ended by its ENDMDL.
TEST(RealFileFaults, ModelsWithoutTer) {
  ScratchDir dir;
  const std::string one = without_ends(read_file(examples + "/2k39_model1.pdb"));
  const std::string two = without_ends(read_file(examples + "/2k39_model2.pdb"));
  std::string ensemble = "MODEL        1\n";
  for (const std::string& line : lines_of(one)) {
    if (is_atom(line)) ensemble += line;
  }
  ensemble += "ENDMDL\nMODEL        2\n";
  for (const std::string& line : lines_of(two)) {
    if (is_atom(line)) ensemble += line;
  }
  ensemble += "ENDMDL\nEND\n";
  ASSERT_EQ(ensemble.find("TER"), std::string::npos);
  write_file(dir.file("nmr.pdb"), ensemble);
  write_file(dir.file("m1.pdb"), read_file(examples + "/2k39_model1.pdb"));
  EXPECT_EQ(outcome(dir, {"nmr.pdb", "m1.pdb"}),
            report_head("nmr.pdb", 76, "m1.pdb", 76, 76, "0.000"));
  EXPECT_EQ(outcome(dir, {"m1.pdb", "nmr.pdb", "--scores"}),
            report_head("m1.pdb", 76, "nmr.pdb", 76, 76, "0.000") + score_lines("1.0000"));
}

// An mmCIF text of the C-alpha records of a PDB file: one row each, in model `model`.
std::string cif_rows(const std::string& pdb, const std::string& model, int from = 1,
                     int to = 9999) {
  std::string out;
  for (const std::string& line : lines_of(pdb)) {
    if (line.compare(0, 4, "ATOM") != 0 || line.compare(12, 4, " CA ") != 0) continue;
    const int number = std::stoi(line.substr(22, 4));
    if (number < from || number > to) continue;
    out += "ATOM CA " + line.substr(17, 3) + " A " + std::to_string(number) + " " +
           line.substr(30, 8) + " " + line.substr(38, 8) + " " + line.substr(46, 8) + " " + model +
           "\n";
  }
  return out;
}

const std::string cif_header =
    "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.label_atom_id\n_atom_site.label_comp_id\n"
    "_atom_site.auth_asym_id\n_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
    "_atom_site.Cartn_z\n_atom_site.pdbx_PDB_model_num\n";  // 11 lines

// Models whose rows run 1, 2, 1 are refused rather than read as part of model 1 (cafit-batch
// --models: tests/ecosystem/test_batch.sh).
TEST(RealFileFaults, InterleavedMmcifModels) {
  ScratchDir dir;
  const std::string m1 = read_file(examples + "/2k39_model1.pdb");
  const std::string m2 = read_file(examples + "/2k39_model2.pdb");
  write_file(dir.file("m1.pdb"), m1);
  write_file(dir.file("whole.cif"), cif_header + cif_rows(m1, "1") + cif_rows(m2, "2"));
  write_file(dir.file("mixed.cif"),
             cif_header + cif_rows(m1, "1", 1, 40) + cif_rows(m2, "2") + cif_rows(m1, "1", 41));
  EXPECT_EQ(outcome(dir, {"whole.cif", "m1.pdb"}),
            report_head("whole.cif", 76, "m1.pdb", 76, 76, "0.000"));
  const std::string refusal =
      "cafit: bad models in 'mixed.cif', line 128\ncafit: error: Rows of model 1 after rows of "
      "another model: each model's rows must stand together\n";
  EXPECT_EQ(outcome(dir, {"mixed.cif", "m1.pdb"}), "status 2: " + refusal);
  EXPECT_EQ(outcome(dir, {"m1.pdb", "mixed.cif"}), "status 2: " + refusal);
}

// A download cut short inside a record, and coordinates far beyond any structure's: the run
// stops with status 2 and says why, naming the file and the line; --json gives the error
// object. What ends with its line feed is read as before.
TEST(RealFileFaults, CutFilesAndImpossibleCoordinates) {
  ScratchDir dir;
  const std::string m1 = read_file(examples + "/2k39_model1.pdb");
  const std::string m2 = without_ends(read_file(examples + "/2k39_model2.pdb"));
  write_file(dir.file("m1.pdb"), m1);
  // Model 2 up to residue 4's C-alpha record, cut inside its z ("  23" of "  23.350").
  const size_t at = m2.find("ATOM      4  CA ");
  ASSERT_NE(at, std::string::npos);
  const std::string cut_in_z = m2.substr(0, at + 50);
  ASSERT_EQ(cut_in_z.substr(cut_in_z.size() - 10), "31.650  23");
  write_file(dir.file("cut.pdb"), cut_in_z);
  write_file(dir.file("cut_lf.pdb"), cut_in_z + "\n");
  write_file(dir.file("cut.pdb.gz"), cafit_test::gzip_bytes(cut_in_z));
  const std::string cif = cif_header + cif_rows(m2, "1", 1, 4);
  write_file(dir.file("cut.cif"), cif.substr(0, cif.size() - 5));  // "23.3" of z
  write_file(dir.file("far.cif"),
             cif_header + cif_rows(m2, "1", 1, 2) + "ATOM CA ILE A 3 1e25 0 0 1\n");
  std::string far_pdb = m2.substr(0, at);
  far_pdb += "ATOM      4  CA  PHE A   4    1.00E+07  31.650  23.350  1.00  0.00           C\n";
  write_file(dir.file("far.pdb"), far_pdb);
  const long cut_line = static_cast<long>(lines_of(cut_in_z).size());
  const std::string cut_reason =
      "The file ends inside an atom record, before the end of its coordinates (column 54): a "
      "file cut short";
  const std::string bound =
      "A coordinate outside -1000000 to 1000000 A: no structure lies so far out";
  const struct {
    std::vector<std::string> args;
    std::string place;
    std::string reason;
  } stops[] = {
      {{"cut.pdb", "m1.pdb"},
       "cannot read 'cut.pdb', line " + std::to_string(cut_line),
       cut_reason},
      {{"m1.pdb", "cut.pdb"},
       "cannot read 'cut.pdb', line " + std::to_string(cut_line),
       cut_reason},
      {{"cut.pdb.gz", "m1.pdb"},
       "cannot read 'cut.pdb.gz', line " + std::to_string(cut_line),
       cut_reason},
      {{"cut.cif", "m1.pdb"},
       "cannot read 'cut.cif', line 15",
       "The file ends inside the _atom_site table, in a value without a line end after it: a "
       "file cut short"},
      {{"far.cif", "m1.pdb"}, "bad field in 'far.cif', line 14", bound},
      {{"far.pdb", "m1.pdb"},
       "bad field in 'far.pdb', line " + std::to_string(lines_of(far_pdb).size()),
       bound},
  };
  for (const auto& s : stops) {
    SCOPED_TRACE(s.args[0] + " " + s.args[1]);
    EXPECT_EQ(outcome(dir, s.args),
              "status 2: cafit: " + s.place + "\ncafit: error: " + s.reason + "\n");
    std::vector<std::string> json = s.args;
    json.push_back("--json");
    const auto r = run_cafit(json, dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out,
              "{\"error\":{\"place\":\"" + s.place + "\",\"reason\":\"" + s.reason + "\"}}\n");
  }
  // With its line feed the short line is read as always, its missing columns blank (z 0).
  const auto lf = run_cafit({"cut_lf.pdb", "m1.pdb"}, dir.path);
  EXPECT_EQ(lf.status, 0) << lf.err;
  EXPECT_EQ(lines_of(lf.out)[3], "Number of residues in common=    4\n");
}

}  // namespace

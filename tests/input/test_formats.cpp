// Structure input, mmCIF and PDB, plain and gzip: what is taken, and every way such a file is
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cafit/cafit.hpp>
#include <functional>
#include <string>
#include <vector>

#include "input/decoded_source.hpp"
#include "support/chunked_source.hpp"
#include "support/compress_in_memory.hpp"
#include "support/run_binary.hpp"
#include "text/read_line.hpp"

namespace {

using cafit_test::ScratchDir;
using cafit_test::write_file;

// The _atom_site loop header used by most cases, then its rows.
const std::string header =
    "data_t\n"                                                       // line 1
    "loop_\n"                                                        // line 2
    "_atom_site.group_PDB\n"                                         // line 3
    "_atom_site.label_atom_id\n"                                     // line 4
    "_atom_site.label_comp_id\n"                                     // line 5
    "_atom_site.label_asym_id\n"                                     // line 6
    "_atom_site.auth_seq_id\n"                                       // line 7
    "_atom_site.Cartn_x\n"                                           // line 8
    "_atom_site.Cartn_y\n"                                           // line 9
    "_atom_site.Cartn_z\n";                                          // line 10
const std::string good_row = "ATOM CA ALA A 1 1.000 2.000 3.000\n";  // line 11

// Bytes handed out `step` at a time, so that tokens and line ends fall across reads (those
// after the first line and before a loop's values, which are scanned in blocks read ahead).
class Trickle : public cafit::ByteReader {
 public:
  Trickle(const std::string& bytes, size_t step) : bytes_(bytes), step_(step) {}
  size_t read(char* out, size_t capacity) override {
    const size_t n = std::min({step_, capacity, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, out);
    at_ += n;
    return n;
  }

 private:
  const std::string& bytes_;
  size_t step_;
  size_t at_ = 0;
};

std::string outcome_of(const std::function<cafit::Trace()>& read) {
  try {
    const cafit::Trace t = read();
    std::string out = "ok " + std::to_string(t.size());
    for (const cafit::Residue& r : t.residues) {
      out += " " + std::to_string(r.number);
      if (r.insertion_code != ' ') out += r.insertion_code;
    }
    return out;
  } catch (const cafit::Error& e) {
    return e.what();
  }
}

// What reading gives, the same whether the bytes are in memory or arrive a few at a time.
std::string outcome(const std::string& name, const std::string& bytes) {
  const std::string whole = outcome_of([&] { return cafit::read_trace(name, bytes); });
  for (size_t step : {1, 7}) {
    Trickle reader(bytes, step);
    EXPECT_EQ(outcome_of([&] { return cafit::read_trace(name, reader); }), whole)
        << "reads of " << step << " bytes";
  }
  return whole;
}

std::string error(const std::string& place, const std::string& reason) {
  return "cafit: " + place + "\ncafit: error: " + reason;
}

TEST(MmcifInput, RefusedFilesAndWhatIsStillRead) {
  std::string many = header;
  for (int k = 1; k <= cafit::max_residues + 1; ++k) {
    many += "ATOM CA GLY A " + std::to_string(k) + " 1 2 3\n";
  }
  struct Case {
    const char* what;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"a taken row's coordinate '?'", header + good_row + "ATOM CA GLY A 2 ? 1 1\n",
       error("bad field in 'x.cif', line 12", "Bad value during floating point read")},
      {"a residue number '.'", header + "ATOM CA GLY A . 1 1 1\n",
       error("bad field in 'x.cif', line 11", "Bad value during integer read")},
      {"a residue number that is no integer", header + "ATOM CA GLY A 1.5 1 1 1\n",
       error("bad field in 'x.cif', line 11", "Bad value during integer read")},
      {"a coordinate that is no number", header + "ATOM CA GLY A 1 1 nan 1\n",
       error("bad field in 'x.cif', line 11", "Bad value during floating point read")},
      {"a coordinate with trailing characters", header + "ATOM CA GLY A 1 1.5x 1 1\n",
       error("bad field in 'x.cif', line 11", "Bad value during floating point read")},
      {"a coordinate out of range", header + "ATOM CA GLY A 1 1 1 1e39\n",
       error("bad field in 'x.cif', line 11", "Range error during floating point read")},
      {"a coordinate too small to be read", header + "ATOM CA GLY A 1 1 1 1e-50\n",
       error("bad field in 'x.cif', line 11", "Range error during floating point read")},
      {"a bad value in a row that is not taken", header + good_row + "ATOM N GLY A 2 ? x .\n",
       "ok 1 1"},
      {"a bad value after the first chain", header + good_row + "ATOM CA GLY B 2 ? 1 1\n",
       "ok 1 1"},
      {"no Cartn_y column",
       "data_t\nloop_\n_atom_site.label_atom_id\n_atom_site.auth_seq_id\n_atom_site.Cartn_x\n"
       "_atom_site.Cartn_z\nCA 1 1 1\n",
       error("bad _atom_site table in 'x.cif', line 6", "No Cartn_y column")},
      {"no residue number column",
       "data_t\nloop_\n_atom_site.label_atom_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
       "_atom_site.Cartn_z\nCA 1 1 1\n",
       error("bad _atom_site table in 'x.cif', line 6",
             "No residue number column (auth_seq_id or label_seq_id)")},
      {"values that do not fill the rows", header + good_row + "ATOM CA GLY A 2 1 1\n_x.y 1\n",
       error("bad _atom_site table in 'x.cif', line 12",
             "15 values do not fill rows of 8 columns")},
      {"a quoted value without its end", "data_t\n_title 'open\n" + header.substr(7) + good_row,
       error("bad CIF syntax in 'x.cif', line 2", "A quoted value has no end")},
      {"a text field without its end", "data_t\n_title\n;text\nmore\n",
       error("bad CIF syntax in 'x.cif', line 3", "A text field has no end")},
      {"a value without a tag", "data_t\n_a.b 1 2\n" + header.substr(7) + good_row,
       error("bad CIF syntax in 'x.cif', line 2", "A value without a tag")},
      {"a tag without a value", "data_t\n_a.b\n_a.c 1\n",
       error("bad CIF syntax in 'x.cif', line 3", "A tag without a value")},
      {"another loop not filled", "data_t\nloop_\n_a.b\n_a.c\n1 2 3\n" + header.substr(7),
       error("bad CIF syntax in 'x.cif', line 5", "3 values do not fill rows of 2 in a loop")},
      {"stop_ ending a loop, which CIF 1.1 reserves",
       "data_t\nloop_\n_a.b\n1\nStop_\n" + header.substr(7),
       error("bad CIF syntax in 'x.cif', line 5",
             "A reserved word (global_ or stop_) in a data block")},
      {"broken syntax after the table is never read", header + good_row + "_z.z 'open\n", "ok 1 1"},
      // The comment line puts the title past the bytes read ahead to tell the format, so that
      // with reads of 1 byte its closing quote ends a read.
      {"a quote closed by a comment that follows it at once",
       "data_t\n#" + std::string(120, '-') + "\n_struct.title 'a title'# the title\n" +
           header.substr(7) + "ATOM 'CA'# the atom name\nALA A 1 1 2 3\n",
       "ok 1 1"},
      {"a save_ frame closed before the _atom_site loop",
       "data_t\nsave_frame\nloop_\n_atom_site.Cartn_x\n9\nsave_\n" + header.substr(7) + good_row,
       "ok 1 1"},
      {"an _atom_site table only within a save_ frame",
       "data_t\nsave_frame\n" + header.substr(7) + good_row + "save_\n", "ok 0"},
      {"no _atom_site at all", "data_t\n_entry.id X\n", "ok 0"},
      {"more than 3000 taken rows", many,
       error("too many residues in 'x.cif', line 3011",
             "More than 3000 C-alpha records before the first TER; a structure may have at most "
             "3000 residues")},
      {"blank and comment lines before data_",
       "\n  \t\n# made by hand\n   data_t\n" + header.substr(7) + good_row, "ok 1 1"},
      {"a PDB file whose first record is no data_",
       "REMARK data_ is not here\n" + cafit_test::ca_record(1, "ALA", 7, 1, 2, 3), "ok 1 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome("x.cif", c.text), c.want);
  }
}

// What a trace is made of in either format, and the files that cannot be what they seem:
// insertion codes, the end of the first model, a file cut short, coordinates no structure has.
TEST(TraceRules, BothFormats) {
  using cafit_test::ca_record;
  auto ca = [](int number, char code = ' ', double z = 3.0) {
    return ca_record(number, "ALA", number, 1.0, 2.0, z).replace(26, 1, 1, code);
  };
  // An ATOM record up to column `columns`, without its line end.
  auto cut = [&](int columns) { return ca(4).substr(0, static_cast<size_t>(columns)); };
  const std::string codes_header = header + "_atom_site.pdbx_PDB_ins_code\n";  // line 11
  const std::string model1 = "MODEL        1\n" + ca(1) + ca(2);
  const std::string cut_reason =
      "The file ends inside an atom record, before the end of its coordinates (column 54): a "
      "file cut short";
  const std::string cif_cut_reason =
      "The file ends inside the _atom_site table, in a value without a line end after it: a "
      "file cut short";
  const std::string bound_reason =
      "A coordinate outside -1000000 to 1000000 A: no structure lies so far out";
  struct Case {
    const char* what;
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      // Insertion codes: column 27, or pdbx_PDB_ins_code ("?" and "." none).
      {"PDB insertion codes", "x.pdb", ca(52) + ca(52, 'A') + ca(52, 'B') + ca(53),
       "ok 4 52 52A 52B 53"},
      {"PDB insertion code of a short record", "x.pdb", "ATOM      1  CA  ALA A  82C      1.000\n",
       "ok 1 82C"},
      {"mmCIF insertion codes", "x.cif",
       codes_header + "ATOM CA ALA A 100 1 2 3 ?\nATOM CA ALA A 100 1 2 3 A\n"
                      "ATOM CA ALA A 100 1 2 3 'K'\nATOM CA ALA A 101 1 2 3 .\n"
                      "ATOM CA ALA A 102 1 2 3 ' '\n",
       "ok 5 100 100A 100K 101 102"},
      {"an mmCIF insertion code of two characters", "x.cif",
       codes_header + "ATOM CA ALA A 100 1 2 3 AB\n",
       error("bad field in 'x.cif', line 12", "An insertion code of more than one character")},
      // The end of the first model.
      {"models without TER: the first ends at its ENDMDL", "x.pdb",
       model1 + "ENDMDL\nMODEL        2\n" + ca(1) + ca(2) + ca(3) + "ENDMDL\n", "ok 2 1 2"},
      {"TER inside the first model", "x.pdb", model1 + "TER\n" + ca(3) + "ENDMDL\n", "ok 2 1 2"},
      {"an ENDMDL without MODEL ends the reading too", "x.pdb", ca(1) + "ENDMDL\n" + ca(2),
       "ok 1 1"},
      {"a MODEL inside the first model", "x.pdb", model1 + "MODEL        2\n" + ca(3),
       error("bad models in 'x.pdb', line 4", "MODEL 1 has no ENDMDL before the next MODEL")},
      {"a MODEL without its number inside the first model", "x.pdb",
       "MODEL\n" + ca(1) + "MODEL\n" + ca(2),
       error("bad models in 'x.pdb', line 3",
             "A MODEL record has no ENDMDL before the next MODEL")},
      {"a MODEL after C-alpha records outside any model", "x.pdb",
       ca(1) + "MODEL        2\n" + ca(2) + "ENDMDL\n",
       error("bad models in 'x.pdb', line 2",
             "A MODEL record after atom records outside any model")},
      {"a file of one model without its ENDMDL is read to its end", "x.pdb", model1 + "END\n",
       "ok 2 1 2"},
      // A file cut short: a last line without its line end, inside an atom record.
      {"cut inside the coordinates", "x.pdb", ca(1) + cut(48),
       error("cannot read 'x.pdb', line 2", cut_reason)},
      {"cut before the coordinates", "x.pdb", ca(1) + cut(26),
       error("cannot read 'x.pdb', line 2", cut_reason)},
      {"a HETATM record cut", "x.pdb", ca(1) + "HETATM" + cut(40).substr(6),
       error("cannot read 'x.pdb', line 2", cut_reason)},
      {"the same short line with its line end is read", "x.pdb", ca(1) + cut(48) + "\n",
       "ok 2 1 4"},
      {"or with a carriage return", "x.pdb", ca(1) + cut(48) + "\r", "ok 2 1 4"},
      {"a whole record without a line end", "x.pdb", ca(1) + cut(54), "ok 2 1 4"},
      {"another record without a line end", "x.pdb", ca(1) + "END", "ok 1 1"},
      {"a cut past the first TER is never read", "x.pdb", ca(1) + "TER\n" + cut(40), "ok 1 1"},
      {"an mmCIF table cut inside its last value", "x.cif",
       header + good_row + "ATOM CA ALA A 2 1 2 3.1",
       error("cannot read 'x.cif', line 12", cif_cut_reason)},
      {"cut in a single-row table", "x.cif",
       "data_t\n_atom_site.label_atom_id CA\n"
       "_atom_site.auth_seq_id 1\n_atom_site.Cartn_x 1\n_atom_site.Cartn_y 2\n_atom_site.Cartn_z 3",
       error("cannot read 'x.cif', line 6", cif_cut_reason)},
      {"the table's last value with a line end", "x.cif",
       header + good_row + "ATOM CA ALA A 2 1 2 3.1\n", "ok 2 1 2"},
      {"a quoted last value is whole", "x.cif", header + good_row + "ATOM CA ALA A 2 1 2 '3.1'",
       "ok 2 1 2"},
      {"a cut after the table is never read", "x.cif", header + good_row + "_x.y 1", "ok 1 1"},
      // Coordinates no structure has.
      {"a PDB coordinate beyond the bound", "x.pdb",
       ca(1) + ca_record(2, "ALA", 2, 0, 0, 0).replace(38, 8, " -1.1E+6"),
       error("bad field in 'x.pdb', line 2", bound_reason)},
      {"a PDB coordinate at the bound", "x.pdb",
       ca(1) + ca_record(2, "ALA", 2, 0, 0, 0).replace(38, 8, "  1.0E+6"), "ok 2 1 2"},
      {"an mmCIF coordinate of 1e25", "x.cif", header + good_row + "ATOM CA ALA A 2 1 2 1e25\n",
       error("bad field in 'x.cif', line 12", bound_reason)},
      {"1e20 too", "x.cif", header + "ATOM CA ALA A 2 -1e20 2 3\n",
       error("bad field in 'x.cif', line 11", bound_reason)},
      {"an mmCIF coordinate at the bound", "x.cif", header + "ATOM CA ALA A 2 -1000000.0 2 3\n",
       "ok 1 2"},
      {"beyond the bound in a row that is not taken", "x.cif",
       header + good_row + "ATOM N ALA A 2 1 2 1e25\n", "ok 1 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(c.name, c.text), c.want);
  }
  // Models interleaved deep in a table, its model column neither first nor last: the rows past
  // the first model's are only counted, and still watched.
  const std::string models_header =
      "data_t\nloop_\n_atom_site.group_PDB\n_atom_site.label_atom_id\n_atom_site.auth_seq_id\n"
      "_atom_site.pdbx_PDB_model_num\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
      "_atom_site.Cartn_z\n";  // 9 lines
  auto rows = [](int model, int from, int to) {
    std::string text;
    for (int k = from; k <= to; ++k) {
      text += "ATOM CA " + std::to_string(k) + " " + std::to_string(model) + " 1.5 2.5 3.5\n";
    }
    return text;
  };
  EXPECT_EQ(outcome("x.cif", models_header + rows(1, 1, 3) + rows(2, 1, 300) + rows(3, 1, 300)),
            "ok 3 1 2 3");
  EXPECT_EQ(outcome("x.cif", models_header + rows(1, 1, 3) + rows(2, 1, 300) + rows(1, 4, 300)),
            error("bad models in 'x.cif', line 313",
                  "Rows of model 1 after rows of another model: each model's rows must stand "
                  "together"));
}

// Line numbers in errors are the same whatever ends the lines: LF, CR LF or CR alone, within
// text fields and between values.
TEST(MmcifInput, LineNumbersWithEveryLineEnd) {
  const std::string text_field = "data_t\n_struct.title\n;a title\nloop_ on two lines\n;\n";
  const std::string table = text_field + header.substr(7);  // loop_ and its tags on lines 6-14
  auto rows = [](int n) {
    std::string text;
    for (int k = 0; k < n; ++k) text += "ATOM CA GLY A 2 1 2 3\n";
    return text;
  };
  const struct {
    const char* what;
    std::string lf_text;
    std::string want;
  } cases[] = {
      {"a bad coordinate", table + rows(2) + "ATOM CA GLY A 4 1\n2 3.x\n",
       error("bad field in 'x.cif', line 18", "Bad value during floating point read")},
      {"a text field within the table, between plain rows",
       table + rows(4) + "ATOM CA\n;GLY\n;\nA 6 1 2 3\n" + rows(4) + "ATOM CA GLY A 2 1 2 3.x\n",
       error("bad field in 'x.cif', line 27", "Bad value during floating point read")},
      {"a quoted value without its end", table + rows(1) + "'open\n",
       error("bad CIF syntax in 'x.cif', line 16", "A quoted value has no end")},
      {"values that do not fill the rows", table + rows(1) + "ATOM\n\n# a comment\nCA\n",
       error("bad _atom_site table in 'x.cif', line 19",
             "10 values do not fill rows of 8 columns")},
      {"a text field without its end", text_field + "_a.b\n;\n\n",
       error("bad CIF syntax in 'x.cif', line 7", "A text field has no end")},
      {"a tag without a value", text_field + "_a.b\n\n_a.c 1\n",
       error("bad CIF syntax in 'x.cif', line 8", "A tag without a value")},
      {"too many residues", table + rows(cafit::max_residues + 1),
       error("too many residues in 'x.cif', line 3015",
             "More than 3000 C-alpha records before the first TER; a structure may have at most "
             "3000 residues")},
  };
  for (const auto& c : cases) {
    for (const char* end : {"\n", "\r\n", "\r"}) {
      SCOPED_TRACE(std::string(c.what) + (end[0] == '\n' ? ", LF" : end[1] ? ", CR LF" : ", CR"));
      std::string text;
      for (char ch : c.lf_text) text += ch == '\n' ? std::string(end) : std::string(1, ch);
      EXPECT_EQ(outcome("x.cif", text), c.want);
    }
  }
}

// The chain read from an mmCIF file is the one a PDB file of the same structure holds before
// its first TER, however the writer labels it and whatever rows it puts first.
TEST(MmcifInput, ChainAsThePdbFormHasIt) {
  const std::string columns =
      "data_t\nloop_\n_atom_site.group_PDB\n_atom_site.label_atom_id\n_atom_site.label_asym_id\n"
      "_atom_site.auth_asym_id\n_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
      "_atom_site.Cartn_z\n_atom_site.pdbx_PDB_model_num\n";
  // group, atom, label_asym_id, auth_asym_id, residue number and model of one row.
  auto row = [](const char* group, const char* atom, const char* label, const char* auth, int seq,
                int model = 1) {
    return std::string(group) + " " + atom + " " + label + " " + auth + " " + std::to_string(seq) +
           " 1 2 3 " + std::to_string(model) + "\n";
  };
  struct Case {
    const char* what;
    std::string rows;
    const char* want;
  };
  const Case cases[] = {
      {"label_asym_id '.' throughout (PyMOL): chains told by auth_asym_id",
       row("ATOM", "CA", ".", "A", 1) + row("ATOM", "CA", ".", "A", 2) +
           row("ATOM", "CA", ".", "B", 1),
       "ok 2 1 2"},
      {"HETATM residues with a label_asym_id of their own within the chain (Biopython)",
       row("HETATM", "CA", "B", "A", 1) + row("ATOM", "CA", "A", "A", 2) +
           row("HETATM", "CA", "C", "A", 3) + row("ATOM", "CA", "D", "A", 4) +
           row("ATOM", "CA", "E", "B", 5),
       "ok 2 2 4"},
      {"HETATM rows of other chains and models first (PyMOL's ions and dummy atoms)",
       row("HETATM", "CL", "C", ".", 1) + row("HETATM", "DUM", "D", "X", 2) +
           row("HETATM", "CA", "A", "A", 3, 2) + row("ATOM", "N", "A", "A", 5) +
           row("ATOM", "CA", "A", "A", 5) + row("ATOM", "CA", "A", "A", 6) +
           row("HETATM", "O", "W", ".", 7) + row("ATOM", "CA", "A", "A", 8),
       "ok 2 5 6"},
      {"a null auth_asym_id is the blank chain of a PDB file, as an empty one (PyMOL's segments)",
       row("ATOM", "CLA", "CLA", ".", 1) + row("ATOM", "CA", "PROA", ".", 1) +
           row("ATOM", "CA", "PROB", "?", 2) + row("ATOM", "CA", "PROB", "''", 3) +
           row("ATOM", "CA", "PROB", "A", 4),
       "ok 3 1 2 3"},
      {"a first chain without C-alpha atoms (DNA) gives none, as the PDB file's TER after it",
       row("ATOM", "P", "A", "C", 1) + row("HETATM", "CA", "B", "A", 2) +
           row("ATOM", "CA", "C", "A", 3),
       "ok 0"},
      {"a HETATM row of another chain ends the reading",
       row("ATOM", "CA", "A", "A", 1) + row("HETATM", "ZN", "B", "B", 2) +
           row("ATOM", "CA", "A", "A", 3),
       "ok 1 1"},
      {"a row of another model ends the reading",
       row("ATOM", "CA", "A", "A", 1) + row("ATOM", "CA", "A", "A", 2, 2) +
           row("ATOM", "CA", "A", "A", 3, 3),
       "ok 1 1"},
      {"models interleaved (1, 2, 1): model 1's later rows are not passed over",
       row("ATOM", "CA", "A", "A", 1) + row("ATOM", "CA", "B", "B", 2) +
           row("ATOM", "CA", "A", "A", 1, 2) + row("ATOM", "CA", "A", "A", 3),
       "cafit: bad models in 'x.cif', line 15\ncafit: error: Rows of model 1 after rows of "
       "another model: each model's rows must stand together"},
      {"models interleaved, the row of model 2 the one that ends model 1's chain",
       row("ATOM", "CA", "A", "A", 1) + row("ATOM", "CA", "A", "A", 2, 2) +
           row("ATOM", "CA", "A", "A", 3),
       "cafit: bad models in 'x.cif', line 14\ncafit: error: Rows of model 1 after rows of "
       "another model: each model's rows must stand together"},
      {"only HETATM rows", row("HETATM", "CA", "A", "A", 1) + row("HETATM", "CA", "A", "A", 2),
       "ok 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome("x.cif", columns + c.rows), c.want);
  }
  // Without auth_asym_id, label_asym_id tells the chains; without group_PDB every row is an
  // ATOM row (gemmi's files: a selenomethionine is taken) and the first row gives the chain.
  EXPECT_EQ(outcome("x.cif", header + "HETATM CA MSE B 1 1 2 3\n" + good_row), "ok 1 1");
  EXPECT_EQ(outcome("x.cif",
                    "data_t\nloop_\n_atom_site.label_atom_id\n_atom_site.auth_asym_id\n"
                    "_atom_site.label_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
                    "_atom_site.Cartn_z\nCA A 1 1 2 3\nCA A 2 1 2 3\nCA B 3 1 2 3\n"),
            "ok 2 1 2");
}

// gzip data as gzip writes it, by zlib's deflate with the gzip wrapper.
std::string gzip(const std::string& data, int level = 6) {
  return cafit_test::gzip_bytes(data, level);
}

std::string real_file(const std::string& name) {
  return cafit_test::read_file(std::string(CAFIT_EXAMPLES) + "/" + name);
}

// A PDB file without its TER and END records: reading goes on to the end of the stream.
std::string without_ter(const std::string& pdb) {
  std::string out;
  size_t start = 0;
  while (start < pdb.size()) {
    const size_t end = pdb.find('\n', start);
    const std::string line = pdb.substr(start, end == std::string::npos ? end : end - start + 1);
    if (line.compare(0, 3, "TER") != 0 && line.compare(0, 3, "END") != 0) out += line;
    start = end == std::string::npos ? pdb.size() : end + 1;
  }
  return out;
}

// The place of a failure while the stream was read: the file and a line within it.
void expect_read_failure(const std::string& got, const std::string& reason, long lines) {
  const std::string prefix = "cafit: cannot read 'u.pdb', line ";
  ASSERT_EQ(got.compare(0, prefix.size(), prefix), 0) << got;
  const long line = std::stol(got.substr(prefix.size()));
  EXPECT_GE(line, 1) << got;
  EXPECT_LE(line, lines + 1) << got;
  EXPECT_EQ(got.substr(got.find('\n') + 1), "cafit: error: " + reason);
}

TEST(GzipInput, MembersTruncationAndCorruption) {
  const std::string pdb = real_file("1ubi.pdb");
  const std::string plain = outcome("u.pdb", pdb);
  ASSERT_EQ(plain.substr(0, 5), "ok 76");
  std::string members;  // several members, cut anywhere, one of them empty
  members += gzip(pdb.substr(0, 1000)) + gzip("") + gzip(pdb.substr(1000, 30000)) +
             gzip(pdb.substr(31000));
  EXPECT_EQ(outcome("u.pdb", gzip(pdb)), plain);
  EXPECT_EQ(outcome("u.pdb", members), plain);
  EXPECT_EQ(outcome("u.pdb", gzip("")), "ok 0");
  EXPECT_EQ(outcome("u.pdb", gzip(header + good_row)), "ok 1 1");
  // A fault in the stream after the reading has ended (here, after TER) is met all the same:
  // the stream is decompressed to its end, and the fault names the line it stops in.
  const std::string whole = gzip(pdb);
  const std::string past_last_line =
      "cannot read 'u.pdb', line " + std::to_string(std::count(pdb.begin(), pdb.end(), '\n') + 1);
  EXPECT_EQ(outcome("u.pdb", whole.substr(0, whole.size() - 4)),
            error(past_last_line, "Truncated gzip data"));
  EXPECT_EQ(outcome("u.pdb", whole + "junk"),
            error(past_last_line, "Corrupt gzip data: bytes after the last member"));
  // One byte changed in a stored (uncompressed) block before TER: it inflates without
  // complaint, and only the member's check finds the damage. A digit of x changed would give
  // a wrong RMSD, a letter for it a bad field; the run reports the damage either way.
  const std::string stored = gzip(pdb, 0);
  const size_t x = stored.find("ATOM     10  CA  GLN A   2") + 32;  // a digit of x
  ASSERT_TRUE(stored[x] >= '0' && stored[x] <= '8') << stored.substr(x - 32, 60);
  std::string digit = stored;
  digit[x] = static_cast<char>(digit[x] + 1);
  std::string letter = stored;
  letter[x] = 'x';
  EXPECT_EQ(outcome("u.pdb", digit),
            error(past_last_line, "Corrupt gzip data: incorrect data check"));
  EXPECT_EQ(outcome("u.pdb", letter),
            error(past_last_line, "Corrupt gzip data: incorrect data check"));

  // Without TER every fault is met.
  const std::string open = without_ter(pdb);
  const long lines = static_cast<long>(std::count(open.begin(), open.end(), '\n'));
  const std::string open_gz = gzip(open);
  std::string bad_crc = open_gz;
  bad_crc[bad_crc.size() - 6] = static_cast<char>(bad_crc[bad_crc.size() - 6] ^ 0x55);
  std::string bad_block = open_gz;
  bad_block[10] = static_cast<char>(0xff);  // the first block header: a reserved block type
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } faults[] = {
      {"cut inside the stream", open_gz.substr(0, open_gz.size() / 2), "Truncated gzip data"},
      {"cut before the trailer", open_gz.substr(0, open_gz.size() - 4), "Truncated gzip data"},
      {"a wrong check sum", bad_crc, "Corrupt gzip data: incorrect data check"},
      {"a broken block", bad_block, "Corrupt gzip data: invalid block type"},
      {"bytes after the last member", open_gz + "junk",
       "Corrupt gzip data: bytes after the last member"},
      {"a second member cut short", open_gz + gzip(open).substr(0, 30), "Truncated gzip data"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.what);
    expect_read_failure(outcome("u.pdb", f.bytes), f.reason, lines);
  }
  // A broken first block fails before the first line is complete.
  EXPECT_EQ(outcome("u.pdb", bad_block),
            error("cannot read 'u.pdb', line 1", "Corrupt gzip data: invalid block type"));
}

// The program on compressed files: the same report as on the plain ones, and the diagnostic.
TEST(GzipInput, ProgramReadsCompressedFiles) {
  ScratchDir dir;
  write_file(dir.file("a"), real_file("1ubi.pdb"));
  write_file(dir.file("b"), real_file("2k39_model1.pdb"));
  const auto plain = cafit_test::run_cafit({"a", "b", "-o", "plain.disp"}, dir.path);
  ASSERT_EQ(plain.status, 0);
  ScratchDir gz;
  write_file(gz.file("a"), gzip(real_file("1ubi.pdb")));
  write_file(gz.file("b"), gzip(real_file("2k39_model1.pdb")));
  const auto compressed = cafit_test::run_cafit({"a", "b", "-o", "gz.disp"}, gz.path);
  EXPECT_EQ(compressed.status, 0);
  EXPECT_EQ(compressed.out, plain.out);
  EXPECT_EQ(cafit_test::read_file(gz.file("gz.disp")),
            cafit_test::read_file(dir.file("plain.disp")));
  // Cut inside its trailer, after the last line: the failure names the line after it.
  const std::string open = without_ter(real_file("2k39_model1.pdb"));
  const std::string whole = gzip(open);
  write_file(gz.file("cut"), whole.substr(0, whole.size() - 3));
  const auto cut = cafit_test::run_cafit({"a", "cut"}, gz.path);
  EXPECT_EQ(cut.status, 2);
  EXPECT_EQ(cut.out, "");
  EXPECT_EQ(cut.err, "cafit: cannot read 'cut', line " +
                         std::to_string(std::count(open.begin(), open.end(), '\n') + 1) +
                         "\ncafit: error: Truncated gzip data\n");
}

}  // namespace

namespace {

// Every line a gzip stream holds, read through the inflater on the reader's thread or ahead
// on a thread of its own, with the compressed bytes arriving in reads of `chunk` bytes; and
// the error text at the end, if any.
std::string inflated_lines(const std::string& gz, size_t chunk, bool background) {
  cafit_test::ChunkedSource compressed(gz, chunk);
  cafit::InputBuffer raw(compressed);
  cafit::DecodedSource inflated(raw, cafit::Compression::gzip, background);
  cafit::InputBuffer in(inflated);
  std::string out;
  cafit::LineText line;
  try {
    while (cafit::read_line(in, line)) out += std::string(line.text, 80) + "|";
  } catch (const cafit::Error& e) {
    out += e.what();
  }
  return out;
}

TEST(GzipInput, InflatingAheadHandsOutTheSameBytesAndFaults) {
  ASSERT_TRUE(cafit::DecodedSource::background_available());
  const std::string open = without_ter(real_file("1ubi.pdb"));
  const std::string gz = gzip(open);
  std::string bad_crc = gz;
  bad_crc[bad_crc.size() - 6] = static_cast<char>(bad_crc[bad_crc.size() - 6] ^ 0x55);
  std::string bad_middle = gz;
  bad_middle[gz.size() / 2] = static_cast<char>(bad_middle[gz.size() / 2] ^ 0xff);
  const std::string streams[] = {gz,         gz + gzip(open.substr(0, 5000)), bad_crc,
                                 bad_middle, gz.substr(0, gz.size() / 3),     gz + "junk"};
  for (const std::string& stream : streams) {
    const std::string want = inflated_lines(stream, 1 << 20, false);
    EXPECT_NE(want.find("ATOM      1"), std::string::npos);
    for (size_t chunk : {size_t{1} << 20, size_t{777}, size_t{1}}) {
      EXPECT_EQ(inflated_lines(stream, chunk, true), want) << "reads of " << chunk;
      EXPECT_EQ(inflated_lines(stream, chunk, false), want) << "reads of " << chunk;
    }
  }
}

}  // namespace

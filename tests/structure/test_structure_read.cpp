// Whole structures read from PDB and mmCIF text: models, chains, residues and atoms with their
// fields, a chosen chain or model, and every file refused where it cannot be what it seems.
#include <gtest/gtest.h>

#include <cafit/error.hpp>
#include <cafit/read.hpp>
#include <cafit/structure.hpp>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input/structure_pdb.hpp"
#include "structure/structure_text.hpp"
#include "support/compress_in_memory.hpp"

namespace {

using cafit_test::atom;
using cafit_test::atom_line;
using cafit_test::AtomLine;
using cafit_test::ca;
using cafit_test::outline_of;

// Each case compares one string for the whole structure, so a stray chain, residue or atom fails
// it as surely as a missing one. In the outline a model is its number and brackets, "+" marks a
// chain ended by TER, "_" the blank chain, "*" a hetero residue, and ":B" after an atom its
// alternate location. In the first case the water after TER has chain id A again, yet stands as a
// second chain A.
TEST(StructureRead, PdbHierarchy) {
  const struct {
    const char* what;
    std::string bytes;
    std::string outline;
  } cases[] = {
      {"residues by number, insertion code, name and record kind; TER ends a chain",
       atom(" N  ", "ALA", 'A', 1) + atom(" CA ", "ALA", 'A', 1) + atom(" CA ", "GLY", 'A', 52) +
           atom(" CA ", "GLY", 'A', 52, "ATOM", ' ', 'A') + atom(" CA ", "MSE", 'A', 53, "HETATM") +
           "TER\n" + atom(" O  ", "HOH", 'A', 101, "HETATM"),
       "1[A+:ALA1(N,CA)GLY52(CA)GLY52A(CA)*MSE53(CA) A:*HOH101(O)]"},
      {"a chain without TER ends where another id begins; the blank chain",
       ca('A', 1) + ca('B', 1) + ca(' ', 7) + "END\n", "1[A:ALA1(CA) B:ALA1(CA) _:ALA7(CA)]"},
      {"alternate locations stay in their residue; a second name at one number is its own",
       atom(" CA ", "SER", 'A', 5, "ATOM", 'A') + atom(" CA ", "SER", 'A', 5, "ATOM", 'B') +
           atom(" CB ", "PRO", 'A', 5, "ATOM", 'C'),
       "1[A:SER5(CA:A,CA:B)PRO5(CB:C)]"},
      {"models: each its own chains",
       "MODEL        1\n" + ca('A', 1) + "TER\n" + ca('B', 2) + "ENDMDL\nMODEL        2\n" +
           ca('A', 1) + "ENDMDL\nEND\n",
       "1[A+:ALA1(CA) B:ALA2(CA)]2[A:ALA1(CA)]"},
      {"an atom name of four characters, a residue name in columns 18-21",
       atom("HG21", "THR", 'A', 3) + atom(" OH2", "TIP", ' ', 9).replace(17, 4, "TIP3"),
       "1[A:THR3(HG21) _:TIP39(OH2)]"},
      {"no atoms: one empty model", "HEADER    NOTHING\nEND\n", "1[]"},
      {"an empty text", "", "1[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(outline_of(c.bytes), c.outline) << c.what;
}

// One record with a distinct value in every field, so that a value taken from the wrong columns
// shows. The coordinates -999.999 and 9999.999 are the widest that fit eight columns at three
// decimals, and leave no blank between neighbouring fields.
TEST(StructureRead, PdbFields) {
  AtomLine a;
  a.record = "HETATM";
  a.serial = 7;
  // The name starts in the first of its four columns, as a two-letter element does, and is read
  // back below as "FE", without its trailing blanks.
  a.name = "FE  ";
  a.altloc = 'B';
  a.residue = "HEM";
  a.chain = 'C';
  a.number = -12;
  a.icode = 'Z';
  a.x = -999.999;
  a.y = 9999.999;
  a.z = 0.5;
  a.occupancy = 0.25;
  a.b = 99.5;
  a.element = "FE";
  a.charge = "3+";
  std::string text = atom_line(a);
  // Hybrid-36 serials, as programs write them beyond 99999, and an old file's columns 73-80
  // (the entry's id and a line count), which hold no element or charge.
  std::string big = ca('A', 1);
  // Offset 6 and length 5 are columns 7-11, the serial. In hybrid-36 "A0000" is the number right
  // after 99999, so 100000 is expected below.
  big.replace(6, 5, "A0000");
  std::string old = ca('A', 2);
  // Read as today's columns, this tail would give "1" as the element (columns 77-78) and "86" as
  // the charge (79-80). The atom must come out with an empty element and charge 0 instead.
  old.replace(72, 8, "1HPV 186");
  std::string lower = ca('A', 3);
  // Lower-case serials go on where the upper-case ones end: 26 first letters times 36^4 endings is
  // 43670016 values, so "a0000" is 100000 + 43670016 = 43770016.
  lower.replace(6, 5, "a0000");
  // The order of the pieces sets the indexes used below: the record of chain C comes first and is
  // chain 0, the three of chain A follow as chain 1, with its atoms 0, 1 and 2 in the order big,
  // old, lower.
  const cafit::Structure s = cafit::read_structure("f.pdb", text + big + old + lower);
  const cafit::Chain& c = s.models.at(0).chains.at(0);
  const cafit::ChainResidue& r = c.residues.at(0);
  const cafit::Atom& x = c.atoms.at(0);
  EXPECT_EQ(s.format, cafit::FileFormat::pdb);
  EXPECT_EQ(c.name, "C");
  EXPECT_EQ(r.name.view(), "HEM");
  EXPECT_EQ(r.number, -12);
  EXPECT_EQ(r.icode, 'Z');
  EXPECT_TRUE(r.hetero);
  // A PDB record has no second chain id, so the subchain stays empty; an mmCIF table fills it from
  // label_asym_id.
  EXPECT_TRUE(r.subchain.empty());
  EXPECT_EQ(x.serial, 7);
  EXPECT_EQ(x.name.view(), "FE");
  EXPECT_EQ(x.altloc, 'B');
  // The comparison is exact: the reader must give the very float that the compiler makes of the
  // same decimal, not one close to it.
  EXPECT_EQ(x.x, -999.999f);
  EXPECT_EQ(x.y, 9999.999f);
  EXPECT_EQ(x.z, 0.5f);
  EXPECT_EQ(x.occupancy, 0.25f);
  EXPECT_EQ(x.b_iso, 99.5f);
  EXPECT_EQ(x.element.view(), "FE");
  EXPECT_EQ(x.charge, 3);
  const cafit::Chain& a_chain = s.models.at(0).chains.at(1);
  EXPECT_EQ(a_chain.atoms.at(0).serial, 100000);
  EXPECT_EQ(a_chain.atoms.at(1).element.view(), "");
  EXPECT_EQ(a_chain.atoms.at(1).charge, 0);
  EXPECT_EQ(a_chain.atoms.at(2).serial, 100000 + 26 * 36 * 36 * 36 * 36);
  // Short records: no occupancy or B-factor given (1 and 0), digits without a point read as a
  // whole number.
  std::string short_line = ca('A', 1).substr(0, 54) + "\n";
  std::string whole = ca('A', 2);
  // The twelve characters fill two fields of six, occupancy in columns 55-60 and B-factor in
  // 61-66. A reader that supplied the two decimals the format implies would give 0.03 and 0.12
  // where 3 and 12 are wanted.
  whole.replace(54, 12, "     3    12");
  const cafit::Structure t = cafit::read_structure("g.pdb", short_line + whole);
  EXPECT_EQ(t.models[0].chains[0].atoms[0].occupancy, 1.0f);
  EXPECT_EQ(t.models[0].chains[0].atoms[0].b_iso, 0.0f);
  EXPECT_EQ(t.models[0].chains[0].atoms[1].occupancy, 3.0f);
  EXPECT_EQ(t.models[0].chains[0].atoms[1].b_iso, 12.0f);
}

// Every error has two lines: what failed, with the file and the line where it did, then the
// reason. Both are compared in full, so the wording and the line number are part of what is kept
// here.
TEST(StructureRead, PdbRefusals) {
  std::string bad_b = ca('A', 1);
  bad_b.replace(60, 6, " 1x.00");
  std::string far = ca('A', 1);
  // The text is a well-formed number that fills the x field, so it passes the conversion; it is
  // the range check that refuses it, as 1e7 lies beyond 1e6.
  far.replace(30, 8, " 1.0e+07");
  std::string bad_serial = ca('A', 1);
  // The serial starts with a digit, so it can only be decimal, and the letters after it then make
  // it no number. A hybrid-36 serial starts with a letter.
  bad_serial.replace(6, 5, "1a2b3");
  // The second record stops after column 60, the end of its occupancy, and has no line end. What
  // is there reads well, so the missing line end is the only sign that more should have followed.
  const std::string cut = ca('A', 1) + ca('A', 2).substr(0, 60);
  const struct {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"a B-factor that is no number", bad_b,
       "cafit: bad field in 's.pdb', line 1\ncafit: error: Bad value during floating point read"},
      {"a coordinate beyond 1e6 A", far,
       "cafit: bad field in 's.pdb', line 1\ncafit: error: A coordinate outside -1000000 to "
       "1000000 A: no structure lies so far out"},
      {"a serial number that is neither decimal nor hybrid-36", bad_serial,
       "cafit: bad field in 's.pdb', line 1\ncafit: error: Bad value during integer read"},
      {"a last line cut before its B-factor ends", cut,
       "cafit: cannot read 's.pdb', line 2\ncafit: error: The file ends inside an atom record, "
       "before the end of its B-factor (column 66): a file cut short"},
      {"a last line cut inside its coordinates", ca('A', 1) + ca('A', 2).substr(0, 40),
       "cafit: cannot read 's.pdb', line 2\ncafit: error: The file ends inside an atom record, "
       "before the end of its coordinates (column 54): a file cut short"},
      {"a file that ends inside a model", "MODEL 1\n" + ca('A', 1),
       "cafit: bad models in 's.pdb', line 2\ncafit: error: The file ends inside MODEL 1 (no "
       "ENDMDL)"},
      {"atoms outside the models", "MODEL 1\n" + ca('A', 1) + "ENDMDL\n" + ca('A', 2),
       "cafit: bad models in 's.pdb', line 4\ncafit: error: An atom record outside MODEL and "
       "ENDMDL"},
  };
  // A refusal comes back from outline_of as the error's text in place of an outline, so both kinds
  // of result are compared in the same way.
  for (const auto& c : cases) EXPECT_EQ(outline_of(c.bytes), c.error) << c.what;
  // The same last line with its line end is a short record, read as such.
  EXPECT_EQ(outline_of(cut + "\n"), "1[A:ALA1(CA)ALA2(CA)]");
}

TEST(StructureRead, ChosenChainAndModel) {
  // The models are numbered 1 and 5 so that a number cannot be taken for a position: model 5 is
  // the second, and model 2 is not there. The TER in model 1 splits chain B from the second run of
  // chain A.
  const std::string two_models = "MODEL        1\n" + ca('A', 1) + ca('B', 2) + "TER\n" +
                                 ca('A', 3) + "ENDMDL\nMODEL        5\n" + ca('B', 4) + "ENDMDL\n";
  // An empty id is a choice too: it asks for the blank chain, and differs from options whose chain
  // was never set, which keep every chain.
  auto chain = [](const char* id) {
    cafit::ReadOptions o;
    o.chain = id;
    return o;
  };
  auto model = [](int n) {
    cafit::ReadOptions o;
    o.model = n;
    return o;
  };
  // Both choices hold at once: model 5 is kept, and of it chain B alone.
  cafit::ReadOptions both = chain("B");
  both.model = 5;
  const struct {
    const char* what;
    cafit::ReadOptions options;
    std::string outline;
  } cases[] = {
      {"a chain in every model, each of its runs a chain", chain("A"),
       "1[A:ALA1(CA) A:ALA3(CA)]5[]"},
      {"a chain that one model lacks", chain("B"), "1[B+:ALA2(CA)]5[B:ALA4(CA)]"},
      {"a model", model(5), "5[B:ALA4(CA)]"},
      {"a chain of a model", both, "5[B:ALA4(CA)]"},
      {"a chain that is not there", chain("Q"),
       "cafit: no chain Q in 's.pdb'\ncafit: error: The file holds chains A and B"},
      {"a model that is not there", model(2),
       "cafit: no model 2 in 's.pdb'\ncafit: error: The file holds models 1 and 5"},
      {"the blank chain, not there", chain(""),
       "cafit: no blank chain in 's.pdb'\ncafit: error: The file holds chains A and B"},
  };
  // A choice of chain keeps the models that lack it, as empty ones ("5[]"), while a choice of
  // model drops the others. Only a chain found in no model is an error, which then names the
  // chains there are, each once, though A has two runs here.
  for (const auto& c : cases) EXPECT_EQ(outline_of(two_models, c.options), c.outline) << c.what;
  EXPECT_EQ(outline_of(ca('A', 1) + ca(' ', 2), chain("")), "1[_:ALA2(CA)]");
  // Three chains show the list's form, a comma between the first two and "and" before the last;
  // the cases above reach only two names.
  EXPECT_EQ(outline_of(ca('A', 1) + ca('B', 2) + ca('C', 3), chain("Z")),
            "cafit: no chain Z in 's.pdb'\ncafit: error: The file holds chains A, B and C");
}

// An mmCIF table of `rows`, one line each, under the usual columns.
std::string cif_table(const std::vector<std::string>& rows, const std::string& columns =
                                                                "group_PDB id type_symbol "
                                                                "label_atom_id label_alt_id "
                                                                "label_comp_id label_asym_id "
                                                                "label_entity_id label_seq_id "
                                                                "pdbx_PDB_ins_code Cartn_x "
                                                                "Cartn_y Cartn_z occupancy "
                                                                "B_iso_or_equiv "
                                                                "pdbx_formal_charge auth_seq_id "
                                                                "auth_comp_id auth_asym_id "
                                                                "auth_atom_id pdbx_PDB_model_num") {
  std::string text = "data_t\n#\nloop_\n";
  std::size_t from = 0;
  while (from < columns.size()) {
    const std::size_t to = columns.find(' ', from);
    // For the last name no blank is found, and the length from npos is far too large; substr cuts
    // it to what is left.
    const std::string item = columns.substr(from, to - from);
    text += "_atom_site." + item + "\n";
    // Leaving here matters: npos + 1 wraps to 0, and the loop would begin again at the first
    // column without end.
    if (to == std::string::npos) break;
    from = to + 1;
  }
  for (const std::string& r : rows) text += r + "\n";
  return text + "#\n";
}

TEST(StructureRead, MmcifRows) {
  // The label_* and auth_* columns differ on purpose. Residue 1 by label is 11 by author, and the
  // HEM of label chain B belongs to author chain A. Rows 1 to 4 share author number 11, so only
  // the insertion code X and the name part GLY from ALA.
  const std::vector<std::string> rows = {
      "ATOM 1 N N . ALA A 1 1 ? 1.000 2.000 3.000 1.00 10.00 ? 11 ALA A N 1",
      "ATOM 2 C CA . ALA A 1 1 ? 1.5 2.5 3.5 0.50 11.5 ? 11 ALA A CA 1",
      "ATOM 3 C CA B ALA A 1 1 ? 1.6 2.6 3.6 0.50 11.5 ? 11 ALA A CA 1",
      "ATOM 4 C CA . GLY A 1 2 X 4 5 6 1 12 ? 11 GLY A CA 1",
      "HETATM 5 FE FE . HEM B 2 . ? 7 8 9 1 13 2 100 HEM A FE 1",
      "HETATM 6 O O . HOH C 3 . ? 7 8 9 1 13 ? 200 HOH A O 1",
      "ATOM 7 C CA . ALA D 1 1 ? 1.0 2.0 3.0 1 10 ? 11 ALA B CA 1",
      "ATOM 8 C CA . ALA A 1 1 ? 1.0 2.0 3.0 1 10 ? 11 ALA A CA 2"};
  // The last row goes back to chain A but has model number 2, so it opens a second model and does
  // not join the first model's chain.
  const cafit::Structure s = cafit::read_structure("t.cif", cif_table(rows));
  EXPECT_EQ(s.format, cafit::FileFormat::mmcif);
  EXPECT_EQ(cafit_test::outline(s),
            "1[A:ALA11(N,CA,CA:B)GLY11X(CA)*HEM100(FE)*HOH200(O) B:ALA11(CA)]2[A:ALA11(CA)]");
  const cafit::Chain& a = s.models[0].chains[0];
  // Chains go by the author's id, and the label id is kept on each residue. So one chain A holds
  // residues of subchain A (the ALA) and subchain B (the HEM, residue 2), each with its own
  // entity.
  EXPECT_EQ(a.residues[0].subchain.view(), "A");
  EXPECT_EQ(a.residues[0].entity.view(), "1");
  EXPECT_EQ(a.residues[2].subchain.view(), "B");
  EXPECT_EQ(a.residues[2].entity.view(), "2");
  EXPECT_EQ(a.atoms[1].occupancy, 0.5f);
  EXPECT_EQ(a.atoms[1].b_iso, 11.5f);
  EXPECT_EQ(a.atoms[1].x, 1.5f);
  // Atom 3 is the CA of GLY, whose row writes its numbers without a point: "4" must read as 4.
  EXPECT_EQ(a.atoms[3].x, 4.0f);
  EXPECT_EQ(a.atoms[4].charge, 2);
  EXPECT_EQ(a.atoms[4].element.view(), "FE");
  EXPECT_EQ(a.atoms[4].serial, 5);
  // Without auth_* columns the label_* ones name chains and residues, as the C-alpha reader
  // takes them.
  const std::string label =
      cif_table({"ATOM 1 CA ALA A 1 1.0 2.0 3.0", "ATOM 2 CA GLY A 2 1.0 2.0 3.0",
                 "ATOM 3 CA ALA B 1 1.0 2.0 3.0"},
                "group_PDB id label_atom_id label_comp_id label_asym_id label_seq_id Cartn_x "
                "Cartn_y Cartn_z");
  // With no auth_seq_id the numbers come from label_seq_id, 1 and 2 in chain A, and the chain ids
  // from label_asym_id.
  EXPECT_EQ(outline_of(label), "1[A:ALA1(CA)GLY2(CA) B:ALA1(CA)]");
  // Single items: a structure of one atom.
  EXPECT_EQ(outline_of("data_one\n_atom_site.label_atom_id CA\n_atom_site.auth_seq_id 4\n"
                       "_atom_site.Cartn_x 1\n_atom_site.Cartn_y 2\n_atom_site.Cartn_z '3'\n"),
            "1[_:4(CA)]");
}

TEST(StructureRead, MmcifRefusals) {
  const std::string columns =
      "group_PDB label_atom_id label_alt_id auth_comp_id auth_asym_id auth_seq_id Cartn_x "
      "Cartn_y Cartn_z pdbx_PDB_model_num";
  const struct {
    const char* what;
    std::vector<std::string> rows;
    std::string error;
  } cases[] = {
      {"rows of a model after another model's",
       {"ATOM CA . ALA A 1 0 0 0 1", "ATOM CA . ALA A 2 0 0 0 2", "ATOM CA . ALA A 3 0 0 0 1"},
       "cafit: bad models in 't.cif', line 16\ncafit: error: Rows of model 1 after rows of another "
       "model: each model's rows must stand together"},
      {"a coordinate that is no number",
       {"ATOM N . ALA A 1 0 x 0 1"},
       "cafit: bad field in 't.cif', line 14\ncafit: error: Bad value during floating point read"},
      {"a coordinate beyond 1e6 A",
       {"HETATM O . HOH A 1 0 0 3e7 1"},
       "cafit: bad field in 't.cif', line 14\ncafit: error: A coordinate outside -1000000 to "
       "1000000 A: no structure lies so far out"},
      {"an alternate location of two characters",
       {"ATOM N AB ALA A 1 0 0 0 1"},
       "cafit: bad _atom_site table in 't.cif', line 14\ncafit: error: An alternate location that "
       "is not one character"},
      {"an atom name longer than a structure holds",
       {"ATOM ABCDEFGH . ALA A 1 0 0 0 1"},
       "cafit: bad _atom_site table in 't.cif', line 14\ncafit: error: An atom name of more than 7 "
       "characters"},
      {"a row without a residue number",
       {"HETATM O . HOH A . 0 0 0 1"},
       "cafit: bad _atom_site table in 't.cif', line 14\ncafit: error: A row without a residue "
       "number"},
      {"values that do not fill the rows",
       {"ATOM CA . ALA A 1 0 0 0"},
       "cafit: bad _atom_site table in 't.cif', line 14\ncafit: error: 9 values do not fill rows "
       "of 10 columns"},
      // A row is converted when whole; what ends the reading inside a row comes after the
      // row's bad values, as if each had been converted as it came.
      {"a bad value in the row the table ends inside",
       {"ATOM CA . ALA A 1 0 0 0 1", "ATOM CA . ALA A 2 x 0"},
       "cafit: bad field in 't.cif', line 15\ncafit: error: Bad value during floating point read"},
      {"a bad value before a quote that does not close",
       {"ATOM CA . ALA A 1 0 0 0 1", "ATOM CA . ALA A 2 x 0 'z 1"},
       "cafit: bad field in 't.cif', line 15\ncafit: error: Bad value during floating point read"},
      {"a quote that does not close after good values",
       {"ATOM CA . ALA A 1 0 0 0 1", "ATOM CA . ALA A 2 0 0 'z 1"},
       "cafit: bad CIF syntax in 't.cif', line 15\ncafit: error: A quoted value has no end"},
  };
  for (const auto& c : cases) {
    // The empty braces are default options, given only to reach the file name after them, which
    // the errors repeat.
    EXPECT_EQ(outline_of(cif_table(c.rows, columns), {}, "t.cif"), c.error) << c.what;
  }
  // A file that ends inside a value of the table, with no line end after it.
  std::string cut = cif_table({"ATOM CA . ALA A 1 0 0 -3.131 1"}, columns);
  // The text now ends in "-3.1", a good number but not the one that was written (-3.131). Nothing
  // in the value tells of the cut, so a last value with no line end after it has to be refused.
  cut.resize(cut.find("-3.131") + 4);
  EXPECT_EQ(outline_of(cut, {}, "t.cif"),
            "cafit: cannot read 't.cif', line 14\ncafit: error: The file ends inside the "
            "_atom_site table, in a value without a line end after it: a file cut short");
}

// The bytes of a file handed out a few at a time, so that values and line ends fall across
// every place of the reading's blocks.
class TrickleReader : public cafit::ByteReader {
 public:
  // A step of 0 would end the file before its first byte, since read would then hand out nothing;
  // the steps used below are all greater.
  TrickleReader(std::string bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  // Hands out the least of what is left, the step and the room given, and 0 once all is handed
  // out, on every later call too. Ten bytes with a step of 7 and ample room come as 7, 3 and then
  // 0.
  std::size_t read(char* out, std::size_t capacity) override {
    // This cannot wrap below zero: at_ grows only by counts that were first held to what is left,
    // so it never passes the size.
    std::size_t n = bytes_.size() - at_;
    if (n > step_) n = step_;
    if (n > capacity) n = capacity;
    std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t step_;
  std::size_t at_ = 0;
};

// Random atoms written as an mmCIF table whose values take every form a value may (plain,
// quoted either way, a text field, a standard uncertainty, rows across lines), many of them
// repeating from row to row as residue-level values do: read back, each atom is what was
// written, however the bytes arrive.
TEST(StructureRead, MmcifValueForms) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failure can be
  // met again on the next run.
  std::mt19937 rng(11);
  // Gives 0 to n - 1; n must be above 0, as it divides.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* elements[] = {"C", "N", "O", "S", "FE"};
  const char* names[] = {"CA", "CB", "N", "O5'", "C1'"};
  const char* residues[] = {"ALA", "G", "HOH", "A1B2C"};
  std::string text =
      "data_forms\nloop_\n_atom_site.group_PDB\n_atom_site.type_symbol\n"
      "_atom_site.label_atom_id\n_atom_site.auth_comp_id\n_atom_site.auth_asym_id\n"
      "_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
      "_atom_site.Cartn_z\n_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n";
  // What one written row should read back as. One such value is carried from row to row and
  // changed in part, which is what makes the residue-level values repeat.
  struct Want {
    std::string element, name, residue, chain;
    int number;
    bool hetero;
    float x, y, z, occupancy, b;
  };
  std::vector<Want> wanted;
  // Half the values that may be quoted stay plain, and the other half share the three quoted
  // forms. A text field opens and closes with a semicolon that is the first character of a line,
  // hence the line ends before both.
  auto form = [&](const std::string& value, bool may_quote) {
    if (!may_quote) return value;
    switch (pick(6)) {
      case 0:
        return "'" + value + "'";
      case 1:
        return "\"" + value + "\"";
      case 2:
        return "\n;" + value + "\n;\n";
      default:
        return value;
    }
  };
  Want w{"C", "CA", "ALA", "A", 1, false, 0, 0, 0, 1, 0};
  for (int k = 0; k < 3000; ++k) {
    // Residue-level values repeat for runs of atoms; atom-level ones change.
    if (pick(4) == 0) {
      w.residue = residues[pick(4)];
      // The number always grows, by 1 to 3, so a new residue never has its forerunner's number
      // even when the same name is drawn again.
      w.number += 1 + pick(3);
      w.hetero = pick(5) == 0;
      w.occupancy = pick(2) == 0 ? 1.0f : 0.5f;
      w.b = static_cast<float>(pick(10000)) / 100.0f;
    }
    // The chain may change in the middle of a residue's run of atoms. The rows after it then
    // belong to another chain and to a new residue there, with the same name and number.
    if (pick(50) == 0) w.chain = w.chain == "A" ? "BB" : "A";
    w.element = elements[pick(5)];
    w.name = names[pick(5)];
    // Coordinates are drawn as whole thousandths, so that the text and the expected float come
    // from the same integer. None is beyond 1000 A, far inside the limit of 1e6.
    const int xs[3] = {pick(2000000) - 1000000, pick(2000000) - 1000000, pick(20000) - 10000};
    // Integers up to a million are exact in a float, and so is 1000, so the one division rounds
    // once and gives the float nearest to the decimal written. That is why the values read can be
    // compared exactly below.
    w.x = static_cast<float>(xs[0]) / 1000.0f;
    w.y = static_cast<float>(xs[1]) / 1000.0f;
    w.z = static_cast<float>(xs[2]) / 1000.0f;
    char coords[3][32];
    for (int i = 0; i < 3; ++i) {
      const int v = xs[i];
      // The sign is written apart because the whole part may lose it: -250 / 1000 is 0, and the
      // text must be "-0.250". An uncertainty "(4)" or two more zeros at the end leave the value
      // as it is.
      std::snprintf(coords[i], sizeof coords[i], "%s%d.%03d%s", v < 0 ? "-" : "",
                    std::abs(v) / 1000, std::abs(v) % 1000,
                    pick(8) == 0   ? "(4)"
                    : pick(8) == 0 ? "00"
                                   : "");
    }
    char factors[2][32];
    std::snprintf(factors[0], sizeof factors[0], "%s", w.occupancy == 1.0f ? "1.00" : "0.50");
    std::snprintf(factors[1], sizeof factors[1], "%.2f", static_cast<double>(w.b));
    // The expected B-factor is taken back from its two written decimals, so it is the float of the
    // text itself.
    w.b = std::stof(factors[1]);
    const std::string sep = pick(10) == 0 ? "\n" : " ";
    // C++ leaves open in which order the forms in this sum are drawn. The atom's values are all
    // fixed before, so the order can change how a row is quoted but not what is expected of it.
    text += std::string(w.hetero ? "HETATM" : "ATOM") + sep + form(w.element, true) + " " +
            form(w.name, w.name.find('\'') == std::string::npos) + " " + form(w.residue, true) +
            " " + w.chain + " " + std::to_string(w.number) + sep + coords[0] + " " + coords[1] +
            " " + coords[2] + " " + factors[0] + " " + factors[1] + "\n";
    if (w.name.find('\'') != std::string::npos) {
      // A name with a quote is written quoted the other way.
      const std::string plain = w.name;
      // The search runs from the end to hit the row just added, as the same name stands in many
      // earlier rows. Nothing after the name in this row can match it, because neither O5' nor C1'
      // occurs in the other values.
      text.replace(text.rfind(plain), plain.size(), "\"" + plain + "\"");
    }
    wanted.push_back(w);
  }
  // The first step is larger than the whole text, so there the reading's own block size decides.
  // With 7 bytes a value such as -123.456, eight characters long, can never arrive in one piece.
  for (const std::size_t step : {std::size_t{1 << 20}, std::size_t{97}, std::size_t{7}}) {
    // A reader is used up by one reading, so each step has a new one over the same text.
    TrickleReader reader(text, step);
    const cafit::Structure s = cafit::read_structure("forms.cif", reader);
    // The count runs on across chains and residues, so atoms must come out in file order, also
    // where a chain id returns after another chain's rows.
    std::size_t k = 0;
    for (const cafit::Chain& c : s.models.at(0).chains) {
      for (const cafit::ChainResidue& r : c.residues) {
        for (const cafit::Atom& a : c.atoms_of(r)) {
          // An atom too many stops the test here, before wanted is read past its end; atoms too
          // few show in the count after the loops.
          ASSERT_LT(k, wanted.size());
          const Want& e = wanted[k];
          const std::string where = "atom " + std::to_string(k) + ", step " + std::to_string(step);
          EXPECT_EQ(a.element.view(), e.element) << where;
          EXPECT_EQ(a.name.view(), e.name) << where;
          EXPECT_EQ(r.name.view(), e.residue) << where;
          EXPECT_EQ(c.name, e.chain) << where;
          EXPECT_EQ(r.number, e.number) << where;
          EXPECT_EQ(r.hetero, e.hetero) << where;
          EXPECT_EQ(a.x, e.x) << where;
          EXPECT_EQ(a.y, e.y) << where;
          EXPECT_EQ(a.z, e.z) << where;
          EXPECT_EQ(a.occupancy, e.occupancy) << where;
          EXPECT_EQ(a.b_iso, e.b) << where;
          ++k;
        }
      }
    }
    EXPECT_EQ(k, wanted.size());
  }
}

// Decimal texts of every length and form, read into a whole structure and by the C-alpha
// reader (whose conversion is the general one): the same float each time.
TEST(StructureRead, CoordinatesAsTheTraceReadsThem) {
  std::mt19937 rng(5);
  // Tables of at most the residues a trace may have, each read both ways.
  for (int table = 0; table < 10; ++table) {
    std::string rows;
    std::vector<std::string> texts;
    for (int k = 0; k < 2000; ++k) {
      // At most six digits before the point keep every value below 1e6, so no text is refused for
      // its range. Up to eleven decimals give more digits than a float can hold, where rounding is
      // hardest to get right.
      const int whole_digits = 1 + static_cast<int>(rng() % 6);
      const int decimals = static_cast<int>(rng() % 12);
      std::string t = rng() % 2 ? "-" : "";
      for (int d = 0; d < whole_digits; ++d) t += static_cast<char>('0' + rng() % 10);
      // With no decimals, one text in four still ends in a bare point, as in "12.".
      if (decimals > 0 || rng() % 4 == 0) t += '.';
      for (int d = 0; d < decimals; ++d) {
        t += static_cast<char>('0' + (rng() % 3 == 0 ? 0 : rng() % 10));
      }
      if (rng() % 10 == 0) t += "e-2";
      texts.push_back(t);
      // Each row has a residue number of its own, so atom k of the structure and residue k of the
      // trace come from the same text.
      rows += "ATOM CA ALA A " + std::to_string(k + 1) + " " + t + " " + t + " " + t + "\n";
    }
    const std::string text =
        "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.label_atom_id\n"
        "_atom_site.auth_comp_id\n_atom_site.auth_asym_id\n"
        "_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
        "_atom_site.Cartn_z\n" +
        rows;
    const cafit::Trace trace = cafit::read_trace("x.cif", text);
    const cafit::Structure s = cafit::read_structure("x.cif", text);
    const std::vector<cafit::Atom>& atoms = s.models.at(0).chains.at(0).atoms;
    ASSERT_EQ(trace.size(), texts.size());
    ASSERT_EQ(atoms.size(), texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) {
      // The bytes are compared, not the values, so that a zero read from "-0" must keep its sign:
      // by value -0 and 0 are equal.
      EXPECT_EQ(std::memcmp(&atoms[k].x, &trace[k].x, sizeof(float)), 0) << texts[k];
      EXPECT_EQ(std::memcmp(&atoms[k].z, &trace[k].z, sizeof(float)), 0) << texts[k];
    }
  }
}

// The five decimal fields of atom records in their plain forms and near them, read at once
// and field by field by the general record reader (the coordinates alone also as read_trace
// reads them): what the first takes is what the second gives, bit for bit, and it takes the
// plain forms (blank factors the defaults among them).
TEST(StructureRead, PlainNumbersAsTheRecordReaderReadsThem) {
  std::mt19937 rng(13);
  const std::string alphabet = " -.0123456789x+e,";
  int taken = 0;
  const int records = 200000;
  for (int k = 0; k < records; ++k) {
    // Forty bytes are just enough. The fields are 36 characters wide, and -1000.000 in x or y and
    // -100.00 in the B-factor each run over by one: 39 characters and the closing null.
    char numbers[40];
    const int xyz[3] = {static_cast<int>(rng() % 11000000) - 1000000,
                        static_cast<int>(rng() % 11000000) - 1000000,
                        static_cast<int>(rng() % 2000) - 1000};
    std::snprintf(numbers, sizeof numbers, "%8.3f%8.3f%8.3f%6.2f%6.2f", xyz[0] / 1000.0,
                  xyz[1] / 1000.0, xyz[2] / 1000.0, (static_cast<int>(rng() % 200) - 20) / 100.0,
                  (static_cast<int>(rng() % 110000) - 10000) / 100.0);
    // The text in front is 30 characters long, so the numbers start in column 31, where x belongs.
    // Only 36 characters are taken; a field that ran over shifts those after it, which makes one
    // more odd form to read.
    std::string line = "ATOM   1234  CA  ALA A  17    " + std::string(numbers, 36);
    line.resize(36 + 30, ' ');
    // Fourteen characters bring the record to 80, the length handed to the readers below, with the
    // element in column 78.
    line += "           C  ";
    if (rng() % 4 == 0) line.replace(54 + 6 * (rng() % 2), 6, "      ");  // no occupancy or B
    for (int m = static_cast<int>(rng() % 4); m > 0; --m) {
      // Up to three characters anywhere in columns 31-66 are overwritten with ones that occur in
      // numbers or nearly do. This gives points out of place, blanks inside a number, exponents
      // and signs in the middle.
      line[30 + rng() % 36] = alphabet[rng() % alphabet.size()];
    }
    cafit::Atom fast;
    const bool plain = cafit::read_plain_numbers(line.data(), fast);
    cafit::AtomRecord general;
    // The general reader refuses by throwing. That is no failure in itself, and counts only if the
    // quick reader took the same record.
    bool read = true;
    try {
      cafit::read_atom_record(line.data(), 80, "t.pdb", 1, general);
    } catch (const cafit::Error&) {
      read = false;
    }
    // The coordinates alone, as read_trace reads them.
    cafit::Atom coordinates;
    if (cafit::read_plain_coordinates(line.data(), coordinates)) {
      cafit::AtomRecord trace;
      ASSERT_TRUE(cafit::read_trace_fields(line.data(), 80, "t.pdb", 1, trace)) << line;
      for (const auto field : {&cafit::Atom::x, &cafit::Atom::y, &cafit::Atom::z}) {
        ASSERT_EQ(std::memcmp(&(coordinates.*field), &(trace.atom.*field), sizeof(float)), 0)
            << line;
      }
    } else {
      // The five fields can be plain only if the three coordinates are, so the reader of all five
      // must not take what the reader of three leaves.
      ASSERT_FALSE(plain) << line;
    }
    // A record the quick reader leaves alone proves nothing either way. The count of those taken
    // guards against a reader that passes by leaving nearly all of them.
    if (!plain) continue;
    ++taken;
    ASSERT_TRUE(read) << line;
    for (const auto field : {&cafit::Atom::x, &cafit::Atom::y, &cafit::Atom::z,
                             &cafit::Atom::occupancy, &cafit::Atom::b_iso}) {
      ASSERT_EQ(std::memcmp(&(fast.*field), &(general.atom.*field), sizeof(float)), 0) << line;
    }
  }
  // Without a change a record is plain where its numbers fit their fields.
  EXPECT_GT(taken, records / 4);
}

TEST(StructureRead, CompressedForms) {
  const std::string pdb = ca('A', 1) + "TER\n" + atom(" O  ", "HOH", 'A', 9, "HETATM");
  const std::string want = outline_of(pdb);
  // The last form is two gzip members in a row, the second one empty. Together they are one valid
  // gzip file, and the end of the first member must not be taken for damage or for more text.
  for (const std::string& packed :
       {cafit_test::gzip_bytes(pdb), cafit_test::bzip2_bytes(pdb), cafit_test::xz_bytes(pdb),
        cafit_test::zstd_bytes(pdb), cafit_test::gzip_bytes(pdb) + cafit_test::gzip_bytes("")}) {
    EXPECT_EQ(outline_of(packed), want);
  }
  // A damaged member stops the reading, even where the structure was read before the damage.
  std::string damaged = cafit_test::gzip_bytes(pdb);
  // A gzip member ends in eight bytes, the CRC-32 and then the length, so the sixth from the end
  // lies within the CRC. The packed data is untouched and unpacks in full; only the check at the
  // very end can fail.
  damaged[damaged.size() - 6] ^= 0x55;  // the CRC-32
  EXPECT_NE(outline_of(damaged).find("cafit: error: Corrupt gzip data"), std::string::npos)
      << outline_of(damaged);
  cafit::ReadOptions chain_a;
  chain_a.chain = "A";
  // Choosing a chain must not let the reading stop early: the damage is found only by going on to
  // the end of the packed data.
  EXPECT_NE(outline_of(damaged, chain_a).find("Corrupt gzip data"), std::string::npos);
}

}  // namespace

// The superposed structure: a file's own text rewritten with its atoms moved and every other
// byte kept, a structure written from what it holds, and what neither can write refused.
#include <gtest/gtest.h>

#include <cafit/error.hpp>
#include <cafit/fit.hpp>
#include <cafit/structure.hpp>
#include <cafit/write_structure.hpp>
#include <cmath>
#include <string>

#include "structure/structure_text.hpp"
#include "support/compress_in_memory.hpp"
#include "support/run_binary.hpp"

namespace {

using cafit_test::atom_line;
using cafit_test::AtomLine;

// A quarter turn about z (x -> y, y -> -x) and a shift: every moved coordinate is exact.
cafit::Fit quarter_turn() {
  cafit::Fit fit;
  fit.rotation = {{{{0, -1, 0}}, {{1, 0, 0}}, {{0, 0, 1}}}};
  fit.translation = {{10, 20, 30}};
  fit.status = cafit::FitStatus::unique;
  return fit;
}

std::string pdb_form() {
  AtomLine a;
  a.x = 1.5;
  a.y = -2.25;
  a.z = 3.125;
  std::string atom = atom_line(a);
  atom.pop_back();
  AtomLine b = a;
  b.record = "HETATM";
  b.name = " O  ";
  b.residue = "HOH";
  b.number = 9;
  b.x = 0.0025;
  b.y = 0.0;
  b.z = 0.0;
  std::string water = atom_line(b);
  water.pop_back();
  water.replace(30, 8, "  0.0025");
  return "HEADER    TEST\r\nREMARK   1 kept as it is\r\n" + atom + "\r\n" +
         "ANISOU    1  CA  ALA A   1      100    200    300     10     20     30       C\r\n" +
         "TER\r\n" + water + "\r\nCONECT    1    2\r\nEND";
}

TEST(StructureWrite, PdbRewrittenInPlace) {
  const std::string out = cafit::superposed_bytes("in.pdb", pdb_form(), quarter_turn(), {});
  // (1.5, -2.25, 3.125) -> (12.25, 21.5, 33.125); (0.0025, 0, 0) -> (10, 20.0025, 30), which
  // rounds down: the float nearest 0.0025 lies below it, and the rounding is decided on the
  // binary value (rounding the decimal text's half away from zero would give 20.003).
  AtomLine a;
  a.x = 12.25;
  a.y = 21.5;
  a.z = 33.125;
  std::string atom = atom_line(a);
  atom.pop_back();
  const std::string water_head = "HETATM    1  O   HOH A   9      10.000  20.002  30.000";
  const std::string expected =
      "HEADER    TEST\r\nREMARK   1 kept as it is\r\n" + atom + "\r\n" +
      "ANISOU    1  CA  ALA A   1      200    100    300    -10    -30     20       C\r\n" +
      "TER\r\n" + water_head +
      pdb_form().substr(pdb_form().find("  1.00 10.00", pdb_form().find("HOH")));
  EXPECT_EQ(out, expected);
  // No motion: every byte as it was where the coordinates have their usual three decimals.
  std::string usual = pdb_form();
  usual.replace(usual.find("  0.0025"), 8, "  -0.003");
  EXPECT_EQ(cafit::superposed_bytes("in.pdb", usual, cafit::Fit{}, {}), usual);
  // The same text read back: the structure moved.
  const cafit::Structure moved = cafit::read_structure("out.pdb", out);
  const cafit::Structure direct =
      cafit::apply(quarter_turn(), cafit::read_structure("in.pdb", pdb_form()));
  EXPECT_EQ(cafit_test::outline(moved), cafit_test::outline(direct));
  EXPECT_EQ(moved.models[0].chains[0].atoms[0].x, direct.models[0].chains[0].atoms[0].x);
}

TEST(StructureWrite, MmcifRewrittenInPlace) {
  const std::string text =
      "data_x\n# a comment\n_cell.length_a 10.0\nloop_\n_atom_site.group_PDB\n_atom_site.id\n"
      "_atom_site.label_atom_id\n_atom_site.auth_comp_id\n_atom_site.auth_asym_id\n"
      "_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
      "ATOM 1 CA ALA A 1 1.50000 -2.25 3.125(4)\n"
      "ATOM 2 'C A' ALA A 1\n1.0 2.0\n3.0\n"
      "#\nloop_\n_atom_site_anisotrop.id\n_atom_site_anisotrop.U[1][1]\n"
      "_atom_site_anisotrop.U[2][2]\n_atom_site_anisotrop.U[3][3]\n_atom_site_anisotrop.U[1][2]\n"
      "_atom_site_anisotrop.U[1][3]\n_atom_site_anisotrop.U[2][3]\n"
      "1 0.0100 0.0200 0.0300 0.0010 0.0020 0.0030\n2 ? ? ? ? ? ?\n"
      "data_second\n_atom_site.Cartn_x 1.0\n";
  const std::string out =
      cafit::superposed_bytes("in.cif", text, quarter_turn(), {cafit::FileFormat::mmcif, false});
  const std::string expected =
      "data_x\n# a comment\n_cell.length_a 10.0\nloop_\n_atom_site.group_PDB\n_atom_site.id\n"
      "_atom_site.label_atom_id\n_atom_site.auth_comp_id\n_atom_site.auth_asym_id\n"
      "_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
      "ATOM 1 CA ALA A 1 12.250  21.500 33.125  \n"
      "ATOM 2 'C A' ALA A 1\n8.000 21.000\n33.000\n"
      "#\nloop_\n_atom_site_anisotrop.id\n_atom_site_anisotrop.U[1][1]\n"
      "_atom_site_anisotrop.U[2][2]\n_atom_site_anisotrop.U[3][3]\n_atom_site_anisotrop.U[1][2]\n"
      "_atom_site_anisotrop.U[1][3]\n_atom_site_anisotrop.U[2][3]\n"
      "1 0.0200 0.0100 0.0300 -0.0010 -0.0030 0.0020\n2 ? ? ? ? ? ?\n"
      "data_second\n_atom_site.Cartn_x 1.0\n";
  EXPECT_EQ(out, expected);
}

// A table row on a line of its own is rewritten whole; a line of more than 128 bytes goes
// value by value. Each form of row, written both ways, gives the same bytes but for the
// blanks that made the line long.
TEST(StructureWrite, MmcifRowsWholeAndValueByValue) {
  const std::string head =
      "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.label_atom_id\n"
      "_atom_site.auth_asym_id\n_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
      "_atom_site.Cartn_z\n_atom_site.B_iso_or_equiv\n";
  const std::string tensor_head =
      "loop_\n_atom_site_anisotrop.id\n_atom_site_anisotrop.U[1][1]\n"
      "_atom_site_anisotrop.U[2][2]\n_atom_site_anisotrop.U[3][3]\n"
      "_atom_site_anisotrop.U[1][2]\n_atom_site_anisotrop.U[1][3]\n"
      "_atom_site_anisotrop.U[2][3]\n";
  const char* atom_rows[] = {
      "ATOM 1 CA A 1 1.500 -2.250 3.125 10.0",
      "ATOM 2 CA A 1 -.5 +7 1.25(4) ?",          // forms read value by value
      "ATOM 3 CA A 1 1e2 -999.999 12345.678 .",  // replacements wider than the value
      "ATOM 4 'C A' A 1 0.1 0.2 0.3 1",          // a quoted name
      "ATOM 5 CA A 1 '1.5' \"2.5\" 3.5 1",       // quoted coordinates
      "ATOM\t6\tCA A 1 0.0025\t0 0 1",           // tabs
      "  ATOM 7 CA A_1 1 4.0 5.0 6.0 1",         // leading blanks, an underscore
      "ATOM 8 CA A 1 4.0 5.0 6.0 1 # a comment",
      "ATOM 9 CA A 1 0.000 -0.000 -0.0004 1",  // signs of zero
      "ATOM 10 CA A 1 999.9995 -999.9995 0.0005 1",
  };
  const char* tensor_rows[] = {
      "1 0.0100 0.0200 0.0300 0.0010 0.0020 0.0030",
      "2 0.012345 0.02 0.03 -0.001 0.002 0.003",  // more decimals than four
      "3 1e-2 2E-2 0.03 0.001(2) 0.002 0.003",    // exponents and uncertainties
      "4 ? 0.02 0.03 0.001 0.002 0.003",          // not given whole: kept
      "5 0.01 0.02 0.03 0.001 0.002 '0.003'",
  };
  // Enough after the last row that every row may be read whole.
  const std::string tail = "#" + std::string(200, '-') + "\n";
  const auto text_of = [&](bool padded) {
    std::string text = head;
    for (const char* row : atom_rows) {
      text += row;
      if (padded) text += std::string(130, ' ');
      text += "\n";
    }
    text += tensor_head;
    for (const char* row : tensor_rows) {
      text += row;
      if (padded) text += std::string(130, ' ');
      text += "\n";
    }
    return text + tail;
  };
  const cafit::OutputForm cif{cafit::FileFormat::mmcif, false};
  cafit::Fit fit = quarter_turn();
  fit.rotation = {{{{0.36, 0.48, -0.8}}, {{-0.8, 0.6, 0}}, {{0.48, 0.64, 0.6}}}};
  fit.translation = {{12.25, -3.5, 100.125}};
  const std::string whole = cafit::superposed_bytes("in.cif", text_of(false), fit, cif);
  std::string by_value = cafit::superposed_bytes("in.cif", text_of(true), fit, cif);
  for (std::size_t at; (at = by_value.find(std::string(130, ' ') + "\n")) != std::string::npos;) {
    by_value.erase(at, 130);
  }
  EXPECT_EQ(whole, by_value);
  // The rows were moved: none of the first row's coordinates is left.
  EXPECT_EQ(whole.find("1.500 -2.250 3.125"), std::string::npos);
}

TEST(StructureWrite, Refusals) {
  cafit::Fit far = quarter_turn();
  far.translation = {{20000, 0, 0}};
  const struct {
    const char* what;
    std::string bytes;
    cafit::Fit fit;
    cafit::OutputForm form;
    std::string error;
  } cases[] = {
      {"coordinates beyond the PDB columns",
       pdb_form(),
       far,
       {},
       "cafit: cannot write 'in'\ncafit: error: A moved coordinate does not fit the PDB columns "
       "(-999.999 to 9999.999): write mmCIF (.cif)"},
      {"a chain id of two characters in PDB",
       "data_x\nloop_\n_atom_site.auth_asym_id\n_atom_site.auth_seq_id\n_atom_site.Cartn_x\n"
       "_atom_site.Cartn_y\n_atom_site.Cartn_z\nAB 1 0 0 0\n",
       quarter_turn(),
       {},
       "cafit: cannot write 'in'\ncafit: error: Chain AB has a name of more than one character, "
       "which PDB files cannot hold: write mmCIF (.cif)"},
      {"a coordinate the mmCIF rewrite cannot read",
       "data_x\nloop_\n_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
       "_atom_site.Cartn_z\n1 0 ? 0\n",
       quarter_turn(),
       {cafit::FileFormat::mmcif, false},
       "cafit: bad field in 'in', line 7\ncafit: error: Bad value during floating point read"},
      {"a quoted value without its end",
       "data_x\nloop_\n_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
       "_atom_site.Cartn_z\n1 0 'x 0\n",
       quarter_turn(),
       {cafit::FileFormat::mmcif, false},
       "cafit: bad CIF syntax in 'in', line 7\ncafit: error: A quoted value has no end"},
  };
  for (const auto& c : cases) {
    try {
      cafit::superposed_bytes("in", c.bytes, c.fit, c.form);
      ADD_FAILURE() << c.what << ": written";
    } catch (const cafit::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.what;
    }
  }
  EXPECT_THROW(cafit::output_form("moved.txt"), cafit::Error);
  EXPECT_EQ(cafit::output_form("A.CIF.GZ").format, cafit::FileFormat::mmcif);
  EXPECT_TRUE(cafit::output_form("a.pdb.gz").gzip);
  EXPECT_EQ(cafit::output_form("a.ent").format, cafit::FileFormat::pdb);
}

// A PDB file's chains as mmCIF holds them: no TER, so the runs of one id that a TER parted
// are one chain.
std::string without_ter(std::string outline) {
  std::string out;
  for (std::size_t k = 0; k < outline.size(); ++k) {
    if (outline[k] == '+') continue;
    // " A:" after a chain A run continues it.
    if (outline[k] == ' ') {
      const std::size_t colon = outline.find(':', k);
      const std::size_t start = out.rfind('[') + 1;
      const std::string previous = out.substr(start, out.find(':', start) - start);
      if (outline.substr(k + 1, colon - k - 1) == previous) {
        k = colon;
        continue;
      }
    }
    out += outline[k];
  }
  return out;
}

// Each form of the output name, from each format: the file read back is the input moved.
TEST(StructureWrite, FilesByName) {
  const cafit_test::ScratchDir dir;
  const std::string pdb = dir.file("in.pdb");
  cafit_test::write_file(pdb, pdb_form());
  const cafit::Structure moved = cafit::apply(quarter_turn(), cafit::read_structure(pdb));
  for (const char* name : {"out.pdb", "out.cif", "out.pdb.gz", "out.cif.gz"}) {
    const std::string out = dir.file(name);
    cafit::write_superposed(pdb, quarter_turn(), out);
    const cafit::Structure back = cafit::read_structure(out);
    const bool cif = cafit::output_form(out).format == cafit::FileFormat::mmcif;
    EXPECT_EQ(cafit_test::outline(back),
              cif ? without_ter(cafit_test::outline(moved)) : cafit_test::outline(moved))
        << name;
    EXPECT_EQ(back.format, cafit::output_form(out).format) << name;
    const cafit::Atom& a = back.models[0].chains[0].atoms[0];
    EXPECT_EQ(a.x, 12.25f) << name;
    EXPECT_EQ(a.occupancy, 1.0f) << name;
    EXPECT_EQ(a.b_iso, 10.0f) << name;
    // gzip output is one gzip member of the plain file's bytes.
    const std::string bytes = cafit_test::read_file(out);
    EXPECT_EQ(bytes.substr(0, 2) == "\x1f\x8b", cafit::output_form(out).gzip) << name;
  }
  // A structure written from what it holds, read back: the same structure.
  for (const char* name : {"whole.pdb", "whole.cif"}) {
    cafit::write_structure(moved, dir.file(name));
    const cafit::Structure back = cafit::read_structure(dir.file(name));
    const bool cif = cafit::output_form(name).format == cafit::FileFormat::mmcif;
    EXPECT_EQ(cafit_test::outline(back),
              cif ? without_ter(cafit_test::outline(moved)) : cafit_test::outline(moved))
        << name;
    const cafit::Atom& a = back.models[0].chains.back().atoms.back();
    const cafit::Atom& b = moved.models[0].chains.back().atoms.back();
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.serial, b.serial);
    EXPECT_EQ(a.element.view(), b.element.view());
  }
  // Writing over the input while it is read is refused.
  EXPECT_THROW(cafit::write_superposed(pdb, quarter_turn(), pdb), cafit::Error);
  EXPECT_EQ(cafit_test::read_file(pdb), pdb_form());
}

}  // namespace

// The main job end to end: reading, pairing, the report and the displacement file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using cafit_test::ca_record;
using cafit_test::read_file;
using cafit_test::run_cafit;
using cafit_test::ScratchDir;
using cafit_test::write_file;

// Test residue used as an aggregate: {7, 1, 2, 3} sets the number and coordinates and leaves the
// name at ALA.
struct Residue {
  int number;
  double x, y, z;
  std::string name = "ALA";
};

// Writes a HEADER line, then two records per residue: an N atom at the origin and the C-alpha with
// the real data. Serial s therefore lands on file line s + 1, which the bad-field test relies on.
// The N records would double the expected lengths if the program counted them. Passing another
// tail changes or drops the closing TER.
std::string structure(const std::vector<Residue>& residues, const std::string& tail = "TER\n") {
  std::string text = "HEADER    TEST STRUCTURE\n";
  int serial = 1;
  for (const Residue& r : residues) {
    // The serial is right-aligned in five columns, so it must stay at or below 99999 for the
    // padding length to be valid.
    text += "ATOM  " + std::string(5 - std::to_string(serial).size(), ' ') +
            std::to_string(serial) + "  N   " + r.name + " A" + "   1" + "    " +
            "   0.000   0.000   0.000  1.00  0.00           N\n";
    text += ca_record(serial + 1, r.name, r.number, r.x, r.y, r.z);
    serial += 2;
  }
  return text + tail;
}

// A small irregular chain, numbered from `first`.
std::vector<Residue> chain(int count, int first = 1) {
  std::vector<Residue> out;
  for (int k = 0; k < count; ++k) {
    // The sine, cosine and modulo terms keep the points off a common line, so that a fit has only
    // one best rotation. Residue 0 lies at (0, 0, 2).
    out.push_back({first + k, 3.8 * k + 0.25 * (k % 3), 1.5 * std::sin(k) + 0.125 * k,
                   2.0 * std::cos(0.7 * k) - 0.5 * (k % 2)});
  }
  return out;
}

// Splits text in which each line, the last included, ends in a newline. The final newline adds no
// empty element, but blank lines inside count: "\na\n" gives "" and "a".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

const char* const identity_rows =
    "   1.000   0.000   0.000\n   0.000   1.000   0.000\n   0.000   0.000   1.000\n";

TEST(MainJob, IdenticalStructures) {
  ScratchDir dir;
  write_file(dir.file("a.pdb"), structure(chain(12)));
  // The same file serves as both structures, so the expected fit is exactly the identity with no
  // shift.
  const auto r = run_cafit({"a.pdb", "a.pdb", "-o", "d.pdb"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole report is 11 lines: a blank, two structure lines, the pair count, two RMSD lines, a
  // blank, the translation and three matrix rows. Other tests index into this layout.
  EXPECT_EQ(r.out, std::string("\n") +
                       "Structure1: a.pdb       Length=   12\n"
                       "Structure2: a.pdb       Length=   12\n"
                       "Number of residues in common=   12\n"
                       "RMSD of the common residues=    0.000\n"
                       "Distant RMSD of the common residues=    0.000\n"
                       "\n"
                       "   0.000   0.000   0.000\n" +
                       identity_rows);
  const auto lines = lines_of(read_file(dir.file("d.pdb")));
  // One line per residue of structure 1, plus the closing TER.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "ATOM      1  CA  ALA     1       0.000   0.000   0.000#   0.000");
  EXPECT_EQ(lines[11], "ATOM     12  CA  ALA    12       0.000   0.000   0.000#   0.000");
  EXPECT_EQ(lines[12], "TER");
}

TEST(MainJob, RotatedAndShiftedCopy) {
  // The quarter turn (x, y, z) -> (-y, x, z) and the shift (1, -2, 30.5) are exact in the
  // three-decimal coordinates, so the fit must find them and a residual of zero.
  ScratchDir dir;
  std::vector<Residue> a = chain(20, 5);
  std::vector<Residue> b;
  // The rounding changes a itself before b is derived from it, so both files hold matching
  // three-decimal values. Without it, each file would round the sines and cosines separately and
  // leave a small residual.
  for (Residue& p : a) {
    p.x = std::round(p.x * 1000) / 1000;
    p.y = std::round(p.y * 1000) / 1000;
    p.z = std::round(p.z * 1000) / 1000;
    b.push_back({p.number, -p.y + 1.0, p.x - 2.0, p.z + 30.5});
  }
  write_file(dir.file("a.pdb"), structure(a));
  write_file(dir.file("b.pdb"), structure(b));
  const auto r = run_cafit({"a.pdb", "b.pdb"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[4], "RMSD of the common residues=    0.000");
  EXPECT_EQ(lines[5], "Distant RMSD of the common residues=    0.000");
  // The printed transform carries structure 1 onto structure 2: the translation comes first, then
  // one matrix row per target coordinate. The row 0 -1 0 says that the new x is minus the old y.
  EXPECT_EQ(lines[7], "   1.000  -2.000  30.500");
  EXPECT_EQ(lines[8], "   0.000  -1.000   0.000");
  EXPECT_EQ(lines[9], "   1.000   0.000   0.000");
  EXPECT_EQ(lines[10], "   0.000   0.000   1.000");
}

// Only residue 7 is in both files, so the fit is a pure shift: (4, 6, 8) - (1, 2, 3) = (3, 4, 5)
// with no rotation. The distant RMSD is NaN because a single residue offers no distance to
// compare. The lengths still count the unpaired residues 8 and 9.
TEST(MainJob, OneCommonResidue) {
  ScratchDir dir;
  write_file(dir.file("a.pdb"), structure({{7, 1, 2, 3}, {8, 4, 4, 4}}));
  write_file(dir.file("b.pdb"), structure({{7, 4, 6, 8}, {9, 0, 0, 0}}));
  const auto r = run_cafit({"a.pdb", "b.pdb"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("\n") +
                       "Structure1: a.pdb       Length=    2\n"
                       "Structure2: b.pdb       Length=    2\n"
                       "Number of residues in common=    1\n"
                       "RMSD of the common residues=    0.000\n"
                       "Distant RMSD of the common residues=      NaN\n"
                       "\n"
                       "   3.000   4.000   5.000\n" +
                       identity_rows);
}

// The pair count line for two structures, or the no-pair message.
std::string common_line(const ScratchDir& dir, const std::string& a, const std::string& b) {
  // Both files are written again on each call, so many cases can share one directory.
  write_file(dir.file("a.pdb"), a);
  write_file(dir.file("b.pdb"), b);
  const auto r = run_cafit({"a.pdb", "b.pdb"}, dir.path);
  // EXPECT is needed here because the ASSERT macros return without a value, which a function
  // returning a string cannot do.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = lines_of(r.out);
  if (lines.size() == 1) return lines[0];
  if (lines.size() != 11) return "unexpected: " + r.out;
  // The count after "Length=" is five wide and starts at index 31. Cutting at 32 drops its first
  // blank, so a length of 5 reads "   5".
  return lines[1].substr(32) + "|" + lines[2].substr(32) + "|" + lines[3];
}

TEST(MainJob, ReadingAndPairing) {
  ScratchDir dir;
  const std::string none = " There is no common residues in the input structures";
  const std::string ca5 = structure(chain(5));
  // The HETATM case reuses this record with its first six characters swapped for a lower-case
  // "atom  ".
  const std::string line_a = ca_record(1, "ALA", 1, 1, 1, 1);
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    // Either both lengths and the pair count line joined by bars, or the no-pair message, exactly
    // as common_line returns them.
    std::string want;
  };
  // Counts follow from the overlap: 5..15 against 1..10 shares 5..10, hence 6, and -3..0 against
  // -1..2 shares -1 and 0, hence 2. Each residue of structure 1 takes at most one partner, so a
  // number repeated there pairs twice, while a repeat in structure 2 adds nothing. Of the
  // alternate locations, blank and A are kept and B is dropped, even where B is the residue's only
  // record. Index 26, where replace writes, is the insertion code column.
  const Case cases[] = {
      {"same numbering", ca5, ca5, "   5|   5|Number of residues in common=    5"},
      {"offsets 5..15 against 1..10", structure(chain(11, 5)), structure(chain(10, 1)),
       "  11|  10|Number of residues in common=    6"},
      {"TER first", "TER\n" + ca5, ca5, none},
      {"empty file", "", ca5, none},
      {"no common number", structure(chain(5, 100)), ca5, none},
      {"second chain after TER", ca5 + structure(chain(5, 6)), structure(chain(10)),
       "   5|  10|Number of residues in common=    5"},
      {"no TER: read to the end", structure(chain(3), "END\n") + structure(chain(2, 4), ""), ca5,
       "   5|   5|Number of residues in common=    5"},
      {"TERM is a TER line too", structure(chain(3), "TERMINATOR\n") + structure(chain(2, 4)), ca5,
       "   3|   5|Number of residues in common=    3"},
      {"alternate locations",
       ca_record(1, "ALA", 1, 0, 0, 0, 'A') + ca_record(2, "ALA", 1, 9, 9, 9, 'B') +
           ca_record(3, "ALA", 2, 1, 0, 0, ' ') + ca_record(4, "ALA", 3, 2, 0, 0, 'B'),
       ca5, "   2|   5|Number of residues in common=    2"},
      {"atom name placements",
       ca_record(1, "ALA", 1, 0, 0, 0, ' ', "CA  ") + ca_record(2, "ALA", 2, 1, 0, 0, ' ', " CA ") +
           ca_record(3, "ALA", 3, 2, 0, 0, ' ', "  CA") +
           ca_record(4, "ALA", 4, 3, 0, 0, ' ', "   C") +
           ca_record(5, "ALA", 5, 4, 0, 0, ' ', " CB ") +
           ca_record(6, "ALA", 6, 5, 0, 0, ' ', " ca "),
       ca5, "   3|   5|Number of residues in common=    3"},
      {"HETATM and lower-case atom records are passed over",
       "HETATM    1  CA  ALA A   1       0.000   0.000   0.000\n" + std::string("atom  ") +
           line_a.substr(6) + ca_record(3, "ALA", 2, 1, 2, 3),
       ca5, "   1|   5|Number of residues in common=    1"},
      {"duplicate number in structure 2 pairs with its first entry", ca5,
       structure({{1, 0, 0, 0}, {1, 5, 5, 5}, {2, 1, 0, 0}}),
       "   5|   3|Number of residues in common=    2"},
      {"duplicate number in structure 1 pairs twice", structure({{1, 0, 0, 0}, {1, 1, 0, 0}}), ca5,
       "   2|   5|Number of residues in common=    2"},
      {"insertion codes tell residues of one number apart",
       ca_record(1, "ALA", 52, 0, 0, 0) + ca_record(2, "ALA", 52, 1, 0, 0).replace(26, 1, "A"),
       ca_record(1, "ALA", 52, 1, 0, 0).replace(26, 1, "A") +
           ca_record(2, "ALA", 52, 2, 0, 0).replace(26, 1, "B"),
       "   2|   2|Number of residues in common=    1"},
      {"models without TER: the first ends at its ENDMDL",
       "MODEL        1\n" + structure(chain(3), "ENDMDL\nMODEL        2\n") +
           structure(chain(5), "ENDMDL\n"),
       ca5, "   3|   5|Number of residues in common=    3"},
      {"negative residue numbers", structure(chain(4, -3)), structure(chain(4, -1)),
       "   4|   4|Number of residues in common=    2"},
      {"short records read with blanks", "ATOM      1  CA  ALA A   1       1.000\n", ca5,
       "   1|   5|Number of residues in common=    1"},
      {"CRLF line ends", "ATOM      1  CA  ALA A   1       1.000   2.000   3.000\r\nTER\r\n", ca5,
       "   1|   5|Number of residues in common=    1"},
  };
  for (const Case& c : cases) {
    // Names the failing case, since failures inside common_line would otherwise all point at the
    // same lines.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(common_line(dir, c.a, c.b), c.want);
  }
}

TEST(MainJob, PairsFollowStructureOneOrder) {
  // Structure 1 numbered downwards and structure 2 upwards: the fit is the same whatever
  // the order, and the displacement file lists structure 1 in file order.
  ScratchDir dir;
  std::vector<Residue> up = chain(8);
  // Each residue keeps its number and coordinates; only the file order is reversed.
  std::vector<Residue> down(up.rbegin(), up.rend());
  write_file(dir.file("up.pdb"), structure(up));
  write_file(dir.file("down.pdb"), structure(down));
  const auto r = run_cafit({"down.pdb", "up.pdb", "-o", "d.pdb"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  EXPECT_EQ(lines[4], "RMSD of the common residues=    0.000");
  const auto d = lines_of(read_file(dir.file("d.pdb")));
  ASSERT_EQ(d.size(), 9u);
  // The fit pairs by residue number but the displacement file pairs by position. That is why the
  // RMSD is zero while this first line must show a nonzero displacement.
  EXPECT_EQ(d[0].substr(0, 30), "ATOM      8  CA  ALA     8    ");
  // Position 1 of structure 1 (residue 8) against position 1 of structure 2 (residue 1).
  EXPECT_NE(d[0].substr(30), "   0.000   0.000   0.000#   0.000");
}

TEST(MainJob, DisplacementFileLayout) {
  // Residue 1 pairs with itself, so the fit is the identity and t is zero; structure 1's
  // second position has no structure-2 atom, which counts as the origin.
  ScratchDir dir;
  write_file(
      dir.file("a.pdb"),
      structure(
          {{1, 5, 5, 5}, {12, -0.1, 0.25, -1.5}, {-3, 1500, 0, 0, "GLY"}, {4, 9000, 9000, 0}}));
  write_file(dir.file("b.pdb"), structure({{1, 5, 5, 5}}));
  // The old content is far longer than the new output, so any leftover bytes would show up in the
  // comparison.
  write_file(dir.file("d.pdb"), std::string(10000, 'x') + "\nold\n");
  const auto r = run_cafit({"a.pdb", "b.pdb", "-o", "d.pdb"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  // The number after ATOM repeats the residue number instead of counting records. Displacements
  // are structure 2 minus moved structure 1: for residue 12, 0 - (-0.1) = 0.100, and the length is
  // sqrt(0.01 + 0.0625 + 2.25) = 1.524. A value too wide for eight characters becomes asterisks:
  // -1500.000 needs nine, while its length 1500.000 just fits.
  EXPECT_EQ(read_file(dir.file("d.pdb")),
            "ATOM      1  CA  ALA     1       0.000   0.000   0.000#   0.000\n"
            "ATOM     12  CA  ALA    12       0.100  -0.250   1.500#   1.524\n"
            "ATOM     -3  CA  GLY    -3    ********   0.000   0.000#1500.000\n"
            "ATOM      4  CA  ALA     4    ****************   0.000#********\n"
            "TER\n");
}

TEST(MainJob, StructureOneLongerThanTwo) {
  ScratchDir dir;
  write_file(dir.file("a.pdb"), structure(chain(6)));
  write_file(dir.file("b.pdb"), structure(chain(4)));
  const auto r = run_cafit({"a.pdb", "b.pdb", "-o", "d.pdb"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto d = lines_of(read_file(dir.file("d.pdb")));
  ASSERT_EQ(d.size(), 7u);
  // Residue 4 is the last with a partner; the first four residues coincide, so the fit is the
  // identity.
  EXPECT_EQ(d[3].substr(30), "   0.000   0.000   0.000#   0.000");
  // Past structure 2's end the displacement is minus the moved atom, here the atom itself.
  const auto c = chain(6);
  char want[64];
  std::snprintf(want, sizeof want, "%8.3f%8.3f%8.3f#", -c[4].x, -c[4].y, -c[4].z);
  // Compares the three eight-character components and the '#', leaving the length after it
  // unchecked.
  EXPECT_EQ(d[4].substr(30, 25), want);
  EXPECT_EQ(d[6], "TER");
}

TEST(MainJob, FileNameFieldIsTenCharacters) {
  ScratchDir dir;
  // mkdir creates one level at a time, so the parent has to come first.
  ASSERT_EQ(mkdir(dir.file("data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("data/pdb").c_str(), 0755), 0);
  write_file(dir.file("data/pdb/1abc.pdb"), structure(chain(3)));
  write_file(dir.file("abcdefghij"), structure(chain(3)));
  const auto r = run_cafit({"data/pdb/1abc.pdb", "abcdefghij"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  // The path is cut to its first ten characters, not reduced to its base name; a ten-character
  // name fits whole.
  EXPECT_EQ(lines[1], "Structure1: data/pdb/1  Length=    3");
  EXPECT_EQ(lines[2], "Structure2: abcdefghij  Length=    3");
}

TEST(MainJob, BadFieldStopsBeforeTheReport) {
  ScratchDir dir;
  write_file(dir.file("a.pdb"), structure(chain(3)));
  std::string bad = structure(chain(3));
  const size_t at = bad.find("ATOM      4");
  bad.replace(at + 31, 1, "x");
  write_file(dir.file("b.pdb"), bad);
  const auto r = run_cafit({"a.pdb", "b.pdb"}, dir.path);
  EXPECT_EQ(r.status, 2);
  // Nothing is printed even though the first structure is good, so both files must be read before
  // the report starts.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "cafit: bad field in 'b.pdb', line 5\n"
            "cafit: error: Bad value during floating point read\n");
  bad = structure(chain(3));
  // Offset 23 falls in the residue number, columns 22 to 25 from zero, which gives the integer
  // message instead.
  bad.replace(bad.find("ATOM      2") + 23, 1, "x");
  write_file(dir.file("b.pdb"), bad);
  EXPECT_EQ(run_cafit({"a.pdb", "b.pdb"}, dir.path).err,
            "cafit: bad field in 'b.pdb', line 3\ncafit: error: Bad value during integer read\n");
  bad = structure(chain(3));
  // The replacement is exactly eight characters, filling the y field without moving later columns.
  // 1.0E-50 is well formed and fits a double, but is below the smallest nonzero float.
  bad.replace(bad.find("ATOM      6") + 38, 8, "1.0E-50 ");
  write_file(dir.file("b.pdb"), bad);
  EXPECT_EQ(run_cafit({"a.pdb", "b.pdb"}, dir.path).err,
            "cafit: bad field in 'b.pdb', line 7\n"
            "cafit: error: Range error during floating point read\n");
}

TEST(MainJob, MoreThan3000ResiduesAreRefused) {
  ScratchDir dir;
  std::string big;
  for (int k = 0; k < 3001; ++k) big += ca_record(k + 1, "ALA", k % 9999 + 1, k, 0, 0);
  write_file(dir.file("big.pdb"), big);
  // Dividing by 3001 gives the length of one record, as all are equally long. Dropping the last
  // leaves 3000 before TER, and the 3001 after it must not count.
  write_file(dir.file("ok.pdb"), big.substr(0, big.size() - big.size() / 3001) + "TER\n" + big);
  write_file(dir.file("a.pdb"), structure(chain(3)));
  auto r = run_cafit({"a.pdb", "big.pdb"}, dir.path);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "cafit: too many residues in 'big.pdb', line 3001\n"
            "cafit: error: More than 3000 C-alpha records before the first TER; a structure may "
            "have at most 3000 residues\n");
  // Exactly 3000 before TER is fine, whatever follows.
  r = run_cafit({"ok.pdb", "ok.pdb"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Number of residues in common= 3000\n"), std::string::npos);
}

}  // namespace

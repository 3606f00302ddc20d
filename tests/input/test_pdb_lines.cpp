// PDB reading: lines read where they stand in a block give what reading them one by one gives.
#include <gtest/gtest.h>

#include <cafit/cafit.hpp>
#include <cstdio>
#include <cstring>
#include <string>

#include "input/pdb_reader.hpp"
#include "support/chunked_source.hpp"
#include "support/pdb_line_by_line.hpp"
#include "support/random_geometry.hpp"

namespace {

// The trace as text (number, insertion code, name, coordinate bits), or the error's two
// lines.
std::string trace_text(const cafit::Trace& t) {
  std::string out;
  for (const cafit::Residue& r : t.residues) {
    uint32_t bits[3];
    std::memcpy(&bits[0], &r.x, 4);
    std::memcpy(&bits[1], &r.y, 4);
    std::memcpy(&bits[2], &r.z, 4);
    char row[96];
    std::snprintf(row, sizeof row, "%d '%c' '%.3s' %08x %08x %08x\n", r.number, r.insertion_code,
                  r.name.data(), bits[0], bits[1], bits[2]);
    out += row;
  }
  return out;
}

// An error as the cases compare it: its two lines, the source named "x.pdb".
std::string error_text(const cafit::Error& e) {
  std::string text = e.what();
  const size_t at = text.find("'chunked'");
  if (at != std::string::npos) text.replace(at, 9, "'x.pdb'");
  return text;
}

// The reference: the same bytes read one line at a time.
std::string line_by_line(const std::string& bytes) {
  cafit_test::ChunkedSource source(bytes, bytes.size() + 1);
  cafit::InputBuffer in(source);
  try {
    return trace_text(cafit_test::read_pdb_line_by_line(in));
  } catch (const cafit::Error& e) {
    return error_text(e);
  }
}

std::string as_read(const std::string& bytes) {
  try {
    return trace_text(cafit::read_trace("x.pdb", bytes));
  } catch (const cafit::Error& e) {
    return error_text(e);
  }
}

// One line of a structure file, without its end: mostly well-formed C-alpha records and
// other atoms, also records cut short, with commas, bad numbers, other alternate locations,
// insertion codes, coordinates too large, overlong lines with line ends past the read width,
// blank lines and now and then a TER, MODEL or ENDMDL.
std::string random_line(cafit_test::Rng& rng) {
  char buf[160];
  const int kind = rng.integer(0, 199);
  if (kind < 4) return rng.integer(0, 1) ? "TER" : "TER     603      GLY A  76";
  if (kind == 4) return "ENDMDL";
  if (kind == 5) return rng.integer(0, 3) ? "MODEL        2" : "MODEL";
  if (kind < 10) return std::string(static_cast<size_t>(rng.integer(0, 20)), ' ');
  if (kind < 24) return "REMARK   2 RESOLUTION. 1.80 ANGSTROMS.";
  const char* names[] = {" CA ", "CA  ", "  CA", " N  ", " C  ", " CB "};
  const char* alts[] = {" ", " ", " ", "A", "B"};
  std::snprintf(buf, sizeof buf, "%-6s%5d %s%sGLY A%4d    %8.3f%8.3f%8.3f  1.00 20.00           C",
                rng.integer(0, 9) ? "ATOM" : "HETATM", rng.integer(1, 99999),
                names[rng.integer(0, 5)], alts[rng.integer(0, 4)], rng.integer(-999, 9999),
                rng.integer(-999999, 9999999) / 1000.0, rng.integer(-999999, 9999999) / 1000.0,
                rng.integer(-99999, 999999) / 1000.0);
  std::string line = buf;
  const int variant = rng.integer(0, 29);
  if (variant == 0) line.resize(static_cast<size_t>(rng.integer(0, 60)));  // cut short
  if (variant == 1) line[static_cast<size_t>(rng.integer(17, 53))] = ',';
  if (variant == 2) line[static_cast<size_t>(rng.integer(22, 53))] = 'x';
  if (variant == 3) line += std::string(static_cast<size_t>(rng.integer(20, 60)), 'Z') + "\rX";
  if (variant == 4) line.resize(static_cast<size_t>(rng.integer(17, 30)));
  if (variant == 5) line.replace(30, 8, "  1.5E-1");
  if (variant == 6) line.replace(38, 8, rng.integer(0, 1) ? "  1.0E+6" : " -1.1E+6");
  if (variant == 7) line[26] = "AZ1 "[rng.integer(0, 3)];
  return line;
}

// Files of a few lines to a few blocks, with LF, CR LF and lone CR line ends, and with or
// without a last line end; read from memory and from a source handing out small reads.
TEST(PdbLines, InPlaceReadingMatchesLineByLine) {
  cafit_test::Rng rng(7031);
  const char* ends[] = {"\n", "\n", "\n", "\r\n", "\r"};
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    std::string bytes;
    const int lines = trial < 250 ? rng.integer(0, 60) : rng.integer(500, 1500);
    const int end_kind = rng.integer(0, 5);  // one kind of line end, or mixed (5)
    for (int k = 0; k < lines; ++k) {
      bytes += random_line(rng);
      if (k + 1 < lines || rng.integer(0, 1)) {
        bytes += ends[end_kind < 5 ? end_kind : rng.integer(0, 4)];
      }
    }
    const std::string want = line_by_line(bytes);
    ASSERT_EQ(as_read(bytes), want);
    for (size_t chunk : {1, 17, 64, 81, 100, 4096}) {
      cafit_test::ChunkedSource source(bytes, chunk);
      cafit::InputBuffer in(source, chunk < 64 ? 64 : chunk);
      std::string got;
      try {
        cafit::Trace t;
        cafit::read_pdb(in, t);
        got = trace_text(t);
      } catch (const cafit::Error& e) {
        got = error_text(e);
      }
      ASSERT_EQ(got, want) << "reads of " << chunk;
    }
  }
}

}  // namespace

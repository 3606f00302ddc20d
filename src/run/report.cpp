// The eleven-line summary report of a comparison, or its no-common-residues message.
#include <cafit/report.hpp>

#include "run/fp_mode.hpp"
#include "text/field_write.hpp"
#include "text/messages.hpp"

namespace cafit {

namespace {

// Builds the report text in memory, line by line. Each helper fills one OutLine with fixed-width
// fields and appends it, so column widths are decided in the helpers and the order of lines in
// format_report. A comparison without pairs yields a single message in place of the whole table.
void structure_line(std::string& out, std::string_view label, std::string_view name,
                    int32_t count) {
  // (label,A10,'  Length= ',I4)
  OutLine line;
  put_literal(line, label);
  put_chars(line, name, 10);
  put_literal(line, "  Length= ");
  put_int(line, count, 4);
  append_line(out, line);
}

void literal_and_int_line(std::string& out, std::string_view label, int32_t value) {
  OutLine line;
  put_literal(line, label);
  put_int(line, value, 4);
  append_line(out, line);
}

void literal_and_fixed_line(std::string& out, std::string_view label, float value) {
  OutLine line;
  put_literal(line, label);
  put_fixed(line, value, 8, 3);
  append_line(out, line);
}

// Each number takes 8 characters with 3 decimals, so 1.5 is printed as three blanks and 1.500, and
// a full row is 24 characters wide.
void three_fixed_line(std::string& out, double a, double b, double c) {
  // (3F8.3)
  OutLine line;
  put_fixed(line, a, 8, 3);
  put_fixed(line, b, 8, 3);
  put_fixed(line, c, 8, 3);
  append_line(out, line);
}

}  // namespace

std::string format_report(const Comparison& c, std::string_view name1, std::string_view name2) {
  const FpModeGuard fp_mode;
  std::string out;
  // This test comes before any figure is read, because compare leaves the RMSD values as NaN when
  // there are no pairs.
  if (c.pairs.empty()) {
    append_message_line(out, "There is no common residues in the input structures");
    return out;
  }
  // By their field widths the eleven lines need about 295 characters with line ends, so this
  // should spare the string from growing.
  out.reserve(320);
  append_empty_message_line(out);
  structure_line(out, "Structure1: ", name1, c.length1);
  structure_line(out, "Structure2: ", name2, c.length2);
  literal_and_int_line(out, "Number of residues in common= ", c.common());
  // Both RMSD lines print the single-precision values, whereas the translation and rotation below
  // are passed on as doubles.
  literal_and_fixed_line(out, "RMSD of the common residues= ", c.rmsd);
  literal_and_fixed_line(out, "Distant RMSD of the common residues= ", c.distance_rmsd);
  append_empty_message_line(out);
  const Fit& fit = c.fit;
  // The translation comes first, then the rotation one row per line. A moved coordinate is the
  // translation entry plus that row times the atom's x, y and z, as in compute_displacements.
  three_fixed_line(out, fit.translation[0], fit.translation[1], fit.translation[2]);
  for (const auto& row : fit.rotation) three_fixed_line(out, row[0], row[1], row[2]);
  return out;
}

}  // namespace cafit

// The PDB reading rules applied one line at a time, as the reference for the in-place reader.
#ifndef CAFIT_TESTS_SUPPORT_PDB_LINE_BY_LINE_HPP_
#define CAFIT_TESTS_SUPPORT_PDB_LINE_BY_LINE_HPP_

#include <cafit/trace.hpp>
#include <cstring>
#include <string>

#include "text/byte_source.hpp"
#include "text/failure.hpp"
#include "text/field_read.hpp"
#include "text/read_line.hpp"

namespace cafit_test {

// Each line read into a blank-filled text by read_line, then judged and converted field by
// field through the cursor: what the PDB reader must give however it walks its block. Throws
// cafit::Error as the reader does.
inline cafit::Trace read_pdb_line_by_line(cafit::InputBuffer& in) {
  cafit::LineText line;
  cafit::Trace trace;
  while (cafit::read_line(in, line, cafit::line_read_width)) {
    const char* t = line.text;
    if (std::memcmp(t, "TER", 3) == 0) break;
    if (std::memcmp(t, "ATOM", 4) != 0) continue;
    const std::string name(t + 12, 4);
    if (name != "CA  " && name != " CA " && name != "  CA") continue;
    if (t[16] != ' ' && t[16] != 'A') continue;
    if (trace.size() == static_cast<size_t>(cafit::max_residues)) {
      cafit::fail_too_many_residues(in.name(), in.line);
    }
    cafit::Residue& r = trace.residues.emplace_back();
    cafit::FieldCursor cursor{t, cafit::line_text_length, 0, in.name(), in.line};
    cafit::skip_field(cursor, 17);
    cafit::read_chars(cursor, 3, r.name.data(), 3);
    cafit::skip_field(cursor, 2);
    r.number = cafit::read_int(cursor, 4);
    cafit::skip_field(cursor, 4);
    r.x = cafit::read_real(cursor, 8, 3);
    r.y = cafit::read_real(cursor, 8, 3);
    r.z = cafit::read_real(cursor, 8, 3);
  }
  return trace;
}

}  // namespace cafit_test

#endif  // CAFIT_TESTS_SUPPORT_PDB_LINE_BY_LINE_HPP_

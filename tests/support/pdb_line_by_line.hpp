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
  bool in_model = false;  // a MODEL record met, no ENDMDL yet
  std::string model;      // its number as written, when it has one
  while (cafit::read_line(in, line, cafit::line_read_width)) {
    const char* t = line.text;
    const bool atom = std::memcmp(t, "ATOM", 4) == 0;
    if (line.ended_by_input && line.used < 54 && (atom || std::memcmp(t, "HETATM", 6) == 0)) {
      cafit::fail_unreadable(in.name(), in.line,
                             "The file ends inside an atom record, before the end of its "
                             "coordinates (column 54): a file cut short");
    }
    if (std::memcmp(t, "TER", 3) == 0 || std::memcmp(t, "ENDMDL", 6) == 0) return trace;
    if (std::memcmp(t, "MODEL ", 6) == 0) {
      if (in_model) {
        cafit::fail_models(in.name(), in.line,
                           (model.empty() ? std::string("A MODEL record") : "MODEL " + model) +
                               " has no ENDMDL before the next MODEL");
      }
      if (!trace.empty()) {
        cafit::fail_models(in.name(), in.line,
                           "A MODEL record after atom records outside any model");
      }
      in_model = true;
      // The number: the first word after the record name, when it is a whole number.
      const std::string rest(t + 6, static_cast<size_t>(cafit::line_read_width - 6));
      const size_t from = rest.find_first_not_of(' ');
      const std::string word =
          from == std::string::npos ? "" : rest.substr(from, rest.find(' ', from) - from);
      int32_t number = 0;
      const char* message = nullptr;
      if (!word.empty() && cafit::convert_int(word, number, message)) {
        model = std::to_string(number);
      }
      continue;
    }
    if (!atom) continue;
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
    cafit::read_chars(cursor, 1, &r.insertion_code, 1);
    cafit::skip_field(cursor, 3);
    r.x = cafit::read_real(cursor, 8, 3);
    r.y = cafit::read_real(cursor, 8, 3);
    r.z = cafit::read_real(cursor, 8, 3);
    for (const float v : {r.x, r.y, r.z}) {
      if (v > 1e6f || v < -1e6f) cafit::fail_coordinate(in.name(), in.line);
    }
  }
  return trace;
}

}  // namespace cafit_test

#endif  // CAFIT_TESTS_SUPPORT_PDB_LINE_BY_LINE_HPP_

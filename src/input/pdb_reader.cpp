// The C-alpha trace of a structure in PDB text format.
#include "input/pdb_reader.hpp"

#include <cstring>

#include "text/failure.hpp"
#include "text/field_read.hpp"
#include "text/line_ends.hpp"
#include "text/plain_fields.hpp"
#include "text/read_line.hpp"

namespace cafit {

namespace {

bool starts_with(const char* text, const char* prefix, size_t n) {
  return std::memcmp(text, prefix, n) == 0;
}

// Columns 13-16 hold the atom name, placed in one of three ways.
bool is_ca_name(const char* name) {
  return starts_with(name, "CA  ", 4) || starts_with(name, " CA ", 4) ||
         starts_with(name, "  CA", 4);
}

// One line of `length` characters at `text`, read as if blank-filled beyond them: false when
// it ends the reading (TER), true otherwise. `text` holds at least 17 characters, blank from
// `length` on.
bool take_line(const char* text, int length, const InputBuffer& in, Trace& trace) {
  if (starts_with(text, "TER", 3)) return false;
  if (!starts_with(text, "ATOM", 4)) return true;
  if (!is_ca_name(text + 12)) return true;
  if (text[16] != ' ' && text[16] != 'A') return true;
  if (trace.residues.size() == static_cast<size_t>(max_residues)) {
    fail_too_many_residues(in.name(), in.line);
  }
  Residue& r = trace.residues.emplace_back();
  // Layout (A17,A3,A2,I4,A4,3F8.3). A record whose fields all stand in their plain forms
  // inside the line is read straight from its columns; any other through the field cursor,
  // which then sets every field again.
  if (length >= 54) {
    std::memcpy(r.name.data(), text + 17, 3);
    if (plain_int_at(text + 22, 4, r.number) && plain_fixed_decimal<8, 3>(text + 30, r.x) &&
        plain_fixed_decimal<8, 3>(text + 38, r.y) && plain_fixed_decimal<8, 3>(text + 46, r.z)) {
      return true;
    }
  }
  FieldCursor cursor{text, length, 0, in.name(), in.line};
  skip_field(cursor, 17);
  read_chars(cursor, 3, r.name.data(), 3);
  skip_field(cursor, 2);
  r.number = read_int(cursor, 4);
  skip_field(cursor, 4);
  r.x = read_real(cursor, 8, 3);
  r.y = read_real(cursor, 8, 3);
  r.z = read_real(cursor, 8, 3);
  return true;
}

bool take_line(const LineText& line, const InputBuffer& in, Trace& trace) {
  return take_line(line.text, line_text_length, in, trace);
}

}  // namespace

void read_pdb(InputBuffer& in, Trace& trace) {
  LineText line;
  LineEnds ends;
  bool scanning = false;
  for (;;) {
    // The common case: the line, its end and the byte after it lie in the block, and the
    // line is shorter than the read width. Such a line is read where it stands, as read_line
    // would read it (up to its end, the rest blank).
    const char* p = in.pos;
    const char* const block_end = in.end - 1;
    if (!scanning) scanning = ends.start(p, block_end);
    const char* e = scanning ? ends.next(block_end) : nullptr;
    if (e != nullptr && e - p < line_read_width) {
      ++in.line;
      in.pos = e + 1;
      if (*e == '\r' && *in.pos == '\n') {
        ++in.pos;
        scanning = ends.next(block_end) != nullptr;  // hands out the LF of the pair
      }
      const auto length = static_cast<int>(e - p);
      if (length >= 17) {
        if (!take_line(p, length, in, trace)) return;
      } else {
        // Too short to be judged in place: its first 17 characters, blank-filled.
        char head[17];
        std::memset(head, ' ', sizeof head);
        std::memcpy(head, p, static_cast<size_t>(length));
        if (!take_line(head, length, in, trace)) return;
      }
      continue;
    }
    // Otherwise (a line across the block's end, an overlong line) read_line's own steps;
    // they may replace the block.
    scanning = false;
    if (!read_line(in, line, line_read_width)) return;
    if (!take_line(line, in, trace)) return;
  }
}

}  // namespace cafit

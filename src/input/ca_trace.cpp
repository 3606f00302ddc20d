// Reading the C-alpha trace of one structure file in PDB text format.
#include "input/ca_trace.hpp"

#include <cstring>
#include <string>

#include "text/field_read.hpp"
#include "text/files.hpp"
#include "text/read_line.hpp"
#include "text/stop.hpp"

namespace cafit {

namespace {

// Compares exactly n bytes without stopping at a terminator, so both arguments must have n
// readable bytes.
bool starts_with(const char* text, const char* prefix, size_t n) {
  return std::memcmp(text, prefix, n) == 0;
}

// Columns 13-16 hold the atom name, placed in one of three ways.
bool is_ca_name(const char* name) {
  return starts_with(name, "CA  ", 4) || starts_with(name, " CA ", 4) ||
         starts_with(name, "  CA", 4);
}

}  // namespace

void read_ca_trace(std::string_view name_text, const TraceSlot& slot) {
  InputFile file;
  open_input_file(file, name_text);
  int32_t count = 0;
  *slot.count = 0;
  LineText line;
  while (read_line(file, line, line_read_width)) {
    const char* text = line.text;
    // Without such a line the loop runs to the end of the file, taking in whatever chains follow,
    // since the chain column is never looked at.
    if (starts_with(text, "TER", 3)) break;
    if (!starts_with(text, "ATOM", 4)) continue;
    if (!is_ca_name(text + 12)) continue;
    if (text[16] != ' ' && text[16] != 'A') continue;
    // Checked before the slot is used: with a limit of 3000, record 3000 goes to index 2999 and
    // record 3001 stops the run before anything is written past the tables.
    if (count == max_residues) {
      stop_run("too many residues in " + quoted(file.name) + ", line " + std::to_string(file.line),
               "More than " + std::to_string(max_residues) +
                   " C-alpha records before the first TER; a structure may have at most " +
                   std::to_string(max_residues) + " residues");
    }
    ++count;
    const int k = count - 1;
    // Layout (A17,A3,A2,I4,A4,3F8.3).
    FieldCursor cursor{text, line_text_length, 0, file.name, file.line};
    skip_field(cursor, 17);
    read_chars(cursor, 3, slot.resname[k].text, 3);
    // Passes over columns 21-22, chain letter included, to reach the number in columns 23-26.
    skip_field(cursor, 2);
    slot.resnum[k] = read_int(cursor, 4);
    // Columns 27-30 include the insertion code, so residues 52 and 52A are both stored as 52, as
    // separate entries.
    skip_field(cursor, 4);
    slot.x[k] = read_real(cursor, 8, 3);
    slot.y[k] = read_real(cursor, 8, 3);
    slot.z[k] = read_real(cursor, 8, 3);
  }
  *slot.count = count;
  close_file(file);
}

}  // namespace cafit

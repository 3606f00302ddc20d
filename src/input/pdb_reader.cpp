// The C-alpha trace of a structure in PDB text format.
#include "input/pdb_reader.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

// Hands every line of the input to `handle(text, length)` until it returns false or the
// input ends; returns whether the input ended. `text` holds at least 17 characters, blank
// from `length` on: a line that stands whole in the block and is shorter than the read width
// is read where it stands (up to its end, the rest blank), as read_line would read it.
template <typename Handle>
bool for_each_line(InputBuffer& in, const Handle& handle) {
  LineText line;
  LineEnds ends;
  bool scanning = false;
  for (;;) {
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
        if (!handle(p, length)) return false;
      } else {
        // Too short to be judged in place: its first 17 characters, blank-filled.
        char head[17];
        std::memset(head, ' ', sizeof head);
        std::memcpy(head, p, static_cast<size_t>(length));
        if (!handle(static_cast<const char*>(head), length)) return false;
      }
      continue;
    }
    // Otherwise (a line across the block's end, an overlong line) read_line's own steps;
    // they may replace the block.
    scanning = false;
    if (!read_line(in, line, line_read_width)) return true;
    if (!handle(static_cast<const char*>(line.text), line_text_length)) return false;
  }
}

bool is_record(const char* text, const char* name) {
  return starts_with(text, name, std::strlen(name));
}

// The model number of a MODEL record: the whole number that follows the record name.
std::int32_t model_number(const char* text, int length, const InputBuffer& in) {
  int k = 6;
  const int end = length < line_read_width ? length : line_read_width;
  while (k < end && text[k] == ' ') ++k;
  int stop = k;
  while (stop < end && text[stop] != ' ') ++stop;
  std::int32_t number = 0;
  const char* message = nullptr;
  if (stop == k || !convert_int(std::string_view(text + k, static_cast<size_t>(stop - k)), number,
                                message)) {
    fail_models(in.name(), in.line, "A MODEL record without a model number");
  }
  return number;
}

}  // namespace

void read_pdb(InputBuffer& in, Trace& trace) {
  for_each_line(in, [&](const char* text, int length) { return take_line(text, length, in, trace); });
}

PdbModels::PdbModels(InputBuffer& in) : in_(in) {}

bool PdbModels::next(Model& model) {
  if (done_) return false;
  model.number = 1;
  model.trace.residues.clear();
  bool complete = false;  // a model has been read whole
  const bool ended = for_each_line(in_, [&](const char* text, int length) {
    if (is_record(text, "MODEL ")) {
      if (mode_ == Mode::single) {
        fail_models(in_.name(), in_.line, "A MODEL record after atom records outside any model");
      }
      if (in_model_) {
        fail_models(in_.name(), in_.line,
                    "MODEL " + std::to_string(number_) + " has no ENDMDL before the next MODEL");
      }
      mode_ = Mode::models;
      in_model_ = true;
      ended_by_ter_ = false;
      number_ = model_number(text, length, in_);
      return true;
    }
    if (is_record(text, "ENDMDL")) {
      if (!in_model_) fail_models(in_.name(), in_.line, "An ENDMDL record without MODEL");
      in_model_ = false;
      complete = true;
      return false;
    }
    const bool atoms = is_record(text, "ATOM") || is_record(text, "HETATM") || is_record(text, "TER");
    if (mode_ == Mode::models && !in_model_) {
      if (atoms) {
        fail_models(in_.name(), in_.line, "An atom record outside MODEL and ENDMDL");
      }
      return true;
    }
    if (mode_ == Mode::unknown && atoms) mode_ = Mode::single;
    // Within a model, as in a file of one: its C-alpha records up to its first TER.
    if (!ended_by_ter_ && atoms) ended_by_ter_ = !take_line(text, length, in_, model.trace);
    return true;
  });
  if (complete) {
    model.number = number_;
    return true;
  }
  if (!ended) return false;
  done_ = true;
  if (in_model_) {
    fail_models(in_.name(), in_.line,
                "The file ends inside MODEL " + std::to_string(number_) + " (no ENDMDL)");
  }
  // A file without MODEL records is one model, numbered 1.
  return mode_ != Mode::models;
}

}  // namespace cafit

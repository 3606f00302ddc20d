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

constexpr const char* no_endmdl_before_model = " has no ENDMDL before the next MODEL";
constexpr const char* model_after_atoms = "A MODEL record after atom records outside any model";

bool starts_with(const char* text, const char* prefix, size_t n) {
  return std::memcmp(text, prefix, n) == 0;
}

// Columns 13-16 hold the atom name, placed in one of three ways.
bool is_ca_name(const char* name) {
  return starts_with(name, "CA  ", 4) || starts_with(name, " CA ", 4) ||
         starts_with(name, "  CA", 4);
}

bool is_record(const char* text, const char* name) {
  return starts_with(text, name, std::strlen(name));
}

void check_coordinates(const Residue& r, const InputBuffer& in) {
  for (const float v : {r.x, r.y, r.z}) {
    if (!(v >= -max_coordinate && v <= max_coordinate)) fail_coordinate(in.name(), in.line);
  }
}

// What ends the first structure of a file besides its first TER: the end of its first model.
// The first structure is what ModelReader gives as the first model; where the model records
// run two models together, the file is refused as ModelReader refuses it.
struct FirstModel {
  bool open = false;  // a MODEL record has been met, and no ENDMDL yet
  bool numbered = false;
  std::int32_t number = 0;
};

bool parse_model_number(const char* text, int length, std::int32_t& number);

// A line of the first structure beginning with "E" or "M" that is no ATOM record: false when
// it ends the reading (ENDMDL). Out of line, so that the judging of every other line stays
// small enough to be inlined where lines are walked.
[[gnu::noinline]] bool model_record(const char* text, int length, const InputBuffer& in,
                                    const Trace& trace, FirstModel& model) {
  if (text[0] == 'E') return !is_record(text, "ENDMDL");
  if (!is_record(text, "MODEL ")) return true;
  if (model.open) {
    fail_models(in.name(), in.line,
                model.numbered ? "MODEL " + std::to_string(model.number) + no_endmdl_before_model
                               : "A MODEL record" + std::string(no_endmdl_before_model));
  }
  if (!trace.empty()) fail_models(in.name(), in.line, model_after_atoms);
  model.open = true;
  model.numbered = parse_model_number(text, length, model.number);
  return true;
}

// The C-alpha record of `length` characters at `text` appended to `trace`. Out of line: most
// lines are judged and passed over without it.
[[gnu::noinline]] void take_record(const char* text, int length, const InputBuffer& in,
                                   Trace& trace) {
  if (trace.residues.size() == static_cast<size_t>(max_residues)) {
    fail_too_many_residues(in.name(), in.line);
  }
  Residue& r = trace.residues.emplace_back();
  // Layout (A17,A3,A2,I4,A1,A3,3F8.3). A record whose fields all stand in their plain forms
  // inside the line is read straight from its columns; any other through the field cursor,
  // which then sets every field again. Plain decimal fields hold at most 9999.999, well
  // inside max_coordinate: only the general conversion (exponents) can give more.
  if (length >= 54) {
    std::memcpy(r.name.data(), text + 17, 3);
    r.insertion_code = text[26];
    if (plain_int_at(text + 22, 4, r.number) && plain_fixed_decimal<8, 3>(text + 30, r.x) &&
        plain_fixed_decimal<8, 3>(text + 38, r.y) && plain_fixed_decimal<8, 3>(text + 46, r.z)) {
      return;
    }
  }
  FieldCursor cursor{text, length, 0, in.name(), in.line};
  skip_field(cursor, 17);
  read_chars(cursor, 3, r.name.data(), 3);
  skip_field(cursor, 2);
  r.number = read_int(cursor, 4);
  read_chars(cursor, 1, &r.insertion_code, 1);
  skip_field(cursor, 3);
  r.x = read_real(cursor, 8, 3);
  r.y = read_real(cursor, 8, 3);
  r.z = read_real(cursor, 8, 3);
  check_coordinates(r, in);
}

// One line of `length` characters at `text`, read as if blank-filled beyond them: false when
// it ends the reading (TER; for the first structure, `model` given, ENDMDL), true otherwise.
// `text` holds at least 17 characters, blank from `length` on. PdbModels judges MODEL and
// ENDMDL records itself, and gives no `model`. Inlined where the lines are walked, so that the
// many lines passed over cost no call.
[[gnu::always_inline]] inline bool take_line(const char* text, int length, const InputBuffer& in,
                                             Trace& trace, FirstModel* model = nullptr) {
  if (starts_with(text, "TER", 3)) return false;
  if (!starts_with(text, "ATOM", 4)) {
    if (model == nullptr || (text[0] != 'E' && text[0] != 'M')) return true;
    return model_record(text, length, in, trace, *model);
  }
  if (!is_ca_name(text + 12)) return true;
  if (text[16] != ' ' && text[16] != 'A') return true;
  take_record(text, length, in, trace);
  return true;
}

// A last line that the end of the file cut inside an atom record, before the end of its
// coordinates: a download or copy that ended early. Read as blank-filled, its missing
// columns would give other coordinates (blanks as 0, "-3.1" for "-3.131").
void check_last_line(const LineText& line, const InputBuffer& in) {
  if (line.ended_by_input && line.used < 54 &&
      (is_record(line.text, "ATOM") || is_record(line.text, "HETATM"))) {
    fail_unreadable(in.name(), in.line,
                    "The file ends inside an atom record, before the end of its coordinates "
                    "(column 54): a file cut short");
  }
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
    check_last_line(line, in);
    if (!handle(static_cast<const char*>(line.text), line_text_length)) return false;
  }
}

// The model number of a MODEL record: the whole number that follows the record name.
bool parse_model_number(const char* text, int length, std::int32_t& number) {
  int k = 6;
  const int end = length < line_read_width ? length : line_read_width;
  while (k < end && text[k] == ' ') ++k;
  int stop = k;
  while (stop < end && text[stop] != ' ') ++stop;
  const char* message = nullptr;
  return stop != k &&
         convert_int(std::string_view(text + k, static_cast<size_t>(stop - k)), number, message);
}

std::int32_t model_number(const char* text, int length, const InputBuffer& in) {
  std::int32_t number = 0;
  if (!parse_model_number(text, length, number)) {
    fail_models(in.name(), in.line, "A MODEL record without a model number");
  }
  return number;
}

}  // namespace

void read_pdb(InputBuffer& in, Trace& trace, TraceOrigin* origin) {
  // A file of one model without its ENDMDL is read to its end, as it always was.
  FirstModel model;
  if (origin == nullptr) {
    for_each_line(in, [&](const char* text, int length) {
      return take_line(text, length, in, trace, &model);
    });
    return;
  }
  // Noting the chains costs a look at the trace's size a line, kept off the plain reading.
  *origin = TraceOrigin{};
  for_each_line(in, [&](const char* text, int length) {
    const std::size_t before = trace.size();
    const bool more = take_line(text, length, in, trace, &model);
    if (trace.size() != before) {
      // Column 22; a record that ends before it is of the blank chain.
      const char chain = length > 21 ? text[21] : ' ';
      origin->chains.emplace_back(chain == ' ' ? std::string() : std::string(1, chain));
    }
    return more;
  });
  origin->model = model.open ? model.number : 1;
  origin->known = !model.open || model.numbered;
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
        fail_models(in_.name(), in_.line, model_after_atoms);
      }
      if (in_model_) {
        fail_models(in_.name(), in_.line,
                    "MODEL " + std::to_string(number_) + no_endmdl_before_model);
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
    const bool atoms =
        is_record(text, "ATOM") || is_record(text, "HETATM") || is_record(text, "TER");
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

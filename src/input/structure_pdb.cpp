// Every atom record of a structure in PDB text format.
#include "input/structure_pdb.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "text/failure.hpp"
#include "text/field_read.hpp"
#include "text/plain_fields.hpp"
#include "text/read_line.hpp"
#include "text/whole_lines.hpp"
#include "text/word_fields.hpp"

namespace cafit {

namespace {

constexpr const char* bad_integer = "Bad value during integer read";
constexpr const char* bad_real = "Bad value during floating point read";

// The columns an atom record is read from: 1-80.
constexpr int record_width = 80;

bool starts_with(const char* text, const char* prefix, std::size_t n) {
  return std::memcmp(text, prefix, n) == 0;
}

std::string_view trimmed(const char* text, int n) {
  int a = 0;
  while (a < n && text[a] == ' ') ++a;
  while (n > a && text[n - 1] == ' ') --n;
  return std::string_view(text + a, static_cast<std::size_t>(n - a));
}

// A name of columns [from, from + n), blanks left out.
template <std::size_t N>
void take_name(const char* text, int from, int n, ShortName<N>& out) {
  out.assign_unchecked(trimmed(text + from, n));
}

// A decimal field of F6.2 (occupancy, B-factor) at columns [from, from + 6): the default where
// blank. Digits without a point are a whole number, as they are to other readers, not
// hundredths as Fortran reads them.
void read_factor(const char* text, int from, const std::string& name, long line, float& value) {
  if (word_fixed_decimal<6, 2>(text + from, value)) return;
  const std::string_view field(text + from, 6);
  if (field.find_first_not_of(' ') == std::string_view::npos) return;
  const char* message = bad_real;
  if (!convert_real(field, 0, value, message)) fail_field(name, line, message);
}

// Columns 79-80: "2+", "1-" (or "+2", "-1"), blank for none.
bool read_charge(const char* text, std::int8_t& charge) {
  const char a = text[0];
  const char b = text[1];
  if (a == ' ' && b == ' ') return true;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digit(a) && (b == '+' || b == '-')) {
    charge = static_cast<std::int8_t>(b == '-' ? '0' - a : a - '0');
    return true;
  }
  if ((a == '+' || a == '-') && digit(b)) {
    charge = static_cast<std::int8_t>(a == '-' ? '0' - b : b - '0');
    return true;
  }
  if ((a == ' ' && digit(b)) || (digit(a) && b == ' ')) {
    charge = static_cast<std::int8_t>((a == ' ' ? b : a) - '0');
    return true;
  }
  return false;
}

bool is_element(std::string_view text) {
  for (const char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// The model number of a MODEL record: the whole number that follows the record name.
std::int32_t model_number(const char* text, int length, const std::string& name, long line) {
  int k = 6;
  const int end = length < line_read_width ? length : line_read_width;
  while (k < end && text[k] == ' ') ++k;
  int stop = k;
  while (stop < end && text[stop] != ' ') ++stop;
  std::int32_t number = 0;
  const char* message = nullptr;
  if (stop == k || !convert_int(std::string_view(text + k, static_cast<std::size_t>(stop - k)),
                                number, message)) {
    fail_models(name, line, "A MODEL record without a model number");
  }
  return number;
}

}  // namespace

bool read_trace_fields(const char* text, int length, const std::string& name, long line,
                       AtomRecord& record) {
  Atom& atom = record.atom;
  record.residue.icode = text[26];
  if (length >= 54 && plain_int_at(text + 22, 4, record.residue.number) &&
      word_fixed_decimal<8, 3>(text + 30, atom.x) && word_fixed_decimal<8, 3>(text + 38, atom.y) &&
      word_fixed_decimal<8, 3>(text + 46, atom.z)) {
    return true;
  }
  FieldCursor cursor{text, length, 0, name, line};
  skip_field(cursor, 22);
  record.residue.number = read_int(cursor, 4);
  read_chars(cursor, 1, &record.residue.icode, 1);
  skip_field(cursor, 3);
  atom.x = read_real(cursor, 8, 3);
  atom.y = read_real(cursor, 8, 3);
  atom.z = read_real(cursor, 8, 3);
  // Only the general conversion (exponents) can go beyond the columns' 9999.999.
  check_coordinates(atom, name, line);
  return false;
}

void check_coordinates(const Atom& atom, const std::string& name, long line) {
  for (const float v : {atom.x, atom.y, atom.z}) {
    if (!(v >= -max_coordinate && v <= max_coordinate)) fail_coordinate(name, line);
  }
}

bool read_serial(std::string_view field, std::int32_t& serial) {
  std::size_t k = 0;
  while (k < field.size() && field[k] == ' ') ++k;
  if (k == field.size()) {
    serial = 0;
    return true;
  }
  const char first = field[k];
  const bool upper = first >= 'A' && first <= 'Z';
  const bool lower = first >= 'a' && first <= 'z';
  if (!upper && !lower) {
    const char* message = nullptr;
    return convert_int(field, serial, message);
  }
  // Hybrid-36 of n digits: "A000..." follows 10^n - 1, in base 36 with upper-case letters;
  // the lower-case range follows the upper-case one.
  if (k != 0) return false;
  const auto n = static_cast<int>(field.size());
  std::int64_t value = 0;
  for (const char c : field) {
    int d = 0;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (upper && c >= 'A' && c <= 'Z') {
      d = c - 'A' + 10;
    } else if (lower && c >= 'a' && c <= 'z') {
      d = c - 'a' + 10;
    } else {
      return false;
    }
    value = value * 36 + d;
  }
  std::int64_t power36 = 1;
  std::int64_t power10 = 1;
  for (int i = 0; i < n - 1; ++i) power36 *= 36;
  for (int i = 0; i < n; ++i) power10 *= 10;
  value = value - 10 * power36 + power10;
  if (lower) value += 26 * power36;
  if (value > 2147483647) return false;
  serial = static_cast<std::int32_t>(value);
  return true;
}

void read_atom_record(const char* text, int length, const std::string& name, long line,
                      AtomRecord& record) {
  read_trace_fields(text, length, name, line, record);
  Atom& atom = record.atom;
  if (!plain_int_at(text + 6, 5, atom.serial) &&
      !read_serial(std::string_view(text + 6, 5), atom.serial)) {
    fail_field(name, line, bad_integer);
  }
  atom.occupancy = 1.0f;
  atom.b_iso = 0.0f;
  read_factor(text, 54, name, line, atom.occupancy);
  read_factor(text, 60, name, line, atom.b_iso);
  // Old files hold the entry's id and a line count in columns 73-80: an element and a charge
  // are read only where those columns hold them.
  const std::string_view element = trimmed(text + 76, 2);
  atom.charge = 0;
  if (is_element(element) && read_charge(text + 78, atom.charge)) {
    atom.element.assign_unchecked(element);
  } else {
    atom.element = ShortName<2>();
    atom.charge = 0;
  }
}

void read_pdb_records(InputBuffer& in, RecordFilter& filter, bool c_alpha_only) {
  enum class Mode { unknown, single, models };
  Mode mode = Mode::unknown;
  bool in_model = false;
  std::int32_t number = 0;
  const std::string& name = in.name();
  WholeLines lines(in);
  WholeLine line;
  char padded[record_width + 16];
  AtomRecord record;
  while (!filter.done() && lines.next(line)) {
    const auto length = static_cast<int>(line.text.size());
    const char* text = line.text.data();
    if (length < record_width) {
      // Read as if blank-filled to its full width.
      std::memcpy(padded, text, static_cast<std::size_t>(length));
      std::memset(padded + length, ' ', sizeof padded - static_cast<std::size_t>(length));
      text = padded;
    }
    const bool atom = starts_with(text, "ATOM", 4);
    const bool hetatm = !atom && starts_with(text, "HETATM", 6);
    const bool ter = !atom && !hetatm && starts_with(text, "TER", 3);
    if (!atom && !hetatm && !ter) {
      if (starts_with(text, "MODEL ", 6)) {
        if (mode == Mode::single) {
          fail_models(name, in.line, "A MODEL record after atom records outside any model");
        }
        if (in_model) {
          fail_models(name, in.line,
                      "MODEL " + std::to_string(number) + " has no ENDMDL before the next MODEL");
        }
        mode = Mode::models;
        in_model = true;
        number = model_number(text, length, name, in.line);
        filter.begin_model(number, in.line, false);
      } else if (starts_with(text, "ENDMDL", 6)) {
        if (!in_model) fail_models(name, in.line, "An ENDMDL record without MODEL");
        in_model = false;
        filter.end_model();
      }
      continue;
    }
    if (mode == Mode::models && !in_model) {
      fail_models(name, in.line, "An atom record outside MODEL and ENDMDL");
    }
    if (mode == Mode::unknown) {
      mode = Mode::single;
      filter.begin_model(1, in.line, false);
    }
    if (ter) {
      filter.ter();
      continue;
    }
    if (line.end.empty() && length < 54) {
      fail_unreadable(name, in.line,
                      "The file ends inside an atom record, before the end of its coordinates "
                      "(column 54): a file cut short");
    }
    if (line.end.empty() && length < 66 && !c_alpha_only) {
      fail_unreadable(name, in.line,
                      "The file ends inside an atom record, before the end of its B-factor "
                      "(column 66): a file cut short");
    }
    const std::string_view chain =
        text[21] == ' ' ? std::string_view() : std::string_view(text + 21, 1);
    if (!filter.select(chain)) continue;
    // Every field is set anew: the record is reused from line to line.
    record.chain = chain;
    record.line = in.line;
    record.residue.hetero = hetatm;
    take_name(text, 12, 4, record.atom.name);
    record.atom.altloc = text[16];
    take_name(text, 17, 4, record.residue.name);
    if (!c_alpha_only) {
      read_atom_record(text, length, name, in.line, record);
    } else if (is_trace_atom(record.atom, hetatm)) {
      read_trace_fields(text, length, name, in.line, record);
    }
    filter.add(record);
  }
  if (filter.done()) return;
  if (in_model) {
    fail_models(name, in.line,
                "The file ends inside MODEL " + std::to_string(number) + " (no ENDMDL)");
  }
  if (mode == Mode::unknown) filter.begin_model(1, in.line, false);
  if (mode != Mode::models) filter.end_model();
}

}  // namespace cafit

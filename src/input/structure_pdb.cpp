// Every atom record of a structure in PDB text format.
#include "input/structure_pdb.hpp"

#include <cmath>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Old files hold the entry's id and a line count in columns 73-80: an element and a charge
// are read only where those columns hold them.
void read_element_and_charge(const char* text, Atom& atom) {
  const std::string_view element = trimmed(text + 76, 2);
  atom.charge = 0;
  if (is_element(element) && read_charge(text + 78, atom.charge)) {
    atom.element.assign_unchecked(element);
  } else {
    atom.element = ShortName<2>();
    atom.charge = 0;
  }
}

// What four columns of a record were last read as, for the few texts a file repeats in them
// (atom names, elements with charges): a text met before is taken without trimming it or
// telling its characters apart again.
template <class Value>
class ColumnsCache {
 public:
  template <class Read>
  const Value& get(const char* text, const Read& read) {
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, text, 4);
    Entry& e = entries_[(bytes * 0x9E3779B1u) >> (32 - bits)];
    if (!e.filled || e.bytes != bytes) {
      read(text, e.value);
      e.bytes = bytes;
      e.filled = true;
    }
    return e.value;
  }

 private:
  static constexpr int bits = 6;
  struct Entry {
    std::uint32_t bytes = 0;
    bool filled = false;
    Value value;
  };
  Entry entries_[1 << bits];
};

struct ElementAndCharge {
  ShortName<2> element;
  std::int8_t charge = 0;
};

// The residue columns (18-27) of the last record read by read_plain_record, and whether the
// record's residue still holds what they say.
struct ResidueColumns {
  char bytes[10];
  bool hetero = false;
  bool valid = false;
};

// An atom record whose every number stands in its columns in its plain form, read from its
// columns as read_atom_record would read it (the residue name, number and insertion code
// only where they differ from the last such record's). False where any does not: the
// record is then read by read_atom_record, which sets every field anew.
bool read_plain_record(const char* text, int length, ResidueColumns& last,
                       ColumnsCache<ElementAndCharge>& elements, AtomRecord& record) {
  Atom& atom = record.atom;
  if (length < 54 || !read_plain_numbers(text, atom) || !plain_int_at(text + 6, 5, atom.serial)) {
    last.valid = false;
    return false;
  }
  ChainResidue& residue = record.residue;
  if (!last.valid || last.hetero != residue.hetero || std::memcmp(last.bytes, text + 17, 10) != 0) {
    if (!plain_int_at(text + 22, 4, residue.number)) {
      last.valid = false;
      return false;
    }
    take_name(text, 17, 4, residue.name);
    residue.icode = text[26];
    std::memcpy(last.bytes, text + 17, 10);
    last.hetero = residue.hetero;
    last.valid = true;
  }
  const ElementAndCharge& e = elements.get(text + 76, [](const char* columns, ElementAndCharge& v) {
    Atom a;
    read_element_and_charge(columns - 76, a);
    v.element = a.element;
    v.charge = a.charge;
  });
  atom.element = e.element;
  atom.charge = e.charge;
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

#if defined(__SSE2__)
// The byte classes of 16 bytes, a bit each.
struct ByteClasses {
  std::uint64_t digit, blank, minus, point;
};

ByteClasses classes_of(__m128i v) {
  const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>('0' + 128)));
  const __m128i digit = _mm_cmplt_epi8(shifted, _mm_set1_epi8(-128 + 10));
  return {static_cast<std::uint16_t>(_mm_movemask_epi8(digit)),
          static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))),
          static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')))),
          static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))))};
}

// The digit values of 16 bytes, zero for every other byte.
__m128i digit_values(__m128i v) {
  const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>('0' + 128)));
  const __m128i digit = _mm_cmplt_epi8(shifted, _mm_set1_epi8(-128 + 10));
  return _mm_and_si128(_mm_sub_epi8(v, _mm_set1_epi8('0')), digit);
}
#endif

}  // namespace

namespace {

// read_plain_numbers, and with Factors false its coordinates alone (columns 31-54).
template <bool Factors>
bool plain_numbers(const char* text, Atom& atom) {
#if defined(__SSE2__)
  // Columns 31-66 as bits 0-35: x [0, 8), y [8, 16), z [16, 24), the occupancy [24, 30) and
  // the B-factor [30, 36), each point at its field's fourth-last byte (F8.3) or third-last
  // (F6.2).
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 30));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 46));
  const __m128i c =
      Factors ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 60)) : _mm_setzero_si128();
  const ByteClasses ca = classes_of(a);
  const ByteClasses cb = classes_of(b);
  const ByteClasses cc = Factors ? classes_of(c) : ByteClasses{0, 0, 0, 0};
  constexpr std::uint64_t all = (std::uint64_t{1} << (Factors ? 36 : 24)) - 1;
  const std::uint64_t digit = (ca.digit | cb.digit << 16 | cc.digit << 30) & all;
  const std::uint64_t blank = (ca.blank | cb.blank << 16 | cc.blank << 30) & all;
  const std::uint64_t minus = (ca.minus | cb.minus << 16 | cc.minus << 30) & all;
  const std::uint64_t point = (ca.point | cb.point << 16 | cc.point << 30) & all;
  constexpr std::uint64_t occupancy_field = std::uint64_t{0x3F} << 24;
  constexpr std::uint64_t b_field = std::uint64_t{0x3F} << 30;
  // A blank occupancy or B-factor is the default; the checks below leave it out.
  const bool no_occupancy = Factors && (blank & occupancy_field) == occupancy_field;
  const bool no_b = Factors && (blank & b_field) == b_field;
  const std::uint64_t fields = all & ~(no_occupancy ? occupancy_field : 0) & ~(no_b ? b_field : 0);
  // Each field's whole part, its lowest bit, its point and decimals.
  constexpr std::uint64_t whole =
      (0x0Full | 0x0Full << 8 | 0x0Full << 16 | 0x07ull << 24 | 0x07ull << 30) & all;
  constexpr std::uint64_t lowest = (1ull | 1ull << 8 | 1ull << 16 | 1ull << 24 | 1ull << 30) & all;
  constexpr std::uint64_t points =
      (1ull << 4 | 1ull << 12 | 1ull << 20 | 1ull << 27 | 1ull << 33) & all;
  constexpr std::uint64_t decimals = all & ~whole & ~points;
  if ((point & fields) != (points & fields) || (digit & decimals & fields) != (decimals & fields)) {
    return false;
  }
  // The blanks of a whole part lead it: adding each part's lowest bit to its blanks carries
  // through them to the first byte that is not blank (the point where all are blank).
  const std::uint64_t leading = blank & whole;
  const std::uint64_t first = (leading + lowest) & ~leading & (whole | points);
  if (leading != first - lowest) return false;
  // After the blanks, digits up to the point, or a minus sign and then digits.
  const std::uint64_t other = whole & ~blank & ~digit;
  if ((other & fields & ~(first & minus)) != 0) return false;
  const std::uint64_t negative = other & fields;
  // The digits as numbers: pairs, then whole and fraction, then each field's integer.
  const __m128i zero = _mm_setzero_si128();
  const __m128i da = digit_values(a);
  const __m128i db = digit_values(b);
  const __m128i f83 = _mm_setr_epi16(10, 1, 10, 1, 0, 100, 10, 1);
  const __m128i f62 = _mm_setr_epi16(10, 1, 1, 0, 10, 1, 0, 0);
  const __m128i x1 = _mm_madd_epi16(_mm_unpacklo_epi8(da, zero), f83);
  const __m128i y1 = _mm_madd_epi16(_mm_unpackhi_epi8(da, zero), f83);
  const __m128i z1 = _mm_madd_epi16(_mm_unpacklo_epi8(db, zero), f83);
  const __m128i o1 = Factors ? _mm_madd_epi16(_mm_unpackhi_epi8(db, zero), f62) : zero;
  const __m128i xyz2 =
      _mm_madd_epi16(_mm_packs_epi32(x1, y1), _mm_setr_epi16(100, 1, 1, 1, 100, 1, 1, 1));
  const __m128i zo2 =
      _mm_madd_epi16(_mm_packs_epi32(z1, o1), _mm_setr_epi16(100, 1, 1, 1, 10, 1, 1, 1));
  const __m128i m4 =
      _mm_madd_epi16(_mm_packs_epi32(xyz2, zo2), _mm_setr_epi16(1000, 1, 1000, 1, 1000, 1, 100, 1));
  // One correctly rounded division of two exact floats each, as plain_fixed_decimal divides.
  alignas(16) float v4[4];
  _mm_store_ps(v4, _mm_div_ps(_mm_cvtepi32_ps(m4), _mm_setr_ps(1000.0f, 1000.0f, 1000.0f, 100.0f)));
  atom.x = negated_if((negative & 0x0Full) != 0, v4[0]);
  atom.y = negated_if((negative & 0x0Full << 8) != 0, v4[1]);
  atom.z = negated_if((negative & 0x0Full << 16) != 0, v4[2]);
  if constexpr (Factors) {
    const __m128i b1 = _mm_madd_epi16(_mm_unpacklo_epi8(digit_values(c), zero), f62);
    const __m128i b2 =
        _mm_madd_epi16(_mm_packs_epi32(b1, zero), _mm_setr_epi16(10, 1, 1, 1, 0, 0, 0, 0));
    const __m128i m1 =
        _mm_madd_epi16(_mm_packs_epi32(b2, zero), _mm_setr_epi16(100, 1, 0, 0, 0, 0, 0, 0));
    const float v1 = _mm_cvtss_f32(_mm_div_ss(_mm_cvtepi32_ps(m1), _mm_set_ss(100.0f)));
    atom.occupancy = no_occupancy ? 1.0f : negated_if((negative & 0x07ull << 24) != 0, v4[3]);
    atom.b_iso = no_b ? 0.0f : negated_if((negative & 0x07ull << 30) != 0, v1);
  }
  return true;
#else
  (void)text;
  (void)atom;
  return false;
#endif
}

}  // namespace

bool read_plain_numbers(const char* text, Atom& atom) {
  return plain_numbers<true>(text, atom);
}

bool read_plain_coordinates(const char* text, Atom& atom) {
  return plain_numbers<false>(text, atom);
}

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
  read_element_and_charge(text, atom);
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
  ResidueColumns residue_columns;
  ColumnsCache<AtomName> atom_names;
  ColumnsCache<ElementAndCharge> elements;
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
    record.atom.name = atom_names.get(text + 12, [](const char* columns, AtomName& atom_name) {
      atom_name.assign_unchecked(trimmed(columns, 4));
    });
    record.atom.altloc = text[16];
    if (c_alpha_only) {
      take_name(text, 17, 4, record.residue.name);
      if (is_trace_atom(record.atom, hetatm))
        read_trace_fields(text, length, name, in.line, record);
    } else if (!read_plain_record(text, length, residue_columns, elements, record)) {
      take_name(text, 17, 4, record.residue.name);
      read_atom_record(text, length, name, in.line, record);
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

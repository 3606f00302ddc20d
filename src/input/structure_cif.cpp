// Every row of a structure's _atom_site table in PDBx/mmCIF format.
#include "input/structure_cif.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "input/cif_atom_site.hpp"
#include "input/cif_tokens.hpp"
#include "text/failure.hpp"
#include "text/field_read.hpp"
#include "text/plain_fields.hpp"
#include "text/text.hpp"

namespace cafit {

namespace {

// The _atom_site items a structure is made of.
enum Role {
  group,
  id,
  type_symbol,
  label_atom,
  auth_atom,
  label_alt,
  label_comp,
  auth_comp,
  label_asym,
  auth_asym,
  label_entity,
  label_seq,
  auth_seq,
  ins_code,
  cartn_x,
  cartn_y,
  cartn_z,
  occupancy,
  b_iso,
  formal_charge,
  model,
  role_count,
};

// Item names after "_atom_site.", in lower case, by role.
constexpr std::array<std::string_view, role_count> item_names = {
    "group_pdb",         "id",
    "type_symbol",       "label_atom_id",
    "auth_atom_id",      "label_alt_id",
    "label_comp_id",     "auth_comp_id",
    "label_asym_id",     "auth_asym_id",
    "label_entity_id",   "label_seq_id",
    "auth_seq_id",       "pdbx_pdb_ins_code",
    "cartn_x",           "cartn_y",
    "cartn_z",           "occupancy",
    "b_iso_or_equiv",    "pdbx_formal_charge",
    "pdbx_pdb_model_num"};

constexpr std::string_view category = "_atom_site.";

int role_of(std::string_view tag) {
  if (!in_atom_site(tag)) return -1;  // a loop may mix categories; only _atom_site counts
  const std::string_view item = tag.substr(category.size());
  for (int r = 0; r < role_count; ++r) {
    const std::string_view name = item_names[static_cast<std::size_t>(r)];
    if (item.size() == name.size() && starts_with_no_case(item, name)) return r;
  }
  return -1;
}

// The form nearly every decimal of an _atom_site table has: an optional "-", digits, a point
// and digits, nothing else. Its value is the nearest float, found as convert_real finds it:
// the digits as a whole number without the trailing zeros of the decimals, then one exact
// float division or multiplication, where that number stays below 10^7 (an exact float).
// Dropping fewer trailing zeros than convert_real does changes neither operand's exactness
// nor the one correctly rounded result. False sends any other text to convert_real.
inline bool plain_cif_decimal(std::string_view text, float& value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p < end && *p == '-';
  p += negative ? 1 : 0;
  const char* const digits = p;
  std::uint64_t mantissa = 0;
  unsigned d = 0;
  while (p < end && (d = static_cast<unsigned>(*p - '0')) <= 9) {
    mantissa = mantissa * 10 + d;
    ++p;
  }
  if (p == end && p != digits && p - digits <= 7) {
    // A whole number (an occupancy of 1): exact in a float below 10^7.
    const auto v = static_cast<float>(static_cast<std::int32_t>(mantissa));
    value = negative ? -v : v;
    return true;
  }
  if (p == digits || p - digits > 9 || p + 1 >= end || *p != '.') return false;
  const char* const first_decimal = ++p;
  if (end - p > 10) return false;
  // The number up to its last decimal that is not zero.
  std::uint64_t kept = mantissa;
  const char* kept_end = p;
  for (; p < end; ++p) {
    d = static_cast<unsigned>(*p - '0');
    if (d > 9) return false;
    mantissa = mantissa * 10 + d;
    kept = d != 0 ? mantissa : kept;
    kept_end = d != 0 ? p + 1 : kept_end;
  }
  if (kept >= 10000000) return false;
  const float v = static_cast<float>(static_cast<std::int32_t>(kept)) /
                  exact_powers_of_ten[kept_end - first_decimal];
  value = negative ? -v : v;
  return true;
}

// The first n <= 8 bytes at p as a number, the first the most significant digit; each a digit.
inline std::uint64_t digits_value(const char* p, int n) {
  if (n == 0) return 0;
  std::uint64_t w = 0;
  std::memcpy(&w, p, 8);
  w = (w & 0x0F0F0F0F0F0F0F0FULL) << (8 * (8 - n));
  w = w * 10 + (w >> 8);
  w = (((w & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((w >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  return static_cast<std::uint32_t>(w);
}

// plain_cif_decimal for a value of at most 16 bytes with 32 readable from its start (a value
// in the reading's block): its characters told apart sixteen at a time, the whole and the
// decimal digits each read as one word. The same float, and false for the same texts, but for
// some that plain_cif_decimal takes and this leaves to it (more than eight digits on a side).
inline bool plain_cif_decimal_in_block(std::string_view text, float& value) {
#if defined(__SSE2__)
  const auto n = static_cast<int>(text.size());
  if (n == 0 || n > 16) return false;
  const char* p = text.data();
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned in_text = (1u << n) - 1u;
  const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>('0' + 128)));
  const auto digits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(shifted, _mm_set1_epi8(-128 + 10)))) &
      in_text;
  const auto points =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')))) & in_text;
  const auto zeros =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('0')))) & in_text;
  const bool negative = p[0] == '-';
  const unsigned sign = negative ? 1u : 0u;
  const int first = negative ? 1 : 0;
  if ((digits | points | sign) != in_text || points == 0 || (points & (points - 1)) != 0) {
    if (points == 0 && (digits | sign) == in_text && n - first >= 1 && n - first <= 7) {
      // A whole number (an occupancy of 1): exact in a float below 10^7.
      const auto f =
          static_cast<float>(static_cast<std::int32_t>(digits_value(p + first, n - first)));
      value = negative ? -f : f;
      return true;
    }
    return false;
  }
  const int point = __builtin_ctz(points);
  const int whole_digits = point - first;
  if (whole_digits < 1 || whole_digits > 8 || point == n - 1) return false;
  // The decimals without their trailing zeros.
  const unsigned trailing_zeros_mask = ~zeros & in_text;     // set where not '0'
  const int last = 31 - __builtin_clz(trailing_zeros_mask);  // the last byte that is no zero
  const int decimals = last > point ? last - point : 0;
  if (decimals > 8) return false;
  const std::uint64_t whole = digits_value(p + first, whole_digits);
  const std::uint64_t fraction = digits_value(p + point + 1, decimals);
  static constexpr std::uint64_t powers[] = {1,      10,      100,      1000,     10000,
                                             100000, 1000000, 10000000, 100000000};
  const std::uint64_t mantissa = whole * powers[decimals] + fraction;
  if (mantissa >= 10000000) return false;
  const float f =
      static_cast<float>(static_cast<std::int32_t>(mantissa)) / exact_powers_of_ten[decimals];
  value = negative ? -f : f;
  return true;
#else
  (void)text;
  (void)value;
  return false;
#endif
}

constexpr const char* bad_integer = "Bad value during integer read";
constexpr const char* bad_real = "Bad value during floating point read";

// Sixteen bytes of 0xff then sixteen of zero: loaded from 16 - n, the mask of n first bytes.
alignas(16) constexpr unsigned char first_bytes_mask[32] = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Whether the n <= 16 bytes at p (which has 16 readable) equal `kept` (zero beyond n).
bool same_short_text(const char* p, const char* kept, std::size_t n) {
#if defined(__SSE2__)
  const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first_bytes_mask + 16 - n));
  const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), mask);
  const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, k)) == 0xFFFF;
#else
  return std::memcmp(p, kept, n) == 0;
#endif
}

// Keeps the n <= 16 bytes at p (which has 16 readable) in `kept`, zero beyond n.
void keep_short_text(const char* p, std::size_t n, char* kept) {
#if defined(__SSE2__)
  const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first_bytes_mask + 16 - n));
  const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), mask);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(kept), v);
#else
  std::memset(kept, 0, 16);
  std::memcpy(kept, p, n);
#endif
}

// The _atom_site table: which column plays which role, the values of the row at hand, and the
// record each row makes. A whole structure's rows are converted value by value as they come;
// for a trace, a row's values are kept until the row tells whether read_trace takes it, so
// that no other row is converted.
class AtomSiteRows {
 public:
  AtomSiteRows(const std::string& name, RecordFilter& filter, bool c_alpha_only)
      : name_(name), filter_(filter), deferred_(c_alpha_only) {
    column_.fill(-1);
  }

  void add_column(std::string_view tag) {
    const int r = role_of(tag);
    if (r >= 0 && column_[static_cast<std::size_t>(r)] < 0) {
      column_[static_cast<std::size_t>(r)] = columns_;
    }
    role_by_column_.push_back(r);
    ++columns_;
  }
  int columns() const { return columns_; }

  // After the last tag: the columns a structure cannot do without, and the choices between
  // label_ and auth_ items, as read_cif makes them. The columns not chosen play no role.
  void check_columns(long line) {
    check_atom_site_columns(name_, line, has(cartn_x), has(cartn_y), has(cartn_z),
                            has(auth_seq) || has(label_seq));
    atom_ = has(label_atom) ? label_atom : has(auth_atom) ? auth_atom : -1;
    seq_ = has(auth_seq) ? auth_seq : label_seq;
    comp_ = has(auth_comp) ? auth_comp : has(label_comp) ? label_comp : -1;
    // auth_asym_id is the chain column of a PDB file; label_asym_id may change within a PDB
    // chain (a subchain for each hetero group) or be "." throughout.
    chain_ = has(auth_asym) ? auth_asym : has(label_asym) ? label_asym : -1;
    for (int& r : role_by_column_) {
      if (r == label_atom || r == auth_atom) r = r == atom_ ? r : -1;
      if (r == label_seq || r == auth_seq) r = r == seq_ ? r : -1;
      if (r == label_comp || r == auth_comp) r = r == comp_ ? r : -1;
      if (r == auth_asym && chain_ != auth_asym) r = -1;
      // A trace is made of fewer items: the others are not even kept.
      if (deferred_ && (r == id || r == type_symbol || r == label_entity || r == occupancy ||
                        r == b_iso || r == formal_charge || (r == label_asym && chain_ != r))) {
        r = -1;
      }
    }
  }

  // A value of column `c` of the row at hand (the last of a role's columns counts).
  // `in_block`: the text stands in the reading's block, at least 32 bytes before its end.
  __attribute__((always_inline)) void value(int c, std::string_view text, bool quoted, long line,
                                            bool in_block) {
    const int r = role_by_column_[static_cast<std::size_t>(c)];
    if (r < 0) return;
    const bool null = !quoted && text.size() == 1 && (text[0] == '?' || text[0] == '.');
    if (!deferred_) {
      // Most columns repeat their last row's value (a residue's name, number and chain, the
      // occupancy): a value that does so is not converted again.
      Last& last = last_[static_cast<std::size_t>(r)];
      const bool short_value = in_block && text.size() <= sizeof last.text && (repeating >> r & 1u);
      if (short_value && last.length == text.size() && last.null == null &&
          same_short_text(text.data(), last.text, text.size())) {
        return;
      }
      convert(r, text, null, line, in_block);
      if (short_value) {
        keep_short_text(text.data(), text.size(), last.text);
        last.length = static_cast<std::uint8_t>(text.size());
        last.null = null;
      } else {
        last.length = Last::none;  // what the record holds now is no longer the kept text's
      }
      return;
    }
    Cell& cell = cells_[static_cast<std::size_t>(r)];
    cell.length = text.size();
    cell.null = null;
    cell.line = line;
    if (text.size() <= sizeof cell.inline_text) {
      // A copy of fixed length where the block holds it: no call for a variable length.
      if (in_block) {
        std::memcpy(cell.inline_text, text.data(), sizeof cell.inline_text);
      } else {
        std::memcpy(cell.inline_text, text.data(), text.size());
      }
      cell.data = cell.inline_text;
    } else {
      cell.long_text.assign(text.data(), text.size());
      cell.data = cell.long_text.data();
    }
  }

  // The row at hand is complete: its record goes to the filter.
  void end_row() {
    if (deferred_) {
      take_kept_row();
    } else {
      take_converted_row();
    }
  }

  // After the last row.
  void end_table(long line) {
    if (!any_row_) filter_.begin_model(1, line, true);
    filter_.end_model();
  }

 private:
  // The roles whose values mostly repeat from row to row.
  static constexpr std::uint32_t repeating = 1u << group | 1u << type_symbol | 1u << label_comp |
                                             1u << auth_comp | 1u << label_asym | 1u << auth_asym |
                                             1u << label_entity | 1u << label_seq | 1u << auth_seq |
                                             1u << occupancy | 1u << b_iso | 1u << model;

  // The last short value of a role, zero-filled beyond its length.
  struct Last {
    char text[16] = {};
    static constexpr std::uint8_t none = 255;
    std::uint8_t length = none;
    bool null = false;
  };

  // A value of the row at hand, held in place when short (most are), else on the heap.
  struct Cell {
    const char* data = nullptr;
    std::size_t length = 0;
    bool null = true;
    long line = 0;
    char inline_text[32];
    std::string long_text;
  };

  bool has(int r) const { return column_[static_cast<std::size_t>(r)] >= 0; }

  // A model or residue number: a null, empty or blank-holding value is refused as
  // convert_int's own failures are, with one message for them all.
  std::int32_t integer_of(std::string_view t, bool null, long line) const {
    std::int32_t number = 0;
    const char* message = nullptr;
    if (null || t.empty() || t.find(' ') != std::string_view::npos ||
        !convert_int(t, number, message)) {
      fail_field(name_, line, bad_integer);
    }
    return number;
  }

  // The common forms here, without a call; any other through cif_real. `in_block`: the
  // text has 32 readable bytes from its start.
  float real_of(std::string_view t, bool null, long line, bool in_block = false) const {
    float value = 0.0f;
    if (!null && in_block && plain_cif_decimal_in_block(t, value)) return value;
    if (!null && plain_cif_decimal(t, value)) return value;
    return cif_real(t, null, name_, line);
  }

  float coordinate_of(std::string_view t, bool null, long line, bool in_block = false) const {
    float value = 0.0f;
    if (!null &&
        ((in_block && plain_cif_decimal_in_block(t, value)) || plain_cif_decimal(t, value)) &&
        value >= -max_coordinate && value <= max_coordinate) {
      return value;
    }
    return cif_coordinate(t, null, name_, line);
  }

  template <std::size_t N>
  void name_of(std::string_view t, bool null, long line, ShortName<N>& out,
               const char* what) const {
    if (null) t = std::string_view();
    if (t.size() > N) {
      fail_atom_site(name_, line,
                     std::string(what) + " of more than " + std::to_string(N) + " characters");
    }
    out.assign_unchecked(t);
  }

  // A one-character value (alternate location, insertion code): blank where null.
  char character_of(std::string_view t, bool null, long line, const char* what) const {
    if (null) return ' ';
    if (t.size() != 1 || t[0] == ' ') {
      fail_atom_site(name_, line, std::string(what) + " that is not one character");
    }
    return t[0];
  }

  static bool atom_group(std::string_view t, bool null) { return !null && t == "ATOM"; }

  // As read_cif takes it: "?", "." and an empty value are none (a blank); a PDB record holds
  // one character, and a longer code is refused rather than cut.
  char insertion_code_of(std::string_view t, bool null, long line) const {
    if (null || t.empty()) return ' ';
    if (t.size() > 1) fail_field(name_, line, "An insertion code of more than one character");
    return t[0];
  }

  __attribute__((always_inline)) void convert(int r, std::string_view t, bool null, long line,
                                              bool in_block) {
    Atom& atom = record_.atom;
    ChainResidue& residue = record_.residue;
    switch (r) {
      case group:
        residue.hetero = !atom_group(t, null);
        break;
      case id: {
        // The atom's id is a code; it is its serial number where it is a whole number (nearly
        // always digits alone, read here without a call).
        const char* message = nullptr;
        if (t.size() <= 9 && plain_int_at(t.data(), static_cast<int>(t.size()), atom.serial)) break;
        if (null || !convert_int(t, atom.serial, message)) atom.serial = 0;
        break;
      }
      case type_symbol:
        name_of(t, null, line, atom.element, "An element symbol");
        break;
      case label_atom:
      case auth_atom:
        name_of(t, null, line, atom.name, "An atom name");
        break;
      case label_alt:
        atom.altloc = character_of(t, null, line, "An alternate location");
        break;
      case label_comp:
      case auth_comp:
        name_of(t, null, line, residue.name, "A residue name");
        break;
      case label_asym:
        name_of(t, null, line, residue.subchain, "A label_asym_id");
        if (chain_ == label_asym) chain_text_.assign(null ? std::string_view() : t);
        break;
      case auth_asym:
        chain_text_.assign(null ? std::string_view() : t);
        break;
      case label_entity:
        name_of(t, null, line, residue.entity, "A label_entity_id");
        break;
      case label_seq:
      case auth_seq:
        // Without auth_seq_id, hetero groups and waters have no number (label_seq_id "."):
        // their residues could not be told apart.
        if (null) fail_atom_site(name_, line, "A row without a residue number");
        residue.number = integer_of(t, null, line);
        break;
      case ins_code:
        residue.icode = insertion_code_of(t, null, line);
        break;
      case cartn_x:
        atom.x = coordinate_of(t, null, line, in_block);
        record_.line = line;
        break;
      case cartn_y:
        atom.y = coordinate_of(t, null, line, in_block);
        break;
      case cartn_z:
        atom.z = coordinate_of(t, null, line, in_block);
        break;
      case occupancy:
        atom.occupancy = null ? 1.0f : real_of(t, null, line, in_block);
        break;
      case b_iso:
        atom.b_iso = null ? 0.0f : real_of(t, null, line, in_block);
        break;
      case formal_charge: {
        const std::int32_t charge = null ? 0 : integer_of(t, null, line);
        if (charge < -127 || charge > 127) fail_field(name_, line, bad_integer);
        atom.charge = static_cast<std::int8_t>(charge);
        break;
      }
      case model:
        if (!model_met_ || t != model_text_) {
          model_met_ = true;
          model_text_.assign(t);
          model_number_ = integer_of(t, null, line);
          model_line_ = line;
          model_changed_ = true;
        }
        break;
      default:
        break;
    }
  }

  // A row's model: each change of its text begins a model; a table without the column is
  // one model, numbered 1.
  void take_model(long line) {
    if (has(model)) {
      if (model_changed_) {
        if (any_row_) filter_.end_model();
        filter_.begin_model(model_number_, model_line_, true);
        model_changed_ = false;
      }
    } else if (!any_row_) {
      filter_.begin_model(1, line, true);
    }
    any_row_ = true;
  }

  void take_converted_row() {
    take_model(record_.line);
    if (!filter_.select(chain_text_)) return;
    record_.chain = chain_text_;
    filter_.add(record_);
  }

  const Cell& cell(int r) const { return cells_[static_cast<std::size_t>(r)]; }
  static std::string_view text(const Cell& c) { return std::string_view(c.data, c.length); }

  // For a trace: what tells where the chain ends, then the row's trace fields if read_trace
  // takes it.
  void take_kept_row() {
    if (has(model)) {
      const Cell& m = cell(model);
      if (!model_met_ || text(m) != model_text_) {
        model_met_ = true;
        model_text_.assign(text(m));
        model_number_ = integer_of(text(m), m.null, m.line);
        model_line_ = m.line;
        model_changed_ = true;
      }
    }
    const Cell& seq = cell(seq_);
    take_model(seq.line);
    const std::string_view chain =
        chain_ >= 0 && !cell(chain_).null ? text(cell(chain_)) : std::string_view();
    if (!filter_.select(chain)) return;
    record_.chain = chain;
    record_.line = seq.line;
    record_.residue.hetero = has(group) && !atom_group(text(cell(group)), cell(group).null);
    record_.atom.name = AtomName();
    if (atom_ >= 0) {
      const Cell& a = cell(atom_);
      name_of(text(a), a.null, a.line, record_.atom.name, "An atom name");
    }
    record_.atom.altloc = ' ';
    if (has(label_alt)) {
      const Cell& a = cell(label_alt);
      record_.atom.altloc = character_of(text(a), a.null, a.line, "An alternate location");
    }
    if (is_trace_atom(record_.atom, record_.residue.hetero)) {
      record_.residue.name = ResidueName();
      if (comp_ >= 0) {
        const Cell& n = cell(comp_);
        name_of(text(n), n.null, n.line, record_.residue.name, "A residue name");
      }
      record_.residue.number = integer_of(text(seq), seq.null, seq.line);
      record_.residue.icode = ' ';
      if (has(ins_code)) {
        const Cell& i = cell(ins_code);
        record_.residue.icode = insertion_code_of(text(i), i.null, i.line);
      }
      record_.atom.x = coordinate_of(text(cell(cartn_x)), cell(cartn_x).null, cell(cartn_x).line);
      record_.atom.y = coordinate_of(text(cell(cartn_y)), cell(cartn_y).null, cell(cartn_y).line);
      record_.atom.z = coordinate_of(text(cell(cartn_z)), cell(cartn_z).null, cell(cartn_z).line);
    }
    filter_.add(record_);
  }

  const std::string& name_;
  RecordFilter& filter_;
  bool deferred_;
  std::array<int, role_count> column_;  // the first column of each role, or -1
  std::vector<int> role_by_column_;
  int columns_ = 0;
  int atom_ = -1, seq_ = -1, comp_ = -1, chain_ = -1;
  std::array<Cell, role_count> cells_;
  std::array<Last, role_count> last_;
  AtomRecord record_;
  std::string chain_text_;
  bool any_row_ = false;
  // The model of the row at hand, and whether it differs from the last row's.
  bool model_met_ = false;
  bool model_changed_ = false;
  std::string model_text_;
  std::int32_t model_number_ = 1;
  long model_line_ = 0;
};

// The first data block: the header up to the _atom_site table, then the table's rows.
class CifRecordReader {
 public:
  CifRecordReader(InputBuffer& in, RecordFilter& filter, bool c_alpha_only)
      : in_(in),
        filter_(filter),
        rows_(in.name(), filter, c_alpha_only),
        tokens_(in, in.line + 1) {}

  long line() const { return tokens_.line(); }

  void read() {
    switch (find_atom_site(tokens_, token_, in_.name(), items_)) {
      case AtomSiteStart::loop:
        read_table();
        return;
      case AtomSiteStart::items:
        take_items();
        return;
      case AtomSiteStart::none:
        rows_.end_table(token_.line);  // no table: one model without atoms
        return;
    }
  }

 private:
  void read_table() {
    long tags_line = token_.line;
    while (token_.kind == CifToken::Kind::tag) {
      rows_.add_column(token_.text);
      tags_line = token_.line;
      tokens_.next(token_);
    }
    rows_.check_columns(tags_line);
    const int columns = rows_.columns();
    int column = 0;
    long rows = 0;  // the values so far are rows * columns + column
    long last_line = tags_line;
    auto take = [&](std::string_view text, bool quoted, long line, bool in_block) {
      rows_.value(column, text, quoted, line, in_block);
      last_line = line;
      if (++column == columns) {
        column = 0;
        ++rows;
        rows_.end_row();
      }
    };
    while (token_.kind == CifToken::Kind::value) {
      if (token_.ended_by_input) fail_cut_value(in_.name(), token_.line);
      take(token_.text, token_.quoted, token_.line, false);
      tokens_.plain_values([&](std::string_view text, long line) {
        take(text, false, line, in_.end - text.data() >= 32);
      });
      if (filter_.done()) return;
      tokens_.next(token_);
    }
    if (column != 0) {
      fail_atom_site(in_.name(), last_line,
                     std::to_string(rows * columns + column) + " values do not fill rows of " +
                         std::to_string(columns) + " columns");
    }
    rows_.end_table(last_line);
  }

  void take_items() {
    for (const CifItem& item : items_) rows_.add_column(item.tag);
    rows_.check_columns(items_.front().line);
    for (std::size_t k = 0; k < items_.size(); ++k) {
      const CifItem& v = items_[k];
      rows_.value(static_cast<int>(k), v.text, v.quoted, v.line, false);
    }
    rows_.end_row();
    rows_.end_table(items_.front().line);
  }

  InputBuffer& in_;
  RecordFilter& filter_;
  AtomSiteRows rows_;
  CifTokenizer tokens_;
  CifToken token_;
  std::vector<CifItem> items_;
};

}  // namespace

float cif_real(std::string_view text, bool null, const std::string& name, long line) {
  float value = 0.0f;
  if (!null && plain_cif_decimal(text, value)) return value;
  const std::string_view number = null ? std::string_view() : cif_number(text);
  const char* message = bad_real;
  if (number.empty() || !convert_real(number, 0, value, message)) fail_field(name, line, message);
  return value;
}

float cif_coordinate(std::string_view text, bool null, const std::string& name, long line) {
  const float v = cif_real(text, null, name, line);
  if (!(v >= -max_coordinate && v <= max_coordinate)) fail_coordinate(name, line);
  return v;
}

void read_cif_records(InputBuffer& in, RecordFilter& filter, bool c_alpha_only) {
  CifRecordReader reader(in, filter, c_alpha_only);
  // However the reading ends, in.line is left at the lines before the next byte, for
  // whatever reads on (a compressed stream's check names its line).
  struct LeaveLine {
    InputBuffer& in;
    const CifRecordReader& reader;
    ~LeaveLine() { in.line = reader.line() - 1; }
  } leave{in, reader};
  reader.read();
}

}  // namespace cafit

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
#include "text/word_fields.hpp"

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

// The first n digits (1 <= n <= 8) of the word w, its first byte the most significant digit;
// each of them a digit.
inline std::uint64_t digits_value(std::uint64_t w, int n) {
  w = (w & 0x0F0F0F0F0F0F0F0FULL) << (8 * (8 - n));
  w = w * 10 + (w >> 8);
  w = (((w & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((w >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  return static_cast<std::uint32_t>(w);
}

inline std::uint64_t word_at(const char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, 8);
  return w;
}

// plain_cif_decimal for a value of at most 16 bytes with 32 readable from its start (a value
// in the reading's block): its characters told apart sixteen at a time, its digits without
// the point and the trailing zeros of the decimals read as one word. The same float, and
// false for the same texts, but for some that plain_cif_decimal takes and this leaves to it
// (more than eight digits kept, or none before the point).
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
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('0'))));
  const bool negative = p[0] == '-';
  const int first = negative ? 1 : 0;
  if ((digits | points | static_cast<unsigned>(first)) != in_text) return false;
  if (points == 0) {
    // A whole number (an occupancy of 1): exact in a float below 10^7.
    if (n - first < 1 || n - first > 7) return false;
    const auto f =
        static_cast<float>(static_cast<std::int32_t>(digits_value(word_at(p + first), n - first)));
    value = negated_if(negative, f);
    return true;
  }
  const int point = __builtin_ctz(points);
  const int whole_digits = point - first;
  if ((points & (points - 1)) != 0 || whole_digits < 1 || point == n - 1) return false;
  // The decimals up to the last that is not zero; the digits kept, without the point.
  const unsigned not_zero = digits & ~zeros;
  const int last = not_zero == 0 ? 0 : 31 - __builtin_clz(not_zero);
  const int decimals = last > point ? last - point : 0;
  const int kept = whole_digits + decimals;
  if (kept > 8) return false;
  const std::uint64_t lo = word_at(p + first);
  const std::uint64_t after_point = (lo >> 8) | (word_at(p + first + 8) << 56);
  const std::uint64_t before =
      whole_digits == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * whole_digits)) - 1;
  const std::uint64_t mantissa = digits_value((lo & before) | (after_point & ~before), kept);
  if (mantissa >= 10000000) return false;
  const float f =
      static_cast<float>(static_cast<std::int32_t>(mantissa)) / exact_powers_of_ten[decimals];
  value = negated_if(negative, f);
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
// record each row makes. A row's values are kept as they come, in cells of their own, and
// converted when the row is whole: for a whole structure, every value in its common form by
// code of its role, and a row with any value in another form converted value by value in
// column order, so that its first bad value is the one refused; for a trace, only the rows
// read_trace takes.
class AtomSiteRows {
 public:
  AtomSiteRows(const std::string& name, RecordFilter& filter, bool c_alpha_only)
      : name_(name), filter_(filter), deferred_(c_alpha_only) {
    column_.fill(-1);
    slot_of_role_.fill(-1);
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
    // A cell for each column that plays a role; a role's last column is the one that counts.
    slot_by_column_.assign(role_by_column_.size(), -1);
    int slots = 0;
    for (std::size_t c = 0; c < role_by_column_.size(); ++c) {
      const int r = role_by_column_[c];
      if (r < 0) continue;
      int& slot = slot_of_role_[static_cast<std::size_t>(r)];
      repeated_role_ = repeated_role_ || slot >= 0;
      slot = slots;
      slot_by_column_[c] = slots++;
    }
    cells_.resize(static_cast<std::size_t>(slots));
    // Roles without a column read from an empty cell that is never filled.
    empty_slot_ = slots;
    cells_.emplace_back();
    for (int& slot : slot_of_role_) slot = slot < 0 ? empty_slot_ : slot;
  }

  // A value of column `c` of the row at hand, kept until the row is whole. `in_block`: the
  // text stands in the reading's block, at least 32 bytes before its end.
  __attribute__((always_inline)) void value(int c, std::string_view text, bool quoted, long line,
                                            bool in_block) {
    const int s = slot_by_column_[static_cast<std::size_t>(c)];
    if (s < 0) return;
    Cell& cell = cells_[static_cast<std::size_t>(s)];
    cell.length = static_cast<std::uint32_t>(text.size());
    cell.quoted = quoted;
    cell.line = line;
    if (text.size() <= sizeof cell.inline_text) {
      // A copy of fixed length where the block holds it: no call for a variable length.
      if (in_block) {
        std::memcpy(cell.inline_text, text.data(), sizeof cell.inline_text);
      } else {
        std::memcpy(cell.inline_text, text.data(), text.size());
      }
    } else {
      cell.long_text.assign(text.data(), text.size());
    }
  }

  // The row at hand is complete: its record goes to the filter.
  void end_row() {
    if (deferred_) {
      take_kept_row();
      return;
    }
    if (repeated_role_ || !convert_common_row()) convert_row_in_order();
    take_model(record_.line);
    if (!filter_.select(chain_text_)) return;
    record_.chain = chain_text_;
    filter_.add(record_);
  }

  // The first `columns` values of a row that is not whole, converted as a whole row's are
  // where its values are not in their common forms (a whole structure's only).
  void convert_partial_row(int columns) {
    if (deferred_) return;
    for (int c = 0; c < columns; ++c) {
      const int s = slot_by_column_[static_cast<std::size_t>(c)];
      if (s < 0) continue;
      const Cell& v = cells_[static_cast<std::size_t>(s)];
      convert(role_by_column_[static_cast<std::size_t>(c)], v.text(), v.null(), v.line,
              v.in_place());
    }
    for (Last& last : last_) last.length = Last::none;
  }

  // After the last row.
  void end_table(long line) {
    if (!any_row_) filter_.begin_model(1, line, true);
    filter_.end_model();
  }

 private:
  // A value of the row at hand: held in place when short (nearly all are, with room to read
  // 32 bytes from their start), else on the heap.
  struct Cell {
    char inline_text[32] = {};
    std::uint32_t length = 0;
    bool quoted = false;
    long line = 0;
    std::string long_text;

    const char* data() const {
      return length <= sizeof inline_text ? inline_text : long_text.data();
    }
    std::string_view text() const { return std::string_view(data(), length); }
    // "?" and "." unquoted: no value.
    bool null() const {
      return !quoted && length == 1 && (inline_text[0] == '?' || inline_text[0] == '.');
    }
    bool in_place() const { return length <= sizeof inline_text; }
  };

  // The last text of a role converted by convert_common_row, zero-filled beyond its length: a
  // value that repeats it (a residue's name, number and chain, the occupancy) is not
  // converted again.
  struct Last {
    char text[16] = {};
    static constexpr std::uint8_t none = 255;
    std::uint8_t length = none;
    bool null = false;
  };

  bool has(int r) const { return column_[static_cast<std::size_t>(r)] >= 0; }

  const Cell& cell(int r) const {
    return cells_[static_cast<std::size_t>(slot_of_role_[static_cast<std::size_t>(r)])];
  }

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
  float real_of(std::string_view t, bool null, long line, bool in_block) const {
    float value = 0.0f;
    if (!null && in_block && plain_cif_decimal_in_block(t, value)) return value;
    if (!null && plain_cif_decimal(t, value)) return value;
    return cif_real(t, null, name_, line);
  }

  float coordinate_of(std::string_view t, bool null, long line, bool in_block) const {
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

  // One value into the record, refused as the first bad value of its row.
  void convert(int r, std::string_view t, bool null, long line, bool in_block) {
    Atom& atom = record_.atom;
    ChainResidue& residue = record_.residue;
    switch (r) {
      case group:
        residue.hetero = !atom_group(t, null);
        break;
      case id:
        serial_of(t, null, atom.serial);
        break;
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

  // The atom's id is a code; it is its serial number where it is a whole number (nearly
  // always digits alone, read here without a call).
  static void serial_of(std::string_view t, bool null, std::int32_t& serial) {
    const char* message = nullptr;
    if (t.size() <= 9 && plain_int_at(t.data(), static_cast<int>(t.size()), serial)) return;
    if (null || !convert_int(t, serial, message)) serial = 0;
  }

  // Every value of the row in column order, as they come: a row convert_common_row does not
  // take, or a table with two columns of one role (each converted, the last counting).
  void convert_row_in_order() { convert_partial_row(columns_); }

  // True where the role's value repeats its last, kept text; else what `convert` returns
  // (false for a form it does not take), the text kept where it took it.
  template <class Convert>
  __attribute__((always_inline)) bool unless_repeated(int r, const Convert& convert) {
    const Cell& v = cell(r);
    Last& last = last_[static_cast<std::size_t>(r)];
    const bool null = v.null();
    if (v.length <= sizeof last.text && last.length == v.length && last.null == null &&
        same_short_text(v.inline_text, last.text, v.length)) {
      return true;
    }
    if (!convert(v, null)) return false;
    if (v.length <= sizeof last.text) {
      keep_short_text(v.inline_text, v.length, last.text);
      last.length = static_cast<std::uint8_t>(v.length);
      last.null = null;
    } else {
      last.length = Last::none;
    }
    return true;
  }

  // A name of at most N characters; false for a longer one.
  template <std::size_t N>
  static bool common_name(const Cell& v, bool null, ShortName<N>& out) {
    if (null) {
      out = ShortName<N>();
      return true;
    }
    if (v.length > N) return false;
    out.assign_unchecked(v.text());
    return true;
  }

  // A decimal in the common form, within max_coordinate where `coordinate`.
  static bool common_decimal(const Cell& v, bool coordinate, float& value) {
    return v.in_place() && plain_cif_decimal_in_block(v.text(), value) &&
           (!coordinate || (value >= -max_coordinate && value <= max_coordinate));
  }

  // An occupancy or B-factor, `none` where null, unless it repeats its last.
  bool common_factor(int r, float none, float& value) {
    return !has(r) || unless_repeated(r, [&](const Cell& v, bool null) {
      if (null) {
        value = none;
        return true;
      }
      return common_decimal(v, false, value);
    });
  }

  // "[-]digits", at most nine of them: what convert_int gives for it.
  static bool common_integer(const Cell& v, std::int32_t& value) {
    return v.length >= 1 && v.length <= 9 &&
           plain_int_at(v.inline_text, static_cast<int>(v.length), value) &&
           v.inline_text[0] != ' ';
  }

  // The row's values in the forms nearly every table has, each converted by the code of its
  // role, what repeats its row before passed over. The record then holds what
  // convert_row_in_order gives; false, the record in part converted, for any other form.
  bool convert_common_row() {
    Atom& atom = record_.atom;
    ChainResidue& residue = record_.residue;
    // A new model, or the table's first row, goes value by value.
    if (has(model) && (!model_met_ || cell(model).text() != model_text_)) return false;
    if (has(group)) {
      const Cell& v = cell(group);
      residue.hetero = !atom_group(v.text(), v.null());
    }
    if (has(id)) serial_of(cell(id).text(), cell(id).null(), atom.serial);
    if (has(type_symbol)) {
      const Cell& v = cell(type_symbol);
      if (!common_name(v, v.null(), atom.element)) return false;
    }
    if (atom_ >= 0) {
      const Cell& v = cell(atom_);
      if (!common_name(v, v.null(), atom.name)) return false;
    }
    if (has(label_alt)) {
      const Cell& v = cell(label_alt);
      if (v.null()) {
        atom.altloc = ' ';
      } else if (v.length == 1 && v.inline_text[0] != ' ') {
        atom.altloc = v.inline_text[0];
      } else {
        return false;
      }
    }
    if (comp_ >= 0 && !unless_repeated(comp_, [&](const Cell& v, bool null) {
          return common_name(v, null, residue.name);
        })) {
      return false;
    }
    if (has(label_asym) && !unless_repeated(label_asym, [&](const Cell& v, bool null) {
          if (!common_name(v, null, residue.subchain)) return false;
          if (chain_ == label_asym) chain_text_.assign(null ? std::string_view() : v.text());
          return true;
        })) {
      return false;
    }
    if (chain_ == auth_asym && !unless_repeated(auth_asym, [&](const Cell& v, bool null) {
          chain_text_.assign(null ? std::string_view() : v.text());
          return true;
        })) {
      return false;
    }
    if (has(label_entity) && !unless_repeated(label_entity, [&](const Cell& v, bool null) {
          return common_name(v, null, residue.entity);
        })) {
      return false;
    }
    if (!unless_repeated(seq_, [&](const Cell& v, bool null) {
          return !null && common_integer(v, residue.number);
        })) {
      return false;
    }
    if (has(ins_code)) {
      const Cell& v = cell(ins_code);
      if (v.null() || v.length == 0) {
        residue.icode = ' ';
      } else if (v.length == 1) {
        residue.icode = v.inline_text[0];
      } else {
        return false;
      }
    }
    const Cell& x = cell(cartn_x);
    if (x.null() || !common_decimal(x, true, atom.x)) return false;
    record_.line = x.line;
    const Cell& y = cell(cartn_y);
    if (y.null() || !common_decimal(y, true, atom.y)) return false;
    const Cell& z = cell(cartn_z);
    if (z.null() || !common_decimal(z, true, atom.z)) return false;
    if (!common_factor(occupancy, 1.0f, atom.occupancy) ||
        !common_factor(b_iso, 0.0f, atom.b_iso)) {
      return false;
    }
    if (has(formal_charge)) {
      const Cell& v = cell(formal_charge);
      std::int32_t charge = 0;
      if (!v.null() && (!common_integer(v, charge) || charge < -127 || charge > 127)) {
        return false;
      }
      atom.charge = static_cast<std::int8_t>(charge);
    }
    return true;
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

  // For a trace: what tells where the chain ends, then the row's trace fields if read_trace
  // takes it.
  void take_kept_row() {
    if (has(model)) {
      const Cell& m = cell(model);
      if (!model_met_ || m.text() != model_text_) {
        model_met_ = true;
        model_text_.assign(m.text());
        model_number_ = integer_of(m.text(), m.null(), m.line);
        model_line_ = m.line;
        model_changed_ = true;
      }
    }
    const Cell& seq = cell(seq_);
    take_model(seq.line);
    const std::string_view chain =
        chain_ >= 0 && !cell(chain_).null() ? cell(chain_).text() : std::string_view();
    if (!filter_.select(chain)) return;
    record_.chain = chain;
    record_.line = seq.line;
    record_.residue.hetero = has(group) && !atom_group(cell(group).text(), cell(group).null());
    record_.atom.name = AtomName();
    if (atom_ >= 0) {
      const Cell& a = cell(atom_);
      name_of(a.text(), a.null(), a.line, record_.atom.name, "An atom name");
    }
    record_.atom.altloc = ' ';
    if (has(label_alt)) {
      const Cell& a = cell(label_alt);
      record_.atom.altloc = character_of(a.text(), a.null(), a.line, "An alternate location");
    }
    if (is_trace_atom(record_.atom, record_.residue.hetero)) {
      record_.residue.name = ResidueName();
      if (comp_ >= 0) {
        const Cell& n = cell(comp_);
        name_of(n.text(), n.null(), n.line, record_.residue.name, "A residue name");
      }
      record_.residue.number = integer_of(seq.text(), seq.null(), seq.line);
      record_.residue.icode = ' ';
      if (has(ins_code)) {
        const Cell& i = cell(ins_code);
        record_.residue.icode = insertion_code_of(i.text(), i.null(), i.line);
      }
      const Cell& x = cell(cartn_x);
      const Cell& y = cell(cartn_y);
      const Cell& z = cell(cartn_z);
      record_.atom.x = coordinate_of(x.text(), x.null(), x.line, x.in_place());
      record_.atom.y = coordinate_of(y.text(), y.null(), y.line, y.in_place());
      record_.atom.z = coordinate_of(z.text(), z.null(), z.line, z.in_place());
    }
    filter_.add(record_);
  }

  const std::string& name_;
  RecordFilter& filter_;
  bool deferred_;
  std::array<int, role_count> column_;  // the first column of each role, or -1
  std::vector<int> role_by_column_;
  std::vector<int> slot_by_column_;           // each column's cell, or -1
  std::array<int, role_count> slot_of_role_;  // the cell of each role's last column
  int empty_slot_ = -1;
  bool repeated_role_ = false;  // some role has two columns
  int columns_ = 0;
  int atom_ = -1, seq_ = -1, comp_ = -1, chain_ = -1;
  std::vector<Cell> cells_;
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
    // A row's values are converted when it is whole; whatever stops the reading inside a row
    // comes after the bad values the row holds so far, as if each had been converted as it
    // came.
    while (token_.kind == CifToken::Kind::value) {
      if (token_.ended_by_input) {
        rows_.convert_partial_row(column);
        fail_cut_value(in_.name(), token_.line);
      }
      take(token_.text, token_.quoted, token_.line, false);
      try {
        tokens_.plain_values([&](std::string_view text, long line) {
          take(text, false, line, in_.end - text.data() >= 32);
        });
        if (filter_.done()) {
          rows_.convert_partial_row(column);
          return;
        }
        tokens_.next(token_);
      } catch (...) {
        rows_.convert_partial_row(column);
        throw;
      }
    }
    if (column != 0) {
      rows_.convert_partial_row(column);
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

float cif_real_in_block(std::string_view text, bool null, const std::string& name, long line) {
  float value = 0.0f;
  if (!null && plain_cif_decimal_in_block(text, value)) return value;
  return cif_real(text, null, name, line);
}

float cif_coordinate_in_block(std::string_view text, bool null, const std::string& name,
                              long line) {
  float value = 0.0f;
  if (!null && plain_cif_decimal_in_block(text, value) && value >= -max_coordinate &&
      value <= max_coordinate) {
    return value;
  }
  return cif_coordinate(text, null, name, line);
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

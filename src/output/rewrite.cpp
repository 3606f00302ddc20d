// A structure file's own text rewritten as it is read, its atoms moved by a fit and every
// other byte kept.
#include "output/rewrite.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "input/cif_atom_site.hpp"
#include "input/structure_cif.hpp"
#include "input/structure_pdb.hpp"
#include "output/structure_text.hpp"
#include "text/failure.hpp"
#include "text/field_read.hpp"
#include "text/field_write.hpp"
#include "text/fixed_write.hpp"
#include "text/plain_fields.hpp"
#include "text/read_line.hpp"
#include "text/text.hpp"

namespace cafit {

namespace {

constexpr std::string_view byte_order_mark = "\xef\xbb\xbf";

// Bytes for the sink, gathered into writes of about 64 KiB.
class Gather {
 public:
  explicit Gather(ByteSink& out) : out_(out), data_(new char[capacity]) {}
  void add(std::string_view bytes) {
    if (bytes.empty()) return;  // a last line's missing line end: no bytes, maybe no pointer
    if (bytes.size() > capacity - used_) {
      flush();
      if (bytes.size() > capacity) {
        out_.write(bytes);
        return;
      }
    }
    std::memcpy(data_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  // n bytes at `from` (n at most a line's worth of a block), where they may be written over
  // before the next call. With `readable` (96 bytes readable at `from`), a copy of fixed
  // length: no call for the length of a line.
  char* add_line(const char* from, std::size_t n, bool readable) {
    if (n > span || !readable) {
      char* at = extend(n);
      std::memcpy(at, from, n);
      return at;
    }
    if (span > capacity - used_) flush();
    char* at = data_.get() + used_;
    std::memcpy(at, from, span);
    used_ += n;
    return at;
  }
  static constexpr std::size_t span = 96;

  void add_blanks(std::size_t n) {
    static constexpr char blanks[] = "                                ";
    for (; n > 0; n -= n < sizeof blanks - 1 ? n : sizeof blanks - 1) {
      add(std::string_view(blanks, n < sizeof blanks - 1 ? n : sizeof blanks - 1));
    }
  }

  // Room for n more bytes (n at most a line's worth of a block), to be written through the
  // pointer before the next call.
  // `slack` more bytes may be written through the pointer, to be written over or dropped.
  char* extend(std::size_t n, std::size_t slack = 0) {
    if (n + slack > capacity - used_) flush();
    if (n > capacity) {
      long_.resize(n);
      pending_long_ = true;
      return &long_[0];
    }
    char* at = data_.get() + used_;
    used_ += n;
    return at;
  }
  void flush() {
    // A long line was begun after what the buffer held had gone out: it comes first.
    if (pending_long_) {
      out_.write(long_);
      pending_long_ = false;
    }
    if (used_ > 0) out_.write(std::string_view(data_.get(), used_));
    used_ = 0;
  }

 private:
  static constexpr std::size_t capacity = std::size_t{1} << 16;
  ByteSink& out_;
  std::unique_ptr<char[]> data_;
  std::size_t used_ = 0;
  std::string long_;  // a line longer than the buffer, given out at the next flush
  bool pending_long_ = false;
};

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// ---- PDB ----

// The seven columns of an anisotropic factor: `magnitude` (at most 999999) right-justified,
// a minus before it where `negative`, as put_int writes it. The whole parts' table of the
// coordinates gives the thousands with their sign, the decimals' table the rest; below a
// thousand, blanks then the table's four places.
void write_factor(char* out, std::uint64_t magnitude, bool negative) {
  const std::uint64_t sign = negative ? 1 : 0;
  const std::uint64_t thousands = magnitude / 1000;
  const std::uint64_t rest = magnitude - thousands * 1000;
  const std::uint64_t small =
      std::uint64_t{0x202020} | std::uint64_t{fixed_field_tables.whole_places(rest, sign)} << 24;
  const std::uint64_t large = std::uint64_t{fixed_field_tables.whole_places(thousands, sign)} |
                              std::uint64_t{fixed_field_tables.decimals[rest] >> 8} << 32;
  // Either, as likely as the other: chosen by a mask, not a branch.
  const std::uint64_t small_chosen = 0 - static_cast<std::uint64_t>(thousands == 0);
  const std::uint64_t word = (small & small_chosen) | (large & ~small_chosen);
  std::memcpy(out, &word, 7);
}

// Columns 29-70 of an ANISOU record: U11, U22, U33, U12, U13, U23 in units of 1e-4 A^2, each
// I7, read from `record` (at least 70 bytes) and written turned over the same columns of
// its copy `written`.
void rewrite_anisou(const char* record, char* written, const Fit& fit, const std::string& name,
                    long line, const std::string& out_name) {
  std::array<double, 6> u{};
  for (int k = 0; k < 6; ++k) {
    std::int32_t v = 0;
    const char* field = record + 28 + 7 * k;
    const char* message = nullptr;
    if (!plain_int_at(field, 7, v) && !convert_int(std::string_view(field, 7), v, message)) {
      fail_field(name, line, message);
    }
    u[static_cast<std::size_t>(k)] = v;
  }
  const std::array<double, 6> turned = rotate_tensor(fit, u);
  for (int k = 0; k < 6; ++k) {
    // Halves away from zero, as the coordinates are rounded: the magnitude plus a half, in
    // double as it always was, then its whole part.
    const double v = turned[static_cast<std::size_t>(k)];
    const double up = std::fabs(v) + 0.5;
    if (!(up < 1000000.0)) {
      throw Error(Error::Kind::content, "cannot write " + quoted(out_name),
                  "An anisotropic factor does not fit the PDB columns of its ANISOU record",
                  out_name, 0);
    }
    const auto magnitude = static_cast<std::uint64_t>(static_cast<std::int64_t>(up));
    // A sign as likely one way as the other: computed, not branched on.
    write_factor(written + 28 + 7 * k, magnitude,
                 (static_cast<unsigned>(v < 0) & static_cast<unsigned>(magnitude != 0)) != 0);
  }
}

}  // namespace

TextStart read_text_start(InputBuffer& in, WholeLines& lines) {
  TextStart start;
  while (lines.next(start.first)) {
    std::string_view text = start.first.text;
    std::size_t k = in.line == 1 && starts_with(text, byte_order_mark) ? 3 : 0;
    const std::size_t limit = text.size() < static_cast<std::size_t>(line_read_width)
                                  ? text.size()
                                  : static_cast<std::size_t>(line_read_width);
    while (k < limit && (text[k] == ' ' || text[k] == '\t')) ++k;
    if (k >= limit || text[k] == '#') {
      start.before.append(text.data(), text.size());
      start.before.append(start.first.end.data(), start.first.end.size());
      continue;
    }
    start.any_line = true;
    start.format =
        starts_with_no_case(text.substr(k), "data_") ? FileFormat::mmcif : FileFormat::pdb;
    return start;
  }
  return start;
}

void rewrite_pdb(InputBuffer& in, WholeLines& lines, const TextStart& start, const Fit& fit,
                 const std::string& out_name, ByteSink& out) {
  Gather gather(out);
  gather.add(start.before);
  const std::string& name = in.name();
  const Motion motion{&fit};
  char padded[Gather::span];
  OutLine built;
  AtomRecord record;
  WholeLine line = start.first;
  for (bool more = start.any_line; more; more = lines.next(line)) {
    const std::string_view text = line.text;
    const auto length = static_cast<int>(text.size());
    const char* t = text.data();
    // The line and its end stand together in the block unless the line was gathered.
    const bool in_place = line.in_block;
    const bool readable = in_place && in.end - t >= static_cast<std::ptrdiff_t>(Gather::span);
    const bool atom = starts_with(text, "ATOM") || starts_with(text, "HETATM");
    const bool anisou = !atom && starts_with(text, "ANISOU");
    if (!atom && !anisou) {
      if (in_place) {
        gather.add_line(t, text.size() + line.end.size(), readable);
      } else {
        gather.add(text);
        gather.add(line.end);
      }
      continue;
    }
    // Read as if blank-filled to column 80.
    if (length < 80) {
      std::memcpy(padded, t, static_cast<std::size_t>(length));
      std::memset(padded + length, ' ', sizeof padded - static_cast<std::size_t>(length));
      t = padded;
    }
    // The record as it stands, blank-filled to column `width` where shorter, and its end.
    auto copy_record = [&](int width) {
      if (length >= width && in_place) {
        return gather.add_line(text.data(), text.size() + line.end.size(), readable);
      }
      const std::size_t kept = length > width ? static_cast<std::size_t>(length) : width;
      char* written = gather.extend(kept + line.end.size());
      std::memcpy(written, t, kept);
      if (!line.end.empty()) std::memcpy(written + kept, line.end.data(), line.end.size());
      return written;
    };
    if (anisou) {
      // The factors written over.
      rewrite_anisou(t, copy_record(70), fit, name, in.line, out_name);
      continue;
    }
    if (line.end.empty() && length < 54) {
      fail_unreadable(name, in.line,
                      "The file ends inside an atom record, before the end of its coordinates "
                      "(column 54): a file cut short");
    }
    // Read as read_trace reads them: from their columns where they and the residue number
    // stand there in their plain forms. Fields not in their usual form are read one after
    // another, and a comma ends one early: the coordinates then do not stand in columns
    // 31-54 to be written over.
    if (!(length >= 54 && plain_int_at(t + 22, 4, record.residue.number) &&
          read_plain_coordinates(t, record.atom)) &&
        !read_trace_fields(t, length, name, in.line, record) &&
        std::memchr(t, ',', 54) != nullptr) {
      throw Error(Error::Kind::content, "cannot write " + quoted(out_name),
                  "Line " + std::to_string(in.line) + " of " + quoted(name) +
                      " has a comma among its fields: its coordinates are not in columns 31-54",
                  out_name, 0);
    }
    const std::array<double, 3> p = motion(record.atom.x, record.atom.y, record.atom.z);
    // The moved coordinates written over columns 31-54.
    char* written = copy_record(54);
    for (int k = 0; k < 3; ++k) {
      if (!write_fixed_scaled<8, 3>(written + 30 + 8 * k, p[static_cast<std::size_t>(k)])) {
        built.length = 0;
        put_fixed(built, p[static_cast<std::size_t>(k)], 8, 3);
        if (std::memchr(built.text, '*', 8) != nullptr) {
          fail_pdb_columns(out_name, "A moved coordinate");
        }
        std::memcpy(written + 30 + 8 * k, built.text, 8);
      }
    }
  }
  gather.flush();
}

// ---- mmCIF ----

namespace {

// What a value of a rewritten table is: a coordinate (x, y, z) of _atom_site or an element
// of an _atom_site_anisotrop tensor (11, 22, 33, 12, 13, 23).
enum Target { none = -1, x = 0, y, z, u11, u22, u33, u12, u13, u23, target_count };
constexpr int b_offset = 6;  // the B tensor's elements, target + b_offset

constexpr std::string_view atom_site = "_atom_site.";
constexpr std::string_view anisotrop = "_atom_site_anisotrop.";

int target_of(std::string_view tag, bool& in_atom_site, bool& in_anisotrop) {
  in_atom_site = starts_with_no_case(tag, atom_site);
  in_anisotrop = starts_with_no_case(tag, anisotrop);
  std::string item;
  if (in_atom_site) {
    for (const char c : tag.substr(atom_site.size())) item += ascii_lower(c);
    if (item == "cartn_x") return x;
    if (item == "cartn_y") return y;
    if (item == "cartn_z") return z;
    return none;
  }
  if (in_anisotrop) {
    for (const char c : tag.substr(anisotrop.size())) item += ascii_lower(c);
    static constexpr std::array<std::string_view, 6> elements = {"[1][1]", "[2][2]", "[3][3]",
                                                                 "[1][2]", "[1][3]", "[2][3]"};
    // U[i][j] or B[i][j], the tensor of displacement parameters in either unit (B's
    // elements numbered after U's: a table with both turns U and keeps B).
    if (item.size() == 7 && (item[0] == 'u' || item[0] == 'b')) {
      for (std::size_t k = 0; k < elements.size(); ++k) {
        if (item.substr(1) == elements[k]) {
          return u11 + static_cast<int>(k) + (item[0] == 'b' ? b_offset : 0);
        }
      }
    }
  }
  return none;
}

class CifRewriter {
 public:
  CifRewriter(const std::string& name, const Fit& fit, ByteSink& out)
      : name_(name), fit_(fit), gather_(out) {}

  // One line of text (its line end apart), `line` its number. `readable`: 160 bytes may be
  // read from its start.
  void take_line(std::string_view text, std::string_view end, long line, bool first,
                 bool readable) {
    if (!first && take_rows_line(text, end, line, readable)) return;
    line_ = line;
    text_ = text;
    line_ended_ = !end.empty();
    copied_ = 0;
    std::size_t pos = first && starts_with(text, byte_order_mark) ? 3 : 0;
    if (in_text_field_) {
      if (text.empty() || text[0] != ';') {
        finish_line(end);
        return;
      }
      in_text_field_ = false;
      pos = 1;
    } else if (!text.empty() && text[0] == ';' && !done_) {
      // A text field: one value, to the next line that begins with a semicolon.
      value(0, 0, true);
      in_text_field_ = true;
      text_field_line_ = line;
      finish_line(end);
      return;
    }
    while (!done_) {
      while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
      if (pos >= text.size() || text[pos] == '#') break;
      const char c = text[pos];
      if (c == '\'' || c == '"') {
        std::size_t k = pos + 1;
        while (k < text.size() && !(text[k] == c && (k + 1 == text.size() || text[k + 1] == ' ' ||
                                                     text[k + 1] == '\t' || text[k + 1] == '#'))) {
          ++k;
        }
        if (k >= text.size()) fail_cif_syntax(name_, line_, "A quoted value has no end");
        value(pos, k + 1, true);
        pos = k + 1;
        continue;
      }
      std::size_t e = pos;
      while (e < text.size() && text[e] != ' ' && text[e] != '\t') ++e;
      const std::string_view token = text.substr(pos, e - pos);
      if (token.size() > 5 && token[5] == '#' &&
          (starts_with_no_case(token, "loop_") || starts_with_no_case(token, "stop_"))) {
        // A reserved word and a comment.
        word(token.substr(0, 5));
        break;
      }
      if (token[0] == '_') {
        tag(token);
      } else if (!word(token)) {
        value(pos, e, false);
      }
      pos = e;
    }
    finish_line(end);
  }

  // After the last line.
  void finish() {
    if (in_text_field_) fail_cif_syntax(name_, text_field_line_, "A text field has no end");
    end_block();
    if (!resolved())
      fail_atom_site(name_, line_, "The coordinates of the table do not fill its row");
    gather_.add(pending_);
    gather_.flush();
  }

 private:
  enum class Loop { none, tags, values };

  // Where the values of a line stand: bit k of each half for byte 64 h + k.
  struct LineValues {
    std::uint64_t starts[2];
    std::uint64_t ends[2];
    std::size_t count;
  };

  // The values of a line of 1 to 128 bytes with 160 readable from its start, found from
  // masks of its blanks; false for a line that the general steps must read: one that begins
  // a text field, holds a number sign (a comment may begin there) or an underscore (a tag or
  // a reserved word may), or a quoted value that does not end where its run of bytes without
  // blanks does.
  static bool line_values(std::string_view text, LineValues& v) {
#if defined(__SSE2__)
    const std::size_t n = text.size();
    if (n == 0 || n > 128 || text[0] == ';') return false;
    std::uint64_t blank[2] = {0, 0};
    std::uint64_t quote[2] = {0, 0};
    std::uint64_t refused[2] = {0, 0};
    for (int h = 0; h < 2; ++h) {
      for (int k = 0; k < 64; k += 16) {
        const __m128i b =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + 64 * h + k));
        auto bits = [&](__m128i hits) {
          return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << k;
        };
        auto is = [&](char c) { return _mm_cmpeq_epi8(b, _mm_set1_epi8(c)); };
        blank[h] |= bits(_mm_or_si128(is(' '), is('\t')));
        quote[h] |= bits(_mm_or_si128(is('\''), is('"')));
        refused[h] |= bits(_mm_or_si128(is('#'), is('_')));
      }
    }
    const std::uint64_t in_line[2] = {n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1,
                                      n >= 128 ? ~std::uint64_t{0}
                                      : n > 64 ? (std::uint64_t{1} << (n - 64)) - 1
                                               : 0};
    if (((refused[0] & in_line[0]) | (refused[1] & in_line[1])) != 0) return false;
    const std::uint64_t filled[2] = {~blank[0] & in_line[0], ~blank[1] & in_line[1]};
    v.starts[0] = filled[0] & ~(filled[0] << 1);
    v.starts[1] = filled[1] & ~((filled[1] << 1) | (filled[0] >> 63));
    v.ends[0] = filled[0] & ~((filled[0] >> 1) | (filled[1] << 63));
    v.ends[1] = filled[1] & ~(filled[1] >> 1);
    v.count = bit_count(v.starts[0]) + bit_count(v.starts[1]);
    // A value that begins with a quote must end with it (and so hold no blank).
    for (int h = 0; h < 2; ++h) {
      std::uint64_t quoted = quote[h] & v.starts[h];
      while (quoted != 0) {
        const std::size_t a =
            64 * static_cast<std::size_t>(h) + static_cast<std::size_t>(__builtin_ctzll(quoted));
        quoted &= quoted - 1;
        std::size_t b = a + 1;
        while (b < n && text[b] != ' ' && text[b] != '\t') ++b;
        if (b - a < 2 || text[b - 1] != text[a]) return false;
      }
    }
    return true;
#else
    (void)text;
    (void)v;
    return false;
#endif
  }

  static std::size_t bit_count(std::uint64_t x) {
    // No population count instruction in the portable build: the sum of bits in parallel.
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<std::size_t>((x * 0x0101010101010101ULL) >> 56);
  }

  // A line of a table's values that line_values reads: in a table being rewritten, one whole
  // row with a line end after it, its coordinates or tensor replaced as end_row replaces them;
  // in any other table, values counted. `readable`: 160 bytes may be read from its start.
  // False, with nothing done, for any other line.
  bool take_rows_line(std::string_view text, std::string_view end, long line, bool readable) {
    const std::size_t columns = columns_.size();
    LineValues v;
    if (!readable || loop_ != Loop::values || done_ || in_text_field_ || holding_ != 0 ||
        !pending_.empty() || !line_values(text, v)) {
      return false;
    }
    if (!rewriting_) {
      line_ = line;  // for what the end of the table may refuse
      values_ += static_cast<long>(v.count);
      gather_.add(text);
      gather_.add(end);
      return true;
    }
    if (end.empty() || v.count != columns || values_ % static_cast<long>(columns) != 0) {
      return false;
    }
    // The places of the values the row's targets hold, up to the last of them.
    std::string_view texts[target_count];
    std::size_t from[target_count];
    bool coordinates = false;
    bool tensor = false;
    std::uint64_t s0 = v.starts[0], s1 = v.starts[1], e0 = v.ends[0], e1 = v.ends[1];
    for (std::size_t c = 0; c <= last_target_; ++c) {
      const std::size_t a = s0 != 0 ? static_cast<std::size_t>(__builtin_ctzll(s0))
                                    : 64 + static_cast<std::size_t>(__builtin_ctzll(s1));
      const std::size_t b = 1 + (e0 != 0 ? static_cast<std::size_t>(__builtin_ctzll(e0))
                                         : 64 + static_cast<std::size_t>(__builtin_ctzll(e1)));
      if (s0 != 0) {
        s0 &= s0 - 1;
      } else {
        s1 &= s1 - 1;
      }
      if (e0 != 0) {
        e0 &= e0 - 1;
      } else {
        e1 &= e1 - 1;
      }
      const int target = columns_[c];
      if (target == none || target >= target_count ||
          !(target <= z ? loop_atom_site_ : loop_anisotrop_)) {
        continue;
      }
      if (text[a] == '\'' || text[a] == '"') return false;  // the general steps unquote it
      texts[target] = text.substr(a, b - a);
      from[target] = a;
      (target <= z ? coordinates : tensor) = true;
    }
    std::string_view replaced[target_count];
    if (coordinates) {
      float q[3];
      for (int t = x; t <= z; ++t) {
        if (texts[t].data() == nullptr) return false;  // the general steps say what is missing
        q[t] = cif_coordinate_in_block(texts[t], is_null(texts[t], false), name_, line);
      }
      const std::array<double, 3> moved = Motion{&fit_}(q[0], q[1], q[2]);
      for (int t = x; t <= z; ++t) {
        replaced[t] = decimal_text(moved[static_cast<std::size_t>(t)], 3, kept_[t]);
      }
    }
    if (tensor) turned_texts(texts, line, replaced);
    values_ += static_cast<long>(columns);
    line_ = line;
    // Replacements no wider than what they replace, as most are, go over a copy of the line;
    // others into a line built piece by piece.
    bool fit = true;
    for (int t = 0; t < target_count; ++t) {
      fit = fit && (replaced[t].data() == nullptr ||
                    (replaced[t].size() <= texts[t].size() && texts[t].size() <= 16));
    }
    if (fit) {
      char* out = gather_.extend(text.size() + end.size(), 16);
      std::memcpy(out, text.data(), text.size());
      std::memcpy(out + text.size(), end.data(), end.size());
      for (std::size_t c = 0; c <= last_target_; ++c) {
        const int target = columns_[c];
        if (target == none || target >= target_count || replaced[target].data() == nullptr) {
          continue;
        }
        put_over(out + from[target], text.data() + from[target], texts[target].size(),
                 replaced[target]);
      }
      return true;
    }
    std::size_t copied = 0;
    for (std::size_t c = 0; c <= last_target_; ++c) {
      const int target = columns_[c];
      if (target == none || target >= target_count || replaced[target].data() == nullptr) {
        continue;
      }
      const std::size_t width = texts[target].size();
      gather_.add(text.substr(copied, from[target] - copied));
      gather_.add(replaced[target]);
      if (replaced[target].size() < width) gather_.add_blanks(width - replaced[target].size());
      copied = from[target] + width;
    }
    gather_.add(text.substr(copied));
    gather_.add(end);
    return true;
  }

  // `replaced` (at most `width` bytes, 16 readable) and blanks to `width` (at most 16) written
  // at `out`, over a copy of the 16 bytes at `source` that stand there: one store of 16.
  static void put_over(char* out, const char* source, std::size_t width,
                       std::string_view replaced) {
#if defined(__SSE2__)
    const __m128i field = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first16 + 16 - width));
    const __m128i text =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(first16 + 16 - replaced.size()));
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    v = _mm_or_si128(_mm_andnot_si128(field, v), _mm_and_si128(field, _mm_set1_epi8(' ')));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(replaced.data()));
    v = _mm_or_si128(_mm_andnot_si128(text, v), _mm_and_si128(text, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
#else
    std::memset(out, ' ', width);
    std::memcpy(out, replaced.data(), replaced.size());
    (void)source;
#endif
  }
  // Sixteen bytes of 0xff then sixteen of zero: loaded from 16 - n, the mask of n first bytes.
  static constexpr unsigned char first16[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

  // The turned tensor of a row whose six elements are all given, as turn_tensor writes it;
  // nothing where one is not (turn_tensor then keeps them as they are).
  void turned_texts(const std::string_view (&texts)[target_count], long line,
                    std::string_view (&replaced)[target_count]) {
    for (int t = u11; t <= u23; ++t) {
      if (texts[t].data() == nullptr || is_null(texts[t], false)) return;
    }
    std::array<double, 6> u{};
    int decimals = 4;
    for (int t = u11; t <= u23; ++t) {
      u[static_cast<std::size_t>(t - u11)] = cif_real_in_block(texts[t], false, name_, line);
      decimals = decimals_given(texts[t], decimals);
    }
    decimals = decimals > 9 ? 9 : decimals;
    const std::array<double, 6> turned = rotate_tensor(fit_, u);
    for (int t = u11; t <= u23; ++t) {
      replaced[t] = decimal_text(turned[static_cast<std::size_t>(t - u11)], decimals, kept_[t]);
    }
  }

  // The number of decimals a tensor element is written with: its own where it has more than
  // `decimals` (and no exponent), else `decimals`.
  static int decimals_given(std::string_view text, int decimals) {
    // A number of digits, a sign and a point (as nearly all are): its decimals follow the
    // point.
    std::size_t point = text.size();
    bool plain = true;
    for (std::size_t k = 0; k < text.size(); ++k) {
      const char c = text[k];
      point = c == '.' ? k : point;
      plain = plain && ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+');
    }
    if (plain) {
      const int given = point < text.size() ? static_cast<int>(text.size() - point - 1) : 0;
      return given > decimals ? given : decimals;
    }
    const std::string_view number = cif_number(text);
    const std::size_t number_point = number.find('.');
    if (number_point != std::string_view::npos &&
        number.find_first_of("eE") == std::string_view::npos) {
      const int given = static_cast<int>(number.size() - number_point - 1);
      return given > decimals ? given : decimals;
    }
    return decimals;
  }

  char kept_[target_count][40];  // the replacements of the row at hand
  std::size_t last_target_ = 0;  // of the table being rewritten, the last column read

  // A reserved word, or false for a value.
  bool word(std::string_view token) {
    if (starts_with_no_case(token, "data_")) {
      end_block();
      ++blocks_;
      // Only the first data block holds the structure; the rest is copied as it stands.
      done_ = blocks_ > 1;
      return true;
    }
    if (token.size() == 5 && starts_with_no_case(token, "loop_")) {
      end_loop();
      expect_no_item();
      loop_ = Loop::tags;
      columns_.clear();
      return true;
    }
    if (starts_with_no_case(token, "save_")) {
      end_loop();
      expect_no_item();
      in_save_frame_ = token.size() > 5;
      return true;
    }
    if ((token.size() == 5 && starts_with_no_case(token, "stop_")) ||
        (token.size() == 7 && starts_with_no_case(token, "global_"))) {
      fail_cif_syntax(name_, line_, "A reserved word (global_ or stop_) in a data block");
    }
    return false;
  }

  void tag(std::string_view token) {
    bool in_atom_site = false;
    bool in_anisotrop = false;
    const int target = in_save_frame_ ? none : target_of(token, in_atom_site, in_anisotrop);
    if (loop_ == Loop::tags) {
      columns_.push_back(target);
      if (columns_.size() == 1) {
        // The loop's first tag names its category, as the reader takes it.
        loop_atom_site_ = !in_save_frame_ && in_atom_site;
        loop_anisotrop_ = !in_save_frame_ && in_anisotrop;
      }
      return;
    }
    end_loop();
    expect_no_item();
    item_target_ = target;
    awaiting_item_ = true;
    item_line_ = line_;
    if (!in_save_frame_ && in_atom_site && !table_met_) items_met_ = true;
  }

  void value(std::size_t from, std::size_t to, bool quoted) {
    if (loop_ == Loop::tags) {
      if (columns_.empty()) fail_cif_syntax(name_, line_, "A loop without tags");
      loop_ = Loop::values;
      values_ = 0;
      // The structure's table is the first _atom_site loop of the first block, where no
      // single _atom_site item came before it.
      rewriting_ = false;
      if (blocks_ == 1 && loop_atom_site_ && !table_met_ && !items_met_) {
        table_met_ = true;
        rewriting_ = true;
        for (const int t : {x, y, z}) {
          bool found = false;
          for (const int c : columns_) found = found || c == t;
          if (!found) {
            fail_atom_site(name_, line_, std::string("No Cartn_") + char('x' + t) + " column");
          }
        }
      } else if (blocks_ == 1 && loop_anisotrop_) {
        rewriting_ = true;
        bool u_given = false;
        for (const int c : columns_) u_given = u_given || (c >= u11 && c < target_count);
        for (int& c : columns_) {
          if (c >= target_count) c = u_given ? none : c - b_offset;
        }
      }
      // The last column a row's rewriting reads.
      last_target_ = 0;
      for (std::size_t c = 0; c < columns_.size(); ++c) {
        const int t = columns_[c];
        if (t != none && t < target_count && (t <= z ? loop_atom_site_ : loop_anisotrop_)) {
          last_target_ = c;
        }
      }
    }
    if (loop_ == Loop::values) {
      const int column = static_cast<int>(values_ % static_cast<long>(columns_.size()));
      ++values_;
      if (rewriting_ && loop_atom_site_) check_not_cut(to);
      int target = rewriting_ ? columns_[static_cast<std::size_t>(column)] : none;
      if (target >= target_count) target = none;
      // A value kept as it is goes out with what follows it (pass() takes it up later).
      if (target != none && (target <= z ? loop_atom_site_ : loop_anisotrop_)) {
        hold(target, from, to, quoted);
      }
      if (column + 1 == static_cast<int>(columns_.size()) && rewriting_) end_row();
      return;
    }
    if (!awaiting_item_) fail_cif_syntax(name_, line_, "A value without a tag");
    awaiting_item_ = false;
    // Single _atom_site items are the structure only where no _atom_site loop came first.
    const bool item_rewritten = item_target_ <= z ? !table_met_ : true;
    if (blocks_ == 1 && item_target_ != none && item_target_ < target_count && !in_save_frame_ &&
        item_rewritten) {
      hold(item_target_, from, to, quoted);
    }
  }

  // A value of the structure's table that the end of the file ends: the file may have been
  // cut inside it.
  void check_not_cut(std::size_t to) const {
    if (!line_ended_ && to == text_.size()) {
      fail_unreadable(name_, line_,
                      "The file ends inside the _atom_site table, in a value without a line end "
                      "after it: a file cut short");
    }
  }

  // The line up to `to`, from where the last copy ended, to what goes out.
  void pass(std::size_t to) {
    if (to > copied_) {
      pending_.append(text_.data() + copied_, to - copied_);
      copied_ = to;
    }
  }

  // A value to replace: what precedes it is copied, the value held until its row is whole.
  void hold(int target, std::size_t from, std::size_t to, bool quoted) {
    pass(from);
    Held& h = held_[static_cast<std::size_t>(target)];
    h.set = true;
    h.offset = pending_.size();
    h.text.assign(text_.data() + from, to - from);
    if (quoted && h.text.size() >= 2) h.text = h.text.substr(1, h.text.size() - 2);
    h.quoted = quoted;
    h.width = to - from;
    h.line = line_;
    copied_ = to;
    ++holding_;
  }

  bool resolved() const {
    return holding_ == 0;
  }

  void end_row() {
    bool coordinates = false;
    bool tensor = false;
    for (int t = 0; t < target_count; ++t) {
      if (!held_[static_cast<std::size_t>(t)].set) continue;
      (t <= z ? coordinates : tensor) = true;
    }
    if (coordinates) move_coordinates();
    if (tensor) turn_tensor();
  }

  // Where a row's held values go: the new texts replace them from the last to the first, so
  // that the places of the earlier ones stay.
  struct Replacement {
    std::size_t offset;
    std::string text;
  };
  void replace(std::vector<Replacement>& replacements) {
    for (std::size_t k = replacements.size(); k-- > 0;) {
      pending_.insert(replacements[k].offset, replacements[k].text);
    }
  }

  static bool is_null(std::string_view text, bool quoted) {
    return !quoted && (text == "?" || text == ".");
  }

  void move_coordinates() {
    float p[3];
    for (int t = x; t <= z; ++t) {
      const Held& h = held_[static_cast<std::size_t>(t)];
      if (!h.set) fail_atom_site(name_, line_, std::string("No Cartn_") + char('x' + t) + " value");
      p[t] = cif_coordinate(h.text, is_null(h.text, h.quoted), name_, h.line);
    }
    const std::array<double, 3> q = Motion{&fit_}(p[0], p[1], p[2]);
    std::vector<Replacement> replacements;
    char buffer[40];
    for (int t = x; t <= z; ++t) {
      Held& h = held_[static_cast<std::size_t>(t)];
      std::string text(decimal_text(q[static_cast<std::size_t>(t)], 3, buffer));
      if (text.size() < h.width) text.append(h.width - text.size(), ' ');
      replacements.push_back({h.offset, std::move(text)});
      h.set = false;
      --holding_;
    }
    sort_and_replace(replacements);
  }

  void turn_tensor() {
    bool whole = true;
    for (int t = u11; t <= u23; ++t) {
      const Held& h = held_[static_cast<std::size_t>(t)];
      whole = whole && h.set && !is_null(h.text, h.quoted);
    }
    std::vector<Replacement> replacements;
    if (whole) {
      std::array<double, 6> u{};
      int decimals = 4;
      for (int t = u11; t <= u23; ++t) {
        const Held& h = held_[static_cast<std::size_t>(t)];
        u[static_cast<std::size_t>(t - u11)] = cif_real(h.text, false, name_, h.line);
        const std::string_view number = cif_number(h.text);
        const std::size_t point = number.find('.');
        if (point != std::string_view::npos &&
            number.find_first_of("eE") == std::string_view::npos) {
          const int given = static_cast<int>(number.size() - point - 1);
          decimals = given > decimals ? given : decimals;
        }
      }
      decimals = decimals > 9 ? 9 : decimals;
      const std::array<double, 6> turned = rotate_tensor(fit_, u);
      char buffer[40];
      for (int t = u11; t <= u23; ++t) {
        const Held& h = held_[static_cast<std::size_t>(t)];
        std::string text(decimal_text(turned[static_cast<std::size_t>(t - u11)], decimals, buffer));
        if (text.size() < h.width) text.append(h.width - text.size(), ' ');
        replacements.push_back({h.offset, std::move(text)});
      }
    } else {
      // A tensor not given whole is kept as it is.
      for (int t = u11; t <= u23; ++t) {
        const Held& h = held_[static_cast<std::size_t>(t)];
        if (!h.set) continue;
        std::string text = h.quoted ? "'" + h.text + "'" : h.text;
        replacements.push_back({h.offset, std::move(text)});
      }
    }
    for (int t = u11; t <= u23; ++t) {
      Held& h = held_[static_cast<std::size_t>(t)];
      if (h.set) --holding_;
      h.set = false;
    }
    sort_and_replace(replacements);
  }

  void sort_and_replace(std::vector<Replacement>& replacements) {
    for (std::size_t i = 1; i < replacements.size(); ++i) {
      for (std::size_t j = i; j > 0 && replacements[j - 1].offset > replacements[j].offset; --j) {
        std::swap(replacements[j - 1], replacements[j]);
      }
    }
    replace(replacements);
  }

  // A loop ends where something other than a value follows its values.
  void end_loop() {
    if (loop_ == Loop::tags && columns_.empty())
      fail_cif_syntax(name_, line_, "A loop without tags");
    if (loop_ == Loop::values && values_ % static_cast<long>(columns_.size()) != 0) {
      const std::string counts = std::to_string(values_) + " values do not fill rows of " +
                                 std::to_string(columns_.size());
      if (rewriting_ && loop_atom_site_) fail_atom_site(name_, line_, counts + " columns");
      fail_cif_syntax(name_, line_, counts + " in a loop");
    }
    loop_ = Loop::none;
    rewriting_ = false;
  }

  void expect_no_item() {
    if (awaiting_item_) fail_cif_syntax(name_, item_line_, "A tag without a value");
  }

  // The end of a data block: the single-item form's coordinates must be whole.
  void end_block() {
    end_loop();
    expect_no_item();
    if (blocks_ == 1 && items_met_) {
      bool any = false;
      for (int t = x; t <= z; ++t) any = any || held_[static_cast<std::size_t>(t)].set;
      if (any || !table_met_) {
        for (int t = x; t <= z; ++t) {
          if (!held_[static_cast<std::size_t>(t)].set) {
            fail_atom_site(name_, line_, std::string("No Cartn_") + char('x' + t) + " column");
          }
        }
        move_coordinates();
      }
      bool tensor = false;
      for (int t = u11; t <= u23; ++t) tensor = tensor || held_[static_cast<std::size_t>(t)].set;
      if (tensor) turn_tensor();
      items_met_ = false;
    }
  }

  void finish_line(std::string_view end) {
    if (pending_.empty() && resolved()) {
      // Nothing of the line held or copied: it goes out as it stands.
      gather_.add(text_);
      gather_.add(end);
      return;
    }
    pass(text_.size());
    if (!end.empty()) pending_.append(end.data(), end.size());
    if (resolved()) {
      gather_.add(pending_);
      pending_.clear();
    }
  }

  struct Held {
    bool set = false;
    std::size_t offset = 0;  // in pending_
    std::string text;        // without its quotes
    bool quoted = false;
    std::size_t width = 0;  // as written, quotes and all
    long line = 0;
  };

  const std::string& name_;
  const Fit& fit_;
  Gather gather_;
  std::string pending_;  // text not yet given out: a row whose values are held
  std::string_view text_;
  std::size_t copied_ = 0;  // of text_, into pending_
  long line_ = 0;
  bool line_ended_ = true;
  long text_field_line_ = 0;
  int blocks_ = 0;
  bool done_ = false;
  bool in_text_field_ = false;
  bool in_save_frame_ = false;
  Loop loop_ = Loop::none;
  std::vector<int> columns_;
  bool loop_atom_site_ = false;
  bool loop_anisotrop_ = false;
  bool rewriting_ = false;
  long values_ = 0;
  bool table_met_ = false;
  bool items_met_ = false;
  bool awaiting_item_ = false;
  int item_target_ = none;
  long item_line_ = 0;
  std::array<Held, target_count> held_;
  int holding_ = 0;
};

}  // namespace

void rewrite_mmcif(InputBuffer& in, WholeLines& lines, const TextStart& start, const Fit& fit,
                   ByteSink& out) {
  CifRewriter rewriter(in.name(), fit, out);
  Gather before(out);
  before.add(start.before);
  before.flush();
  WholeLine line = start.first;
  bool first = in.line == 1;
  for (bool more = start.any_line; more; more = lines.next(line)) {
    rewriter.take_line(line.text, line.end, in.line, first,
                       line.in_block && in.end - line.text.data() >= 160);
    first = false;
  }
  rewriter.finish();
}

}  // namespace cafit

// The tokens of a CIF 1.1 file, read one at a time from a byte stream.
#include "input/cif_tokens.hpp"

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/failure.hpp"
#include "text/read_line.hpp"
#include "text/text.hpp"

namespace cafit {

namespace {

// Whitespace between tokens: blank, tab and the line-end bytes.
constexpr std::array<bool, 256> make_whitespace_table() {
  std::array<bool, 256> t{};
  t[static_cast<unsigned char>(' ')] = true;
  t[static_cast<unsigned char>('\t')] = true;
  t[static_cast<unsigned char>('\n')] = true;
  t[static_cast<unsigned char>('\r')] = true;
  return t;
}
constexpr std::array<bool, 256> whitespace = make_whitespace_table();

// The cast keeps the index in 0 to 255: where char is signed, a byte such as 0xE9 would otherwise
// be a negative index.
bool is_whitespace(char c) {
  return whitespace[static_cast<unsigned char>(c)];
}

// After a quote that closes a quoted value: whitespace, or a comment that begins at once.
bool closes_quote(char c) {
  return is_whitespace(c) || c == '#';
}

// The text must not be empty, which next() ensures by calling read_unquoted only at a byte that is
// not whitespace. The first letter picks the few reserved words worth comparing, so a number or an
// atom name costs one switch. loop_, stop_ and global_ must match in full, while data_ and save_
// are prefixes: "LOOP_" is the reserved word, "loop_1" a plain value, "data_1abc" a block header.
CifToken::Kind kind_of_unquoted(std::string_view text) {
  if (text[0] == '_') return CifToken::Kind::tag;
  switch (ascii_lower(text[0])) {
    case 'l':
      if (text.size() == 5 && starts_with_no_case(text, "loop_")) return CifToken::Kind::loop;
      break;
    case 'd':
      if (starts_with_no_case(text, "data_")) return CifToken::Kind::data;
      break;
    case 's':
      if (starts_with_no_case(text, "save_")) return CifToken::Kind::save;
      if (text.size() == 5 && starts_with_no_case(text, "stop_")) return CifToken::Kind::global;
      break;
    case 'g':
      if (text.size() == 7 && starts_with_no_case(text, "global_")) return CifToken::Kind::global;
      break;
    default:
      break;
  }
  return CifToken::Kind::value;
}

}  // namespace

// Reads all 64 bytes from p, so the caller must have that many available; plain_values checks for
// 65.
BlockMasks block_masks(const char* p) {
  BlockMasks m{0, 0, 0};
#if defined(__SSE2__)
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    const __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
    const __m128i ws = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
        _mm_or_si128(lf, cr));
    // A carriage return is set in this mask as well as in the whitespace one, so plain_values
    // stops there and leaves the line count to next().
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\'')),
                                               _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('#')),
                                               _mm_cmpeq_epi8(v, _mm_set1_epi8('_')))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(';')), cr));
    const int shift = 16 * k;
    // Each 16-byte step gives 16 bits, widened to 64 before the shift, which reaches 48. A blank
    // at byte 5 of step k = 2 sets bit 37.
    m.whitespace |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(ws)))
                    << shift;
    m.special |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(special)))
                 << shift;
    m.line_feed |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lf)))
                   << shift;
  }
#else
  for (int k = 0; k < 64; ++k) {
    const char c = p[k];
    const std::uint64_t bit = std::uint64_t{1} << k;
    if (is_whitespace(c)) m.whitespace |= bit;
    if (c == '\'' || c == '"' || c == '#' || c == '_' || c == ';' || c == '\r') m.special |= bit;
    if (c == '\n') m.line_feed |= bit;
  }
#endif
  return m;
}

CifTokenizer::CifTokenizer(InputBuffer& in, long line) : in_(in), line_(line) {}

void CifTokenizer::check_held() const {
  if (scratch_.size() > max_line_bytes) fail_line_too_long(in_.name(), line_);
}

bool CifTokenizer::have(std::size_t n) {
  return in_.ensure(n, line_) >= n;
}

void CifTokenizer::skip_blanks_and_comments() {
  std::size_t blanks = 0;  // in a row on this line
  for (;;) {
    // Returning with in_.pos at in_.end is how next() learns that the input is over.
    if (in_.pos == in_.end && !in_.refill(line_)) return;
    const char c = *in_.pos;
    if (c == ' ' || c == '\t') {
      ++in_.pos;
      line_start_ = false;
      if (++blanks > max_line_bytes) fail_line_too_long(in_.name(), line_);
    } else if (c == '\n') {
      ++in_.pos;
      ++line_;
      line_start_ = true;
      blanks = 0;
    } else if (c == '\r') {
      ++in_.pos;
      ++line_;
      line_start_ = true;
      blanks = 0;
      // The line feed of a CR LF pair belongs to the line end just counted. It may lie in the next
      // block, hence have(1) before the look at it.
      if (have(1) && *in_.pos == '\n') ++in_.pos;
    } else if (c == '#') {
      skip_rest_of_line();
    } else {
      return;
    }
  }
}

void CifTokenizer::skip_rest_of_line() {
  // Up to the line end, which the next round of skipping takes.
  std::size_t length = 0;
  for (;;) {
    const char* p = in_.pos;
    while (p < in_.end && *p != '\n' && *p != '\r') ++p;
    // Summed over refills, so the limit holds for a comment that spans several blocks.
    length += static_cast<std::size_t>(p - in_.pos);
    if (length > max_line_bytes) fail_line_too_long(in_.name(), line_);
    in_.pos = p;
    if (p < in_.end || !in_.refill(line_)) break;
  }
  line_start_ = false;
}

void CifTokenizer::next(CifToken& token) {
  skip_blanks_and_comments();
  token.line = line_;
  token.quoted = false;
  token.ended_by_input = false;
  if (in_.pos == in_.end) {
    token.kind = CifToken::Kind::end;
    token.text = std::string_view();
    return;
  }
  const char c = *in_.pos;
  if (c == ';' && line_start_) {
    read_text_field(token);
    return;
  }
  line_start_ = false;
  if (c == '\'' || c == '"') {
    read_quoted(token, c);
    return;
  }
  read_unquoted(token);
  token.kind = kind_of_unquoted(token.text);
  if (token.kind == CifToken::Kind::value && token.text.size() > 5 && token.text[5] == '#' &&
      (starts_with_no_case(token.text, "loop_") || starts_with_no_case(token.text, "stop_"))) {
    // "loop_#..." is the reserved word and a comment; the comment is passed over with the
    // rest of its line.
    token.kind = kind_of_unquoted(token.text.substr(0, 5));
    token.text = token.kind == CifToken::Kind::loop ? "loop_" : "stop_";  // the block may move
    skip_rest_of_line();
  }
}

void CifTokenizer::read_unquoted(CifToken& token) {
  const char* start = in_.pos;
  const char* p = start;
  bool held = false;  // the token did not fit one block: its first bytes are in scratch_
  for (;;) {
    while (p < in_.end && !is_whitespace(*p)) ++p;
    if (p < in_.end) break;
    if (!held) scratch_.clear();
    scratch_.append(start, p);
    held = true;
    check_held();
    in_.pos = p;
    const bool more = in_.refill(line_);
    start = p = in_.pos;
    if (!more) break;
  }
  if (held) {
    scratch_.append(start, p);
    token.text = scratch_;
  } else {
    token.text = std::string_view(start, static_cast<size_t>(p - start));
  }
  in_.pos = p;
  token.ended_by_input = p == in_.end;  // no whitespace after it, and no more input
}

// A quote inside the value stays when something other than whitespace or "#" follows it: 'it's'
// followed by a blank gives it's. As with unquoted values, scratch_ is used only when the value
// crosses a block.
void CifTokenizer::read_quoted(CifToken& token, char quote) {
  token.kind = CifToken::Kind::value;
  token.quoted = true;
  ++in_.pos;  // the opening quote
  const char* start = in_.pos;
  bool held = false;
  auto hold = [&](const char* upto) {
    if (!held) scratch_.clear();
    scratch_.append(start, upto);
    held = true;
    check_held();
  };
  for (;;) {
    if (in_.pos == in_.end) {
      hold(in_.pos);
      if (!in_.refill(line_)) fail_cif_syntax(in_.name(), line_, "A quoted value has no end");
      start = in_.pos;
    }
    const char c = *in_.pos;
    if (c == '\n' || c == '\r') fail_cif_syntax(in_.name(), line_, "A quoted value has no end");
    ++in_.pos;
    if (c != quote) continue;
    // A quote closes the value only when whitespace, a comment or the end of the input
    // follows.
    const char* quote_at = in_.pos - 1;
    if (in_.pos == in_.end) {
      // The byte that decides is in the next block, so the value is saved without this quote,
      // which is put back below if it turns out not to close.
      hold(quote_at);
      const bool more = in_.refill(line_);
      if (!more || closes_quote(*in_.pos)) {
        token.text = scratch_;
        return;
      }
      scratch_ += quote;  // the quote belongs to the value
      // The byte just looked at is not consumed: the next round examines it, as it may be a line
      // end or another quote.
      start = in_.pos;
      continue;
    }
    if (closes_quote(*in_.pos)) {
      if (held) {
        hold(quote_at);
        token.text = scratch_;
      } else {
        token.text = std::string_view(start, static_cast<size_t>(quote_at - start));
      }
      return;
    }
  }
}

// The value is always built in scratch_, because each line end inside it, whether LF, CR LF or CR,
// becomes one '\n'.
void CifTokenizer::read_text_field(CifToken& token) {
  token.kind = CifToken::Kind::value;
  token.quoted = true;
  ++in_.pos;  // the opening semicolon
  scratch_.clear();
  // The field ends at the first line that begins with a semicolon; the line end before that
  // semicolon is not part of the value.
  for (;;) {
    if (in_.pos == in_.end && !in_.refill(line_)) {
      fail_cif_syntax(in_.name(), token.line, "A text field has no end");
    }
    const char c = *in_.pos++;
    if (c != '\n' && c != '\r') {
      scratch_ += c;
      // The limit applies to the whole field gathered so far, not to its current line.
      if (scratch_.size() > max_line_bytes) fail_line_too_long(in_.name(), line_, true);
      continue;
    }
    ++line_;
    if (c == '\r' && have(1) && *in_.pos == '\n') ++in_.pos;
    if (have(1) && *in_.pos == ';') {
      ++in_.pos;
      // What follows the closing semicolon is on the same line, so another semicolon there cannot
      // open a new field.
      line_start_ = false;
      token.text = scratch_;
      return;
    }
    // Added only once the next line is known not to close the field: ";ab", "cd", ";" on three
    // lines gives "ab\ncd" with no line end after it.
    scratch_ += '\n';
  }
}

}  // namespace cafit

// The tokens of a CIF 1.1 file, read one at a time from a byte stream.
#ifndef CAFIT_INPUT_CIF_TOKENS_HPP_
#define CAFIT_INPUT_CIF_TOKENS_HPP_

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/byte_source.hpp"

namespace cafit {

struct CifToken {
  enum class Kind {
    end,     // the end of the input
    value,   // a value: unquoted, quoted or a text field
    tag,     // _category.item
    loop,    // loop_
    data,    // data_NAME
    save,    // save_NAME, or save_ alone
    global,  // global_ and stop_, which a data block may not hold
  };
  Kind kind = Kind::end;
  // The value without its quotes or text-field semicolons, the tag or the reserved word.
  // Valid until the next token is read.
  std::string_view text;
  bool quoted = false;  // a quoted value or a text field: "?" and "." are then plain text
  long line = 0;        // the line the token begins on
  // An unquoted token that the end of the input ends, with nothing after it: a file cut
  // short may end so inside a value.
  bool ended_by_input = false;
};

// Splits a CIF file into tokens: whitespace and comments between them are passed over, and
// lines are counted (LF, CR LF and CR alone each end one). Quoted values end at their quote
// followed by whitespace or "#"; text fields run from a line beginning with ";" to the next such
// line. An unterminated quoted value or text field throws cafit::Error ("bad CIF syntax").
// Bit k of each mask stands for byte k of the 64 at p: whitespace (blank, tab, LF, CR), a
// byte that plain_values leaves to next() (' " # _ ; CR), and LF.
struct BlockMasks {
  std::uint64_t whitespace;
  std::uint64_t special;
  std::uint64_t line_feed;
};
BlockMasks block_masks(const char* p);

class CifTokenizer {
 public:
  // `in` is positioned at the start of line `line`.
  CifTokenizer(InputBuffer& in, long line);
  // The next token; Kind::end at the end of the input.
  void next(CifToken& token);
  // The line of the next byte: where the tokens read so far end.
  long line() const { return line_; }

  // Hands the plain values that come next to on_value(text, line), 64 bytes at a time:
  // unquoted values between blanks and line feeds, in a stretch without any character that
  // could begin a tag, a reserved word, a quoted value, a text field or a comment, and
  // without carriage returns. Returns where next() must take over, or, where on_value returns
  // a bool, after the first value it returns false for (the next call goes on after it). The
  // bulk of an _atom_site table is read this way.
  template <class OnValue>
  void plain_values(OnValue&& on_value);

 private:
  // Makes at least n bytes available from in_.pos unless the input ends first.
  bool have(std::size_t n);
  // A value held across blocks (within one line) may not grow past max_line_bytes.
  void check_held() const;
  void skip_blanks_and_comments();
  void skip_rest_of_line();
  void read_text_field(CifToken& token);
  void read_quoted(CifToken& token, char quote);
  void read_unquoted(CifToken& token);

  InputBuffer& in_;
  long line_;
  bool line_start_ = true;  // the next byte begins a line
  std::string scratch_;     // a token that did not fit one block
};

template <class OnValue>
void CifTokenizer::plain_values(OnValue&& on_value) {
  constexpr std::size_t block = 64;
  for (;;) {
    // A block and the byte after it, which tells whether a value ends at its last byte.
    if (static_cast<std::size_t>(in_.end - in_.pos) <= block &&
        in_.ensure(std::size_t{4096}, line_) <= block) {
      return;  // the last bytes of the input go through next()
    }
    const char* const p = in_.pos;
    const BlockMasks m = block_masks(p);
    const std::uint64_t filled = ~m.whitespace;
    const std::uint64_t last_bit = std::uint64_t{1} << 63;
    const bool after_is_blank =
        p[block] == ' ' || p[block] == '\t' || p[block] == '\n' || p[block] == '\r';
    // Bit k: a value begins at k (the byte before the block is always whitespace or taken);
    // a value ends at k.
    std::uint64_t starts = filled & ~(filled << 1);
    const std::uint64_t ends =
        (filled & ~(filled >> 1) & ~last_bit) | (after_is_blank ? (filled & last_bit) : 0);
    const int limit = m.special != 0 ? __builtin_ctzll(m.special) : static_cast<int>(block);
    int consumed = static_cast<int>(block);
    bool hand_over = false;
    // Line feeds are counted as values pass them: there are few in a block.
    std::uint64_t line_feeds = m.line_feed;
    long line = line_;
    while (starts != 0) {
      const int s = __builtin_ctzll(starts);
      const std::uint64_t ends_from = ends >> s;
      if (s >= limit) {
        // next() takes over at the special byte: a carriage return before the value is a
        // line end, and makes a semicolon after it begin a text field.
        consumed = limit;
        hand_over = true;
        break;
      }
      if (ends_from == 0) {
        // A value that runs past the block is taken up by the next block, unless it is as
        // long as a whole block.
        consumed = s;
        hand_over = s == 0;
        break;
      }
      const int e = s + __builtin_ctzll(ends_from);
      if (e >= limit) {
        consumed = s;
        hand_over = true;
        break;
      }
      while (line_feeds != 0 && __builtin_ctzll(line_feeds) < s) {
        ++line;
        line_feeds &= line_feeds - 1;
      }
      const std::string_view value(p + s, static_cast<std::size_t>(e - s + 1));
      if constexpr (std::is_same_v<decltype(on_value(value, line)), bool>) {
        if (!on_value(value, line)) {
          // The byte after the value is whitespace: the next call begins at it.
          consumed = e + 1;
          hand_over = true;
          break;
        }
      } else {
        on_value(value, line);
      }
      starts &= starts - 1;
    }
    if (consumed == static_cast<int>(block) && limit < static_cast<int>(block)) {
      // Only whitespace after the last value, and something special in it.
      consumed = limit;
      hand_over = true;
    }
    while (line_feeds != 0 && __builtin_ctzll(line_feeds) < consumed) {
      ++line;
      line_feeds &= line_feeds - 1;
    }
    line_ = line;
    if (consumed > 0) line_start_ = p[consumed - 1] == '\n';
    in_.pos = p + consumed;
    if (hand_over) return;
  }
}

}  // namespace cafit

#endif  // CAFIT_INPUT_CIF_TOKENS_HPP_

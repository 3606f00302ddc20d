// The tokens of a CIF 1.1 file, read one at a time from a byte stream.
#ifndef CAFIT_INPUT_CIF_TOKENS_HPP_
#define CAFIT_INPUT_CIF_TOKENS_HPP_

#include <string>
#include <string_view>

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
};

// Splits a CIF file into tokens: whitespace and comments between them are passed over, and
// lines are counted (LF, CR LF and CR alone each end one). Quoted values end at their quote
// followed by whitespace; text fields run from a line beginning with ";" to the next such
// line. An unterminated quoted value or text field throws cafit::Error ("bad CIF syntax").
class CifTokenizer {
 public:
  // `in` is positioned at the start of line `line`.
  CifTokenizer(InputBuffer& in, long line);
  // The next token; Kind::end at the end of the input.
  void next(CifToken& token);
  long line() const { return line_; }

 private:
  // Makes at least n bytes available from in_.pos unless the input ends first.
  bool have(std::size_t n);
  void skip_blanks_and_comments();
  void read_text_field(CifToken& token);
  void read_quoted(CifToken& token, char quote);
  void read_unquoted(CifToken& token);

  InputBuffer& in_;
  long line_;
  bool line_start_ = true;  // the next byte begins a line
  std::string scratch_;     // a token that did not fit one block
};

}  // namespace cafit

#endif  // CAFIT_INPUT_CIF_TOKENS_HPP_

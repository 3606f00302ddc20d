// Fixed-length texts: blank padding, the blank-tolerant equality and trimmed names.
#ifndef CAFIT_TEXT_TEXT_HPP_
#define CAFIT_TEXT_TEXT_HPP_

#include <string_view>

namespace cafit {

// Texts are bytes; only the space counts as a blank.
constexpr char blank = ' ';

// Copies `value` into `text` of `length` bytes, cut or filled on the right with blanks.
void set_text(char* text, int length, std::string_view value);

// Equal when the two agree over the shorter length and the rest of the longer is blanks.
bool texts_equal(std::string_view a, std::string_view b);

// The text without its trailing blanks (leading blanks stay).
std::string_view trim_trailing_blanks(std::string_view text);

}  // namespace cafit

#endif  // CAFIT_TEXT_TEXT_HPP_

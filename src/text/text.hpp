// Fixed-length texts: blank padding, the blank-tolerant equality and trimmed names.
#ifndef CAFIT_TEXT_TEXT_HPP_
#define CAFIT_TEXT_TEXT_HPP_

#include <cstddef>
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

// An ASCII capital letter in lower case, every other byte as it is: the tags and reserved
// words of CIF are ASCII, and no locale applies.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` begins with `lower_word` (given in lower case), ASCII letters compared
// without case.
inline bool starts_with_no_case(std::string_view text, std::string_view lower_word) {
  if (text.size() < lower_word.size()) return false;
  for (std::size_t k = 0; k < lower_word.size(); ++k) {
    if (ascii_lower(text[k]) != lower_word[k]) return false;
  }
  return true;
}

}  // namespace cafit

#endif  // CAFIT_TEXT_TEXT_HPP_

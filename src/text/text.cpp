// Fixed-length texts: blank padding, the blank-tolerant equality and trimmed names.
#include "text/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace cafit {

// No terminating null is written, and `length` must not be negative. With length 4, "ab" becomes
// "ab" and two blanks, while "abcdef" becomes "abcd".
void set_text(char* text, int length, std::string_view value) {
  const auto n = static_cast<int>(std::min<size_t>(value.size(), static_cast<size_t>(length)));
  std::memcpy(text, value.data(), static_cast<size_t>(n));
  std::memset(text + n, blank, static_cast<size_t>(length - n));
}

bool texts_equal(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  if (a.substr(0, common) != b.substr(0, common)) return false;
  // For equal lengths the rest is empty, so the search finds nothing and the texts are equal.
  std::string_view rest = a.size() > common ? a.substr(common) : b.substr(common);
  return rest.find_first_not_of(blank) == std::string_view::npos;
}

std::string_view trim_trailing_blanks(std::string_view text) {
  // Eight blanks at a time first: a name is a text of 500 characters, nearly all padding.
  std::uint64_t eight_blanks = 0;
  std::memset(&eight_blanks, blank, sizeof eight_blanks);
  size_t end = text.size();
  for (std::uint64_t word = 0; end >= 8; end -= 8) {
    std::memcpy(&word, text.data() + end - 8, sizeof word);
    if (word != eight_blanks) break;
  }
  while (end > 0 && text[end - 1] == blank) --end;
  return end == 0 ? std::string_view() : text.substr(0, end);
}

}  // namespace cafit

// Fixed-length texts: blank padding, the blank-tolerant equality and trimmed names.
#include "text/text.hpp"

#include <algorithm>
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
  const size_t last = text.find_last_not_of(blank);
  // The result points into `text`, which must outlive it.
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace cafit

// Fixed-length texts: trimmed names.
#include <gtest/gtest.h>

#include <string>

#include "text/text.hpp"

namespace {

// Blanks only at the right go, eight at a time or one by one, whatever the length; a tab, a
// NUL or a blank inside stays.
TEST(Text, TrimTrailingBlanks) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"", ""},
      {"        ", ""},
      {std::string(500, ' '), ""},
      {"a", "a"},
      {"a       ", "a"},
      {"abcdefgh", "abcdefgh"},
      {"abcdefgh ", "abcdefgh"},
      {" a b " + std::string(495, ' '), " a b"},
      {"a" + std::string(7, ' ') + "b" + std::string(9, ' '), "a       b"},
      {"a\t" + std::string(16, ' '), "a\t"},
      {std::string("a \0", 3) + std::string(8, ' '), std::string("a \0", 3)},
      {std::string(499, 'x') + " ", std::string(499, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(cafit::trim_trailing_blanks(c.text)), c.want) << c.text.size();
  }
}

}  // namespace

// Decimal fields read as one word give what the plain-form reader gives, bit for bit, and
// refuse what it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "text/plain_fields.hpp"
#include "text/word_fields.hpp"

namespace {

template <int Width, int Decimals>
void agree_on(const std::string& field, int& taken) {
  char bytes[16];
  std::memset(bytes, 'Z', sizeof bytes);  // what follows the field must not count
  std::memcpy(bytes, field.data(), field.size());
  float plain = 123.0f;
  float word = 456.0f;
  const bool p = cafit::plain_fixed_decimal<Width, Decimals>(bytes, plain);
  const bool w = cafit::word_fixed_decimal<Width, Decimals>(bytes, word);
  ASSERT_EQ(p, w) << "'" << field << "'";
  if (p) {
    ++taken;
    ASSERT_EQ(std::memcmp(&plain, &word, sizeof plain), 0) << "'" << field << "'";
  }
}

// Fields of the two layouts built from the characters that matter (blanks, signs, points,
// digits, another character), most of them near the plain form.
TEST(WordFields, AgreeWithThePlainForm) {
  std::mt19937 rng(3);
  const std::string alphabet = " -.0123456789x+";
  int taken8 = 0;
  int taken6 = 0;
  for (int k = 0; k < 400000; ++k) {
    std::string f8(8, ' ');
    std::string f6(6, ' ');
    for (char& c : f8) c = alphabet[rng() % alphabet.size()];
    for (char& c : f6) c = alphabet[rng() % alphabet.size()];
    if (k % 2 == 0) {
      // The usual form with some of its characters changed.
      char text[16];
      std::snprintf(text, sizeof text, "%8.3f",
                    (static_cast<int>(rng() % 2000000) - 1000000) / 1000.0);
      f8 = text;
      std::snprintf(text, sizeof text, "%6.2f",
                    (static_cast<int>(rng() % 200000) - 100000) / 100.0);
      f6 = std::string(text).substr(0, 6);
      if (rng() % 3 == 0) f8[rng() % 8] = alphabet[rng() % alphabet.size()];
      if (rng() % 3 == 0) f6[rng() % 6] = alphabet[rng() % alphabet.size()];
    }
    agree_on<8, 3>(f8, taken8);
    agree_on<6, 2>(f6, taken6);
  }
  for (const char* f : {"   0.000", "  -0.000", "    .000", "   -.500", "9999.999", "-999.999",
                        "- 12.345", " 1 2.345", "  12.34 ", "12345.67"}) {
    agree_on<8, 3>(f, taken8);
  }
  EXPECT_GT(taken8, 150000);
  EXPECT_GT(taken6, 80000);
}

}  // namespace

// JSON text: numbers as std::to_chars writes them (also where the C++ library lacks it), strings.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "text/json_text.hpp"

namespace {

// Holds append_shortest to the text of std::to_chars, and the JSON writers to fixed expected text
// for numbers, escapes and bytes outside ASCII. The two helpers give each call a fresh string,
// while the last test sends several calls to one string, so it also shows that they append.
std::string shortest(double v) {
  std::string out;
  cafit::append_shortest(out, v);
  return out;
}

std::string number(double v) {
  std::string out;
  cafit::append_json_number(out, v);
  return out;
}

// The hand-made form equals std::to_chars on listed values and on random bit patterns of every
// magnitude (the page's build, without floating-point to_chars, writes the same JSON).
TEST(JsonText, ShortestFormIsToCharsForm) {
  const double listed[] = {1.0,
                           -1.0,
                           0.1,
                           100000.0,
                           123456.0,
                           1e21,
                           1e-7,
                           2.5e-5,
                           0.9170549741470968,
                           3.081256507046695,
                           -16.360479823152286,
                           1e100,
                           5e-324,
                           1.7976931348623157e308,
                           0.3,
                           1234567.0};
  std::uint64_t s = 88172645463325252ull;
  int checked = 0;
  for (int k = 0; k < 20000 + static_cast<int>(sizeof listed / sizeof listed[0]); ++k) {
    double v;
    if (k < static_cast<int>(sizeof listed / sizeof listed[0])) {
      v = listed[k];
    } else {
      // A xorshift step: the state must start nonzero, since zero would stay zero.
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      std::uint64_t bits = s;
      // Even k keep the random sign and fraction but get an exponent from -40 to 38, so k = 40
      // gives a magnitude from 1 up to 2; odd k keep all 64 bits.
      if (k % 2 == 0)
        bits = (bits & 0x800FFFFFFFFFFFFFull) |
               (static_cast<std::uint64_t>(1023 + (k % 80) - 40) << 52);
      std::memcpy(&v, &bits, sizeof v);
      // Random bits can form a NaN or an infinity, which are left out and not counted.
      if (!std::isfinite(v)) continue;
    }
    char text[40];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    // to_chars writes no closing NUL, so r.ptr marks the end.
    ASSERT_EQ(shortest(v), std::string(text, r.ptr)) << v;
    ++checked;
  }
  // Keeps the test from passing with most of its values skipped.
  EXPECT_GT(checked, 15000);
  EXPECT_EQ(shortest(0.0), "0");
  EXPECT_EQ(shortest(-0.0), "-0");
}

TEST(JsonText, NumbersAndStrings) {
  // JSON has no literal for NaN or infinity.
  EXPECT_EQ(number(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(number(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(number(2.5), "2.5");
  std::string out;
  cafit::append_json_number(out, std::int64_t{-76});
  cafit::append_json_string(out, "a\"b\\c\n\x01");
  cafit::append_json_string(out, "caf\xc3\xa9");  // UTF-8 stays
  cafit::append_json_string(out, "caf\xe9");      // a Latin-1 byte: U+00E9
  EXPECT_EQ(out, "-76\"a\\\"b\\\\c\\u000a\\u0001\"\"caf\xc3\xa9\"\"caf\\u00e9\"");
}

}  // namespace

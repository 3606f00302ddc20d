// Tests that every written form of one decimal number converts to the same nearest float.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/random_geometry.hpp"
#include "text/field_read.hpp"

namespace {

using cafit::convert_real;

float convert(const std::string& field) {
  float value = 0;
  const char* message = nullptr;
  EXPECT_TRUE(convert_real(field, 3, value, message)) << "'" << field << "'";
  return value;
}

bool same_bits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The plain form "[-]digits.digits" takes a short path; the same number with an exponent,
// with a "+" or with a blank inside takes the general one. Both must give the float nearest
// to the number, for 1 to 7 decimals and up to 8 digits (past the short path's 7).
TEST(DecimalForms, PlainAndGeneralFormsAgreeAndAreNearest) {
  cafit_test::Rng rng(1618033);
  char text[64];
  for (int trial = 0; trial < 20000; ++trial) {
    const int decimals = rng.integer(1, 7);
    const int digits = rng.integer(decimals, 8);
    long long mantissa = 0;
    for (int k = 0; k < digits; ++k) mantissa = mantissa * 10 + rng.integer(0, 9);
    const bool negative = rng.integer(0, 1) == 1;
    long long scale = 1;
    for (int k = 0; k < decimals; ++k) scale *= 10;
    std::snprintf(text, sizeof text, "%s%lld.%0*lld", negative ? "-" : "", mantissa / scale,
                  decimals, mantissa % scale);
    const std::string plain = text;
    SCOPED_TRACE(plain);
    const float want = std::strtof(plain.c_str(), nullptr);
    const float got = convert(plain);
    EXPECT_TRUE(same_bits(want, got)) << want << " vs " << got;
    // With leading blanks, as the fixed columns hold it.
    EXPECT_TRUE(same_bits(got, convert("   " + plain)));
    // The same number as digits without a point and an exponent, which the 3 implied
    // decimals shift further: the general path.
    std::snprintf(text, sizeof text, "%s%lldE%d", negative ? "-" : "", mantissa, 3 - decimals);
    EXPECT_TRUE(same_bits(got, convert(text))) << text;
    if (!negative) {
      EXPECT_TRUE(same_bits(got, convert("+" + plain)));
    }
  }
}

TEST(DecimalForms, EdgesOfThePlainForm) {
  struct Case {
    const char* field;
    float expected;
  };
  const Case cases[] = {
      {"   0.000", 0.0f},       {"  -0.000", -0.0f}, {"9999.999", 9999.999f},
      {"-999.999", -999.999f},  {"   -.500", -0.5f}, {"    .001", 0.001f},
      {"1234567.", 1234567.0f}, {"  12.3  ", 12.3f}, {"  1.2345", 1.2345f},
      {" 0.00001", 0.00001f},   {"-1.00000", -1.0f}, {"12345678", 12345.678f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const float got = convert(c.field);
    EXPECT_TRUE(same_bits(c.expected, got)) << c.expected << " vs " << got;
  }
  // Forms the short path must leave alone: a lone point reads by the general rules as 0,
  // and a second point is still a bad value.
  float value = 1;
  const char* message = nullptr;
  EXPECT_FALSE(convert_real("  1.2.3 ", 3, value, message));
  EXPECT_TRUE(convert_real("       .", 3, value, message));
  EXPECT_EQ(0.0f, value);
}

}  // namespace

// Field conversion: integer and decimal fields read, the comma rule, and fields written.
#include <gtest/gtest.h>

#include <cafit/error.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/random_geometry.hpp"
#include "text/field_read.hpp"
#include "text/field_write.hpp"

namespace cafit {
namespace {

struct IntCase {
  const char* field;
  bool ok;
  int32_t value;
};

TEST(FieldRead, IntegerFields) {
  const IntCase cases[] = {
      {"  12", true, 12},   {" 1 2", true, 12},   {"12  ", true, 12},  {"    ", true, 0},
      {"  -5", true, -5},   {"+  7", true, 7},    {"  - ", true, 0},   {"   -", false, 0},
      {"   +", false, 0},   {"12a ", false, 0},   {"1\t2 ", false, 0}, {"\t12 ", false, 0},
      {"-999", true, -999}, {"9999", true, 9999}, {"0000", true, 0},   {"--1 ", false, 0},
      {"1-2 ", false, 0},   {"", true, 0},
  };
  for (const IntCase& c : cases) {
    int32_t value = -12345;
    const char* message = nullptr;
    const bool ok = convert_int(c.field, value, message);
    EXPECT_EQ(ok, c.ok) << "field '" << c.field << "'";
    if (ok) {
      EXPECT_EQ(value, c.value) << "field '" << c.field << "'";
    } else {
      EXPECT_STREQ(message, "Bad value during integer read");
    }
  }
}

enum class Outcome { value, bad, range };

struct RealCase {
  const char* field;
  Outcome outcome;
  float value;
};

TEST(FieldRead, DecimalFields) {
  const RealCase cases[] = {
      {"  12.345", Outcome::value, 12.345f}, {"   12345", Outcome::value, 12.345f},
      {"  1234  ", Outcome::value, 1.234f},  {"     1.5", Outcome::value, 1.5f},
      {"   1.5E2", Outcome::value, 150.0f},  {"  1.5d+2", Outcome::value, 150.0f},
      {"  1.5e 2", Outcome::value, 150.0f},  {"  1.5D-1", Outcome::value, 0.15f},
      {"    15E2", Outcome::value, 1.5f},    {"   1.5-2", Outcome::value, 0.015f},
      {"   1.5+2", Outcome::value, 150.0f},  {"        ", Outcome::value, 0.0f},
      {"       .", Outcome::value, 0.0f},    {"     E5 ", Outcome::value, 0.0f},
      {"  -     ", Outcome::value, 0.0f},    {"  -1.5  ", Outcome::value, -1.5f},
      {"+ 1.5   ", Outcome::value, 1.5f},    {"-  .5   ", Outcome::value, -0.5f},
      {" 1 2.3 4", Outcome::value, 12.34f},  {"  .0625 ", Outcome::value, 0.0625f},
      {"     100", Outcome::value, 0.1f},    {"   -0.00", Outcome::value, -0.0f},
      {"0.000001", Outcome::value, 1e-6f},   {"99999999", Outcome::value, 99999.999f},
      {"1.0E-40 ", Outcome::value, 1e-40f},  {"1.4E-45 ", Outcome::value, 1.4e-45f},
      {"3.4E38  ", Outcome::value, 3.4e38f}, {"  1.2.3 ", Outcome::bad, 0},
      {"  1.5E  ", Outcome::bad, 0},         {"   1.5E+", Outcome::bad, 0},
      {"  1.5E +", Outcome::bad, 0},         {"  1.5E+ ", Outcome::bad, 0},
      {"  1.5E2x", Outcome::bad, 0},         {"  1.5E2.", Outcome::bad, 0},
      {"     NaN", Outcome::bad, 0},         {"     Inf", Outcome::bad, 0},
      {"  1.5x  ", Outcome::bad, 0},         {"  1\t5   ", Outcome::bad, 0},
      {"  x     ", Outcome::bad, 0},         {"  +-1   ", Outcome::bad, 0},
      {"1.0E-50 ", Outcome::range, 0},       {"7.0E-46 ", Outcome::range, 0},
      {"-1.0E-50", Outcome::range, 0},       {"3.5E38  ", Outcome::range, 0},
      {"1.0E99  ", Outcome::range, 0},       {"0.0E99  ", Outcome::value, 0.0f},
  };
  for (const RealCase& c : cases) {
    float value = -777.0f;
    const char* message = nullptr;
    const bool ok = convert_real(c.field, 3, value, message);
    SCOPED_TRACE(std::string("field '") + c.field + "'");
    if (c.outcome == Outcome::value) {
      ASSERT_TRUE(ok) << message;
      // Bit-identical to the compiler's own correctly rounded float literal.
      uint32_t got = 0;
      uint32_t want = 0;
      std::memcpy(&got, &value, 4);
      std::memcpy(&want, &c.value, 4);
      EXPECT_EQ(got, want) << value << " vs " << c.value;
    } else {
      ASSERT_FALSE(ok);
      EXPECT_STREQ(message, c.outcome == Outcome::bad ? "Bad value during floating point read"
                                                      : "Range error during floating point read");
    }
  }
}

// Every eight-character decimal of the form "ddd.ddd" must give the float nearest to it.
TEST(FieldRead, DecimalFieldsAreCorrectlyRounded) {
  char field[9];
  for (int v = -99999; v <= 999999; v += 7) {
    std::snprintf(field, sizeof field, "%8.3f", v / 1000.0);
    float value = 0;
    const char* message = nullptr;
    ASSERT_TRUE(convert_real(field, 3, value, message)) << field;
    EXPECT_EQ(value, std::strtof(field, nullptr)) << field;
  }
}

TEST(FieldCursor, CommaShortensTheFieldAndShiftsTheRest) {
  // Columns 23-26 hold "1,23": the integer is 1 and every later field starts two columns
  // earlier, so the coordinates are read from columns 29-52.
  std::string text =
      std::string("ATOM      1  CA  ALA A") + "1,23" + "  " + "   1.500" + "  -2.250" + "   3.125";
  text.resize(500, ' ');
  FieldCursor cursor{text.data(), 500, 0, "a.pdb", 7};
  skip_field(cursor, 17);
  char name[3];
  read_chars(cursor, 3, name, 3);
  skip_field(cursor, 2);
  EXPECT_EQ(std::string(name, 3), "ALA");
  EXPECT_EQ(read_int(cursor, 4), 1);
  skip_field(cursor, 4);
  EXPECT_EQ(read_real(cursor, 8, 3), 1.5f);
  EXPECT_EQ(read_real(cursor, 8, 3), -2.25f);
  EXPECT_EQ(read_real(cursor, 8, 3), 3.125f);
}

TEST(FieldCursor, CommaInDecimalFieldAndNotInCharacterField) {
  std::string text = "A,C1.5,2.25    ,7";
  text.resize(500, ' ');
  FieldCursor cursor{text.data(), 500, 0, "a.pdb", 1};
  char chars[3];
  read_chars(cursor, 3, chars, 3);
  EXPECT_EQ(std::string(chars, 3), "A,C");
  EXPECT_EQ(read_real(cursor, 8, 3), 1.5f);
  EXPECT_EQ(read_real(cursor, 8, 3), 2.25f);  // "2.25    " then the comma ends the next
  EXPECT_EQ(read_real(cursor, 8, 3), 0.0f);   // an empty field before the comma
  EXPECT_EQ(read_int(cursor, 4), 7);
}

TEST(FieldCursor, BadFieldThrowsWithPlaceAndMessage) {
  std::string text = "  1.5x  ";
  text.resize(500, ' ');
  FieldCursor cursor{text.data(), 500, 0, "model.pdb", 12};
  try {
    read_real(cursor, 8, 3);
    FAIL() << "no stop";
  } catch (const Error& stop) {
    EXPECT_EQ(stop.place(), "cafit: bad field in 'model.pdb', line 12");
    EXPECT_EQ(stop.message(), "cafit: error: Bad value during floating point read");
    EXPECT_EQ(stop.kind(), Error::Kind::content);
  }
}

// What the conversion of the characters up to a comma gives, written as a cursor read reports
// it: the value's bits and where the cursor ends, or the message of the failure.
std::string converted(const std::string& chars, bool real) {
  const size_t comma = chars.find(',');
  const std::string field = chars.substr(0, comma);
  const size_t end = comma == std::string::npos ? chars.size() : comma + 1;
  const char* message = nullptr;
  if (real) {
    float value = 0;
    if (!convert_real(field, 3, value, message)) return message;
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return std::to_string(bits) + " @" + std::to_string(end);
  }
  int32_t value = 0;
  if (!convert_int(field, value, message)) return message;
  return std::to_string(value) + " @" + std::to_string(end);
}

std::string cursor_read(const std::string& chars, int text_length, bool real) {
  // The field's characters, then blanks up to text_length: the cursor reads the field where
  // it stands when the text holds all of it, else as a blank-padded copy.
  std::string text = chars;
  text.resize(500, ' ');
  FieldCursor cursor{text.data(), text_length, 0, "a.pdb", 1};
  try {
    if (real) {
      const float value = read_real(cursor, static_cast<int>(chars.size()), 3);
      uint32_t bits = 0;
      std::memcpy(&bits, &value, 4);
      return std::to_string(bits) + " @" + std::to_string(cursor.pos);
    }
    const int32_t value = read_int(cursor, static_cast<int>(chars.size()));
    return std::to_string(value) + " @" + std::to_string(cursor.pos);
  } catch (const Error& e) {
    return e.reason();
  }
}

// Fields read by a cursor, wholly inside its text or cut short by the text's end, give what
// the conversion of the same characters gives: the usual forms and random strings of the
// characters that matter, in the widths the readers use.
TEST(FieldCursor, ReadsInPlaceAsTheConversionDoes) {
  const std::string listed[] = {
      "  12.345", "-999.999", "9999.999", "    .500", "   -.500", "  -0.000", "   0.000",
      "  1.2345", " 12.3456", "12345678", "  12.3  ", "- 12.345", "  -12.34", "1234.5-1",
      "   1.5E2", "  +1.500", " 1 2.345", "    1.23", "   -    ", "        ", "  12.3,5",
      "  -1.,  ", "  12.34.", "x  1.000", "  ",       "  -5",     " 1 2",     "-999",
      "9999",     "   -",     "+  7",     "1,2 ",     "12a ",     "0000",
  };
  const std::string alphabet = " -+.0123456789E,x";
  cafit_test::Rng rng(20261215);
  std::vector<std::string> fields(std::begin(listed), std::end(listed));
  for (int k = 0; k < 40000; ++k) {
    std::string f(static_cast<size_t>(rng.integer(1, 9)), ' ');
    for (char& c : f) {
      // Mostly digits and blanks, as real fields are, so that many are valid numbers.
      const int pick = rng.integer(0, 9);
      c = pick < 5   ? static_cast<char>('0' + rng.integer(0, 9))
          : pick < 7 ? ' '
                     : alphabet[static_cast<size_t>(rng.integer(0, 16))];
    }
    fields.push_back(f);
  }
  for (const std::string& f : fields) {
    SCOPED_TRACE("field '" + f + "'");
    const auto width = static_cast<int>(f.size());
    for (const bool real : {true, false}) {
      const std::string want = converted(f, real);
      EXPECT_EQ(cursor_read(f, 500, real), want);
      EXPECT_EQ(cursor_read(f, width, real), want);
      // The text ends inside the field: what lies beyond reads as blanks.
      const int cut = width / 2;
      std::string padded = f.substr(0, static_cast<size_t>(cut));
      padded.resize(f.size(), ' ');
      EXPECT_EQ(cursor_read(f, cut, real), converted(padded, real));
    }
  }
}

struct IntOut {
  int64_t value;
  int width;
  const char* text;
};

TEST(FieldWrite, IntegerFields) {
  const IntOut cases[] = {
      {0, 4, "   0"},
      {-999, 4, "-999"},
      {10000, 4, "****"},
      {-1000, 4, "****"},
      {-3, 5, "   -3"},
      {-3, 6, "    -3"},
      {9999, 4, "9999"},
      {12, 5, "   12"},
      {INT32_MIN, 11, "-2147483648"},
      {INT32_MIN, 10, "**********"},
  };
  for (const IntOut& c : cases) {
    OutLine line;
    put_int(line, c.value, c.width);
    EXPECT_EQ(std::string(line.text, static_cast<size_t>(line.length)), c.text) << c.value;
  }
}

struct FixedOut {
  double value;
  bool from_float;
  const char* text;
};

TEST(FieldWrite, DecimalFields) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  const FixedOut cases[] = {
      {0.0625, false, "   0.063"},
      {-0.0625, false, "  -0.063"},
      {0.3125, false, "   0.313"},
      {0.0004, false, "   0.000"},
      {-0.0004, false, "   0.000"},
      {-0.0006, false, "  -0.001"},
      {0.5, false, "   0.500"},
      {-0.5, false, "  -0.500"},
      {0.0, false, "   0.000"},
      {-0.0, false, "   0.000"},
      {9999.999, true, "9999.999"},
      {9999.9996, false, "********"},
      {-999.999, false, "-999.999"},
      {-999.9996, false, "********"},
      {10000.0, false, "********"},
      {-1000.0, false, "********"},
      {nan, false, "     NaN"},
      {inf, false, "    +Inf"},
      {-inf, false, "    -Inf"},
      {2.0005, true, "   2.000"},
      {1.2345, true, "   1.235"},
      {1.2344999999, true, "   1.235"},
      {1e300, false, "********"},
      {-1e-300, false, "   0.000"},
      {-12.3456, false, " -12.346"},
      {0.9995, true, "   0.999"},
      {4.9406564584124654e-324, false, "   0.000"},
  };
  for (const FixedOut& c : cases) {
    OutLine line;
    if (c.from_float) {
      put_fixed(line, static_cast<float>(c.value), 8, 3);
    } else {
      put_fixed(line, c.value, 8, 3);
    }
    EXPECT_EQ(std::string(line.text, static_cast<size_t>(line.length)), c.text)
        << c.value << (c.from_float ? " (float)" : "");
  }
}

// Rounding decided on the exact binary value: compare with the C library's exact decimal
// expansion of the same double (which rounds ties to even, so ties are skipped here).
TEST(FieldWrite, DecimalFieldsMatchExactExpansion) {
  uint64_t state = 12345;
  for (int k = 0; k < 200000; ++k) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double v = (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.3) * 2000.0;
    char exact[64];
    std::snprintf(exact, sizeof exact, "%.30f", std::fabs(v));
    const char* point = std::strchr(exact, '.');
    if (std::strncmp(point + 4, "5000000000", 10) == 0) continue;  // a tie
    char want[32];
    std::snprintf(want, sizeof want, "%8.3f", v);
    std::string expected = want;
    if (expected == "  -0.000") expected = "   0.000";
    OutLine line;
    put_fixed(line, v, 8, 3);
    ASSERT_EQ(std::string(line.text, static_cast<size_t>(line.length)), expected) << exact;
  }
}

// Values whose rounded digits need more than 64 bits (up to 1e15 with nine decimals) take the
// wide path; exact binary fractions, so printf's digits are the exact ones.
TEST(FieldWrite, DecimalFieldsBeyondSixtyFourBits) {
  const double values[] = {1e14 + 0.5,      987654321012345.0,     5e14 + 0.25,
                           -3.5e14 - 0.125, 18446744073.709551615, -999999999999999.0};
  for (const double v : values) {
    char want[64];
    std::snprintf(want, sizeof want, "%30.9f", v);
    OutLine line;
    put_fixed(line, v, 30, 9);
    EXPECT_EQ(std::string(line.text, static_cast<size_t>(line.length)), want) << v;
  }
}

// Halves to even: printf's digits on every value, exact halves included (multiples of 1/16
// and 1/2^k at 1, 3 and 4 decimals, both paths, both signs), and put_fixed's away from them
// on the halves alone.
TEST(FieldWrite, DecimalFieldsWithHalvesToEven) {
  std::vector<double> values;
  for (int k = -64; k <= 64; ++k) values.push_back(k / 16.0);
  for (int k = -40; k <= 40; ++k) values.push_back(k / 1024.0 + 123.0);
  for (int k = 0; k < 20; ++k) values.push_back(k + 0.25);
  uint64_t state = 99;
  for (int k = 0; k < 20000; ++k) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    values.push_back((static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5) * 3000.0);
  }
  int halves = 0;
  for (const double v : values) {
    for (const int decimals : {1, 3, 4, 9}) {
      char want[64];
      std::snprintf(want, sizeof want, "%20.*f", decimals, v);
      std::string expected = want;
      const std::size_t minus = expected.find("-0.");
      if (minus != std::string::npos &&
          expected.find_first_not_of("-0.", minus) == std::string::npos) {
        expected[minus] = ' ';  // no "-" on a value that rounds to zero
      }
      OutLine even;
      put_fixed_even(even, v, 20, decimals);
      ASSERT_EQ(std::string(even.text, static_cast<size_t>(even.length)), expected)
          << v << " to " << decimals;
      OutLine away;
      put_fixed(away, v, 20, decimals);
      if (std::string(away.text, static_cast<size_t>(away.length)) != expected) ++halves;
    }
  }
  EXPECT_GT(halves, 50);  // the halves above, where the two rules differ
}

TEST(FieldWrite, CharactersLiteralsAndBlanks) {
  OutLine line;
  put_literal(line, "Structure1: ");
  put_chars(line, "a.pdb", 10);
  put_chars(line, "/data/pdb/1abc.pdb", 10);
  put_blanks(line, 4);
  put_literal(line, "#");
  EXPECT_EQ(std::string(line.text, static_cast<size_t>(line.length)),
            "Structure1: a.pdb     /data/pdb/    #");
}

}  // namespace
}  // namespace cafit

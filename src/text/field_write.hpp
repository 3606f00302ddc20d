// Building fixed-column output lines: literals, blanks, character, integer and decimal fields.
#ifndef CAFIT_TEXT_FIELD_WRITE_HPP_
#define CAFIT_TEXT_FIELD_WRITE_HPP_

#include <cstdint>
#include <string>
#include <string_view>

namespace cafit {

// One output line under construction; fields are appended left to right with nothing
// between them.
struct OutLine {
  static constexpr int capacity = 256;
  char text[capacity];
  int length = 0;
};

// A literal, as it stands.
void put_literal(OutLine& line, std::string_view literal);
// n blanks (nX).
void put_blanks(OutLine& line, int n);
// The first `width` characters of a value of at least that many characters (Aw).
void put_chars(OutLine& line, std::string_view value, int width);
// An integer right-justified in `width` columns, asterisks when it does not fit (Iw).
void put_int(OutLine& line, int64_t value, int width);
// A decimal field (Fw.d) from a double or a float (widened exactly). Rounding is decided on
// the exact binary value, halves away from zero; "NaN", "+Inf", "-Inf"; asterisks on
// overflow; never a "+", and no "-" on a value that rounds to zero.
void put_fixed(OutLine& line, double value, int width, int decimals);
inline void put_fixed(OutLine& line, float value, int width, int decimals) {
  put_fixed(line, static_cast<double>(value), width, decimals);
}

// The same with exact halves rounded to the even last digit (as C's printf and Python print
// decimals): 0.0625 to 3 decimals is 0.062, where put_fixed writes 0.063.
void put_fixed_even(OutLine& line, double value, int width, int decimals);
// Appends the line and its line feed to `out`.
void append_line(std::string& out, const OutLine& line);

}  // namespace cafit

#endif  // CAFIT_TEXT_FIELD_WRITE_HPP_

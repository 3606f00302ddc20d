// A matrix cell's text: a single-precision value as the report prints it, blanks dropped.
#ifndef CAFIT_BATCH_CELL_TEXT_HPP_
#define CAFIT_BATCH_CELL_TEXT_HPP_

#include <algorithm>
#include <cafit/report.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace cafit::batch {

// The most a cell's text takes: the report's field is 8 characters wide.
constexpr std::size_t cell_text_room = 8;

// Writes the value as format_decimal(value, 8, 3) writes it, without its leading blanks, at
// `out` (room for cell_text_room characters), and returns the end:
// "3.067", "0.000", "NaN", "********". A million cells a matrix, so the common case is
// written here: a float times 1000 is exact in double (24 + 10 bits), and so is adding 0.5 and
// rounding down, which rounds the exact value to 3 decimals, halves away from zero; anything
// else (a negative, a NaN, a value the field cannot hold) goes through format_decimal.
// append_decimal3 appends it to a string.
inline char* put_decimal3(char* out, float value) {
  const double v = static_cast<double>(value);
  if (v >= 0.0 && v < 9999.0) {
    const auto r = static_cast<std::uint64_t>(std::floor(v * 1000.0 + 0.5));
    const std::uint64_t whole = r / 1000;
    const std::uint64_t frac = r % 1000;
    char digits[8];
    int d = 0;
    std::uint64_t w = whole;
    do {
      digits[d++] = static_cast<char>('0' + w % 10);
      w /= 10;
    } while (w > 0);
    while (d > 0) *out++ = digits[--d];
    *out++ = '.';
    *out++ = static_cast<char>('0' + frac / 100);
    *out++ = static_cast<char>('0' + frac / 10 % 10);
    *out++ = static_cast<char>('0' + frac % 10);
    return out;
  }
  const std::string text = format_decimal(v);
  const std::size_t from = text.find_first_not_of(' ');
  return std::copy(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), out);
}

// The most a TM-score's text takes: the field of 16 the report's scores are formatted in.
constexpr std::size_t score_text_room = 16;

// Writes a TM-score as format_decimal(value, 16, 5) writes it, without its leading blanks,
// at `out` (room for score_text_room characters), and returns the end: "0.53125", "1.00000",
// "NaN".
inline char* put_decimal5(char* out, double value) {
  const std::string text = format_decimal(value, 16, 5);
  const std::size_t from = text.find_first_not_of(' ');
  return std::copy(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), out);
}

inline void append_decimal3(std::string& out, float value) {
  char text[cell_text_room];
  out.append(text, static_cast<std::size_t>(put_decimal3(text, value) - text));
}

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_CELL_TEXT_HPP_

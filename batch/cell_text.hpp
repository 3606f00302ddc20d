// A matrix cell's text: a single-precision value as the report prints it, blanks dropped.
#ifndef CAFIT_BATCH_CELL_TEXT_HPP_
#define CAFIT_BATCH_CELL_TEXT_HPP_

#include <cafit/report.hpp>
#include <cmath>
#include <cstdint>
#include <string>

namespace cafit::batch {

// Appends the value as format_decimal(value, 8, 3) writes it, without its leading blanks:
// "3.067", "0.000", "NaN", "********". A million cells a matrix, so the common case is
// written here: a float times 1000 is exact in double (24 + 10 bits), and so is adding 0.5 and
// rounding down, which rounds the exact value to 3 decimals, halves away from zero; anything
// else (a negative, a NaN, a value the field cannot hold) goes through format_decimal.
inline void append_decimal3(std::string& out, float value) {
  const double v = static_cast<double>(value);
  if (v >= 0.0 && v < 9999.0) {
    const auto r = static_cast<std::uint64_t>(std::floor(v * 1000.0 + 0.5));
    const std::uint64_t whole = r / 1000;
    const std::uint64_t frac = r % 1000;
    char text[16];
    int n = 0;
    char digits[8];
    int d = 0;
    std::uint64_t w = whole;
    do {
      digits[d++] = static_cast<char>('0' + w % 10);
      w /= 10;
    } while (w > 0);
    while (d > 0) text[n++] = digits[--d];
    text[n++] = '.';
    text[n++] = static_cast<char>('0' + frac / 100);
    text[n++] = static_cast<char>('0' + frac / 10 % 10);
    text[n++] = static_cast<char>('0' + frac % 10);
    out.append(text, static_cast<std::size_t>(n));
    return;
  }
  const std::string text = format_decimal(v);
  out.append(text, text.find_first_not_of(' '));
}

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_CELL_TEXT_HPP_

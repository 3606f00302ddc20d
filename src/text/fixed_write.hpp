// Decimal fields of a few decimals written straight from a double, as put_fixed writes them.
#ifndef CAFIT_TEXT_FIXED_WRITE_HPP_
#define CAFIT_TEXT_FIXED_WRITE_HPP_

#include <cmath>
#include <cstdint>

#include "text/field_write.hpp"

namespace cafit {

// "00" to "99", each pair of digits as it is written.
inline constexpr char digit_pairs[201] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596"
    "979899";

// The Width bytes put_fixed(line, value, Width, Decimals) writes, written to `out`, for the
// values of structure files (below 2^40 in magnitude once scaled), found without put_fixed's
// exact 128-bit arithmetic: value * 10^Decimals rounded to the nearest double lies on the
// same side of every half as the exact product does, unless it is that half, and only then is
// the exact product (one fused multiply-add) asked which way the half goes. False, with
// nothing written, for other values and where the digits do not fit (put_fixed then writes
// its asterisks, or the form without a leading zero).
template <int Width, int Decimals>
inline bool write_fixed_scaled(char* out, double value) {
  static_assert(Decimals >= 1 && Decimals <= 4 && Width <= 16, "a coordinate's field");
  constexpr double scale = Decimals == 1 ? 1e1 : Decimals == 2 ? 1e2 : Decimals == 3 ? 1e3 : 1e4;
  constexpr std::uint64_t unit = Decimals == 1   ? 10
                                 : Decimals == 2 ? 100
                                 : Decimals == 3 ? 1000
                                                 : 10000;
  const double magnitude = std::fabs(value);
  const double scaled = magnitude * scale;
  if (!(scaled < 1099511627776.0)) return false;
  const double whole = std::floor(scaled);
  const double rest = scaled - whole;  // exact
  auto rounded = static_cast<std::uint64_t>(whole);
  if (rest > 0.5) {
    ++rounded;
  } else if (rest == 0.5) {
    // The product rounded to this half: the exact one decides, and a true half goes away
    // from zero.
    if (std::fma(magnitude, scale, -scaled) >= 0.0) ++rounded;
  }
  // The digits two at a time from the right (half the divisions of one at a time, each of
  // which waits on the one before), the decimals first.
  char digits[24];
  int n = 24;
  std::uint64_t frac = rounded % unit;
  std::uint64_t w = rounded / unit;
  for (int k = Decimals; k > 0; k -= 2) {
    const auto pair = static_cast<unsigned>(frac % 100);
    frac /= 100;
    digits[--n] = digit_pairs[2 * pair + 1];
    if (k > 1) digits[--n] = digit_pairs[2 * pair];
  }
  digits[--n] = '.';
  while (w >= 100) {
    const auto pair = static_cast<unsigned>(w % 100);
    w /= 100;
    digits[--n] = digit_pairs[2 * pair + 1];
    digits[--n] = digit_pairs[2 * pair];
  }
  if (w >= 10) {
    digits[--n] = digit_pairs[2 * w + 1];
    digits[--n] = digit_pairs[2 * w];
  } else {
    digits[--n] = static_cast<char>('0' + w);
  }
  if (value < 0 && rounded != 0) digits[--n] = '-';
  const int length = 24 - n;
  if (length > Width) return false;
  for (int k = 0; k < Width - length; ++k) out[k] = ' ';
  for (int k = 0; k < length; ++k) out[Width - length + k] = digits[n + k];
  return true;
}

// The same field appended to `line`, by put_fixed where the short way does not write it.
template <int Width, int Decimals>
inline void put_fixed_scaled(OutLine& line, double value) {
  if (line.length + Width <= OutLine::capacity &&
      write_fixed_scaled<Width, Decimals>(line.text + line.length, value)) {
    line.length += Width;
    return;
  }
  put_fixed(line, value, Width, Decimals);
}

}  // namespace cafit

#endif  // CAFIT_TEXT_FIXED_WRITE_HPP_

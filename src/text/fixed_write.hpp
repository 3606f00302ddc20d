// Decimal fields of a few decimals written straight from a double, as put_fixed writes them.
#ifndef CAFIT_TEXT_FIXED_WRITE_HPP_
#define CAFIT_TEXT_FIXED_WRITE_HPP_

#include <cmath>
#include <cstdint>
#include <cstring>

#include "text/field_write.hpp"

namespace cafit {

// "00" to "99", each pair of digits as it is written.
inline constexpr char digit_pairs[201] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596"
    "979899";

// Four bytes each, first byte first: the whole parts 0 to 999 right-justified in four places
// ("  12"), then from negative_from on -0 to -999 (" -12"); and the point with three decimals
// (".050") for 0 to 999, whose first bytes are the point and fewer decimals of ten or a
// hundred times fewer thousandths.
struct FixedFieldTables {
  static constexpr std::uint32_t negative_from = 1000;
  std::uint32_t whole[2 * negative_from] = {};
  std::uint32_t decimals[1000] = {};

  constexpr FixedFieldTables() {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "fields built as little-endian words");
    for (std::uint32_t w = 0; w < 2 * negative_from; ++w) {
      const bool negative = w >= negative_from;
      std::uint32_t v = negative ? w - negative_from : w;
      char places[4] = {' ', ' ', ' ', ' '};
      int k = 3;
      do {
        places[k--] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v != 0);
      if (negative) places[k] = '-';
      whole[w] = bytes_of(places);
    }
    for (std::uint32_t f = 0; f < 1000; ++f) {
      const char point[4] = {'.', static_cast<char>('0' + f / 100),
                             static_cast<char>('0' + f / 10 % 10), static_cast<char>('0' + f % 10)};
      decimals[f] = bytes_of(point);
    }
  }

  // The whole part w (below 10000, below 1000 where negative) in four places, as above.
  std::uint32_t whole_places(std::uint64_t w, std::uint64_t negative) const {
    if (__builtin_expect(w < negative_from, 1)) return whole[w + negative_from * negative];
    // Four digits: the thousands, then the rest with its zeros.
    const std::uint32_t thousands = static_cast<std::uint32_t>(w / 1000);
    const std::uint32_t rest = static_cast<std::uint32_t>(w - thousands * 1000);
    return (static_cast<std::uint32_t>('0') + thousands) | (decimals[rest] & 0xFFFFFF00u);
  }

 private:
  // The four bytes as they stand in memory on a little-endian machine.
  static constexpr std::uint32_t bytes_of(const char (&c)[4]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])) << 24;
  }
};
inline constexpr FixedFieldTables fixed_field_tables{};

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
  // The whole part by truncation (the product is not negative and below 2^40, so exactly
  // its floor), without the floor function's steps for every magnitude.
  // Signs and magnitudes vary from value to value without a pattern: what depends on them is
  // computed, not branched on.
  auto rounded = static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled));
  const double rest = scaled - static_cast<double>(static_cast<std::int64_t>(rounded));  // exact
  rounded += static_cast<std::uint64_t>(rest > 0.5);
  if (rest == 0.5) {
    // The product rounded to this half: the exact one decides, and a true half goes away
    // from zero.
    if (std::fma(magnitude, scale, -scaled) >= 0.0) ++rounded;
  }
  const bool negative =
      (static_cast<unsigned>(value < 0) & static_cast<unsigned>(rounded != 0)) != 0;
  if constexpr (Width <= 8 && Decimals <= 3) {
    // The field as one word, from two tables: the whole part right-justified with its sign,
    // and the point with the decimals (no chain of divisions, no branch on the sign or the
    // number of digits).
    constexpr int places = Width - Decimals - 1;
    static_assert(places >= 1 && places <= 4, "a coordinate's field");
    constexpr std::uint64_t limit = places == 1   ? 10
                                    : places == 2 ? 100
                                    : places == 3 ? 1000
                                                  : 10000;
    constexpr std::uint64_t tenth = Decimals == 1 ? 100 : Decimals == 2 ? 10 : 1;
    const std::uint64_t w = rounded / unit;
    const std::uint64_t f = rounded - w * unit;
    const std::uint64_t sign = negative ? 1 : 0;
    // A negative whole part needs a place for its sign.
    if (w >= (negative ? limit / 10 : limit)) return false;
    const std::uint64_t word =
        (fixed_field_tables.whole_places(w, sign) >> (8 * (4 - places))) |
        (static_cast<std::uint64_t>(fixed_field_tables.decimals[f * tenth]) << (8 * places));
    std::memcpy(out, &word, Width);
    return true;
  }
  if constexpr (Width > 8 && Decimals >= 3 && Decimals <= 4) {
    // Wider fields of whole parts below 10000 (below 1000 where negative): blanks, then the
    // four places and the decimals from the same tables.
    const std::uint64_t w = rounded / unit;
    const std::uint64_t f = rounded - w * unit;
    if (w < (negative ? 1000u : 10000u)) {
      constexpr int blanks = Width - 5 - Decimals;
      static_assert(blanks >= 0, "a field of at least the four places and the decimals");
      for (int k = 0; k < blanks; ++k) out[k] = ' ';
      const std::uint32_t whole = fixed_field_tables.whole_places(w, negative ? 1 : 0);
      std::memcpy(out + blanks, &whole, 4);
      const std::uint32_t point =
          fixed_field_tables.decimals[Decimals == 3 ? f : f / 10];  // ".ddd"
      std::memcpy(out + blanks + 4, &point, 4);
      if constexpr (Decimals == 4) out[blanks + 8] = static_cast<char>('0' + f % 10);
      return true;
    }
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
  if (negative) digits[--n] = '-';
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

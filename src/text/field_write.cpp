// Building fixed-column output lines: literals, blanks, character, integer and decimal fields.
#include "text/field_write.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace cafit {

namespace {

// Wide enough to hold a 53-bit mantissa times 10^9 and the shifts of the exact rounding.
__extension__ typedef unsigned __int128 u128;

void put_raw(OutLine& line, const char* data, int n) {
  if (n > OutLine::capacity - line.length) n = OutLine::capacity - line.length;
  std::memcpy(line.text + line.length, data, static_cast<size_t>(n));
  line.length += n;
}

// Right-justifies `digits` in `width` columns, or fills them with asterisks.
void put_justified(OutLine& line, const char* digits, int n, int width) {
  if (n > width) {
    for (int k = 0; k < width; ++k) put_raw(line, "*", 1);
    return;
  }
  put_blanks(line, width - n);
  put_raw(line, digits, n);
}

// Writes the decimal digits of v, most significant first; returns how many. The digits of
// the part that fits 64 bits come from 64-bit divisions, which are single instructions where
// 128-bit ones are library calls (and slower still in WebAssembly).
int unsigned_digits(u128 v, char* out) {
  char rev[48];
  int n = 0;
  while (v > UINT64_MAX) {
    rev[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  auto w = static_cast<uint64_t>(v);
  do {
    rev[n++] = static_cast<char>('0' + static_cast<int>(w % 10));
    w /= 10;
  } while (w != 0);
  for (int k = 0; k < n; ++k) out[k] = rev[n - 1 - k];
  return n;
}

// 10^k for the decimals a field may have (0 to 9).
constexpr uint64_t powers_of_ten[] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};

// |value| * 10^decimals rounded to an integer, halves away from zero (or to even), computed
// exactly from the binary value. `value` is finite and below 1e15 in magnitude, decimals <= 9.
u128 scaled_rounded(double value, int decimals, bool halves_to_even) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  // Zero and subnormal values: below 1e-300, so their rounded value is 0 at any decimals.
  if (biased == 0) return 0;
  // |value| = mantissa * 2^exp2, with the 53-bit mantissa an exact integer.
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int exp2 = biased - 1075;
  if (decimals <= 3 && exp2 < 0) {
    // mantissa * 1000 < 2^63: all in 64 bits, as the fields in use need.
    const uint64_t scaled = mantissa * powers_of_ten[decimals];
    const int shift = -exp2;
    if (shift >= 64) return 0;  // scaled < 2^63 <= half the unit of the shift
    const uint64_t half = uint64_t{1} << (shift - 1);
    const uint64_t rounded = (scaled + half) >> shift;
    // An exact half rounded up to an odd number goes back down to the even one.
    if (halves_to_even && (scaled & ((half << 1) - 1)) == half && (rounded & 1) != 0) {
      return rounded - 1;
    }
    return rounded;
  }
  const u128 scaled = static_cast<u128>(mantissa) * powers_of_ten[decimals];
  if (exp2 >= 0) return scaled << exp2;
  const int shift = -exp2;
  if (shift >= 127) return 0;
  const u128 half = static_cast<u128>(1) << (shift - 1);
  const u128 rounded = (scaled + half) >> shift;
  if (halves_to_even && (scaled & ((half << 1) - 1)) == half && (rounded & 1) != 0) {
    return rounded - 1;
  }
  return rounded;
}

}  // namespace

void put_literal(OutLine& line, std::string_view literal) {
  put_raw(line, literal.data(), static_cast<int>(literal.size()));
}

void put_blanks(OutLine& line, int n) {
  if (n > OutLine::capacity - line.length) n = OutLine::capacity - line.length;
  if (n <= 0) return;
  std::memset(line.text + line.length, ' ', static_cast<size_t>(n));
  line.length += n;
}

void put_chars(OutLine& line, std::string_view value, int width) {
  const int n = static_cast<int>(value.size()) < width ? static_cast<int>(value.size()) : width;
  put_raw(line, value.data(), n);
  put_blanks(line, width - n);
}

void put_int(OutLine& line, int64_t value, int width) {
  char digits[48];
  int n = 0;
  u128 magnitude = 0;
  if (value < 0) {
    digits[n++] = '-';
    magnitude = static_cast<u128>(-(value + 1)) + 1;
  } else {
    magnitude = static_cast<u128>(value);
  }
  n += unsigned_digits(magnitude, digits + n);
  put_justified(line, digits, n, width);
}

namespace {

void put_rounded(OutLine& line, double value, int width, int decimals, bool halves_to_even) {
  if (std::isnan(value)) {
    put_justified(line, "NaN", 3, width);
    return;
  }
  if (std::isinf(value)) {
    put_justified(line, value < 0 ? "-Inf" : "+Inf", 4, width);
    return;
  }
  // Beyond 1e15 no field in use has room; the exact rounding below needs the bound.
  if (std::fabs(value) >= 1e15 || decimals > 9) {
    put_justified(line, "", width + 1, width);
    return;
  }
  const u128 rounded = scaled_rounded(value, decimals, halves_to_even);
  const uint64_t unit = powers_of_ten[decimals];
  // The whole part and the decimals; in 64 bits whenever the rounded value fits them.
  u128 whole = 0;
  uint64_t frac = 0;
  if (rounded <= UINT64_MAX) {
    const auto r = static_cast<uint64_t>(rounded);
    whole = r / unit;
    frac = r % unit;
  } else {
    whole = rounded / unit;
    frac = static_cast<uint64_t>(rounded % unit);
  }

  char digits[64];
  int n = 0;
  if (value < 0 && rounded != 0) digits[n++] = '-';
  if (whole != 0) n += unsigned_digits(whole, digits + n);
  const bool no_whole_digit = whole == 0;
  digits[n++] = '.';
  for (int k = decimals - 1; k >= 0; --k) {
    digits[n + k] = static_cast<char>('0' + static_cast<int>(frac % 10));
    frac /= 10;
  }
  n += decimals;
  if (no_whole_digit && n < width) {
    // A leading "0" before the point, where the field has room for it.
    const int point_at = (digits[0] == '-') ? 1 : 0;
    std::memmove(digits + point_at + 1, digits + point_at, static_cast<size_t>(n - point_at));
    digits[point_at] = '0';
    ++n;
  }
  put_justified(line, digits, n, width);
}

}  // namespace

void put_fixed(OutLine& line, double value, int width, int decimals) {
  put_rounded(line, value, width, decimals, false);
}

void put_fixed_even(OutLine& line, double value, int width, int decimals) {
  put_rounded(line, value, width, decimals, true);
}

void append_line(std::string& out, const OutLine& line) {
  out.append(line.text, static_cast<size_t>(line.length));
  out += '\n';
}

}  // namespace cafit

// The plain forms of integer and decimal fields, converted where they stand in a line.
#ifndef CAFIT_TEXT_PLAIN_FIELDS_HPP_
#define CAFIT_TEXT_PLAIN_FIELDS_HPP_

#include <cstdint>

namespace cafit {

// The forms nearly every field of a structure file has. They are read in place when the
// whole field lies inside the line, so that no comma can cut it short; each gives the value
// the general conversion of the same characters gives, and false sends the field to that
// general conversion.

// Powers of ten exact in float.
inline constexpr float exact_powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

inline bool digit_value(char c, int32_t& d) {
  d = c - '0';
  return static_cast<uint32_t>(d) < 10u;
}

// An integer field of `width` characters: blanks, an optional "-" and 1 to 9 digits up to
// its end.
inline bool plain_int_at(const char* p, int width, int32_t& value) {
  int i = 0;
  while (i < width && p[i] == ' ') ++i;
  const bool negative = i < width && p[i] == '-';
  if (negative) ++i;
  if (i == width || width - i > 9) return false;
  int32_t magnitude = 0;
  for (; i < width; ++i) {
    int32_t d = 0;
    if (!digit_value(p[i], d)) return false;
    magnitude = magnitude * 10 + d;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// A decimal field of Width characters written with just its layout's Decimals: blanks, an
// optional "-", digits, the point where the decimals begin and the decimals, at most seven
// digits in all. Its value is one correctly rounded float division of two exact floats, so
// the nearest float to the decimal number. The digits are read from both sides of the point
// in loops of fixed length.
template <int Width, int Decimals>
bool plain_fixed_decimal(const char* p, float& value) {
  static_assert(Decimals >= 1 && Decimals <= 3 && Width - Decimals - 1 >= 0 && Width <= 8,
                "at most 7 digits, 1 to 3 of them decimals");
  constexpr int point = Width - Decimals - 1;
  if (p[point] != '.') return false;
  int32_t fraction = 0;
  for (int k = point + 1; k < Width; ++k) {
    int32_t d = 0;
    if (!digit_value(p[k], d)) return false;
    fraction = fraction * 10 + d;
  }
  int32_t whole = 0;
  int32_t place = 1;
  int k = point - 1;
  for (int32_t d = 0; k >= 0 && digit_value(p[k], d); --k) {
    whole += d * place;
    place *= 10;
  }
  const bool negative = k >= 0 && p[k] == '-';
  if (negative) --k;
  for (; k >= 0; --k) {
    if (p[k] != ' ') return false;
  }
  constexpr int32_t scale = Decimals == 1 ? 10 : Decimals == 2 ? 100 : 1000;
  const float v = static_cast<float>(whole * scale + fraction) / exact_powers_of_ten[Decimals];
  value = negative ? -v : v;
  return true;
}

}  // namespace cafit

#endif  // CAFIT_TEXT_PLAIN_FIELDS_HPP_

// Cutting character, integer and decimal fields from a fixed-column text.
#include "text/field_read.hpp"

#include <charconv>
#include <cstring>
#include <string>

#include "text/failure.hpp"
#include "text/plain_fields.hpp"

namespace cafit {

namespace {

constexpr const char* bad_integer = "Bad value during integer read";
constexpr const char* bad_real = "Bad value during floating point read";
constexpr const char* range_real = "Range error during floating point read";

constexpr int max_numeric_width = 32;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_exponent_letter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd';
}

char char_at(const FieldCursor& cursor, int pos) {
  return pos < cursor.length ? cursor.text[pos] : ' ';
}

// The next numeric field: up to `width` characters, cut short by a comma, which is used up.
std::string_view numeric_field(FieldCursor& cursor, int width, char* scratch) {
  if (width > max_numeric_width) width = max_numeric_width;
  int n = 0;
  for (; n < width; ++n) {
    const char c = char_at(cursor, cursor.pos + n);
    if (c == ',') break;
    scratch[n] = c;
  }
  cursor.pos += n < width ? n + 1 : n;
  return std::string_view(scratch, static_cast<size_t>(n));
}

[[noreturn]] void fail_bad_field(const FieldCursor& cursor, const char* message) {
  fail_field(std::string(cursor.source), cursor.line, message);
}

// The form nearly every coordinate field has: blanks, an optional "-", digits, a point and
// at least one digit after it, at most seven digits in all, nothing else. Its value is one
// correctly rounded float division of two exact floats, so it is the nearest float to the
// decimal number, as the general path below would find it. Returns false for any other form.
bool convert_plain_decimal(std::string_view field, float& value) {
  size_t i = 0;
  const size_t end = field.size();
  while (i < end && field[i] == ' ') ++i;
  const bool negative = i < end && field[i] == '-';
  if (negative) ++i;
  int32_t mantissa = 0;
  int digits = 0;
  while (i < end && is_digit(field[i])) {
    mantissa = mantissa * 10 + (field[i++] - '0');
    if (++digits > 7) return false;
  }
  if (i == end || field[i] != '.') return false;
  ++i;
  int decimals = 0;
  while (i < end && is_digit(field[i])) {
    mantissa = mantissa * 10 + (field[i++] - '0');
    ++decimals;
    if (++digits > 7) return false;
  }
  if (i != end || decimals == 0) return false;
  const float v = static_cast<float>(mantissa) / exact_powers_of_ten[decimals];
  value = negative ? -v : v;
  return true;
}

}  // namespace

void skip_field(FieldCursor& cursor, int width) {
  cursor.pos += width;
}

void read_chars(FieldCursor& cursor, int width, char* out, int n) {
  for (int k = 0; k < width; ++k) out[k] = char_at(cursor, cursor.pos + k);
  if (n > width) std::memset(out + width, ' ', static_cast<size_t>(n - width));
  cursor.pos += width;
}

bool convert_int(std::string_view field, int32_t& value, const char*& message) {
  size_t i = 0;
  const size_t end = field.size();
  value = 0;
  while (i < end && field[i] == ' ') ++i;
  if (i == end) return true;
  bool negative = false;
  if (field[i] == '+' || field[i] == '-') {
    negative = field[i] == '-';
    if (i + 1 == end) {
      message = bad_integer;
      return false;
    }
    ++i;
  }
  int64_t magnitude = 0;
  for (; i < end; ++i) {
    const char c = field[i];
    if (c == ' ') continue;
    if (!is_digit(c)) {
      message = bad_integer;
      return false;
    }
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > 2147483648LL) {  // only wider fields than those in use get here
      message = bad_integer;
      return false;
    }
  }
  if (!negative && magnitude > 2147483647LL) {
    message = bad_integer;
    return false;
  }
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

bool convert_real(std::string_view field, int decimals, float& value, const char*& message) {
  if (convert_plain_decimal(field, value)) return true;
  size_t i = 0;
  const size_t end = field.size();
  value = 0.0f;
  message = bad_real;
  while (i < end && field[i] == ' ') ++i;
  if (i == end) return true;
  bool negative = false;
  if (field[i] == '+' || field[i] == '-') {
    negative = field[i] == '-';
    ++i;
    while (i < end && field[i] == ' ') ++i;
    if (i == end) return true;
  }
  {
    const char c = field[i];
    if (!is_digit(c) && c != '.' && !is_exponent_letter(c)) return false;
  }
  // Mantissa: significant digits without leading zeros, and where the point stands.
  // Every significant digit is kept (a CIF value may have any number of them), so the
  // conversion below stays correctly rounded.
  std::string digits;
  int ndigits = 0;
  int frac_digits = 0;  // digits written after the point
  bool point = false;
  bool any_digit = false;
  bool has_exponent = false;
  bool exp_negative = false;
  while (i < end) {
    const char c = field[i];
    if (is_digit(c)) {
      any_digit = true;
      if (point) ++frac_digits;
      if (ndigits > 0 || c != '0') {  // leading zeros add nothing
        digits += c;
        ++ndigits;
      }
      ++i;
    } else if (c == ' ') {
      ++i;
    } else if (c == '.') {
      if (point) return false;
      point = true;
      ++i;
    } else if (is_exponent_letter(c)) {
      has_exponent = true;
      ++i;
      while (i < end && field[i] == ' ') ++i;
      if (i < end && (field[i] == '+' || field[i] == '-')) {
        exp_negative = field[i] == '-';
        ++i;
      }
      break;
    } else if (c == '+' || c == '-') {
      has_exponent = true;
      exp_negative = c == '-';
      ++i;
      break;
    } else {
      return false;
    }
  }
  int64_t exponent = 0;
  if (has_exponent) {
    if (i == end || !is_digit(field[i])) return false;
    for (; i < end; ++i) {
      const char c = field[i];
      if (c == ' ') continue;
      if (!is_digit(c)) return false;
      if (exponent < 100000000) exponent = exponent * 10 + (c - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  // Leading zeros after the point were dropped from `digits` but still count as decimals.
  const int64_t scale = exponent - (point ? frac_digits : decimals);
  if (!any_digit) {
    value = 0.0f;  // no digit at all: zero without a sign
    return true;
  }
  if (ndigits == 0) {
    value = negative ? -0.0f : 0.0f;  // written zeros keep their sign
    return true;
  }
  // The number is digits * 10^power; trailing zeros of the digits move into the power.
  int64_t power = scale;
  int sig = ndigits;
  while (sig > 1 && digits[sig - 1] == '0') {
    --sig;
    ++power;
  }
  if (sig <= 7 && power >= -10 && power <= 10) {
    // Both the mantissa and the power of ten are exact floats, so one correctly rounded
    // multiplication or division gives the nearest float.
    int32_t mantissa = 0;
    for (int k = 0; k < sig; ++k) mantissa = mantissa * 10 + (digits[k] - '0');
    const auto m = static_cast<float>(mantissa);
    float v = power >= 0 ? m * exact_powers_of_ten[power] : m / exact_powers_of_ten[-power];
    value = negative ? -v : v;
    return true;
  }
  // digits * 10^power lies in [10^(sig + power - 1), 10^(sig + power)): far outside the
  // float range either way, it is refused before the text is built.
  const int64_t magnitude = power + sig;
  if (magnitude > 40 || magnitude < -50) {
    message = range_real;
    return false;
  }
  std::string text(digits, 0, static_cast<size_t>(sig));
  text += 'e';
  text += std::to_string(power);
  const int n = static_cast<int>(text.size());
  float v = 0.0f;
  const std::from_chars_result parsed = std::from_chars(text.data(), text.data() + n, v);
  if (parsed.ec != std::errc()) {
    message = range_real;
    return false;
  }
  value = negative ? -v : v;
  return true;
}

namespace {

// A decimal field in the plain form, where it stands: the coordinates' layout (F8.3) has an
// instance of its own.
bool plain_decimal_at(const char* p, int width, int decimals, float& value) {
  if (width == 8 && decimals == 3 && plain_fixed_decimal<8, 3>(p, value)) return true;
  return convert_plain_decimal(std::string_view(p, static_cast<size_t>(width)), value);
}

}  // namespace

int32_t read_int(FieldCursor& cursor, int width) {
  if (cursor.length - cursor.pos >= width) {
    int32_t value = 0;
    if (plain_int_at(cursor.text + cursor.pos, width, value)) {
      cursor.pos += width;
      return value;
    }
  }
  char scratch[max_numeric_width];
  const std::string_view field = numeric_field(cursor, width, scratch);
  int32_t value = 0;
  const char* message = nullptr;
  if (!convert_int(field, value, message)) fail_bad_field(cursor, message);
  return value;
}

float read_real(FieldCursor& cursor, int width, int decimals) {
  if (cursor.length - cursor.pos >= width) {
    float value = 0.0f;
    if (plain_decimal_at(cursor.text + cursor.pos, width, decimals, value)) {
      cursor.pos += width;
      return value;
    }
  }
  char scratch[max_numeric_width];
  const std::string_view field = numeric_field(cursor, width, scratch);
  float value = 0.0f;
  const char* message = nullptr;
  if (!convert_real(field, decimals, value, message)) fail_bad_field(cursor, message);
  return value;
}

}  // namespace cafit

// Pieces of JSON text: numbers in their shortest round-trip form, strings, lists of numbers.
#include "text/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cafit {

void append_shortest(std::string& out, double value) {
  if (value == 0.0) {
    out += std::signbit(value) ? "-0" : "0";
    return;
  }
  // The fewest significant digits that read back as the value: "%.*e" rounds correctly, so the
  // first precision that round-trips gives the nearest of the shortest digit strings.
  char text[40];
  for (int precision = 0; precision < 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*e", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  // Digits and decimal exponent, whatever decimal point the locale writes.
  std::string digits;
  const char* p = text;
  for (; *p != 'e' && *p != 'E' && *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') digits += *p;
  }
  const int exponent = *p != '\0' ? std::atoi(p + 1) : 0;
  const int n = static_cast<int>(digits.size());
  std::string scientific = digits.substr(0, 1);
  if (n > 1) scientific += "." + digits.substr(1);
  scientific += exponent < 0 ? "e-" : "e+";
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) scientific += '0';
  scientific += std::to_string(magnitude);
  std::string fixed;
  if (exponent >= n - 1) {
    // A whole number: its exact digits, as std::to_chars writes them (not the shortest
    // digits padded with zeros).
    char whole[330];
    std::snprintf(whole, sizeof whole, "%.0f", std::fabs(value));
    fixed = whole;
  } else if (exponent >= 0) {
    fixed = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
            digits.substr(static_cast<std::size_t>(exponent + 1));
  } else {
    fixed = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  if (value < 0.0) out += '-';
  // The shorter form; the fixed one when both are as long (as std::to_chars chooses).
  out += fixed.size() <= scientific.size() ? fixed : scientific;
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
#if defined(__cpp_lib_to_chars)
  char text[32];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  out.append(text, r.ptr);
#else
  // A C++ library without floating-point to_chars (the page's): the same text by hand.
  append_shortest(out, value);
#endif
}

void append_json_number(std::string& out, std::int64_t value) {
  char text[24];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  out.append(text, r.ptr);
}

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool valid_utf8(std::string_view text) {
  std::size_t k = 0;
  while (k < text.size()) {
    const auto b = static_cast<unsigned char>(text[k]);
    int more = 0;
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    if (b < 0x80) {
      ++k;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (k + static_cast<std::size_t>(more) >= text.size()) return false;
    for (int m = 1; m <= more; ++m) {
      const auto c = static_cast<unsigned char>(text[k + static_cast<std::size_t>(m)]);
      if (c < (m == 1 ? lo : 0x80u) || c > (m == 1 ? hi : 0xBFu)) return false;
    }
    k += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  // Bytes that are not UTF-8 are taken one character each (U+0080 to U+00FF), so the text
  // stays valid JSON and every byte can be told.
  const bool utf8 = valid_utf8(text);
  out += '"';
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || (b >= 0x80 && !utf8)) {
      out += "\\u00";
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

void append_json_key(std::string& out, std::string_view name, bool first) {
  if (!first) out += ',';
  append_json_string(out, name);
  out += ':';
}

void append_json_numbers(std::string& out, const double* values, std::size_t count,
                         std::size_t stride) {
  out += '[';
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) out += ',';
    append_json_number(out, values[k * stride]);
  }
  out += ']';
}

}  // namespace cafit

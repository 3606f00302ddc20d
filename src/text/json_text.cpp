// Pieces of JSON text: numbers in their shortest round-trip form, strings, lists of numbers.
#include "text/json_text.hpp"

#include <charconv>
#include <cmath>

namespace cafit {

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[32];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  out.append(text, r.ptr);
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

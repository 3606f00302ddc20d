// Plain, byte-at-a-time readings of lines, fields and C-alpha records, as the fuzz oracles.
#ifndef CAFIT_FUZZ_REFERENCE_TEXT_HPP_
#define CAFIT_FUZZ_REFERENCE_TEXT_HPP_

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace cafit_fuzz {

// The lines of `bytes` read `width` bytes wide, unpadded: a line ends at LF, CR LF, a lone CR
// or the end of the stream; the rest of a line of `width` bytes or more is passed over up to
// and including the next LF.
inline std::vector<std::string> reference_lines(const std::string& bytes, size_t width) {
  std::vector<std::string> lines;
  size_t pos = 0;
  const size_t n = bytes.size();
  while (pos < n) {
    std::string taken;
    bool ended = false;
    while (taken.size() < width) {
      if (pos == n) {
        ended = true;
        break;
      }
      const char c = bytes[pos++];
      if (c == '\n') {
        ended = true;
        break;
      }
      if (c == '\r') {
        if (pos < n && bytes[pos] == '\n') ++pos;
        ended = true;
        break;
      }
      taken += c;
    }
    if (!ended) {
      while (pos < n && bytes[pos] != '\n') ++pos;
      if (pos < n) ++pos;
    }
    lines.push_back(taken);
  }
  return lines;
}

enum class Outcome { value, bad, range, range_or_tiny };

struct IntReading {
  Outcome outcome;
  int32_t value;
};

inline bool digit(char c) {
  return c >= '0' && c <= '9';
}

// An integer field: blanks dropped wherever they stand, one leading sign that is not the
// field's last character, digits only.
inline IntReading reference_int(const std::string& field) {
  size_t i = field.find_first_not_of(' ');
  if (i == std::string::npos) return {Outcome::value, 0};
  bool negative = false;
  if (field[i] == '+' || field[i] == '-') {
    if (i + 1 == field.size()) return {Outcome::bad, 0};
    negative = field[i] == '-';
    ++i;
  }
  std::string digits;
  for (; i < field.size(); ++i) {
    if (field[i] == ' ') continue;
    if (!digit(field[i])) return {Outcome::bad, 0};
    digits += field[i];
  }
  if (digits.size() > 9) return {Outcome::bad, 0};  // wider than any field in use
  const long v = digits.empty() ? 0 : std::strtol(digits.c_str(), nullptr, 10);
  return {Outcome::value, static_cast<int32_t>(negative ? -v : v)};
}

struct RealReading {
  Outcome outcome;
  float value;  // for range_or_tiny: the smallest subnormal with the number's sign
};

// A decimal field with `decimals` implied decimals, rebuilt as "mantissa e exponent" and
// converted by strtof, which rounds correctly from decimal to single precision.
inline RealReading reference_real(const std::string& f, int decimals) {
  const RealReading bad{Outcome::bad, 0.0f};
  const size_t n = f.size();
  size_t i = f.find_first_not_of(' ');
  if (i == std::string::npos) return {Outcome::value, 0.0f};
  bool negative = false;
  if (f[i] == '+' || f[i] == '-') {
    negative = f[i] == '-';
    ++i;
    while (i < n && f[i] == ' ') ++i;
    if (i == n) return {Outcome::value, 0.0f};
  }
  const char first = f[i];
  const auto exponent_letter = [](char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; };
  if (!digit(first) && first != '.' && !exponent_letter(first)) return bad;
  std::string mantissa;
  bool point = false;
  bool has_exponent = false;
  bool exponent_negative = false;
  bool nonzero = false;
  while (i < n) {
    const char c = f[i];
    if (digit(c)) {
      mantissa += c;
      nonzero = nonzero || c != '0';
      ++i;
    } else if (c == ' ') {
      ++i;
    } else if (c == '.') {
      if (point) return bad;
      point = true;
      mantissa += c;
      ++i;
    } else if (exponent_letter(c)) {
      has_exponent = true;
      ++i;
      while (i < n && f[i] == ' ') ++i;
      if (i < n && (f[i] == '+' || f[i] == '-')) exponent_negative = f[i++] == '-';
      break;
    } else if (c == '+' || c == '-') {
      has_exponent = true;
      exponent_negative = c == '-';
      ++i;
      break;
    } else {
      return bad;
    }
  }
  long exponent = 0;
  if (has_exponent) {
    if (i == n || !digit(f[i])) return bad;
    for (; i < n; ++i) {
      if (f[i] == ' ') continue;
      if (!digit(f[i])) return bad;
      if (exponent < 100000) exponent = exponent * 10 + (f[i] - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (!point) exponent -= decimals;
  if (!nonzero) return {Outcome::value, 0.0f};
  std::string text = negative ? "-" : "";
  if (mantissa[0] == '.') text += '0';
  text += mantissa + "e" + std::to_string(exponent);
  const float v = std::strtof(text.c_str(), nullptr);
  const float tiny = std::numeric_limits<float>::denorm_min();
  if (std::isinf(v)) return {Outcome::range, 0.0f};
  if (v == 0.0f || std::fabs(v) == tiny) return {Outcome::range_or_tiny, negative ? -tiny : tiny};
  return {Outcome::value, v};
}

// The residue numbers and insertion codes (column 27, or the column after a comma that ends
// the number) of the C-alpha records before the first TER or ENDMDL line, read 100 bytes
// wide, one per record (a number that cannot be read counts as 0: the run stops on it anyway).
inline std::vector<std::pair<int32_t, char>> reference_residue_numbers(const std::string& bytes) {
  std::vector<std::pair<int32_t, char>> numbers;
  for (std::string line : reference_lines(bytes, 100)) {
    line.resize(100, ' ');
    if (line.compare(0, 3, "TER") == 0 || line.compare(0, 6, "ENDMDL") == 0) break;
    if (line.compare(0, 4, "ATOM") != 0) continue;
    const std::string name = line.substr(12, 4);
    if (name != "CA  " && name != " CA " && name != "  CA") continue;
    if (line[16] != ' ' && line[16] != 'A') continue;
    const std::string field = line.substr(22, 4);
    const size_t comma = field.find(',');
    const IntReading number = reference_int(field.substr(0, comma));
    // A comma ends the number early, and the fields after it begin after the comma.
    const char code = line[comma == std::string::npos ? 26 : 23 + comma];
    numbers.emplace_back(number.outcome == Outcome::value ? number.value : 0, code);
  }
  return numbers;
}

// Entries of structure 1 whose residue number and insertion code structure 2 also has.
inline long reference_pair_count(const std::vector<std::pair<int32_t, char>>& numbers1,
                                 const std::vector<std::pair<int32_t, char>>& numbers2) {
  long pairs = 0;
  for (const auto& r : numbers1) {
    for (const auto& s : numbers2) {
      if (r == s) {
        ++pairs;
        break;
      }
    }
  }
  return pairs;
}

}  // namespace cafit_fuzz

#endif  // CAFIT_FUZZ_REFERENCE_TEXT_HPP_

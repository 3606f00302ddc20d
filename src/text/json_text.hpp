// Pieces of JSON text: numbers in their shortest round-trip form, strings, lists of numbers.
#ifndef CAFIT_TEXT_JSON_TEXT_HPP_
#define CAFIT_TEXT_JSON_TEXT_HPP_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cafit {

// The shortest decimal text that reads back as exactly this double (std::to_chars), or
// null for a NaN or an infinity, which JSON cannot hold.
void append_json_number(std::string& out, double value);
void append_json_number(std::string& out, std::int64_t value);

// What std::to_chars writes for a finite double, formed from printf and strtod: for the C++
// libraries without floating-point to_chars (the page's); the same text.
void append_shortest(std::string& out, double value);

// A JSON string: quoted, with '"', '\' and control bytes escaped; other bytes as they are.
void append_json_string(std::string& out, std::string_view text);

// "name": as a member's start, with a comma before it unless it is the object's first.
void append_json_key(std::string& out, std::string_view name, bool first = false);

// [v0,v1,...] of `count` doubles `stride` apart.
void append_json_numbers(std::string& out, const double* values, std::size_t count,
                         std::size_t stride = 1);

}  // namespace cafit

#endif  // CAFIT_TEXT_JSON_TEXT_HPP_

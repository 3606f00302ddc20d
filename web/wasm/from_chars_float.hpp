// std::from_chars for float, which the libc++ of Debian's Emscripten does not have yet.
//
// The library converts decimal text to the nearest float with std::from_chars. This build
// of the C++ library (LLVM 14) has only the integer overloads, so the float one is supplied
// here from strtof, which Emscripten's libc rounds correctly. Its result follows the GCC
// library's from_chars, against which the native tool is built: a value that overflows to
// an infinity or underflows to zero is out of range; a subnormal result is a value.
#ifndef CAFIT_WEB_FROM_CHARS_FLOAT_HPP_
#define CAFIT_WEB_FROM_CHARS_FLOAT_HPP_

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#if defined(__EMSCRIPTEN__) && defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 17000

namespace std {

inline from_chars_result from_chars(const char* first, const char* last, float& value) {
  // strtof needs a terminated string; the library's texts are short ("digits" e "power").
  const std::string text(first, last);
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  const char* ptr = first + (end - text.c_str());
  if (end == text.c_str()) return {first, errc::invalid_argument};
  if (std::isinf(v) || v == 0.0f) {
    // Every text handed over has a nonzero digit, so zero means underflow.
    bool nonzero = false;
    for (const char* c = first; c != ptr && *c != 'e' && *c != 'E'; ++c)
      nonzero |= *c >= '1' && *c <= '9';
    if (std::isinf(v) || nonzero) return {ptr, errc::result_out_of_range};
  }
  value = v;
  return {ptr, errc()};
}

}  // namespace std

#endif

#endif  // CAFIT_WEB_FROM_CHARS_FLOAT_HPP_

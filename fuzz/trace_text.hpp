// A trace as text for the fuzz oracles: one residue a line, every bit of the coordinates.
#ifndef CAFIT_FUZZ_TRACE_TEXT_HPP_
#define CAFIT_FUZZ_TRACE_TEXT_HPP_

#include <cafit/trace.hpp>
#include <cstdio>
#include <string>

namespace cafit_fuzz {

// "number 'code' 'name' x y z" with the floats in %a, so that equal texts mean equal bits.
inline std::string residue_line(int number, char code, const char* name, float x, float y,
                                float z) {
  char line[160];
  std::snprintf(line, sizeof line, "%d '%c' '%.3s' %a %a %a\n", number, code, name,
                static_cast<double>(x), static_cast<double>(y), static_cast<double>(z));
  return line;
}

inline std::string trace_text(const cafit::Trace& trace) {
  std::string out;
  for (const cafit::Residue& r : trace.residues) {
    out += residue_line(r.number, r.insertion_code, r.name.data(), r.x, r.y, r.z);
  }
  return out;
}

}  // namespace cafit_fuzz

#endif  // CAFIT_FUZZ_TRACE_TEXT_HPP_

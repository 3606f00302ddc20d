// Writes a structure file moved by a rotation and translation given on the command line, as
// the library writes a superposed structure, for the checks against other readers:
// write_moved INPUT OUTPUT u00 u01 u02 u10 u11 u12 u20 u21 u22 t0 t1 t2 [--whole].
// With --whole the structure is read whole, moved and written from what it holds.
#include <cafit/error.hpp>
#include <cafit/structure.hpp>
#include <cafit/write_structure.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 15) {
    std::fprintf(stderr, "usage: write_moved INPUT OUTPUT U(9) T(3) [--whole]\n");
    return 1;
  }
  cafit::Fit fit;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) fit.rotation[i][j] = std::strtod(argv[3 + 3 * i + j], nullptr);
    fit.translation[i] = std::strtod(argv[12 + i], nullptr);
  }
  const bool whole = argc > 15 && std::strcmp(argv[15], "--whole") == 0;
  try {
    if (whole) {
      cafit::write_structure(cafit::apply(fit, cafit::read_structure(argv[1])), argv[2]);
    } else {
      cafit::write_superposed(argv[1], fit, argv[2]);
    }
  } catch (const cafit::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}

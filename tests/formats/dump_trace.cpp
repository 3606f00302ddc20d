// Prints the trace cafit reads from a structure file, one residue a line, coordinates exactly.
#include <cafit/cafit.hpp>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cafit_dump_trace FILE\n");
    return 2;
  }
  try {
    for (const cafit::Residue& r : cafit::read_trace(argv[1]).residues) {
      // %a shows every bit of the float, widened exactly to double.
      std::printf("%d '%.3s' %a %a %a\n", r.number, r.name.data(), static_cast<double>(r.x),
                  static_cast<double>(r.y), static_cast<double>(r.z));
    }
  } catch (const cafit::Error& e) {
    std::printf("error %s\n", e.what());
    return 1;
  }
  return 0;
}

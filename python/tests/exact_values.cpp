// Prints the library's own doubles for a pair of files, exactly (%a), for the Python tests.
#include <cafit/cafit.hpp>
#include <cstdio>

// Compares the two named structures once and writes each result as a labelled line for a test to
// parse; bad usage or a library error gives status 2.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cafit_exact_values PDB1 PDB2\n");
    return 2;
  }
  try {
    // Nothing is printed before this finishes, so a cafit::Error from it leaves standard output
    // empty.
    const cafit::Comparison c =
        cafit::compare(cafit::read_trace(argv[1]), cafit::read_trace(argv[2]));
    // Hexadecimal floating form loses no bits: 0.5 can appear as 0x1p-1.
    std::printf("rmsd_double %a\n", c.rmsd_double);
    std::printf("distance_rmsd_double %a\n", c.distance_rmsd_double);
    std::printf("rmsd %a\n", static_cast<double>(c.rmsd_printed));
    std::printf("distance_rmsd %a\n", static_cast<double>(c.distance_rmsd_printed));
    std::printf("translation %a %a %a\n", c.fit.translation[0], c.fit.translation[1],
                c.fit.translation[2]);
    for (const auto& row : c.fit.rotation)
      std::printf("rotation %a %a %a\n", row[0], row[1], row[2]);
  } catch (const cafit::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}

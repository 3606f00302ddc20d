// Peer: whole structures read by gemmi's C++ read_structure, timed in process as the library's
// structure benchmarks time cafit: gemmi_structure_peer REPETITIONS FILE...
// Prints one line per file: its name, the atoms read and the median time in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gemmi/gz.hpp>
#include <gemmi/mmread.hpp>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gemmi_structure_peer REPETITIONS FILE...\n");
    return 1;
  }
  const int repetitions = std::stoi(argv[1]);
  for (int f = 2; f < argc; ++f) {
    std::vector<double> times;
    std::size_t atoms = 0;
    for (int k = 0; k < repetitions; ++k) {
      const auto start = std::chrono::steady_clock::now();
      const gemmi::Structure st = gemmi::read_structure(gemmi::MaybeGzipped(argv[f]));
      const auto stop = std::chrono::steady_clock::now();
      atoms = 0;
      for (const gemmi::Model& m : st.models) {
        for (const gemmi::Chain& c : m.chains) {
          for (const gemmi::Residue& r : c.residues) atoms += r.atoms.size();
        }
      }
      times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%s %zu %.4f\n", argv[f], atoms, times[times.size() / 2]);
  }
  return 0;
}

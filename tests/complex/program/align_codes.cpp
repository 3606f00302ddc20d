// Aligns sequences as the complexes pair their chains' residues: reads lines "MODEL REFERENCE"
// (one-letter codes) and prints for each "MISMATCHES i:j i:j ..." (the pairs of equal codes,
// positions from 0), for the check against Biopython's aligner.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "complex/residue_alignment.hpp"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string a;
    std::string b;
    words >> a >> b;
    const cafit::ResidueAlignment r =
        cafit::align_residues(std::vector<std::int32_t>(a.begin(), a.end()),
                              std::vector<std::int32_t>(b.begin(), b.end()));
    std::cout << r.mismatches;
    for (const auto& p : r.pairs) std::cout << ' ' << p.first << ':' << p.second;
    std::cout << '\n';
  }
  return 0;
}

// Reads structure files and prints the complex scores of them, for the checks against
// OpenStructure's programs (tests/complex/*.py) and for trying the scorers by hand.
#include <cafit/structure.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "complex/lddt_atoms.hpp"
#include "complex/residue_atoms.hpp"
#include "complex/stereochemistry.hpp"
#include "pairing/alignment.hpp"

namespace {

const char* usage =
    "usage: cafit_score_complex chains FILE\n"
    "       cafit_score_complex first-chain FILE [no-oxt]\n"
    "       cafit_score_complex lddt MODEL REFERENCE [PARAMETERS]\n"
    "chains: each chain of the first model, a line each: its position, its name, the one-letter\n"
    "  codes of the amino-acid residues the scores take, and their positions in the chain.\n"
    "first-chain: the first chain of the first model as PDB records (chain A), every atom as\n"
    "  read (but residues whose names or numbers the columns cannot hold), each with the element\n"
    "  the scores take it for; no-oxt leaves out atoms named OXT.\n"
    "lddt: the all-atom lDDT of the first chains, residues paired by number, with the\n"
    "  stereochemical checks when PARAMETERS names the parameter file; prints the counts, then\n"
    "  a line per model residue: number, name, assessed (0/1), fault (0 none, 1 side chain,\n"
    "  2 backbone), conserved, checked.\n";

const cafit::StructureModel& first_model(const cafit::Structure& s) {
  if (s.models.empty() || s.models[0].chains.empty()) {
    throw std::runtime_error(s.name + ": no chains");
  }
  return s.models[0];
}

char code_of(const cafit::ResidueName& name) {
  std::array<char, 3> letters = {' ', ' ', ' '};
  const std::string_view v = name.view();
  for (std::size_t k = 0; k < v.size() && k < 3; ++k) letters[3 - v.size() + k] = v[k];
  return cafit::one_letter_code(letters);
}

int chains(const char* path) {
  const cafit::Structure s = cafit::read_structure(path);
  const cafit::StructureModel& m = first_model(s);
  for (std::size_t c = 0; c < m.chains.size(); ++c) {
    const cafit::Chain& chain = m.chains[c];
    const std::vector<std::uint8_t> scored = cafit::scored_residues(chain);
    std::string codes;
    std::string positions;
    for (std::size_t k = 0; k < chain.residues.size(); ++k) {
      if (!scored[k]) continue;
      codes += code_of(chain.residues[k].name);
      positions += (positions.empty() ? "" : ",") + std::to_string(k);
    }
    std::printf("%zu\t%s\t%s\t%s\n", c, chain.name.c_str(), codes.c_str(), positions.c_str());
  }
  return 0;
}

int first_chain(const char* path, bool no_oxt) {
  const cafit::Structure s = cafit::read_structure(path);
  const cafit::Chain& chain = first_model(s).chains[0];
  int serial = 0;
  for (const cafit::ChainResidue& r : chain.residues) {
    // Residue names and numbers the fixed columns cannot hold are left out.
    if (r.name.size() > 3 || r.number < -999 || r.number > 9999) continue;
    for (const cafit::Atom& a : chain.atoms_of(r)) {
      if (no_oxt && a.name == "OXT") continue;
      const std::string name = a.name.str();
      // Four-letter names fill the field; others start in its second column unless their
      // element has two letters.
      const bool wide = name.size() >= 4 || a.element.size() == 2;
      std::printf("%-6s%5d %-4s%c%3s A%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n",
                  r.hetero ? "HETATM" : "ATOM", ++serial % 100000,
                  (wide ? name : " " + name).c_str(), a.altloc, r.name.str().c_str(), r.number,
                  r.icode, static_cast<double>(a.x), static_cast<double>(a.y),
                  static_cast<double>(a.z), static_cast<double>(a.occupancy),
                  static_cast<double>(a.b_iso), cafit::element_of(a).str().c_str());
    }
  }
  std::printf("TER\nEND\n");
  return 0;
}

int lddt(const char* model_path, const char* reference_path, const char* parameters) {
  const cafit::Structure ms = cafit::read_structure(model_path);
  const cafit::Structure rs = cafit::read_structure(reference_path);
  const cafit::Chain& model = first_model(ms).chains[0];
  const cafit::Chain& reference = first_model(rs).chains[0];
  cafit::StereoParameters stereo;
  cafit::AtomLddtOptions options;
  if (parameters != nullptr) {
    stereo = cafit::read_stereo_parameters(parameters);
    options.stereo = &stereo;
  }
  const cafit::AtomLddtResult r =
      cafit::lddt_atoms(model, reference, cafit::pairs_by_number(model, reference), options);
  std::printf("conserved %lld checked %lld global %.17g swapped %lld\n",
              static_cast<long long>(r.conserved), static_cast<long long>(r.checked), r.global,
              static_cast<long long>(r.swapped_residues));
  if (parameters != nullptr) {
    std::printf("bonds %lld %lld angles %lld %lld clashes %lld\n",
                static_cast<long long>(r.stereo.bonds_checked),
                static_cast<long long>(r.stereo.bonds_failed),
                static_cast<long long>(r.stereo.angles_checked),
                static_cast<long long>(r.stereo.angles_failed),
                static_cast<long long>(r.stereo.clashes));
  }
  for (std::size_t k = 0; k < model.residues.size(); ++k) {
    const cafit::ChainResidue& res = model.residues[k];
    const int fault = parameters != nullptr ? static_cast<int>(r.stereo.residues[k]) : 0;
    std::printf("residue %d %s %d %d %lld %lld\n", res.number, res.name.str().c_str(),
                std::isnan(r.per_residue[k]) ? 0 : 1, fault,
                static_cast<long long>(r.residue_conserved[k]),
                static_cast<long long>(r.residue_checked[k]));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "chains") == 0) return chains(argv[2]);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "first-chain") == 0) {
      if (argc == 4 && std::strcmp(argv[3], "no-oxt") != 0) throw std::runtime_error("no-oxt?");
      return first_chain(argv[2], argc == 4);
    }
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "lddt") == 0) {
      return lddt(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cafit_score_complex: %s\n", e.what());
    return 2;
  }
  std::fputs(usage, stderr);
  return 2;
}

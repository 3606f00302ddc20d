// Reads structure files and prints the complex scores of them, for the checks against
// OpenStructure's programs (tests/complex/*.py) and for trying the scorers by hand.
#include <cafit/structure.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "complex/lddt_atoms.hpp"
#include "complex/oligo_lddt.hpp"
#include "complex/qs_score.hpp"
#include "complex/residue_atoms.hpp"
#include "complex/stereochemistry.hpp"
#include "pairing/alignment.hpp"

namespace {

// Runs one scoring or listing command per call: main matches the command word and the argument
// count, and the handler it picks does the work, prints to standard output and returns 0.
// Exceptions from the handlers reach main, which prints them to standard error and returns 2; a
// command line that matches nothing gets this text and the same code. Handlers that read
// structures go through first_model, so later models are ignored. The positions that the chains
// command prints are zero-based, and the mapping file of the complex command refers to chains and
// residues by position too.
const char* usage =
    "usage: cafit_score_complex chains FILE\n"
    "       cafit_score_complex first-chain FILE [no-oxt]\n"
    "       cafit_score_complex residue-table\n"
    "       cafit_score_complex lddt MODEL REFERENCE [PARAMETERS]\n"
    "       cafit_score_complex complex MODEL REFERENCE MAPPING [SEPARATION [RADIUS]]\n"
    "chains: each chain of the first model, a line each: its position, its name, the one-letter\n"
    "  codes of the amino-acid residues the scores take, their positions in the chain, and\n"
    "  their numbers (with insertion codes).\n"
    "first-chain: the first chain of the first model as PDB records (chain A), every atom as\n"
    "  read (but residues whose names or numbers the columns cannot hold), each with the element\n"
    "  the scores take it for; no-oxt leaves out atoms named OXT.\n"
    "residue-table: each amino acid the scores take, a line each: its name, 'atoms', its heavy\n"
    "  atoms; for the 20 standard ones a second line: its name, 'bonds', its heavy-atom bonds.\n"
    "lddt: the all-atom lDDT of the first chains, residues paired by number, with the\n"
    "  stereochemical checks when PARAMETERS names the parameter file; prints the counts, then\n"
    "  a line per model residue: number, name, assessed (0/1), fault (0 none, 1 side chain,\n"
    "  2 backbone), conserved, checked.\n"
    "complex: the QS-score and the oligomeric lDDT of the first models, as JSON. MAPPING holds\n"
    "  lines 'map M R m:r m:r ...' (model chain M onto reference chain R, positions in the\n"
    "  model's chains; then residue positions in the chains, model:reference) and\n"
    "  'group model|reference CHAIN LABEL' (the chemical groups the penalty takes); the lDDT's\n"
    "  sequence separation (0) and inclusion radius (15) may follow.\n";

// The result refers into s, so the caller must keep the structure alive as long as it uses the
// model. The throw guarantees at least one chain, which is why callers can take chains[0] without
// a check.
const cafit::StructureModel& first_model(const cafit::Structure& s) {
  if (s.models.empty() || s.models[0].chains.empty()) {
    throw std::runtime_error(s.name + ": no chains");
  }
  return s.models[0];
}

char code_of(const cafit::ResidueName& name) {
  std::array<char, 3> letters = {' ', ' ', ' '};
  const std::string_view v = name.view();
  // Right-aligns the name in a field of three blanks: a two-letter name fills places 1 and 2 and
  // leaves place 0 blank.
  for (std::size_t k = 0; k < v.size() && k < 3; ++k) letters[3 - v.size() + k] = v[k];
  return cafit::one_letter_code(letters);
}

int chains(const char* path) {
  const cafit::Structure s = cafit::read_structure(path);
  const cafit::StructureModel& m = first_model(s);
  for (std::size_t c = 0; c < m.chains.size(); ++c) {
    const cafit::Chain& chain = m.chains[c];
    // One flag per residue of the chain, at the same index as in chain.residues.
    const std::vector<std::uint8_t> scored = cafit::scored_residues(chain);
    std::string codes;
    std::string positions;
    std::string numbers;
    for (std::size_t k = 0; k < chain.residues.size(); ++k) {
      // Skipped residues still advance k, so the printed positions index the whole chain: if
      // residue 0 is not scored, the list starts at 1 or later.
      if (!scored[k]) continue;
      codes += code_of(chain.residues[k].name);
      positions += (positions.empty() ? "" : ",") + std::to_string(k);
      numbers += (numbers.empty() ? "" : ",") + std::to_string(chain.residues[k].number);
      // The insertion code follows its number directly, as in "52A"; a blank code is left out, so
      // that no space gets into the list.
      if (chain.residues[k].icode != ' ') numbers += chain.residues[k].icode;
    }
    // Fields are separated by tabs because the lists use commas. A chain with no scored residue
    // still gets its line, with the last three fields empty, so there is one line per chain.
    std::printf("%zu\t%s\t%s\t%s\t%s\n", c, chain.name.c_str(), codes.c_str(), positions.c_str(),
                numbers.c_str());
  }
  return 0;
}

int residue_table() {
  for (const std::string_view name : cafit::amino_acid_names()) {
    const cafit::ResidueName residue(name);
    // printf needs a terminated string, which a string_view does not promise, hence the copies;
    // the temporaries live until the call has finished.
    std::printf("%s atoms %s\n", std::string(name).c_str(),
                std::string(cafit::amino_acid_atoms(residue)).c_str());
    const int standard = cafit::standard_residue_index(residue);
    // A negative index marks an amino acid outside the standard ones, which gets no bonds line.
    if (standard >= 0) {
      // The bonds shared by the main chain come first, then those of this residue's side chain, as
      // one list.
      std::printf("%s bonds %s %s\n", std::string(name).c_str(),
                  std::string(cafit::main_chain_bonds()).c_str(),
                  std::string(cafit::side_chain_bonds(standard)).c_str());
    }
  }
  return 0;
}

int first_chain(const char* path, bool no_oxt) {
  const cafit::Structure s = cafit::read_structure(path);
  const cafit::Chain& chain = first_model(s).chains[0];
  // Counts only the atoms printed, so the serials have no gaps where residues or OXT atoms are
  // left out.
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
      // The serial wraps to stay within five columns: the 100000th atom prints as 0. The chain is
      // written as A whatever its name was. The element column takes element_of, the scores' own
      // reading, while the placing of the name above uses the element stored with the atom.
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

// Compares only the first chain of each file. A null parameters leaves out the stereochemical
// checks and their line of counts.
int lddt(const char* model_path, const char* reference_path, const char* parameters) {
  const cafit::Structure ms = cafit::read_structure(model_path);
  const cafit::Structure rs = cafit::read_structure(reference_path);
  const cafit::Chain& model = first_model(ms).chains[0];
  const cafit::Chain& reference = first_model(rs).chains[0];
  // options keeps only a pointer to this object, so it must stay in scope until lddt_atoms has
  // returned.
  cafit::StereoParameters stereo;
  cafit::AtomLddtOptions options;
  if (parameters != nullptr) {
    stereo = cafit::read_stereo_parameters(parameters);
    options.stereo = &stereo;
  }
  const cafit::AtomLddtResult r =
      cafit::lddt_atoms(model, reference, cafit::pairs_by_number(model, reference), options);
  // Seventeen significant digits let a reader recover the exact double.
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
    // The per-residue faults are read only when the checks were asked for; otherwise the column is
    // 0. The printed number is the enumerator's own value, so renumbering the enum would change
    // the meaning given in the usage text.
    const int fault = parameters != nullptr ? static_cast<int>(r.stereo.residues[k]) : 0;
    // A NaN score marks a residue that was not assessed. It still gets its line, so the lines
    // match the model's residues one to one.
    std::printf("residue %d %s %d %d %lld %lld\n", res.number, res.name.str().c_str(),
                std::isnan(r.per_residue[k]) ? 0 : 1, fault,
                static_cast<long long>(r.residue_conserved[k]),
                static_cast<long long>(r.residue_checked[k]));
  }
  return 0;
}

// Reads the mapping file line by line into a chain mapping and group labels, then passes both to
// the scorers and prints one JSON object. The whole file is parsed first, so "map" and "group"
// lines may come in any order.
int complex_scores(const char* model_path, const char* reference_path, const char* mapping_path,
                   const cafit::OligoLddtOptions& options) {
  const cafit::Structure ms = cafit::read_structure(model_path);
  const cafit::Structure rs = cafit::read_structure(reference_path);
  const cafit::StructureModel& model = first_model(ms);
  const cafit::StructureModel& reference = first_model(rs);
  cafit::ChainMapping mapping;
  cafit::ChainGroups groups;
  // Each chain starts with the label -1 and keeps it unless a "group" line names it.
  groups.model.assign(model.chains.size(), -1);
  groups.reference.assign(reference.chains.size(), -1);
  std::ifstream in(mapping_path);
  if (!in) throw std::runtime_error(std::string("cannot open ") + mapping_path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what;
    // Skips blank lines, which would otherwise be refused as unknown.
    if (!(words >> what)) continue;
    if (what == "map") {
      cafit::MappedChain m;
      words >> m.model_chain >> m.reference_chain;
      std::string pair;
      // "map 0 1 5:7 6:8" puts model chain 0 onto reference chain 1 and pairs residue 5 with 7 and
      // 6 with 8.
      while (words >> pair) {
        const std::size_t colon = pair.find(':');
        if (colon == std::string::npos) throw std::runtime_error("bad pair " + pair);
        // stoi throws on text that is not a number, which ends the run through main's handler.
        m.residues.push_back({std::stoi(pair.substr(0, colon)), std::stoi(pair.substr(colon + 1))});
      }
      // Chain positions are zero-based, so one equal to the number of chains is already refused.
      if (m.model_chain >= model.chains.size() || m.reference_chain >= reference.chains.size()) {
        throw std::runtime_error("a mapped chain that is not there: " + line);
      }
      mapping.chains.push_back(std::move(m));
    } else if (what == "group") {
      std::string side;
      std::size_t chain = 0;
      std::int32_t label = -1;
      words >> side >> chain >> label;
      // This must be a reference: with a copy, the label set below would be lost.
      auto& target = side == "model" ? groups.model : groups.reference;
      if (chain >= target.size()) throw std::runtime_error("a grouped chain not there: " + line);
      // If a chain is named twice, the last line wins.
      target[chain] = label;
    } else {
      throw std::runtime_error("bad line: " + line);
    }
  }
  const std::optional<cafit::QsScore> qs = cafit::qs_score(model, reference, mapping);
  const cafit::OligoLddt lddt = cafit::oligo_lddt(model, reference, mapping, groups, options);
  // Printing starts only after both scorers have returned, so an exception from either leaves no
  // partial JSON on standard output.
  std::printf("{\n");
  if (qs) {
    std::printf(
        "  \"qs\": {\"global\": %.17g, \"best\": %.17g, \"score\": %.17g, \"shared\": %.17g, "
        "\"extra_mapped\": %.17g, \"extra_all\": %.17g, \"shared_contacts\": %lld, "
        "\"model_contacts\": %lld, \"reference_contacts\": %lld},\n",
        qs->global, qs->best, qs->score, qs->shared, qs->extra_mapped, qs->extra_all,
        static_cast<long long>(qs->shared_contacts), static_cast<long long>(qs->model_contacts),
        static_cast<long long>(qs->reference_contacts));
  } else {
    // Without a QS-score the key is still written, as null, so a reader can rely on finding it.
    std::printf("  \"qs\": null,\n");
  }
  std::printf(
      "  \"oligo_lddt\": %.17g, \"weighted_lddt\": %.17g, \"conserved\": %lld, "
      "\"checked\": %lld, \"penalty\": %.17g,\n",
      lddt.oligo, lddt.weighted, static_cast<long long>(lddt.conserved),
      static_cast<long long>(lddt.checked), lddt.penalty);
  std::printf("  \"chains\": [");
  for (std::size_t k = 0; k < lddt.chains.size(); ++k) {
    const cafit::ChainLddt& c = lddt.chains[k];
    // The separator goes before each entry but the first, since JSON allows no trailing comma.
    std::printf(
        "%s{\"model_chain\": %zu, \"reference_chain\": %zu, \"conserved\": %lld, "
        "\"checked\": %lld, \"global\": %.17g}",
        k ? ", " : "", c.model_chain, c.reference_chain, static_cast<long long>(c.conserved),
        static_cast<long long>(c.checked), c.global);
  }
  // Only the sizes of these two lists are printed, not the chains in them.
  std::printf("],\n  \"unmapped_model_chains\": %zu, \"ungrouped_model_chains\": %zu\n}\n",
              lddt.unmapped_model_chains.size(), lddt.ungrouped_model_chains.size());
  return 0;
}

}  // namespace

// argc counts the program's name too, so "chains FILE" has an argc of 3. Each matching branch
// returns or throws, so the usage text is reached only when no command matched.
int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "chains") == 0) return chains(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "residue-table") == 0) return residue_table();
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "first-chain") == 0) {
      // A wrong fourth word is reported as an error of its own instead of being ignored, so a
      // misspelt option cannot silently keep the OXT atoms.
      if (argc == 4 && std::strcmp(argv[3], "no-oxt") != 0) throw std::runtime_error("no-oxt?");
      return first_chain(argv[2], argc == 4);
    }
    if (argc >= 5 && argc <= 7 && std::strcmp(argv[1], "complex") == 0) {
      cafit::OligoLddtOptions options;
      // Options not given keep the defaults of OligoLddtOptions. They are read by place, so a
      // radius can be given only after a separation.
      if (argc >= 6) options.sequence_separation = std::stoi(argv[5]);
      if (argc >= 7) options.inclusion_radius = std::stof(argv[6]);
      return complex_scores(argv[2], argv[3], argv[4], options);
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

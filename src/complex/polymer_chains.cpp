// The chains of a complex as the comparison computes with them: residues, atoms in single
// precision, trace and backbone atoms.
#include "complex/polymer_chains.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cafit {

// Turns the chains of a parsed structure into flat arrays of residues and atoms, and draws traces
// from them. Each chain passes through gather, which filters atoms and classes residues, then
// make_chain, which settles whether the chain is protein or nucleic acid and fills in what depends
// on that. polymer_chains then checks numbering and names and applies the caller's choice. Atom
// positions in a PolymerResidue count into its own chain's coordinate arrays, so those arrays must
// keep the order gather gave them.
const std::array<const char*, backbone_slots> backbone_names{{"N", "CA", "C", "O", "P", "OP1",
                                                              "OP2", "O5'", "C5'", "C4'", "O4'",
                                                              "C3'", "O3'", "C2'", "O2'", "C1'"}};

namespace {

// Positions in backbone_names (CA is entry 1, P entry 4, C3' entry 11), so reordering that table
// means changing these too.
constexpr int ca_slot = 1;
constexpr int p_slot = 4;
constexpr int c3_slot = 11;

struct NamedCode {
  const char* name;
  char code;
};
// The 20 amino acids; the one-letter code of any other residue name is X.
constexpr NamedCode amino_acids[] = {{"ALA", 'A'}, {"ARG", 'R'}, {"ASN", 'N'}, {"ASP", 'D'},
                                     {"CYS", 'C'}, {"GLN", 'Q'}, {"GLU", 'E'}, {"GLY", 'G'},
                                     {"HIS", 'H'}, {"ILE", 'I'}, {"LEU", 'L'}, {"LYS", 'K'},
                                     {"MET", 'M'}, {"PHE", 'F'}, {"PRO", 'P'}, {"SER", 'S'},
                                     {"THR", 'T'}, {"TRP", 'W'}, {"TYR", 'Y'}, {"VAL", 'V'}};
// Ribonucleotides and deoxyribonucleotides as the PDB names them.
constexpr NamedCode nucleotides[] = {{"A", 'A'},  {"C", 'C'},  {"G", 'G'},  {"U", 'U'}, {"DA", 'A'},
                                     {"DC", 'C'}, {"DG", 'G'}, {"DT", 'T'}, {"DU", 'U'}};

// Returns 0 for a name not in the table, which callers use both as a membership test and as the
// cue to write X. The match is exact, so case and padding count.
template <std::size_t N>
char code_in(const NamedCode (&table)[N], std::string_view name) {
  for (const NamedCode& entry : table) {
    if (name == entry.name) return entry.code;
  }
  return 0;
}

enum class ResidueKind { other, amino_acid, nucleotide };

bool is_hydrogen(const Atom& atom) {
  return atom.element == std::string_view("H");
}

int backbone_slot(std::string_view name) {
  for (std::size_t k = 0; k < backbone_slots; ++k) {
    if (name == backbone_names[k]) return static_cast<int>(k);
  }
  return -1;
}

// The residues of one chain of the file that a complex takes, before its kind is known.
struct Gathered {
  // The first two run in parallel, one entry per residue kept; the third holds all their atoms end
  // to end. Its pointers refer to atoms of the Chain, which must outlive them.
  std::vector<PolymerResidue> residues;
  std::vector<ResidueKind> kinds;
  std::vector<const Atom*> atoms;
};

Gathered gather(const Chain& chain) {
  Gathered g;
  std::vector<const Atom*> kept;
  for (std::size_t r = 0; r < chain.residues.size(); ++r) {
    const ChainResidue& residue = chain.residues[r];
    if (residue.hetero) continue;
    kept.clear();
    for (const Atom& atom : chain.atoms_of(residue)) {
      if (is_hydrogen(atom)) continue;
      // An atom name met twice in a residue, as with alternate locations, counts once: the first
      // in file order wins, so each name leads to one atom.
      const bool repeated = std::any_of(kept.begin(), kept.end(),
                                        [&](const Atom* a) { return a->name == atom.name; });
      if (!repeated) kept.push_back(&atom);
    }
    // A residue with nothing but hydrogens is dropped here, so each residue passed on has at least
    // one atom.
    if (kept.empty()) continue;
    PolymerResidue p;
    p.residue = static_cast<std::int32_t>(r);
    p.number = residue.number;
    const std::string_view name = residue.name.view();
    const std::size_t shown = std::min<std::size_t>(name.size(), 3);
    // Right-justifies the name: "DA" fills places 1 and 2 and leaves place 0 blank. Longer names
    // are cut to their first three characters.
    for (std::size_t k = 0; k < shown; ++k) p.name[3 - shown + k] = name[k];
    p.first_atom = static_cast<std::int32_t>(g.atoms.size());
    p.atom_count = static_cast<std::int32_t>(kept.size());
    // The array has no default of its own; without this, names not found in the residue would hold
    // indeterminate values instead of -1.
    p.backbone.fill(-1);
    bool has_n = false;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      const std::int32_t index = p.first_atom + static_cast<std::int32_t>(k);
      const std::string_view atom_name = kept[k]->name.view();
      const int slot = backbone_slot(atom_name);
      if (slot >= 0) p.backbone[static_cast<std::size_t>(slot)] = index;
      if (atom_name == "N") has_n = true;
      if (atom_name == "CB") p.cb_atom = index;
    }
    // The residue name decides first; a name in neither table is judged by its atoms. A modified
    // amino acid written as ATOM still counts through its N and CA, a modified nucleotide through
    // its C3' or P.
    ResidueKind kind = ResidueKind::other;
    if (code_in(amino_acids, name) != 0) {
      kind = ResidueKind::amino_acid;
    } else if (code_in(nucleotides, name) != 0) {
      kind = ResidueKind::nucleotide;
    } else if (has_n && p.backbone[ca_slot] >= 0) {
      kind = ResidueKind::amino_acid;
    } else if (p.backbone[c3_slot] >= 0 || p.backbone[p_slot] >= 0) {
      kind = ResidueKind::nucleotide;
    }
    if (name == "GLY") p.cb_atom = p.backbone[ca_slot];
    g.atoms.insert(g.atoms.end(), kept.begin(), kept.end());
    g.residues.push_back(p);
    g.kinds.push_back(kind);
  }
  return g;
}

// The chain as a complex takes it; false for a chain without an amino acid or a nucleotide.
bool make_chain(const Chain& chain, std::size_t position, PolymerChain& out) {
  Gathered g = gather(chain);
  std::size_t amino = 0;
  std::size_t nucleic = 0;
  for (const ResidueKind kind : g.kinds) {
    amino += kind == ResidueKind::amino_acid ? 1 : 0;
    nucleic += kind == ResidueKind::nucleotide ? 1 : 0;
  }
  // Past this point at least one residue exists, and with it at least one atom, so reading
  // out.x[0] and dividing by `counted` are valid.
  if (amino == 0 && nucleic == 0) return false;
  // The majority decides, ties going to protein: 5 amino acids and 5 nucleotides make a protein
  // chain. Residues of the minority stay in it.
  const bool protein = amino >= nucleic;
  out.info.name = chain.name;
  out.info.chain = position;
  out.info.kind = protein ? PolymerKind::protein : PolymerKind::nucleic_acid;
  out.info.sequence.clear();
  out.info.residues.clear();
  out.info.trace_length = 0;
  out.residues = std::move(g.residues);
  const std::size_t atoms = g.atoms.size();
  out.x.resize(atoms);
  out.y.resize(atoms);
  out.z.resize(atoms);
  out.atom_residue.resize(atoms);
  for (std::size_t k = 0; k < atoms; ++k) {
    out.x[k] = g.atoms[k]->x;
    out.y[k] = g.atoms[k]->y;
    out.z[k] = g.atoms[k]->z;
  }
  // Starting from a real atom rather than from zeros keeps the origin out of the box when the
  // chain lies far from it.
  out.low = {out.x[0], out.y[0], out.z[0]};
  out.high = out.low;
  for (std::size_t k = 0; k < atoms; ++k) {
    const float p[3] = {out.x[k], out.y[k], out.z[k]};
    for (int i = 0; i < 3; ++i) {
      out.low[i] = std::min(out.low[i], p[i]);
      out.high[i] = std::max(out.high[i], p[i]);
    }
  }
  std::array<double, 3> sum{{0, 0, 0}};
  std::size_t counted = 0;
  for (std::size_t r = 0; r < out.residues.size(); ++r) {
    PolymerResidue& p = out.residues[r];
    for (std::int32_t a = p.first_atom; a < p.first_atom + p.atom_count; ++a) {
      out.atom_residue[static_cast<std::size_t>(a)] = static_cast<std::int32_t>(r);
    }
    const std::string_view name = chain.residues[static_cast<std::size_t>(p.residue)].name.view();
    // Only the table of the chain's kind is asked, so a DA in a protein chain becomes X. The
    // sequence keeps one letter per residue.
    const char code = protein ? code_in(amino_acids, name) : code_in(nucleotides, name);
    out.info.sequence.push_back(code != 0 ? code : 'X');
    out.info.residues.push_back(p.residue);
    p.trace_atom = p.backbone[protein ? ca_slot : c3_slot];
    if (p.trace_atom >= 0) {
      const auto t = static_cast<std::size_t>(p.trace_atom);
      sum[0] += out.x[t];
      sum[1] += out.y[t];
      sum[2] += out.z[t];
      ++counted;
      ++out.info.trace_length;
    }
  }
  // Reached, for example, by a chain of nucleotides that have a P but no C3'.
  if (counted == 0) {
    for (std::size_t k = 0; k < atoms; ++k) {
      sum[0] += out.x[k];
      sum[1] += out.y[k];
      sum[2] += out.z[k];
    }
    counted = atoms;
  }
  for (int i = 0; i < 3; ++i) out.centroid[i] = sum[i] / static_cast<double>(counted);
  return true;
}

// Refuses a chain whose residue numbers start again: one number (with its insertion code)
// on two ATOM residues apart from each other is two chains written under one name, whose
// contacts and interfaces would be scored as one chain's. The same number on residues next to
// each other (two forms of one residue) is one residue's; HETATM residues (a modified residue,
// an amino acid bound as a ligand and numbered as the file likes) are left out.
void refuse_restarted_numbering(const Chain& chain, const PolymerChain& p, const char* side) {
  using Key = std::pair<std::int32_t, char>;
  std::vector<Key> seen;
  for (const std::int32_t k : p.info.residues) {
    const ChainResidue& r = chain.residues[static_cast<std::size_t>(k)];
    if (r.hetero) continue;
    const Key key{r.number, r.icode};
    // Neighbours that share a number collapse into one entry: 10, 11, 11, 12 is stored as 10, 11,
    // 12 and passes, while 10, 11, 10 keeps both tens, which sorting brings together, and is
    // refused.
    if (seen.empty() || seen.back() != key) seen.push_back(key);
  }
  std::sort(seen.begin(), seen.end());
  const auto twice = std::adjacent_find(seen.begin(), seen.end());
  if (twice == seen.end()) return;
  std::string number = std::to_string(twice->first);
  if (twice->second != ' ') number += twice->second;
  throw std::invalid_argument(
      std::string("cafit: chain '") + p.info.name + "' of the " + side + " has residue number " +
      number +
      " twice, apart from each other: two chains under one name? a chain of a complex needs a "
      "name of its own");
}

}  // namespace

std::string chain_names(const std::vector<PolymerChain>& chains) {
  std::string text;
  for (const PolymerChain& c : chains) {
    if (!text.empty()) text += ", ";
    text += c.info.name.empty() ? std::string("(blank)") : c.info.name;
  }
  return text.empty() ? std::string("none") : text;
}

// The checks run over every chain taken before `names` is looked at, so restarted numbering or a
// repeated name throws even for a chain the caller did not ask for.
std::vector<PolymerChain> polymer_chains(const StructureModel& model,
                                         const std::vector<std::string>& names, const char* side) {
  std::vector<PolymerChain> all;
  for (std::size_t c = 0; c < model.chains.size(); ++c) {
    PolymerChain chain;
    // A chain with no polymer residues is skipped before the checks, so a chain of HETATM waters
    // may share the name of a protein chain.
    if (!make_chain(model.chains[c], c, chain)) continue;
    refuse_restarted_numbering(model.chains[c], chain, side);
    for (const PolymerChain& earlier : all) {
      if (earlier.info.name == chain.info.name) {
        throw std::invalid_argument(std::string("cafit: the ") + side + " has two chains named '" +
                                    chain.info.name +
                                    "' of protein or nucleic acid: a chain of a complex "
                                    "needs a name of its own");
      }
    }
    all.push_back(std::move(chain));
  }
  if (names.empty()) return all;
  std::vector<bool> chosen(all.size(), false);
  for (const std::string& name : names) {
    std::size_t k = 0;
    while (k < all.size() && all[k].info.name != name) ++k;
    if (k == all.size()) {
      throw std::invalid_argument(std::string("cafit: the ") + side + " has no chain '" + name +
                                  "' of protein or nucleic acid; its chains: " + chain_names(all));
    }
    if (chosen[k]) {
      throw std::invalid_argument(std::string("cafit: chain '") + name + "' of the " + side +
                                  " is named twice");
    }
    chosen[k] = true;
  }
  // Walks the chains rather than the names, so asking for B, A still gives A, B when the file has
  // A first.
  std::vector<PolymerChain> kept;
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (chosen[k]) kept.push_back(std::move(all[k]));
  }
  return kept;
}

// Entry i of `positions` belongs to residue i of the trace. If the middle one of three residues
// has no trace atom, the trace has two residues and `positions` is 0, 2.
Trace chain_trace(const PolymerChain& chain, std::vector<std::int32_t>& positions) {
  Trace t;
  positions.clear();
  for (std::size_t r = 0; r < chain.residues.size(); ++r) {
    const PolymerResidue& p = chain.residues[r];
    if (p.trace_atom < 0) continue;
    const auto a = static_cast<std::size_t>(p.trace_atom);
    Residue residue;
    residue.number = p.number;
    residue.name = p.name;
    residue.x = chain.x[a];
    residue.y = chain.y[a];
    residue.z = chain.z[a];
    t.residues.push_back(residue);
    positions.push_back(static_cast<std::int32_t>(r));
  }
  return t;
}

}  // namespace cafit

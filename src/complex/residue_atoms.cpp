// Which residues of a chain are amino acids, and which of their atoms the complex scores take.
#include "complex/residue_atoms.hpp"

#include <algorithm>

namespace cafit {

namespace {

// Must stay sorted, since standard_residue_index bisects it. The position of a name here is also
// its index into side_chains and into the per-residue stereochemical parameters, so a change of
// order must be made in all of them together.
constexpr const char* standard_names[standard_residue_count] = {
    "ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
    "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"};

// The heavy atoms of every amino acid is_amino_acid takes, from the PDB's Chemical Component
// Dictionary (_chem_comp_atom.atom_id of the atoms whose type_symbol is not H), sorted by
// residue name. tests/complex/check_residue_table.py compares the table with the dictionary.
struct ResidueAtoms {
  const char* residue;
  // Words parted by single spaces, the form `listed` splits. It must not be empty, as
  // is_amino_acid takes an empty list to mean an unknown name.
  const char* atoms;
};
// clang-format off
constexpr ResidueAtoms residue_atoms[] = {
    {"AGM", "N CA CB CG CD CE2 NE1 CZ NH1 NH2 C O OXT"},
    {"ALA", "N CA C O CB OXT"},
    {"ALY", "OH CH CH3 NZ CE CD CG CB CA N C O OXT"},
    {"ARG", "N CA C O CB CG CD NE CZ NH1 NH2 OXT"},
    {"ASN", "N CA C O CB CG OD1 ND2 OXT"},
    {"ASP", "N CA C O CB CG OD1 OD2 OXT"},
    {"CGU", "N CA C O OXT CB CG CD1 CD2 OE11 OE12 OE21 OE22"},
    {"CME", "N CA CB SG SD CE CZ OH C O OXT"},
    {"CSD", "N CA CB SG C O OXT OD1 OD2"},
    {"CSO", "N CA CB SG C O OXT OD"},
    {"CSS", "N CA CB SG SD C O OXT"},
    {"CSX", "N CA CB SG C O OXT OD"},
    {"CYS", "N CA C O CB SG OXT"},
    {"FME", "N CN O1 CA CB CG SD CE C O OXT"},
    {"GLN", "N CA C O CB CG CD OE1 NE2 OXT"},
    {"GLU", "N CA C O CB CG CD OE1 OE2 OXT"},
    {"GLY", "N CA C O OXT"},
    {"HIC", "N CA C O CB CG ND1 CD2 CE1 NE2 CZ OXT"},
    {"HIS", "N CA C O CB CG ND1 CD2 CE1 NE2 OXT"},
    {"HYP", "N CA C O CB CG CD OD1 OXT"},
    {"ILE", "N CA C O CB CG1 CG2 CD1 OXT"},
    {"KCX", "N CA CB CG CD CE NZ C O CX OXT OQ1 OQ2"},
    {"LEU", "N CA C O CB CG CD1 CD2 OXT"},
    {"LLP", "N1 C2 C2' C3 O3 C4 C4' C5 C6 C5' OP4 P OP1 OP2 OP3 N CA CB CG CD CE NZ C O OXT"},
    {"LYS", "N CA C O CB CG CD CE NZ OXT"},
    {"M3L", "N CA CB CG CD CE NZ C O OXT CM1 CM2 CM3"},
    {"MEN", "N CA C O CB CG OD1 ND2 CE2 OXT"},
    {"MET", "N CA C O CB CG SD CE OXT"},
    {"MLY", "N CA CB CG CD CE NZ CH1 CH2 C O OXT"},
    {"MLZ", "N CA CB CG CD CE NZ CM C O OXT"},
    {"MSE", "N CA C O OXT CB CG SE CE"},
    {"NEP", "N CA C O CB CG ND1 CD2 CE1 NE2 P O1P O2P O3P OXT"},
    {"NLE", "N CA C O OXT CB CG CD CE"},
    {"OCS", "N CA CB SG C O OXT OD1 OD2 OD3"},
    {"PHE", "N CA C O CB CG CD1 CD2 CE1 CE2 CZ OXT"},
    {"PRO", "N CA C O CB CG CD OXT"},
    {"PTR", "N CA C O OXT CB CG CD1 CD2 CE1 CE2 CZ OH P O1P O2P O3P"},
    {"PYL", "CB2 CG2 CD2 CE2 N2 CA2 C2 O2 NZ CE CD CG CB CA C OXT O N"},
    {"SEC", "N CA CB SE C O OXT"},
    {"SEP", "N CA CB OG C O OXT P O1P O2P O3P"},
    {"SER", "N CA C O CB OG OXT"},
    {"SMC", "N CA CB SG CS C O OXT"},
    {"THR", "N CA C O CB OG1 CG2 OXT"},
    {"TPO", "N CA CB CG2 OG1 P O1P O2P O3P C O OXT"},
    {"TRP", "N CA C O CB CG CD1 CD2 NE1 CE2 CE3 CZ2 CZ3 CH2 OXT"},
    {"TYR", "N CA C O CB CG CD1 CD2 CE1 CE2 CZ OH OXT"},
    {"TYS", "N CA CB CG CD1 CD2 CE1 CE2 CZ OH S O1 O2 O3 C O OXT"},
    {"VAL", "N CA C O CB CG1 CG2 OXT"},
};
// clang-format on

constexpr bool before(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  // Compares as unsigned bytes, the order std::string_view uses, so the compile-time check and the
  // bisection agree. A name that is the start of another comes first, because its closing zero is
  // the smaller.
  return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

// Demands strictly rising names, so a residue entered twice fails the build just as one out of
// place does.
constexpr bool residue_atoms_sorted() {
  for (std::size_t k = 1; k < sizeof residue_atoms / sizeof residue_atoms[0]; ++k) {
    if (!before(residue_atoms[k - 1].residue, residue_atoms[k].residue)) return false;
  }
  return true;
}
static_assert(residue_atoms_sorted(), "the residue names are looked up by bisection");

// The heavy-atom bonds of the 20 (IUPAC names, as the dictionary gives them): the main chain
// of every one, and each side chain's from CA on, PRO's ring closing on N. The same check
// compares them with the dictionary's _chem_comp_bond rows.
constexpr const char* main_chain = "N-CA CA-C C-O C-OXT";
// One row for each entry of standard_names, in the same order. The order of the bonds within a row
// sets their positions in a residue's topology, and an empty row leaves the main chain alone.
constexpr const char* side_chains[standard_residue_count] = {
    "CA-CB",                                                    // ALA
    "CA-CB CB-CG CG-CD CD-NE NE-CZ CZ-NH1 CZ-NH2",              // ARG
    "CA-CB CB-CG CG-OD1 CG-ND2",                                // ASN
    "CA-CB CB-CG CG-OD1 CG-OD2",                                // ASP
    "CA-CB CB-SG",                                              // CYS
    "CA-CB CB-CG CG-CD CD-OE1 CD-NE2",                          // GLN
    "CA-CB CB-CG CG-CD CD-OE1 CD-OE2",                          // GLU
    "",                                                         // GLY
    "CA-CB CB-CG CG-ND1 CG-CD2 ND1-CE1 CD2-NE2 CE1-NE2",        // HIS
    "CA-CB CB-CG1 CB-CG2 CG1-CD1",                              // ILE
    "CA-CB CB-CG CG-CD1 CG-CD2",                                // LEU
    "CA-CB CB-CG CG-CD CD-CE CE-NZ",                            // LYS
    "CA-CB CB-CG CG-SD SD-CE",                                  // MET
    "CA-CB CB-CG CG-CD1 CG-CD2 CD1-CE1 CD2-CE2 CE1-CZ CE2-CZ",  // PHE
    "CA-CB CB-CG CG-CD CD-N",                                   // PRO
    "CA-CB CB-OG",                                              // SER
    "CA-CB CB-OG1 CB-CG2",                                      // THR
    "CA-CB CB-CG CG-CD1 CG-CD2 CD1-NE1 NE1-CE2 CD2-CE2 CE2-CZ2 CZ2-CH2 CH2-CZ3 CZ3-CE3 CE3-CD2",
    "CA-CB CB-CG CG-CD1 CG-CD2 CD1-CE1 CD2-CE2 CE1-CZ CE2-CZ CZ-OH",  // TYR
    "CA-CB CB-CG1 CB-CG2",                                            // VAL
};

// Whether `word` is one of the space-separated words of `list`.
bool listed(std::string_view list, std::string_view word) {
  // Compares whole words, so "C" is not found in "CA CB". The last word has no space after it:
  // substr then takes the rest of the list, and the loop ends.
  while (!list.empty()) {
    const std::size_t space = list.find(' ');
    if (list.substr(0, space) == word) return true;
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
  return false;
}

}  // namespace

int standard_residue_index(const ResidueName& name) {
  const std::string_view v = name.view();
  // The standard names all have three letters, so a shorter or longer name is turned away before
  // the search.
  if (v.size() != 3) return -1;
  const auto* end = standard_names + standard_residue_count;
  const auto* found = std::lower_bound(standard_names, end, v,
                                       [](const char* a, std::string_view b) { return a < b; });
  // lower_bound gives the first name not less than v, which need not be v itself: "ARG" gives 1,
  // while "ARH" lands on "ASN" and becomes -1.
  return found != end && *found == v ? static_cast<int>(found - standard_names) : -1;
}

bool is_amino_acid(const ResidueName& name) {
  return !amino_acid_atoms(name).empty();
}

std::string_view amino_acid_atoms(const ResidueName& name) {
  const std::string_view v = name.view();
  const auto* end = residue_atoms + sizeof residue_atoms / sizeof residue_atoms[0];
  const auto* found =
      std::lower_bound(residue_atoms, end, v,
                       [](const ResidueAtoms& a, std::string_view b) { return a.residue < b; });
  // The view points into the constant table, so callers may keep it for as long as the program
  // runs.
  return found != end && found->residue == v ? std::string_view(found->atoms) : std::string_view();
}

std::vector<std::string_view> amino_acid_names() {
  std::vector<std::string_view> out;
  for (const ResidueAtoms& r : residue_atoms) out.emplace_back(r.residue);
  return out;
}

std::string_view main_chain_bonds() {
  return main_chain;
}

// The index is not checked. A caller must first turn away the -1 of standard_residue_index.
std::string_view side_chain_bonds(int standard_residue) {
  return side_chains[standard_residue];
}

bool is_hydrogen(const Atom& atom) {
  const std::string_view e = atom.element.view();
  // A given element settles the question, so an atom named HG with the element HG is not a
  // hydrogen. The name is consulted only when the element is blank.
  if (!e.empty()) return e == "H" || e == "D";
  const std::string_view n = atom.name.view();
  for (const char c : n) {
    if (c >= '0' && c <= '9') continue;  // old names put a digit first: 1HB
    // The first character that is not a digit decides: "1HB" skips the 1 and is a hydrogen, "CA"
    // is not. A name of digits alone falls through to false.
    return c == 'H';
  }
  return false;
}

// A given element is put in upper case and cut to two characters, so "Se" becomes "SE". Without
// one, "SD" gives "S" and "CA" gives "C", calcium being told apart only by its element field. A
// name without a letter leaves the result empty.
ShortName<2> element_of(const Atom& atom) {
  ShortName<2> e;
  std::string_view given = atom.element.view();
  char upper[2] = {0, 0};
  std::size_t n = 0;
  if (!given.empty()) {
    for (const char c : given) {
      if (n < 2) upper[n++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  } else {
    for (const char c : atom.name.view()) {
      if (c >= '0' && c <= '9') continue;
      upper[n++] = c;
      break;
    }
  }
  e.assign_unchecked(std::string_view(upper, n));
  return e;
}

// OXT is not among them, so code that splits a residue by this test handles the terminal oxygen
// with the side chain.
bool is_backbone(const AtomName& name) {
  return name == "N" || name == "CA" || name == "C" || name == "O";
}

// Clears `out` first, so one vector can serve for many residues. The positions are absolute in
// chain.atoms, not relative to the residue.
void scored_atoms(const Chain& chain, const ChainResidue& residue, std::vector<std::size_t>& out) {
  out.clear();
  for (std::size_t k = 0; k < residue.atom_count; ++k) {
    const std::size_t at = residue.first_atom + k;
    const Atom& atom = chain.atoms[at];
    if (is_hydrogen(atom)) continue;
    bool seen = false;
    // Hydrogens have been skipped before this point, so the search runs over the few heavy atoms
    // already taken and needs no set.
    for (const std::size_t prior : out) seen = seen || chain.atoms[prior].name == atom.name;
    if (!seen) out.push_back(at);
  }
}

std::ptrdiff_t find_scored_atom(const Chain& chain, const ChainResidue& residue,
                                std::string_view name) {
  for (std::size_t k = 0; k < residue.atom_count; ++k) {
    const Atom& atom = chain.atoms[residue.first_atom + k];
    // Takes the first heavy record of the name, the same one scored_atoms keeps, so both functions
    // point to one atom when there are alternate locations.
    if (atom.name == name && !is_hydrogen(atom)) {
      return static_cast<std::ptrdiff_t>(residue.first_atom + k);
    }
  }
  return -1;
}

std::vector<std::uint8_t> first_of_number(const Chain& chain) {
  std::vector<std::uint8_t> first(chain.residues.size(), 1);
  for (std::size_t k = 1; k < chain.residues.size(); ++k) {
    const ChainResidue& r = chain.residues[k];
    const ChainResidue& before = chain.residues[k - 1];
    // Compares with the residue just before, even when that one was itself left out, so of three
    // in a row under one number only the first stays. Residue names play no part.
    if (r.number == before.number && r.icode == before.icode) first[k] = 0;
  }
  return first;
}

// Starts from first_of_number and then strikes out residues, never adding one back. If the first
// residue under a number has a foreign atom, its repeat does not take its place and the number is
// lost to the scores.
std::vector<std::uint8_t> scored_residues(const Chain& chain) {
  std::vector<std::uint8_t> taken = first_of_number(chain);
  for (std::size_t k = 0; k < chain.residues.size(); ++k) {
    if (!taken[k]) continue;
    const ChainResidue& r = chain.residues[k];
    const std::string_view names = amino_acid_atoms(r.name);
    bool known = !names.empty();
    // An unknown residue name skips the loop, and the first foreign heavy atom ends it. Hydrogens
    // pass under any name, because the table lists heavy atoms only. A known residue without atoms
    // is taken.
    for (std::size_t a = 0; known && a < r.atom_count; ++a) {
      const Atom& atom = chain.atoms[r.first_atom + a];
      known = is_hydrogen(atom) || listed(names, atom.name.view());
    }
    taken[k] = known ? 1 : 0;
  }
  return taken;
}

std::vector<std::uint8_t> scored_chains(const StructureModel& model, std::size_t min_residues) {
  std::vector<std::uint8_t> taken(model.chains.size(), 0);
  for (std::size_t c = 0; c < model.chains.size(); ++c) {
    const Chain& chain = model.chains[c];
    if (chain.name == "-" || chain.name == "_") continue;
    std::size_t count = 0;
    // The flags are 0 or 1, so their sum is the number of scored residues. Waters, ligands and
    // repeats therefore do not help a chain reach the minimum.
    for (const std::uint8_t k : scored_residues(chain)) count += k;
    taken[c] = count >= min_residues ? 1 : 0;
  }
  return taken;
}

}  // namespace cafit

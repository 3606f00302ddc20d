// Which residues of a chain are amino acids, and which of their atoms the complex scores take.
#ifndef CAFIT_COMPLEX_RESIDUE_ATOMS_HPP_
#define CAFIT_COMPLEX_RESIDUE_ATOMS_HPP_

#include <cafit/structure.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cafit {

// The 20 standard amino acids, in the order of their names (ALA 0, ARG 1, ... VAL 19).
constexpr int standard_residue_count = 20;
// A residue name's place among the standard amino acids, -1 for any other name.
int standard_residue_index(const ResidueName& name);

// An amino acid: one of the 20, or one of the modified residues the alignment's one-letter
// codes know (MSE, SEP, ...; pairing/alignment.hpp). ASX, GLX, UNK and every other name are
// not.
bool is_amino_acid(const ResidueName& name);

// The heavy atoms of an amino acid's entry in the PDB's Chemical Component Dictionary, names
// apart by spaces ("N CA C O CB OXT" for ALA); empty for a name that is not an amino acid.
std::string_view amino_acid_atoms(const ResidueName& name);

// Every residue name is_amino_acid takes, in order.
std::vector<std::string_view> amino_acid_names();

// The heavy-atom bonds of a standard amino acid (by standard_residue_index), each "A-B", apart
// by spaces: the main chain's bonds N-CA, CA-C, C-O, C-OXT, then the side chain's from CA on.
std::string_view main_chain_bonds();
std::string_view side_chain_bonds(int standard_residue);

// A hydrogen or deuterium atom: its element is H or D, or, with no element given, the first
// letter of its name is H.
bool is_hydrogen(const Atom& atom);

// The element of an atom: as given, else the first letter of its name (the standard residues'
// atoms are all named so: N, CA, OG1, SD). Upper case, at most two letters.
ShortName<2> element_of(const Atom& atom);

// A main-chain atom of an amino acid: N, CA, C or O.
bool is_backbone(const AtomName& name);

// The atoms of a residue the scores take, as positions in its chain's atom list in file order:
// every atom but hydrogens, the first record of each name (a later record of the same name is
// an alternate location, or a duplicate).
void scored_atoms(const Chain& chain, const ChainResidue& residue, std::vector<std::size_t>& out);

// The scored atom of `residue` named `name`, as a position in the chain's atom list, or -1.
std::ptrdiff_t find_scored_atom(const Chain& chain, const ChainResidue& residue,
                                std::string_view name);

// Whether residue k of the chain does not repeat the number and insertion code of the residue
// just before it: a repeat (a second residue name under the same number, as some entries
// list the alternatives of a microheterogeneity) is left out of the scores. A number that
// comes back later (two copies of a chain under one name) is another residue.
std::vector<std::uint8_t> first_of_number(const Chain& chain);

// The residues of the chain the scores take: each amino acid that first_of_number keeps and
// whose heavy atoms all bear names of its entry
// (amino_acid_atoms; a residue with another atom, a foreign name or a ligand's atom filed
// under it, is left out whole, as OpenStructure's reader leaves it out).
std::vector<std::uint8_t> scored_residues(const Chain& chain);

// The chains of a complex its scores take (1) and leave out (0): a chain named "-" or "_",
// or with fewer than `min_residues` residues that scored_residues takes, is left out, as
// OpenStructure's QS-scorer cleans its input (with min_residues 20).
std::vector<std::uint8_t> scored_chains(const StructureModel& model, std::size_t min_residues);

}  // namespace cafit

#endif  // CAFIT_COMPLEX_RESIDUE_ATOMS_HPP_

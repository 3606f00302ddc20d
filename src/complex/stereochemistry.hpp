// Stereochemical checks of a model chain (bond lengths, bond angles, clashes) and the side
// chains and residues they remove before an lDDT.
#ifndef CAFIT_COMPLEX_STEREOCHEMISTRY_HPP_
#define CAFIT_COMPLEX_STEREOCHEMISTRY_HPP_

#include <array>
#include <cafit/structure.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "complex/residue_atoms.hpp"

namespace cafit {

// The parameters the checks take, read from a text the user names (the stereochemical
// parameter file of the lDDT's authors, `stereo_chemical_props.txt`; Debian's OpenStructure
// installs one in /usr/share/openstructure). Three sections, each a header line and rows,
// ended by a line "-":
//   Bond  Residue  Mean  StdDev                  "CA-CB  ALA  1.520  0.021" (Angstrom)
//   Angle  Residue  Mean  StdDev                 "N-CA-CB  ALA  110.1  1.4" (degrees)
//   Non-bonded distance  Minimum Dist  Tolerance "C-C  3.4  1.5" (elements, Angstrom)
// Only the 20 standard amino acids' bonds and angles are taken; rows of other residues are
// read and ignored.
struct StereoParameters {
  struct Range {
    float mean = 0.0f;
    float deviation = 0.0f;  // the standard deviation
    bool known = false;
  };
  struct Residue {
    // One per bond of the residue's topology (main_chain_bonds, then side_chain_bonds) and
    // one per angle (each two bonds sharing an atom, by shared atom in order of first
    // mention); known where the text gives the row.
    std::vector<Range> bonds;
    std::vector<Range> angles;
  };
  std::array<Residue, standard_residue_count> residues;
  struct Contact {
    ShortName<2> element1;
    ShortName<2> element2;
    float minimum = 0.0f;    // the shortest distance of two atoms not bonded to each other
    float tolerance = 0.0f;  // how much closer they may come
  };
  std::vector<Contact> contacts;
};

// Parses the parameter text; `name` stands for the file in messages. Throws cafit::Error
// ("bad field in 'NAME', line N") for a row whose numbers cannot be read or whose atom names
// do not form a bond or an angle, and for a text without the three sections.
StereoParameters parse_stereo_parameters(const std::string& name, std::string_view text);
// Reads and parses the file at `path` (cafit::Error when it cannot be opened or read).
StereoParameters read_stereo_parameters(const std::string& path);

struct StereoOptions {
  float bond_tolerance = 12.0f;   // a bond fails outside mean +- this many deviations
  float angle_tolerance = 12.0f;  // an angle the same
};

// What the checks did to a residue of the model.
enum class StereoFault : std::uint8_t {
  none,
  side_chain,  // a side-chain atom failed: every atom but N, CA, C and O is removed
  backbone,    // a main-chain atom failed: the whole residue is removed
};

struct StereoReport {
  std::vector<StereoFault> residues;  // one per residue of the chain
  std::int64_t bonds_checked = 0;
  std::int64_t bonds_failed = 0;
  std::int64_t angles_checked = 0;
  std::int64_t angles_failed = 0;
  std::int64_t clashes = 0;  // pairs of atoms closer than they may be

  // Whether the atom at `atom` (a position in the chain's atom list) of residue k survives.
  bool kept(const Chain& chain, std::size_t k, std::size_t atom) const;
};

// Checks the residues of `chain` that scored_residues takes (the atoms scored_atoms takes), in
// two steps:
//  1. Bonds and angles of the standard amino acids' topology (main_chain_bonds and
//     side_chain_bonds, every two bonds sharing an atom an angle), between atoms present, against
//     mean +- tolerance * deviation of `parameters`. A failed bond with N, CA, C or O at one
//     end, or a failed angle with one of them at its vertex, removes the whole residue; any
//     other failure the side chain. Bonds and angles without parameters (those of OXT, and
//     every one of a residue outside the 20) are not checked.
//  2. Clashes among the atoms that step 1 left: two atoms of the chain's amino acids closer
//     than (minimum - tolerance) for their elements (strictly), unless bonded (a bond of the
//     topology, the peptide bond of consecutive residues, or any two atoms of one residue
//     outside the 20, whose bonds are not known). Each atom of a clash removes its residue or
//     its side chain by the same rule. Elements without a row are not checked.
// Coordinates are those the lDDT takes (lddt_reader_value) and lengths are computed in single
// precision.
StereoReport check_stereochemistry(const Chain& chain, const StereoParameters& parameters,
                                   const StereoOptions& options = {});

}  // namespace cafit

#endif  // CAFIT_COMPLEX_STEREOCHEMISTRY_HPP_

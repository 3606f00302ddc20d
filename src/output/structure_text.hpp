// A structure written as PDB or mmCIF text from what it holds, its atoms moved or not.
#ifndef CAFIT_OUTPUT_STRUCTURE_TEXT_HPP_
#define CAFIT_OUTPUT_STRUCTURE_TEXT_HPP_

#include <array>
#include <cafit/fit.hpp>
#include <cafit/structure.hpp>
#include <string>
#include <string_view>

#include "output/output_bytes.hpp"

namespace cafit {

// A point moved by a fit, in the order apply() documents; without a fit, as it is.
struct Motion {
  const Fit* fit = nullptr;
  std::array<double, 3> operator()(float x, float y, float z) const {
    const auto px = static_cast<double>(x);
    const auto py = static_cast<double>(y);
    const auto pz = static_cast<double>(z);
    if (fit == nullptr) return {px, py, pz};
    const auto& u = fit->rotation;
    const auto& t = fit->translation;
    return {((t[0] + u[0][0] * px) + u[0][1] * py) + u[0][2] * pz,
            ((t[1] + u[1][0] * px) + u[1][1] * py) + u[1][2] * pz,
            ((t[2] + u[2][0] * px) + u[2][1] * py) + u[2][2] * pz};
  }
};

// The symmetric tensor (11, 22, 33, 12, 13, 23) of an anisotropic factor turned by the fit's
// rotation R: R U R^T, as (R U) R^T, each element of either product summed in index order.
std::array<double, 6> rotate_tensor(const Fit& fit, const std::array<double, 6>& u);

// Where a moved coordinate does not fit F8.3 (PDB columns 31-54), whose fields hold
// -999.999 to 9999.999: throws cafit::Error naming `name`, suggesting mmCIF.
[[noreturn]] void fail_pdb_columns(const std::string& name, const std::string& what);

// The structure as a PDB file: MODEL and ENDMDL records where it has more than one model, an
// ATOM or HETATM record for each atom, TER after each chain that ended with one (and, for a
// structure read from mmCIF, after each chain of polymer residues), END. Throws cafit::Error
// (naming `name`) for what PDB columns cannot hold: coordinates, a chain id of more than one
// character, an atom name of more than four, a residue name of more than four, a residue
// number beyond -999 to 9999, an occupancy or B-factor beyond F6.2.
void write_pdb_text(const Structure& structure, const Motion& motion, const std::string& name,
                    ByteSink& out);

// Throws what write_pdb_text throws for what PDB columns cannot hold, writing nothing.
void check_pdb_text(const Structure& structure, const Motion& motion, const std::string& name);

// The structure as an mmCIF file: one data block with its _atom_site table.
void write_mmcif_text(const Structure& structure, const Motion& motion, const std::string& name,
                      ByteSink& out);

// A CIF value as it stands in a table: "." for an empty text, quoted where it holds a blank or
// could be read as something else.
std::string cif_value(std::string_view text);

// A coordinate to three decimals, the nearest to its binary value (halves away from zero).
std::string_view decimal_text(double value, int decimals, char (&buffer)[40]);

}  // namespace cafit

#endif  // CAFIT_OUTPUT_STRUCTURE_TEXT_HPP_

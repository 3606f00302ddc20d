// Writing structures as PDB or mmCIF files: whole, or moved onto another by a fit.
#ifndef CAFIT_WRITE_STRUCTURE_HPP_
#define CAFIT_WRITE_STRUCTURE_HPP_

#include <cafit/fit.hpp>
#include <cafit/structure.hpp>
#include <string>
#include <string_view>

namespace cafit {

// The form of a file to write, told by its name: ".pdb" or ".cif" (also ".ent" and
// ".mmcif"), each optionally followed by ".gz", in any case.
struct OutputForm {
  FileFormat format = FileFormat::pdb;
  bool gzip = false;
};
// Throws cafit::Error for a name that tells neither.
OutputForm output_form(const std::string& path);

// The structure with every atom moved by the fit: each coordinate computed in double
// precision from the single-precision one as apply() computes a point, kept to the nearest
// float; everything else unchanged.
Structure apply(const Fit& fit, const Structure& structure);

// Writes the structure to `path` in the form its name tells: every model, chain, residue and
// atom, in order. Coordinates that do not fit the PDB columns (-999.999 to 9999.999) throw
// cafit::Error, as does a failing write. The file is written under a temporary name beside
// it and renamed when whole; on failure nothing is left.
void write_structure(const Structure& structure, const std::string& path);

// Writes the structure file at `input` whole (every model, chain, hetero group, water and
// atom) moved by the fit to `output`, in the form the output's name tells. Where the input is
// of that format, its text is rewritten as it is read: a PDB file's records keep every byte
// but the coordinates (columns 31-54 of ATOM and HETATM records) and the anisotropic factors
// of ANISOU records (columns 29-70, rotated with the atoms); an mmCIF file keeps every byte
// but the _atom_site coordinates and the _atom_site_anisotrop tensors of its first data
// block. Otherwise the structure read whole is written as write_structure writes it. The
// moved coordinates are rounded to 3 decimals from their double-precision values. Errors
// as read_structure and write_structure throw them; nothing is left on failure.
void write_superposed(const std::string& input, const Fit& fit, const std::string& output);

// The same for a structure file's bytes in memory (`name` stands for it in errors), giving
// the bytes of the file written.
std::string superposed_bytes(const std::string& name, std::string_view bytes, const Fit& fit,
                             const OutputForm& form);

}  // namespace cafit

#endif  // CAFIT_WRITE_STRUCTURE_HPP_

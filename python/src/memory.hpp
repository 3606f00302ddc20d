// Coordinates from memory: a Trace from NumPy arrays, a Structure from columns of atoms.
#ifndef CAFIT_PYTHON_MEMORY_HPP_
#define CAFIT_PYTHON_MEMORY_HPP_

#include "binding.hpp"
#include "names.hpp"

namespace cafit_python {

// Trace(coordinates, numbers=None, names=None, insertion_codes=None, *, name=""): residue k
// at coordinates[k] (n, 3), numbered numbers[k] (default k + 1), named names[k] (up to 3
// characters, right-justified as a PDB file's columns 18-20 hold them; default "UNK"), with
// insertion code insertion_codes[k] (one character or "", default none). ValueError for a
// value cafit would refuse in a file: a coordinate that is not finite or beyond
// max_coordinate, more than max_residues residues.
NamedTrace trace_from_arrays(py::handle coordinates, py::handle numbers, py::handle names,
                             py::handle insertion_codes, py::handle name);

// A Structure of the atoms given column by column in `columns` (a dict; see
// cafit/_adapters.py, which makes them): a model begins where "models" changes, a chain
// where "chains" (keys) changes, a residue where "residues" (keys) changes. `format` is
// "pdb" or "mmcif", whose rules the structure's trace follows; in "pdb" a chain that holds
// a polymer residue ends as if by TER.
SharedStructure structure_from_columns(py::handle name, py::handle format, py::handle columns);

}  // namespace cafit_python

#endif  // CAFIT_PYTHON_MEMORY_HPP_

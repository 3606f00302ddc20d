// The C-alpha trace of a structure in PDB text format.
#ifndef CAFIT_INPUT_PDB_READER_HPP_
#define CAFIT_INPUT_PDB_READER_HPP_

#include <cafit/trace.hpp>

#include "text/byte_source.hpp"

namespace cafit {

// Appends to `trace` every ATOM record of a C-alpha atom (atom name "CA" in columns 13-16,
// alternate location blank or "A") up to the first line beginning "TER" or the end of the
// input. Throws cafit::Error for a field that cannot be converted or a 3001st record.
void read_pdb(InputBuffer& in, Trace& trace);

}  // namespace cafit

#endif  // CAFIT_INPUT_PDB_READER_HPP_

// The C-alpha trace of a structure in PDBx/mmCIF format.
#ifndef CAFIT_INPUT_CIF_READER_HPP_
#define CAFIT_INPUT_CIF_READER_HPP_

#include <cafit/models.hpp>
#include <cafit/structure.hpp>
#include <cafit/trace.hpp>
#include <memory>

#include "text/byte_source.hpp"

namespace cafit {

// Appends to `trace` the C-alpha atoms of the first data block's _atom_site table that a PDB
// file would hold before its first TER. The chain read is that of the first row with
// group_PDB ATOM (the first row when there is no group_PDB column), by auth_asym_id, the PDB
// chain column, where the table has it ("." and "?" being the blank chain), else by
// label_asym_id, in that row's model (pdbx_PDB_model_num); the HETATM rows before it are
// passed over, and reading ends at the first row of another model or chain after it. Of the
// rows read, those with group_PDB ATOM (any row without that column), atom name CA
// (label_atom_id, else auth_atom_id) and alternate location ".", "?" or "A" (label_alt_id; any
// without it) are taken. Residue number from auth_seq_id (else label_seq_id), insertion code
// from pdbx_PDB_ins_code (one character; "?", "." and an empty value a blank), name from
// auth_comp_id (else label_comp_id), right-justified in 3 characters; coordinates Cartn_x, _y,
// _z to the nearest float. `in` is positioned at the start of the line that holds data_ (after
// a byte-order mark, on the first line), after `in.line` lines. Reading stops at the end of the
// _atom_site table; in.line is then, as when the reading throws, the count of lines before
// the next byte not yet read. Throws cafit::Error for broken syntax before that end, a table
// that lacks coordinates or residue numbers or whose values do not fill its rows, a value of
// the table that the input ends in (no whitespace after it: a file cut short), a row of the
// first model after another model's, a taken row with a bad number, a longer insertion code
// or a coordinate beyond max_coordinate, and a 3001st taken row. With `origin`, the same
// reading also notes the chain of every row taken and the model read (the taken rows', else
// the first row's; 1 for a table without model numbers; not known for a model number that is
// not a whole number).
void read_cif(InputBuffer& in, Trace& trace, TraceOrigin* origin = nullptr);

// The models of the first data block's _atom_site table, one at a time: each
// pdbx_PDB_model_num in the order its rows come, its trace read as read_cif reads the first
// model's (the chain of its first ATOM row, its HETATM rows before that passed over, up to its
// first row of another chain). A table without that column, or with no row, is one model
// numbered 1, as is a block without the table (no atoms then). The table is read a model at
// a time, so memory stays the same however many it holds. Throws cafit::Error as read_cif
// does, for a model number that is not a whole number, and for the rows of a model after
// another model's (its number met again).
class CifModels {
 public:
  // `in` is positioned as read_cif wants it.
  explicit CifModels(InputBuffer& in);
  ~CifModels();
  CifModels(const CifModels&) = delete;
  CifModels& operator=(const CifModels&) = delete;

  // The next model; false after the last.
  bool next(Model& model);

 private:
  struct Reader;
  InputBuffer& in_;
  std::unique_ptr<Reader> reader_;
};

}  // namespace cafit

#endif  // CAFIT_INPUT_CIF_READER_HPP_

// Every row of a structure's _atom_site table in PDBx/mmCIF format.
#ifndef CAFIT_INPUT_STRUCTURE_CIF_HPP_
#define CAFIT_INPUT_STRUCTURE_CIF_HPP_

#include <string>
#include <string_view>

#include "input/structure_records.hpp"
#include "text/byte_source.hpp"

namespace cafit {

// Hands every row of the first data block's _atom_site table (loop or single items) to
// `filter` as an atom record, until the table ends or the filter is done. `in` is positioned
// as read_cif wants it. Each pdbx_PDB_model_num is a model (one model numbered 1 without that
// column, and for a block without rows); the rows of one model must stand together. The
// columns are those read_cif reads, by the same choices (label_atom_id before auth_atom_id;
// auth_seq_id, auth_comp_id and auth_asym_id before their label_ forms), and id,
// type_symbol, label_asym_id, label_entity_id, pdbx_PDB_ins_code, occupancy,
// B_iso_or_equiv and pdbx_formal_charge. With `c_alpha_only`, only the rows read_trace
// takes are read whole (of the others, the group, chain, atom name and alternate location).
// Throws cafit::Error as read_cif does, for a bad number in any row read, a coordinate beyond
// max_coordinate and a name longer than the structure holds.
void read_cif_records(InputBuffer& in, RecordFilter& filter, bool c_alpha_only);

// A CIF numeric value to the nearest float ("." and "?" unquoted are `null`); a value that is
// no number throws cafit::Error naming `name` and `line`.
float cif_real(std::string_view text, bool null, const std::string& name, long line);
// The same for a coordinate, refused beyond max_coordinate.
float cif_coordinate(std::string_view text, bool null, const std::string& name, long line);
// cif_real and cif_coordinate for a text with 32 bytes readable from its start (a value in a
// block), its common forms read sixteen bytes at a time.
float cif_real_in_block(std::string_view text, bool null, const std::string& name, long line);
float cif_coordinate_in_block(std::string_view text, bool null, const std::string& name, long line);

}  // namespace cafit

#endif  // CAFIT_INPUT_STRUCTURE_CIF_HPP_

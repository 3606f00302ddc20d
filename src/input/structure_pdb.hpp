// Every atom record of a structure in PDB text format.
#ifndef CAFIT_INPUT_STRUCTURE_PDB_HPP_
#define CAFIT_INPUT_STRUCTURE_PDB_HPP_

#include <cstdint>
#include <string>
#include <string_view>

#include "input/structure_records.hpp"
#include "text/byte_source.hpp"

namespace cafit {

// Hands every ATOM and HETATM record, TER record and model of the PDB text at in.pos to
// `filter`, until the text ends or the filter is done. Models are the records between MODEL
// and ENDMDL, refused where they break as ModelReader refuses them; a text without MODEL
// records is one model, numbered 1. With `c_alpha_only`, only the records read_trace takes
// are read whole (of the others, the record kind and chain). Throws cafit::Error for a field
// that cannot be converted, a coordinate beyond max_coordinate and an atom record that the
// text ends inside before its B-factor.
void read_pdb_records(InputBuffer& in, RecordFilter& filter, bool c_alpha_only);

// One ATOM or HETATM record at `text` (at least 80 bytes readable, blank from `length` on),
// read as read_pdb_records reads it; `name` and `line` name it in errors. Coordinates are
// read as read_trace reads them, from columns 31-54 in their usual form and field by field
// otherwise.
void read_atom_record(const char* text, int length, const std::string& name, long line,
                      AtomRecord& record);

// The residue number and coordinates of an atom record as read_trace reads them: straight
// from their columns in their usual form, else field by field (a comma may end a field early).
// Throws cafit::Error for a field that cannot be converted and a coordinate beyond
// max_coordinate. True where every field stood in its columns in its usual form.
bool read_trace_fields(const char* text, int length, const std::string& name, long line,
                       AtomRecord& record);

// The five decimal fields of an atom record at `text` (at least 80 bytes readable), in the
// plain forms plain_fixed_decimal takes: the coordinates of columns 31-54 (F8.3), the
// occupancy and B-factor of columns 55-60 and 61-66 (F6.2; a blank field is the reader's
// default, 1 and 0). The same floats as read_atom_record gives, all sixteen bytes of a
// group of columns told apart at once; false, with nothing set, where any field has another
// form.
bool read_plain_numbers(const char* text, Atom& atom);
// The same for the coordinates alone.
bool read_plain_coordinates(const char* text, Atom& atom);

// Throws cafit::Error for a coordinate beyond max_coordinate.
void check_coordinates(const Atom& atom, const std::string& name, long line);

// The serial number of columns 7-11: a whole number, or hybrid-36 (the first character a
// letter, as programs write serials beyond 99999). False for anything else.
bool read_serial(std::string_view field, std::int32_t& serial);

}  // namespace cafit

#endif  // CAFIT_INPUT_STRUCTURE_PDB_HPP_

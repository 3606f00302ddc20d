// The C-alpha trace of a structure in PDB text format.
#ifndef CAFIT_INPUT_PDB_READER_HPP_
#define CAFIT_INPUT_PDB_READER_HPP_

#include <cafit/models.hpp>
#include <cafit/structure.hpp>
#include <cafit/trace.hpp>
#include <cstdint>

#include "text/byte_source.hpp"

namespace cafit {

// Appends to `trace` every ATOM record of a C-alpha atom (atom name "CA" in columns 13-16,
// alternate location blank or "A") up to the first line beginning "TER" or "ENDMDL" (the end
// of the first model) or the end of the input. Throws cafit::Error for a field that cannot
// be converted, a coordinate beyond max_coordinate, a 3001st record, a last line that the
// end of the input cuts inside an ATOM or HETATM record's coordinates (no line end after it,
// shorter than 54 characters), and model records that run the first model into another: a
// MODEL record after C-alpha records outside any model or before the first model's ENDMDL.
// With `origin`, the same reading also notes the chain column of every record taken and the
// number of the model read (1 outside any; not known for a MODEL record without a number).
void read_pdb(InputBuffer& in, Trace& trace, TraceOrigin* origin = nullptr);

// The models of a PDB file, one at a time. The records between MODEL and ENDMDL are a model,
// numbered as its MODEL record says, and its trace is read as a file's is: its C-alpha
// records up to its first TER. A file without MODEL records is one model, numbered 1, read
// as read_pdb reads it (and then to its end). Throws cafit::Error for a record read_pdb
// refuses and for broken model records: a MODEL inside a model, an ENDMDL or an atom record outside
// any, a MODEL record without its number, the file ending inside a model.
class PdbModels {
 public:
  explicit PdbModels(InputBuffer& in);
  // The next model; false after the last.
  bool next(Model& model);

 private:
  enum class Mode { unknown, single, models };
  InputBuffer& in_;
  Mode mode_ = Mode::unknown;
  bool in_model_ = false;
  bool ended_by_ter_ = false;  // the model at hand has met its TER
  bool done_ = false;
  std::int32_t number_ = 0;
};

}  // namespace cafit

#endif  // CAFIT_INPUT_PDB_READER_HPP_

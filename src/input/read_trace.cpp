// Reading the C-alpha trace of one structure file: the one entry every format goes through.
#include <cafit/read.hpp>

#include "input/pdb_reader.hpp"
#include "run/fp_mode.hpp"
#include "text/files.hpp"

namespace cafit {

Trace read_trace(const std::string& path) {
  const FpModeGuard fp_mode;
  InputFile file(path);
  InputBuffer in(file);
  Trace trace;
  trace.residues.reserve(256);
  read_pdb(in, trace);
  return trace;
}

}  // namespace cafit

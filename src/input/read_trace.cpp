// Reading the C-alpha trace of one structure file: the one entry every format goes through.
#include <cafit/read.hpp>

#include "input/pdb_reader.hpp"
#include "run/fp_mode.hpp"
#include "text/files.hpp"

namespace cafit {

namespace {

// Every format and every source goes through here.
Trace read_source(ByteSource& source) {
  InputBuffer in(source);
  Trace trace;
  trace.residues.reserve(256);
  read_pdb(in, trace);
  return trace;
}

}  // namespace

Trace read_trace(const std::string& path) {
  const FpModeGuard fp_mode;
  InputFile file(path);
  return read_source(file);
}

Trace read_trace(const std::string& name, std::string_view bytes) {
  const FpModeGuard fp_mode;
  MemorySource source(name, bytes.data(), bytes.size());
  return read_source(source);
}

}  // namespace cafit

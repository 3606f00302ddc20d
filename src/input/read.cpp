// Reading the C-alpha trace of one structure file: the one entry every format goes through.
#include <cafit/error.hpp>
#include <cafit/read.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "input/cif_reader.hpp"
#include "input/pdb_reader.hpp"
#include "input/read_source.hpp"
#include "input/text_input.hpp"
#include "text/files.hpp"
#include "text/fp_mode.hpp"

namespace cafit {

namespace {

// Every source goes through here; the format is told by the content, never by the name.
Trace read_source(ByteSource& source, std::size_t block_size, TraceOrigin* origin) {
  TextInput input(source, block_size);
  Trace trace;
  input.read([&] {
    InputBuffer& in = input.text();
    switch (find_structure_format(in)) {
      case StructureFormat::cif:
        trace.residues.reserve(256);
        read_cif(in, trace, origin);
        break;
      case StructureFormat::pdb:
        trace.residues.reserve(256);
        read_pdb(in, trace, origin);
        break;
      case StructureFormat::none:
        break;
    }
  });
  input.finish();
  return trace;
}

}  // namespace

Trace read_trace(ByteSource& source, std::size_t block_size) {
  const FpModeGuard fp_mode;
  return read_source(source, block_size, nullptr);
}

Trace read_trace(ByteSource& source, TraceOrigin& origin, std::size_t block_size) {
  const FpModeGuard fp_mode;
  // A text without atoms is one model without them, as a PDB file without records says it.
  origin = TraceOrigin{1, {}, true};
  try {
    return read_source(source, block_size, &origin);
  } catch (...) {
    origin = TraceOrigin{};
    throw;
  }
}

Trace read_trace(const std::string& path) {
  InputFile file(path);
  return read_trace(file);
}

Trace read_trace(const std::string& name, std::string_view bytes) {
  MemorySource source(name, bytes.data(), bytes.size());
  return read_trace(source);
}

Trace read_trace(const std::string& name, ByteReader& reader) {
  ReaderSource source(name, reader);
  return read_trace(source);
}

}  // namespace cafit

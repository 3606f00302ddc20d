// Whole structures: every model, chain, residue and atom of a structure file, as read.
#include <cafit/error.hpp>
#include <cafit/structure.hpp>
#include <string>
#include <string_view>

#include "input/read_source.hpp"
#include "input/structure_cif.hpp"
#include "input/structure_pdb.hpp"
#include "input/structure_records.hpp"
#include "input/text_input.hpp"
#include "text/files.hpp"
#include "text/fp_mode.hpp"

namespace cafit {

namespace {

// Every source goes through here; the format is told by the content, never by the name.
void read_records(ByteSource& source, const ReadOptions& options, RecordSink& sink,
                  bool c_alpha_only) {
  const FpModeGuard fp_mode;
  TextInput input(source, InputBuffer::default_capacity);
  RecordFilter filter(source.name(), options, sink);
  input.read([&] {
    InputBuffer& in = input.text();
    switch (find_structure_format(in)) {
      case StructureFormat::cif:
        sink.begin(FileFormat::mmcif);
        read_cif_records(in, filter, c_alpha_only);
        break;
      case StructureFormat::pdb:
        sink.begin(FileFormat::pdb);
        read_pdb_records(in, filter, c_alpha_only);
        break;
      case StructureFormat::none:
        // A text that tells no format holds one model without atoms, as a PDB file says it.
        sink.begin(FileFormat::pdb);
        filter.begin_model(1, in.line, false);
        filter.end_model();
        break;
    }
    filter.finish();
  });
  input.finish();
}

Structure read_structure_from(ByteSource& source, const ReadOptions& options) {
  Structure structure;
  structure.name = source.name();
  StructureBuilder builder(structure);
  read_records(source, options, builder, false);
  builder.finish();
  return structure;
}

Trace read_trace_from(ByteSource& source, const ReadOptions& options) {
  Trace trace;
  TraceCollector collector(source.name(), options.chain.has_value(), trace);
  read_records(source, options, collector, true);
  return trace;
}

bool chooses_nothing(const ReadOptions& options) {
  return !options.chain && !options.model;
}

}  // namespace

Structure read_structure(const std::string& path, const ReadOptions& options) {
  InputFile file(path);
  return read_structure_from(file, options);
}

Structure read_structure(const std::string& name, std::string_view bytes,
                         const ReadOptions& options) {
  MemorySource source(name, bytes.data(), bytes.size());
  return read_structure_from(source, options);
}

Structure read_structure(const std::string& name, ByteReader& reader, const ReadOptions& options) {
  ReaderSource source(name, reader);
  return read_structure_from(source, options);
}

Trace read_trace(const std::string& path, const ReadOptions& options) {
  if (chooses_nothing(options)) return read_trace(path);
  InputFile file(path);
  return read_trace_from(file, options);
}

Trace read_trace(const std::string& name, std::string_view bytes, const ReadOptions& options) {
  if (chooses_nothing(options)) return read_trace(name, bytes);
  MemorySource source(name, bytes.data(), bytes.size());
  return read_trace_from(source, options);
}

Trace read_trace(const std::string& name, ByteReader& reader, const ReadOptions& options) {
  if (chooses_nothing(options)) return read_trace(name, reader);
  ReaderSource source(name, reader);
  return read_trace_from(source, options);
}

Trace trace_of(const Structure& structure, const ReadOptions& options) {
  Trace trace;
  TraceCollector collector(structure.name, options.chain.has_value(), trace);
  RecordFilter filter(structure.name, options, collector);
  collector.begin(structure.format);
  AtomRecord record;
  for (const StructureModel& model : structure.models) {
    filter.begin_model(model.number, 0, false);
    for (const Chain& chain : model.chains) {
      filter.chain_break();
      if (filter.select(chain.name)) {
        record.chain = chain.name;
        for (const ChainResidue& residue : chain.residues) {
          record.residue = residue;
          for (const Atom& atom : chain.atoms_of(residue)) {
            record.atom = atom;
            filter.add(record);
          }
          if (filter.done()) break;
        }
      }
      if (chain.ended_by_ter) filter.ter();
      if (filter.done()) break;
    }
    filter.end_model();
    if (filter.done()) break;
  }
  filter.finish();
  return trace;
}

}  // namespace cafit

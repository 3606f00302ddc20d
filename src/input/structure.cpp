// Whole structures: every model, chain, residue and atom of a structure file, as read.
#include <sys/stat.h>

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

// A trace collector that also notes the model and chain each residue comes from.
class OriginCollector : public RecordSink {
 public:
  OriginCollector(const std::string& name, const ReadOptions& options, Trace& trace,
                  TraceOrigin& origin)
      : collector_(name, options.chain.has_value(), trace), trace_(trace), origin_(origin) {
    if (options.model) origin_.model = *options.model;
  }
  void begin(FileFormat format) override { collector_.begin(format); }
  void begin_model(std::int32_t number) override {
    if (!model_seen_) origin_.model = number;
    model_seen_ = true;
    model_ = number;
    collector_.begin_model(number);
  }
  void end_model() override { pass(&RecordSink::end_model); }
  void ter() override { pass(&RecordSink::ter); }
  void chain_end() override { pass(&RecordSink::chain_end); }
  void add(const AtomRecord& record) override {
    const std::size_t before = trace_.size();
    collector_.add(record);
    done_ = collector_.done();
    if (trace_.size() == before) return;
    if (before == 0) origin_.model = model_;
    origin_.chains.emplace_back(record.chain);
  }

 private:
  void pass(void (RecordSink::*call)()) {
    (collector_.*call)();
    done_ = collector_.done();
  }

  TraceCollector collector_;
  const Trace& trace_;
  TraceOrigin& origin_;
  std::int32_t model_ = 1;
  bool model_seen_ = false;
};

Trace read_trace_from(ByteSource& source, const ReadOptions& options, TraceOrigin& origin) {
  origin = TraceOrigin{};
  Trace trace;
  OriginCollector collector(source.name(), options, trace, origin);
  read_records(source, options, collector, true);
  origin.known = true;
  return trace;
}

// The origin of read_trace's own trace, from a second reading by `read_again`: kept where
// that reading gives the trace's residues (the two differ only in a residue name written
// left-justified), else without chains; a reading that fails (on a record read_trace never
// reached) leaves the chains unknown too.
template <class Reading>
void origin_beside(const Trace& trace, TraceOrigin& origin, const Reading& read_again) {
  Trace again;
  try {
    again = read_again();
  } catch (const Error&) {
    origin = TraceOrigin{};
    return;
  }
  bool same = trace.size() == again.size();
  for (std::size_t k = 0; same && k < trace.size(); ++k) {
    same = same_residue_number(trace[k], again[k]) && trace[k].x == again[k].x &&
           trace[k].y == again[k].y && trace[k].z == again[k].z;
  }
  if (!same) origin.chains.clear();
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

Trace read_trace(const std::string& path, const ReadOptions& options, TraceOrigin& origin) {
  if (chooses_nothing(options)) {
    // The trace and its errors are read_trace's own; the second reading only names chains,
    // and only of a regular file: a pipe or FIFO read once has nothing more to give (and a
    // FIFO opened again would wait for a writer).
    Trace trace = read_trace(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      origin = TraceOrigin{};
      return trace;
    }
    origin_beside(trace, origin, [&] {
      InputFile file(path);
      return read_trace_from(file, options, origin);
    });
    return trace;
  }
  InputFile file(path);
  return read_trace_from(file, options, origin);
}

Trace read_trace(const std::string& name, std::string_view bytes, const ReadOptions& options,
                 TraceOrigin& origin) {
  if (chooses_nothing(options)) {
    Trace trace = read_trace(name, bytes);
    origin_beside(trace, origin, [&] {
      MemorySource source(name, bytes.data(), bytes.size());
      return read_trace_from(source, options, origin);
    });
    return trace;
  }
  MemorySource source(name, bytes.data(), bytes.size());
  return read_trace_from(source, options, origin);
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

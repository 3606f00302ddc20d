// The atom records a structure reader hands on, and what keeps them: the chosen model and
// chain, a whole structure, or a C-alpha trace.
#ifndef CAFIT_INPUT_STRUCTURE_RECORDS_HPP_
#define CAFIT_INPUT_STRUCTURE_RECORDS_HPP_

#include <cafit/structure.hpp>
#include <cafit/trace.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cafit {

// Coordinates beyond this many Angstrom in magnitude are refused as no structure's: a PDB
// file's columns hold at most 9999.999, and numbers of this size in an mmCIF file come from
// damage, not from a molecule.
constexpr float max_coordinate = 1e6f;

// One ATOM or HETATM record, or one _atom_site row, as read.
struct AtomRecord {
  Atom atom;
  ChainResidue residue;  // its identity; the atom range is the keeper's
  std::string_view chain;
  long line = 0;
};

// What receives the records kept, in file order. Chain ends are told: a TER record, or
// (chain_end) the first record of another chain after records of the chain at hand.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Before the first record: the format the text is in.
  virtual void begin(FileFormat format) = 0;
  virtual void begin_model(std::int32_t number) = 0;
  virtual void end_model() = 0;
  virtual void ter() = 0;
  virtual void chain_end() = 0;
  virtual void add(const AtomRecord& record) = 0;
  // Nothing later in the file can be kept: the reader may stop.
  virtual bool done() const = 0;
};

// Between a reader and its sink: keeps the chosen model and chain, and counts what the file
// holds for the errors that name it. Refuses a model number met again after another (rows of
// models interleaved).
class RecordFilter {
 public:
  RecordFilter(const std::string& name, const ReadOptions& options, RecordSink& sink);

  // A model begins; with `refuse_repeated`, a number met before another model throws.
  void begin_model(std::int32_t number, long line, bool refuse_repeated);
  void end_model();
  void ter();
  // The next record is of `chain`: whether it is kept (it then goes to add()). A record of
  // another chain than the last ends that chain.
  bool select(std::string_view chain);
  void add(const AtomRecord& record);
  // The chain at hand ends here, whatever the next record's id.
  void chain_break();
  bool done() const { return model_passed_ || sink_.done(); }
  // After the last record: throws for a chosen model or chain that was not there.
  void finish();

 private:
  const std::string& name_;
  const ReadOptions& options_;
  RecordSink& sink_;
  std::vector<std::int32_t> models_;  // the model numbers met, in order
  std::vector<std::string> chains_;   // the chain ids met in the models kept, in order
  std::string last_chain_;            // the chain of the last record of the model at hand
  bool any_record_ = false;           // in the model at hand
  bool in_model_ = false;
  bool keeping_model_ = false;
  bool model_passed_ = false;  // the chosen model has ended
  bool forwarded_ = false;     // the last record went to the sink
  bool selected_ = false;      // records of the last chain are kept
  bool chain_found_ = false;
};

// Builds a whole structure from the records kept.
class StructureBuilder : public RecordSink {
 public:
  explicit StructureBuilder(Structure& structure) : structure_(structure) {}
  void begin(FileFormat format) override { structure_.format = format; }
  void begin_model(std::int32_t number) override;
  void end_model() override;
  void ter() override;
  void chain_end() override { open_ = false; }
  void add(const AtomRecord& record) override;
  bool done() const override { return false; }

 private:
  Structure& structure_;
  bool open_ = false;  // the last chain of the model at hand takes the next record of its id
};

// Collects the C-alpha trace read_trace gives, as the records go by: without a chosen chain,
// by the format's own rule (a PDB file's first model up to its first TER; an mmCIF file's
// chain of the first ATOM row, up to the first row of another chain or model); with one, its
// first chain of that id that holds an ATOM record, up to its end. Stops when the trace is
// whole.
class TraceCollector : public RecordSink {
 public:
  TraceCollector(const std::string& name, bool chain_chosen, Trace& trace)
      : name_(name), chain_chosen_(chain_chosen), trace_(trace) {}
  void begin(FileFormat format) override { format_ = format; }
  void begin_model(std::int32_t) override {}
  void end_model() override;
  void ter() override;
  void chain_end() override;
  void add(const AtomRecord& record) override;
  bool done() const override { return done_; }

 private:
  const std::string& name_;
  FileFormat format_ = FileFormat::pdb;
  bool chain_chosen_;
  Trace& trace_;
  bool started_ = false;  // the trace's chain has begun
  bool done_ = false;
};

// Whether an atom is one read_trace takes into a trace: atom name CA, alternate location blank
// or A, from an ATOM record (an mmCIF row of group ATOM, any row of a table without group_PDB).
inline bool is_trace_atom(const Atom& atom, bool hetero) {
  return !hetero && atom.name == std::string_view("CA") &&
         (atom.altloc == ' ' || atom.altloc == 'A');
}

// The residue of a trace for a residue and its C-alpha atom: the name right-justified in three
// characters (its first three when longer), as read_trace takes it.
Residue trace_residue(const ChainResidue& residue, const Atom& atom);

}  // namespace cafit

#endif  // CAFIT_INPUT_STRUCTURE_RECORDS_HPP_

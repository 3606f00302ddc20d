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
  bool done() const { return done_; }

 protected:
  bool done_ = false;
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
  bool select(std::string_view chain) {
    // Most records are of the chain of the record before them.
    if (keeping_model_ && any_record_ && chain.size() == last_chain_.size()) {
      std::size_t k = 0;
      while (k < chain.size() && chain[k] == last_chain_[k]) ++k;
      if (k == chain.size()) return selected_;
    }
    return select_new(chain);
  }
  void add(const AtomRecord& record) {
    sink_.add(record);
    forwarded_ = true;
    chain_found_ = true;
  }
  // The chain at hand ends here, whatever the next record's id.
  void chain_break();
  bool done() const { return model_passed_ || sink_.done(); }
  // After the last record: throws for a chosen model or chain that was not there.
  void finish();

 private:
  bool select_new(std::string_view chain);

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

// Builds a whole structure from the records kept. The chain at hand grows in lists of the
// builder's own, reused from chain to chain, and is copied out whole when it ends: each
// chain's atoms are then allocated once, at their size, and no page is touched twice.
class StructureBuilder : public RecordSink {
 public:
  explicit StructureBuilder(Structure& structure) : structure_(structure) {}
  ~StructureBuilder() override;
  void begin(FileFormat format) override { structure_.format = format; }
  void begin_model(std::int32_t number) override;
  void end_model() override { close(); }
  void ter() override;
  void chain_end() override { close(); }
  void add(const AtomRecord& record) override;
  // After the last record: the chain at hand goes to its model.
  void finish() { close(); }

 private:
  void close();

  Structure& structure_;
  bool open_ = false;  // the chain at hand takes the next record
  std::vector<ChainResidue> residues_;
  std::vector<Atom> atoms_;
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

 private:
  const std::string& name_;
  FileFormat format_ = FileFormat::pdb;
  bool chain_chosen_;
  Trace& trace_;
  bool started_ = false;  // the trace's chain has begun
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

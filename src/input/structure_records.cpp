// The atom records a structure reader hands on, and what keeps them: the chosen model and
// chain, a whole structure, or a C-alpha trace.
#include "input/structure_records.hpp"

#include <algorithm>
#include <string>

#include "text/failure.hpp"

namespace cafit {

namespace {

// Chain ids are short: compared byte by byte rather than by a call.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

// Compares the identity fields alone, since the atom range changes while a residue grows. 52 and
// 52A differ by icode, and two names under one number count as two residues.
bool same_residue(const ChainResidue& a, const ChainResidue& b) {
  return a.number == b.number && a.icode == b.icode && a.name == b.name && a.hetero == b.hetero &&
         a.subchain == b.subchain && a.entity == b.entity;
}

// "A, B and C", a blank chain written as such.
std::string chain_list(const std::vector<std::string>& chains) {
  std::string out;
  for (std::size_t k = 0; k < chains.size(); ++k) {
    // The last join is the word and earlier ones are commas: of three chains, k = 1 adds ", " and
    // k = 2 adds " and ".
    if (k > 0) out += k + 1 == chains.size() ? " and " : ", ";
    out += chains[k].empty() ? std::string("the blank chain") : chains[k];
  }
  return out;
}

std::string model_list(const std::vector<std::int32_t>& models) {
  std::string out;
  for (std::size_t k = 0; k < models.size(); ++k) {
    if (k > 0) out += k + 1 == models.size() ? " and " : ", ";
    out += std::to_string(models[k]);
  }
  return out;
}

[[noreturn]] void fail_not_there(const std::string& name, const std::string& what,
                                 const std::string& reason) {
  throw Error(Error::Kind::content, "no " + what + " in " + quoted(name), reason, name, 0);
}

}  // namespace

// The name, options and sink are held by reference, so they must outlive the filter.
RecordFilter::RecordFilter(const std::string& name, const ReadOptions& options, RecordSink& sink)
    : name_(name), options_(options), sink_(sink) {}

void RecordFilter::begin_model(std::int32_t number, long line, bool refuse_repeated) {
  // Numbers 1, 1 pass because back() is still 1; numbers 1, 2, 1 throw, as 1 is in the list but no
  // longer last.
  if (refuse_repeated && !models_.empty() && models_.back() != number &&
      std::find(models_.begin(), models_.end(), number) != models_.end()) {
    fail_models(name_, line,
                "Rows of model " + std::to_string(number) +
                    " after rows of another model: each model's rows must stand together");
  }
  // Noted whether the model is kept or not, so that finish() can list what the file holds.
  if (std::find(models_.begin(), models_.end(), number) == models_.end()) {
    models_.push_back(number);
  }
  in_model_ = true;
  any_record_ = false;
  forwarded_ = false;
  // Once the chosen model has ended, a later model of the same number is passed over.
  keeping_model_ = !options_.model || (*options_.model == number && !model_passed_);
  if (keeping_model_) sink_.begin_model(number);
}

void RecordFilter::end_model() {
  if (!in_model_) return;
  in_model_ = false;
  if (!keeping_model_) return;
  sink_.end_model();
  if (options_.model) model_passed_ = true;
  keeping_model_ = false;
}

void RecordFilter::ter() {
  if (!keeping_model_) return;
  // With a chosen chain, a TER counts only right after a record that was kept; without one it is
  // told even when no record came before it. Clearing forwarded_ then keeps select_new() from
  // telling the same end again as chain_end().
  if (!options_.chain || forwarded_) sink_.ter();
  forwarded_ = false;
}

void RecordFilter::chain_break() {
  if (forwarded_) sink_.chain_end();
  forwarded_ = false;
}

bool RecordFilter::select_new(std::string_view chain) {
  if (!keeping_model_) return false;
  // last_chain_ may still hold an id from the model before, so any_record_ makes the first record
  // of each model decide afresh.
  if (!any_record_ || !same_text(chain, last_chain_)) {
    // A chain begins: the last record's chain has ended, and its id is one the file holds.
    if (any_record_ && forwarded_) sink_.chain_end();
    any_record_ = true;
    last_chain_.assign(chain.data(), chain.size());
    if (std::find(chains_.begin(), chains_.end(), last_chain_) == chains_.end()) {
      chains_.push_back(last_chain_);
    }
    forwarded_ = false;
    selected_ = !options_.chain || *options_.chain == chain;
  }
  return selected_;
}

void RecordFilter::finish() {
  // The model is checked first: when it is missing, no chain was noted either, and the chain error
  // would give the wrong cause.
  if (options_.model &&
      std::find(models_.begin(), models_.end(), *options_.model) == models_.end()) {
    fail_not_there(name_, "model " + std::to_string(*options_.model),
                   models_.empty()       ? std::string("The file holds no model")
                   : models_.size() == 1 ? "The file holds model " + model_list(models_)
                                         : "The file holds models " + model_list(models_));
  }
  if (options_.chain && !chain_found_) {
    const std::string which =
        options_.chain->empty() ? std::string("blank chain") : "chain " + *options_.chain;
    const std::string where =
        options_.model ? "Model " + std::to_string(*options_.model) : std::string("The file");
    fail_not_there(name_, which,
                   chains_.empty()       ? where + " holds no atoms"
                   : chains_.size() == 1 ? where + " holds chain " + chain_list(chains_)
                                         : where + " holds chains " + chain_list(chains_));
  }
}

StructureBuilder::~StructureBuilder() = default;

void StructureBuilder::begin_model(std::int32_t number) {
  // Must come before the new model is added, because close() writes to models.back().
  close();
  structure_.models.emplace_back().number = number;
}

void StructureBuilder::close() {
  if (!open_) return;
  Chain& chain = structure_.models.back().chains.back();
  chain.residues.assign(residues_.begin(), residues_.end());
  chain.atoms.assign(atoms_.begin(), atoms_.end());
  // clear() keeps the capacity, so the next chain grows in memory already held.
  residues_.clear();
  atoms_.clear();
  open_ = false;
}

void StructureBuilder::ter() {
  StructureModel& model = structure_.models.back();
  // Set before close(), which clears open_; a TER with no chain open marks nothing.
  if (open_) model.chains.back().ended_by_ter = true;
  close();
}

void StructureBuilder::add(const AtomRecord& record) {
  if (!open_) {
    structure_.models.back().chains.emplace_back().name.assign(record.chain.data(),
                                                               record.chain.size());
    open_ = true;
  }
  // Only the residue just before is compared, so a residue whose atoms come in two separate runs
  // gets two entries.
  if (residues_.empty() || !same_residue(residues_.back(), record.residue)) {
    ChainResidue& residue = residues_.emplace_back(record.residue);
    // Counted within the chain: after a first residue of 5 atoms, the second has first_atom 5. The
    // range that came with the record is overwritten.
    residue.first_atom = atoms_.size();
    residue.atom_count = 0;
  }
  atoms_.push_back(record.atom);
  ++residues_.back().atom_count;
}

Residue trace_residue(const ChainResidue& residue, const Atom& atom) {
  Residue r;
  r.number = residue.number;
  r.insertion_code = residue.icode;
  const std::string_view name = residue.name.view();
  const std::size_t n = name.size() < 3 ? name.size() : 3;
  // "MG" has n = 2 and fills places 1 and 2, leaving place 0 as Residue sets it; a five-letter
  // name gives its first three letters.
  for (std::size_t k = 0; k < n; ++k) r.name[3 - n + k] = name[k];
  r.x = atom.x;
  r.y = atom.y;
  r.z = atom.z;
  return r;
}

// Ends the trace with the first model told here, even when a chosen chain had no ATOM record in
// it; the one exception is below.
void TraceCollector::end_model() {
  // An mmCIF file's trace is that of its first ATOM row, in whatever model it stands.
  if (format_ == FileFormat::mmcif && !chain_chosen_ && !started_) return;
  done_ = true;
}

void TraceCollector::ter() {
  if (format_ == FileFormat::pdb && !chain_chosen_) done_ = true;
  // A TER after nothing but hetero groups of the chosen chain leaves started_ false, so the search
  // goes on to a later chain of that id.
  if (chain_chosen_ && started_) done_ = true;
}

void TraceCollector::chain_end() {
  // A PDB file's first structure runs on across chain ids up to its first TER.
  if (format_ == FileFormat::pdb && !chain_chosen_) return;
  if (started_) done_ = true;
}

void TraceCollector::add(const AtomRecord& record) {
  if (done_) return;
  const bool hetero = record.residue.hetero;
  if (!started_) {
    // Hetero groups before the first ATOM record of the chain read are passed over (a PDB
    // file's first structure begins at its first record).
    if (hetero && (format_ == FileFormat::mmcif || chain_chosen_)) return;
    // Set by the first record that counts, before the C-alpha test: a chain beginning with its N
    // atom is already the one being read.
    started_ = true;
  }
  if (!is_trace_atom(record.atom, hetero)) return;
  // Tested after the C-alpha check and before the push, so exactly max_residues residues fit and
  // the next C-alpha throws.
  if (trace_.residues.size() == static_cast<std::size_t>(max_residues)) {
    if (record.line > 0) fail_too_many_residues(name_, record.line);
    const std::string limit = std::to_string(max_residues);
    throw Error(Error::Kind::content, "too many residues in " + quoted(name_),
                "More than " + limit +
                    " C-alpha atoms in the chain read; a structure may have at most " + limit +
                    " residues",
                name_, 0);
  }
  trace_.residues.push_back(trace_residue(record.residue, record.atom));
}

}  // namespace cafit

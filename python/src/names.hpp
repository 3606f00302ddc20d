// The structures as the module holds them: traces, models and comparisons with their names.
#ifndef CAFIT_PYTHON_NAMES_HPP_
#define CAFIT_PYTHON_NAMES_HPP_

#include <cafit/cafit.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding.hpp"

namespace cafit_python {

// A trace with the file name it was read under: the report shows that name.
struct NamedTrace {
  cafit::Trace trace;
  std::string name;  // the path's bytes, as given
};

// One model of a file: its number and its trace, named for the file. The trace is shared with
// its Python object, as a Trace is.
struct NamedModel {
  std::int32_t number = 0;
  std::shared_ptr<NamedTrace> trace = std::make_shared<NamedTrace>();
};

// A whole structure as Python holds it: never changed once made, so that its models,
// chains and arrays can be views of it however long they live.
struct SharedStructure {
  std::shared_ptr<const cafit::Structure> structure = std::make_shared<cafit::Structure>();
};

// A comparison with the two names its report shows, and its scores when they were asked for.
// The scores are computed with the comparison, where its traces are at hand: the comparison
// keeps no traces (they would double its memory and its pickles).
struct NamedComparison {
  cafit::Comparison comparison;
  std::string name1;                      // the model's
  std::string name2;                      // the reference's
  std::shared_ptr<cafit::Scores> scores;  // null unless asked for
};

// Texts the library writes are bytes; they come to Python as os.fsdecode gives them, so that
// text.encode(errors="surrogateescape") is again exactly what cafit writes.
py::str decode_text(const std::string& text);

// The bytes of a path given as str, bytes or os.PathLike (os.fsencode's rules); TypeError for
// anything else. A NUL byte would end the name the system sees: refused as open() refuses it.
// A line end is refused too: a name that holds one is a file's content given by mistake,
// which must not be echoed whole in an error (`data=` takes content).
std::string path_bytes(py::handle path);

// The bytes of a file's content given as bytes, bytearray or another buffer of bytes;
// TypeError for anything else (a str, whose encoding would be a guess).
std::string content_bytes(py::handle data);

// Where a structure's bytes come from: a path, or content given as data= under a name.
struct Input {
  std::string name;
  std::optional<std::string> data;
};

// The path, or data= with its name (default "<data>"): one of the two, not both (TypeError,
// naming `call`).
Input input_of(py::handle path, py::handle data, py::handle name, const char* call);

// A structure given as a Trace, a Model, a Structure or a path to read, with the chain and
// model to take of a Structure or a file. The trace or structure is shared with its Python
// object, so that work still running after the call has returned never reads freed memory.
struct Source {
  std::shared_ptr<const NamedTrace> trace;
  std::shared_ptr<const cafit::Structure> structure;
  std::string path;
  cafit::ReadOptions options;
};

// The chain and model keywords of one role: None for either, or a str and an int. `chain`
// and `model` name the keywords in errors.
cafit::ReadOptions read_options(py::handle chain, py::handle model, const char* chain_word,
                                const char* model_word);

// Whether the options choose anything.
inline bool chooses(const cafit::ReadOptions& o) {
  return o.chain.has_value() || o.model.has_value();
}

// A source with `options` for the chain and model it takes; a Trace or a Model, which hold
// one chain of one model already, with options is a ValueError.
Source source_of(py::handle obj, const cafit::ReadOptions& options = {});

// The structures of a collection, each checked to be a path, a Trace, a Model or a
// Structure, under the GIL and before any work starts: a bad element (a NUL in a path,
// another type) is the caller's mistake. `what` names the argument in the TypeError for one
// path given alone.
std::vector<Source> sources_of(py::handle structures, const char* what,
                               const cafit::ReadOptions& options = {});

const std::string& name_of(const Source& s);

// The trace of a source: the given one, taken of its Structure, or `store` read from its
// path, with its options. Throws cafit::Error.
const cafit::Trace& trace_of(const Source& s, cafit::Trace& store);

// The trace of a source as one to share: the given one, or a new one read from its path.
// Throws cafit::Error.
std::shared_ptr<const NamedTrace> shared_trace_of(const Source& s);

// A structure without a C-alpha atom reads well (an empty trace) but cannot be compared: the
// program reports it as sharing no residue, which would read as a numbering problem; the
// package says what it is, in the two lines of cafit's other failures.
cafit::Error no_c_alpha_error(const std::string& name);
void check_has_atoms(const cafit::Trace& trace, const std::string& name);

// Scores of a comparison without pairs would mean nothing: a cafit.ContentError says so, in the
// two lines of cafit's other failures, rather than numbers that read as scores.
cafit::Error nothing_to_score_error(const std::string& model, const std::string& reference);

}  // namespace cafit_python

#endif  // CAFIT_PYTHON_NAMES_HPP_

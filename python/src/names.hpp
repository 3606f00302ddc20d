// The structures as the module holds them: traces, models and comparisons with their names.
#ifndef CAFIT_PYTHON_NAMES_HPP_
#define CAFIT_PYTHON_NAMES_HPP_

#include <cafit/cafit.hpp>
#include <cstdint>
#include <memory>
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
std::string path_bytes(py::handle path);

// A structure given as a Trace, a Model or a path to read. The trace is shared with its
// Python object, so that work still running after the call has returned never reads freed
// memory.
struct Source {
  std::shared_ptr<const NamedTrace> trace;
  std::string path;
};

Source source_of(py::handle obj);

// The structures of a collection, each checked to be a path, a Trace or a Model, under the
// GIL and before any work starts: a bad element (a NUL in a path, another type) is the
// caller's mistake. `what` names the argument in the TypeError for one path given alone.
std::vector<Source> sources_of(py::handle structures, const char* what);

const std::string& name_of(const Source& s);

// The trace of a source: the given one, or `store` read from its path. Throws cafit::Error.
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

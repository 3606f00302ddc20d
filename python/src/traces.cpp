// Traces and models: reading a structure file's C-alpha trace, or every model of it.
#include <cafit/cafit.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arrays.hpp"
#include "binding.hpp"
#include "memory.hpp"
#include "names.hpp"
#include "state.hpp"
#include "waiting.hpp"

namespace cafit_python {

namespace {

// Reads the models of a file one at a time for Python's iteration. Each step reads one model
// without the GIL; the lock keeps two Python threads from reading at once. The reader is
// dropped (its file closed) after the last model or a failure: the iteration ends there.
struct ModelIterator {
  // Set once in iter_models and not changed afterwards, so `__repr__` may read it without the
  // lock. For a file it is also the path that the reader opens.
  std::string name;
  std::string data;  // the content given as data=, which the reader reads in place
  // Guards `reader`, both its use and its reset. It also makes the struct impossible to copy or
  // move, so the address of `data`, which the reader looks into, stays fixed.
  std::mutex lock;
  // Declared after `data` so that it is destroyed first: members go in reverse order, and the
  // reader must not outlive the bytes it reads in place. Null once the iteration has ended.
  std::unique_ptr<cafit::ModelReader> reader;
};

// Builds the reader over `it.data` or over the file at `it.name`. The caller says which by a flag,
// because an empty `data` does not tell: content of zero bytes given as data= is still content,
// not a path. Both strings must already be in the iterator, since the view points into `it.data`.
std::unique_ptr<cafit::ModelReader> model_reader(const ModelIterator& it, bool from_data) {
  if (from_data) return std::make_unique<cafit::ModelReader>(it.name, std::string_view(it.data));
  return std::make_unique<cafit::ModelReader>(it.name);
}

// The next model, or nullopt at the end. Called without the GIL.
std::optional<NamedModel> next_model(cafit::ModelReader& reader, const std::string& name) {
  // A fresh model for each call, so its trace can be moved out below without leaving a
  // half-emptied one for the next read.
  cafit::Model model;
  if (!reader.next(model)) return std::nullopt;
  NamedModel m;
  m.number = model.number;
  m.trace->trace = std::move(model.trace);
  m.trace->name = name;
  return m;
}

// Shared by the Python functions iter_models and read_models, which pass their own name as `call`.
// The arguments are turned into C++ strings while the GIL is held; only then is it released to
// open the reader. A failure to open therefore leaves from here, before there is an iterator to
// hand out.
std::unique_ptr<ModelIterator> iter_models(py::handle path, py::handle data, py::handle name,
                                           const char* call) {
  auto it = std::make_unique<ModelIterator>();
  Input in = input_of(path, data, name, call);
  it->name = std::move(in.name);
  // Moves the content but leaves the optional engaged, so has_value() below still tells that data=
  // was given.
  if (in.data) it->data = std::move(*in.data);
  // Declared last, so it is destroyed first: the GIL is held again before `in` goes, and also when
  // the reader's constructor throws and the exception travels on to Python.
  py::gil_scoped_release release;
  it->reader = model_reader(*it, in.data.has_value());
  return it;
}

// Collects the models in a C++ vector without the GIL and makes the Python objects in one go at
// the end. The iterator's lock is not taken, as the iterator is local and no other thread can
// reach it.
py::list read_models(py::handle path, py::handle data, py::handle name) {
  const std::unique_ptr<ModelIterator> it = iter_models(path, data, name, "read_models");
  const std::string& name_read = it->name;
  std::vector<NamedModel> models;
  SignalWatch watch;
  {
    py::gil_scoped_release release;
    cafit::ModelReader& reader = *it->reader;
    // The watch is asked before each model, so Ctrl-C takes effect between two models. It looks at
    // most once per signal_interval, counted from its construction: with 50 ms, a file read in 20
    // ms never takes the GIL for it.
    while (!watch()) {
      std::optional<NamedModel> m = next_model(reader, name_read);
      if (!m) break;
      models.push_back(std::move(*m));
    }
  }
  // Must stay outside the block above: fetching the pending Python exception needs the GIL. The
  // models read so far are dropped with the vector.
  if (watch.raised()) throw py::error_already_set();
  // Created at full length with its slots unset, so the loop has to fill each index. The models
  // are moved into their Python objects, not copied.
  py::list list(models.size());
  for (std::size_t i = 0; i < models.size(); ++i) list[i] = py::cast(std::move(models[i]));
  return list;
}

// A character field of every residue, `size` bytes at field(residue), as a list of str:
// Latin-1, each byte one character, so every text has exactly `size`.
template <typename Field>
py::list text_fields(const cafit::Trace& trace, Py_ssize_t size, Field field) {
  py::list texts;
  for (const cafit::Residue& r : trace.residues) {
    // The length is passed because the fields are bare bytes without a terminator.
    // PyUnicode_DecodeLatin1 returns a new reference, which reinterpret_steal takes over;
    // borrowing it would leak one str per residue.
    texts.append(py::reinterpret_steal<py::str>(PyUnicode_DecodeLatin1(field(r), size, nullptr)));
  }
  return texts;
}

}  // namespace

void add_traces(py::module_& m) {
  // Held by shared_ptr because a Model hands out its trace as one: the Python Trace shares the
  // model's data and stays valid after the Model is gone.
  py::class_<NamedTrace, std::shared_ptr<NamedTrace>>(m, "Trace", R"doc(
The C-alpha trace of one structure: each residue's C-alpha atom before the first chain end,
in file order, as cafit reads it. Made by read_trace() and Structure.trace(), or from arrays
of your own by Trace(coordinates, ...). The arrays are read-only views. Can be pickled and
copied.)doc")
      .def(py::init(&trace_from_arrays), py::arg("coordinates"), py::arg("numbers") = py::none(),
           py::arg("names") = py::none(), py::arg("insertion_codes") = py::none(), py::kw_only(),
           py::arg("name") = "",
           R"doc(Trace(coordinates, numbers=None, names=None, insertion_codes=None, *, name='')

A trace of C-alpha atoms from memory (MDAnalysis, gemmi, a NumPy array of your own): residue
k at coordinates[k] (an array-like of shape (n, 3), kept as the nearest float32), numbered
numbers[k] (ints, default k + 1), named names[k] (str of 1 to 3 characters, right-justified
as a PDB file's columns hold them: 'ALA', 'U'; default 'UNK'), with insertion code
insertion_codes[k] (one character, ' ' or '' for none, the default). name is the name
reports show. compare() gives the numbers it gives for the same atoms read from a file.
ValueError for what cafit refuses in a file: a coordinate that is not finite or beyond 1e6
Å, more than max_residues residues, a name longer than 3 characters; and for columns of
other lengths.)doc")
      .def_property_readonly(
          "name", [](const NamedTrace& t) { return decode_text(t.name); },
          "The path the trace was read from, as given.")
      .def_property_readonly(
          "numbers",
          [](py::object self) {
            // Takes the Python object rather than the C++ reference, as field_view needs the owner
            // as well as the residues. A last argument of 0 asks for one value per residue, shape
            // (n,), where coordinates passes 3 for (n, 3).
            return field_view(self, self.cast<const NamedTrace&>().trace.residues,
                              &cafit::Residue::number, 0);
          },
          "Residue numbers (int32 array of shape (n,)).")
      .def_property_readonly(
          "insertion_codes",
          [](const NamedTrace& t) {
            // The lambda must take the residue by reference: it returns an address inside it,
            // which would dangle if it pointed into a copy.
            return text_fields(t.trace, 1,
                               [](const cafit::Residue& r) { return &r.insertion_code; });
          },
          "Insertion codes (list of 1-character str, ' ' for none): residues 52 and 52A share "
          "their number and pair by both.")
      .def_property_readonly(
          "names",
          [](const NamedTrace& t) {
            return text_fields(t.trace, 3, [](const cafit::Residue& r) { return r.name.data(); });
          },
          "Residue names (list of 3-character str, each byte of the file one character).")
      .def_property_readonly(
          "coordinates",
          [](py::object self) {
            // Starts at `x` and spans three floats, so it relies on `y` and `z` following `x`
            // directly in cafit::Residue.
            return field_view(self, self.cast<const NamedTrace&>().trace.residues,
                              &cafit::Residue::x, 3);
          },
          "C-alpha coordinates x, y, z in Å (float32 array of shape (n, 3)), as read.")
      .def(
          "__len__", [](const NamedTrace& t) { return t.trace.size(); },
          "__len__() -> int\n\nThe number of residues.")
      .def("__repr__",
           [](const NamedTrace& t) {
             // Python's own format does the quoting: a trace named a.pdb with 120 residues shows
             // as <cafit.Trace 'a.pdb': 120 residues>.
             return py::str("<cafit.Trace {!r}: {} residues>")
                 .format(decode_text(t.name), t.trace.size());
           })
      .def(pickle_by_fields<NamedTrace>(
          "Trace", [](auto& io, auto& t) { trace_fields(io, t); }, trace_layout))
      .def("__reduce__", reduce_to_state);

  py::class_<NamedModel>(m, "Model", R"doc(
One model of a structure file: its number and its C-alpha trace. Made by iter_models() and
read_models(); compare(), compare_many() and compare_all() take it as a structure. Can be
pickled and copied.)doc")
      .def_readonly("number", &NamedModel::number,
                    "The model's number: as its MODEL record or pdbx_PDB_model_num says (1 for "
                    "a file without models).")
      .def_property_readonly(
          "trace", [](const NamedModel& model) { return model.trace; },
          "The model's Trace, named for the file (empty when the model has no C-alpha atom).")
      .def("__repr__",
           [](const NamedModel& model) {
             return py::str("<cafit.Model {} of {!r}: {} residues>")
                 .format(model.number, decode_text(model.trace->name), model.trace->trace.size());
           })
      .def(pickle_by_fields<NamedModel>(
          "Model", [](auto& io, auto& model) { model_fields(io, model); }, trace_layout))
      .def("__reduce__", reduce_to_state);

  // No constructor is bound, so Python gets one only from iter_models(), and no pickling, unlike
  // Trace and Model.
  py::class_<ModelIterator>(m, "ModelIterator", R"doc(
The models of one file, read one at a time as the iteration asks for them (iter_models()).)doc")
      .def(
          "__iter__", [](py::object self) { return self; }, "__iter__() -> ModelIterator")
      .def(
          "__next__",
          [](ModelIterator& it) {
            std::optional<NamedModel> model;
            {
              py::gil_scoped_release release;
              // Taken only after the GIL is released. A thread waiting here with the GIL held
              // would block the reading thread, which needs the GIL to finish: a deadlock. On
              // leaving the block the order reverses, so the lock is free before the GIL is waited
              // for.
              const std::lock_guard<std::mutex> hold(it.lock);
              if (it.reader != nullptr) {
                try {
                  model = next_model(*it.reader, it.name);
                } catch (...) {
                  // The failing call raises the reader's error; the call after it finds no reader
                  // and raises StopIteration.
                  it.reader.reset();
                  throw;
                }
                // Closes the file at the end of the iteration instead of when Python collects the
                // iterator.
                if (!model) it.reader.reset();
              }
            }
            // Reached both when the last model has just been passed and on every later call, so an
            // exhausted iterator stays exhausted, as Python's protocol asks.
            if (!model) throw py::stop_iteration();
            return std::move(*model);
          },
          "__next__() -> Model")
      .def("__repr__", [](const ModelIterator& it) {
        return py::str("<cafit.ModelIterator of {!r}>").format(decode_text(it.name));
      });

  m.def(
      "read_trace",
      [](py::handle path, py::handle data, py::handle name, py::handle chain, py::handle model) {
        // The options and the input come from Python objects, so both are read before the GIL is
        // released; the block below touches C++ values only.
        const cafit::ReadOptions options = read_options(chain, model, "chain", "model");
        Input in = input_of(path, data, name, "read_trace");
        NamedTrace t;
        t.name = std::move(in.name);
        {
          py::gil_scoped_release release;
          // With data= the name is only a label; without it, the same string is the path to open.
          t.trace = in.data ? cafit::read_trace(t.name, *in.data, options)
                            : cafit::read_trace(t.name, options);
        }
        return t;
      },
      py::arg("path") = py::none(), py::kw_only(), py::arg("data") = py::none(),
      py::arg("name") = py::none(), py::arg("chain") = py::none(), py::arg("model") = py::none(),
      R"doc(read_trace(path=None, *, data=None, name=None, chain=None, model=None) -> Trace

Reads the C-alpha trace of a structure file (str, bytes or os.PathLike) by cafit's rules, or
of a file's content in memory given as data= (bytes, bytearray or memoryview: PDB or mmCIF,
plain or compressed, as a file is read), under the name given as name= (default "<data>"),
which the report and errors show. A file with no C-alpha atom gives an empty Trace.

chain= (a str: the PDB chain column, auth_asym_id in mmCIF; "" for a blank chain) takes the
C-alpha atoms of that chain up to where it ends, TER or not, as `cafit --chain1` does;
model= (an int) takes that model's, as --model1 does (its first chain, or the chain chosen).
A chain or model the file does not hold raises cafit.ContentError naming those it holds.

Raises cafit.FileError (an OSError) when the file cannot be read, cafit.ContentError (a
ValueError) when it holds no structure cafit can take, ValueError for a path with a NUL
character, as open() does, or with a line end (a file's content given as a path: give it as
data=), and TypeError for neither or both of path and data=.)doc");

  // The returned unique_ptr passes ownership to the Python object. The reader is opened during
  // this call, while the models are read later by `__next__`.
  m.def(
      "iter_models",
      [](py::handle path, py::handle data, py::handle name) {
        return iter_models(path, data, name, "iter_models");
      },
      py::arg("path") = py::none(), py::kw_only(), py::arg("data") = py::none(),
      py::arg("name") = py::none(),
      R"doc(iter_models(path=None, *, data=None, name=None) -> ModelIterator

The models of a structure file (str, bytes or os.PathLike), or of its content given as
data= (under name=, as read_trace takes them), one Model at a time in file order, each read
without the GIL when the iteration asks for it: memory stays the same however many models
the file holds. A PDB file's models are the records between MODEL and ENDMDL, each read as
read_trace reads a file (its C-alpha atoms up to its first TER); a file without MODEL
records is one model, numbered 1. An mmCIF file's models are its pdbx_PDB_model_num values,
each read as read_trace reads the first. Compressed files as read_trace takes them. Raises
cafit.Error as read_trace does, here for a file that cannot be opened and later from next()
for broken model records (a MODEL inside a model, an ENDMDL or an atom record outside any, a
file that ends inside a model...); the iteration ends after an error. A chain of every
model: read_structure(path, chain=...) and its trace(model=N).)doc");

  // Bound without a guard that releases the GIL: read_models handles Python arguments and builds a
  // list, so it releases the GIL itself around the reading.
  m.def("read_models", &read_models, py::arg("path") = py::none(), py::kw_only(),
        py::arg("data") = py::none(), py::arg("name") = py::none(),
        R"doc(read_models(path=None, *, data=None, name=None) -> list

Every model of a structure file, or of its content given as data=, in file order:
list(iter_models(...)), read without the GIL; KeyboardInterrupt on Ctrl-C.)doc");
}

}  // namespace cafit_python

// The structures as the module holds them: traces, models and comparisons with their names.
#include "names.hpp"

#include <cstdint>

namespace cafit_python {

namespace {

// Puts a name between single quotes for the error headlines below. The name's bytes go in as they
// are, with no escaping.
std::string quoted(const std::string& name) {
  return "'" + name + "'";
}

// Whether an object is one path rather than a collection of them.
bool is_one_path(py::handle obj) {
  // The attribute is looked for on the type, not on the instance, as os.fspath does, so an object
  // that merely carries an attribute of that name is not taken for a path.
  return PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) ||
         PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())), "__fspath__");
}

}  // namespace

py::str decode_text(const std::string& text) {
  // A byte that does not decode becomes a lone surrogate instead of an error, so a name in another
  // encoding still reaches Python. The call returns a new reference, which reinterpret_steal takes
  // over without counting it again.
  PyObject* s = PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// os.fsencode is looked up once and kept for the life of the process.
std::string path_bytes(py::handle path) {
  // The reference is released from its py::object and so never dropped: a static py::object would
  // be destroyed at process exit, when the interpreter may already be gone.
  static const py::handle fsencode =
      py::object(py::module_::import("os").attr("fsencode")).release();
  std::string bytes = fsencode(path).cast<std::string>();
  // The std::string carries its own length, so a NUL in the middle is still found here; a C string
  // would already end at it.
  if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  if (bytes.find_first_of("\n\r") != std::string::npos) {
    throw py::value_error("a path holds no line end: this looks like a structure file's content (" +
                          std::to_string(bytes.size()) +
                          " bytes); give the content as data=, as read_trace(data=...) and "
                          "read_structure(data=...) take it");
  }
  return bytes;
}

std::string content_bytes(py::handle data) {
  if (PyUnicode_Check(data.ptr()) || !PyObject_CheckBuffer(data.ptr())) {
    throw py::type_error(
        "data must be bytes, bytearray or memoryview (a file's content as read "
        "in binary mode), not " +
        std::string(Py_TYPE(data.ptr())->tp_name));
  }
  Py_buffer view;
  // A contiguous buffer is asked for because the copy below reads view.len bytes in one run from
  // view.buf. A memoryview with a step, such as m[::2], is refused by its exporter, and that error
  // is passed on.
  if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_CONTIG_RO) != 0) throw py::error_already_set();
  std::string bytes(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
  // Released only after the copy: while the view is held, a bytearray cannot be resized under it.
  PyBuffer_Release(&view);
  return bytes;
}

Input input_of(py::handle path, py::handle data, py::handle name, const char* call) {
  // The two tests are equal both when neither is given and when both are, so one comparison
  // refuses both mistakes.
  if (path.is_none() == data.is_none()) {
    throw py::type_error(std::string(call) + "() takes a path or data=, one of the two");
  }
  Input in;
  if (data.is_none()) {
    if (!name.is_none()) throw py::type_error("name= names data=; a path names itself");
    in.name = path_bytes(path);
    return in;
  }
  in.data = content_bytes(data);
  // A given name goes through the same checks as a path, so it too holds no NUL and no line end.
  in.name = name.is_none() ? std::string("<data>") : path_bytes(name);
  return in;
}

cafit::ReadOptions read_options(py::handle chain, py::handle model, const char* chain_word,
                                const char* model_word) {
  cafit::ReadOptions o;
  if (!chain.is_none()) {
    if (!PyUnicode_Check(chain.ptr())) {
      throw py::type_error(std::string(chain_word) + " must be a str (a chain id) or None");
    }
    o.chain = chain.cast<std::string>();
  }
  if (!model.is_none()) {
    // Python's bool is a subclass of int: without the second test, model=True would choose model
    // 1.
    if (!PyLong_Check(model.ptr()) || PyBool_Check(model.ptr())) {
      throw py::type_error(std::string(model_word) + " must be an int (a model number) or None");
    }
    const long long v = PyLong_AsLongLong(model.ptr());
    // -1 is both a possible value and PyLong_AsLongLong's sign of failure, so the pending error
    // tells them apart. 2**40 converts and fails the range test; 2**70 does not convert and leaves
    // an OverflowError, which must be cleared before py::repr runs Python code.
    if ((v == -1 && PyErr_Occurred()) || v < INT32_MIN || v > INT32_MAX) {
      PyErr_Clear();
      throw py::value_error(std::string(model_word) + " must be a model number within int32, not " +
                            py::repr(model).cast<std::string>());
    }
    o.model = static_cast<std::int32_t>(v);
  }
  return o;
}

// Fills one of trace, structure and path. name_of and trace_of rely on this: they test trace, then
// structure, and take the path when both are null.
Source source_of(py::handle obj, const cafit::ReadOptions& options) {
  Source s;
  s.options = options;
  if (py::isinstance<NamedTrace>(obj)) {
    s.trace = obj.cast<std::shared_ptr<NamedTrace>>();
  } else if (py::isinstance<NamedModel>(obj)) {
    s.trace = obj.cast<const NamedModel&>().trace;
  } else if (py::isinstance<SharedStructure>(obj)) {
    s.structure = obj.cast<const SharedStructure&>().structure;
    return s;
  } else {
    s.path = path_bytes(obj);
    return s;
  }
  // Only a Trace or a Model gets here; the other two branches have returned with their options
  // kept.
  if (chooses(options)) {
    throw py::value_error(
        "a chain or model is chosen of a file or a Structure: a Trace or a Model holds one "
        "chain of one model already");
  }
  return s;
}

// A str is iterable too: its characters would be taken for file names.
std::vector<Source> sources_of(py::handle structures, const char* what,
                               const cafit::ReadOptions& options) {
  if (is_one_path(structures)) {
    throw py::type_error(std::string(what) +
                         " must be a collection of paths, Traces, Models or Structures, not one "
                         "path");
  }
  std::vector<Source> sources;
  for (py::handle s : py::iter(structures)) {
    sources.push_back(source_of(s, options));
    // A generator may be long or endless, so Ctrl-C is looked for after each 4096 elements.
    if (sources.size() % 4096 == 0 && PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  return sources;
}

const std::string& name_of(const Source& s) {
  if (s.trace != nullptr) return s.trace->name;
  if (s.structure != nullptr) return s.structure->name;
  return s.path;
}

// The result refers either to the shared trace, with store left untouched, or to store itself.
// Callers must use the result, not store, and keep both s and store alive while they do.
const cafit::Trace& trace_of(const Source& s, cafit::Trace& store) {
  if (s.trace != nullptr) return s.trace->trace;
  store = s.structure != nullptr ? cafit::trace_of(*s.structure, s.options)
                                 : cafit::read_trace(s.path, s.options);
  return store;
}

std::shared_ptr<const NamedTrace> shared_trace_of(const Source& s) {
  if (s.trace != nullptr) return s.trace;
  auto read = std::make_shared<NamedTrace>();
  // The result can be ignored: s.trace is null here, so trace_of has put the trace into
  // read->trace.
  trace_of(s, read->trace);
  read->name = name_of(s);
  return read;
}

cafit::Error no_c_alpha_error(const std::string& name) {
  return cafit::Error(cafit::Error::Kind::content, "cannot compare " + quoted(name),
                      cafit::no_c_alpha_message(name), name, 0);
}

void check_has_atoms(const cafit::Trace& trace, const std::string& name) {
  if (trace.empty()) throw no_c_alpha_error(name);
}

cafit::Error nothing_to_score_error(const std::string& model, const std::string& reference) {
  return cafit::Error(cafit::Error::Kind::content,
                      "cannot score " + quoted(model) + " against " + quoted(reference),
                      "no residue in common: there is nothing to score", model, 0);
}

}  // namespace cafit_python

// The structures as the module holds them: traces, models and comparisons with their names.
#include "names.hpp"

namespace cafit_python {

namespace {

std::string quoted(const std::string& name) {
  return "'" + name + "'";
}

// Whether an object is one path rather than a collection of them.
bool is_one_path(py::handle obj) {
  return PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) ||
         PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())), "__fspath__");
}

}  // namespace

py::str decode_text(const std::string& text) {
  PyObject* s = PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// os.fsencode is looked up once and kept for the life of the process.
std::string path_bytes(py::handle path) {
  static const py::handle fsencode =
      py::object(py::module_::import("os").attr("fsencode")).release();
  std::string bytes = fsencode(path).cast<std::string>();
  if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return bytes;
}

Source source_of(py::handle obj) {
  if (py::isinstance<NamedTrace>(obj)) return Source{obj.cast<std::shared_ptr<NamedTrace>>(), {}};
  if (py::isinstance<NamedModel>(obj)) return Source{obj.cast<const NamedModel&>().trace, {}};
  return Source{nullptr, path_bytes(obj)};
}

// A str is iterable too: its characters would be taken for file names.
std::vector<Source> sources_of(py::handle structures, const char* what) {
  if (is_one_path(structures)) {
    throw py::type_error(std::string(what) +
                         " must be a collection of paths, Traces or Models, not one path");
  }
  std::vector<Source> sources;
  for (py::handle s : py::iter(structures)) {
    sources.push_back(source_of(s));
    if (sources.size() % 4096 == 0 && PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  return sources;
}

const std::string& name_of(const Source& s) {
  return s.trace != nullptr ? s.trace->name : s.path;
}

const cafit::Trace& trace_of(const Source& s, cafit::Trace& store) {
  if (s.trace != nullptr) return s.trace->trace;
  store = cafit::read_trace(s.path);
  return store;
}

std::shared_ptr<const NamedTrace> shared_trace_of(const Source& s) {
  if (s.trace != nullptr) return s.trace;
  auto read = std::make_shared<NamedTrace>();
  read->trace = cafit::read_trace(s.path);
  read->name = s.path;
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

// The extension cafit._cafit: the library's reading, comparing and fitting with NumPy arrays.
// pybind11's headers are not held to this project's warning set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wfloat-conversion"
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <atomic>
#include <cafit/cafit.hpp>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>


namespace py = pybind11;

namespace {

// A trace with the file name it was read under: the report shows that name.
struct NamedTrace {
  cafit::Trace trace;
  std::string name;  // the path's bytes, as given
};

// A comparison with the two names its report shows.
struct NamedComparison {
  cafit::Comparison comparison;
  std::string name1;
  std::string name2;
};

// Texts the library writes are bytes; they come to Python as os.fsdecode gives them, so that
// text.encode(errors="surrogateescape") is again exactly what cafit writes.
py::str decode_text(const std::string& text) {
  PyObject* s = PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// The bytes of a path given as str, bytes or os.PathLike (os.fsencode's rules); TypeError for
// anything else. os.fsencode is looked up once and kept for the life of the process.
std::string path_bytes(py::handle path) {
  static const py::handle fsencode =
      py::object(py::module_::import("os").attr("fsencode")).release();
  return fsencode(path).cast<std::string>();
}

// The cafit.Error subclass for a library error, built by cafit._errors (which picks the
// OSError or ValueError side and the errno subclass). Needs the GIL.
py::object error_object(const cafit::Error& e) {
  const bool file = e.kind() == cafit::Error::Kind::file;
  return py::module_::import("cafit._errors")
      .attr("_from_library")(file, e.place(), e.message(), py::bytes(e.path()), e.error_number());
}

// A read-only NumPy view of memory owned by `owner`, which the view keeps alive.
py::array view(py::handle owner, const py::dtype& dtype, std::vector<py::ssize_t> shape,
               std::vector<py::ssize_t> strides, const void* data) {
  bool empty = false;
  for (py::ssize_t extent : shape) empty = empty || extent == 0;
  // An empty vector may have no storage at all; an empty array needs none.
  py::array a = empty ? py::array(dtype, shape) : py::array(dtype, shape, strides, data, owner);
  py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return a;
}

// A read-only view of one field of every element of `rows` (columns == 0: shape (n,)), or of
// that field and the ones after it of its type (shape (n, columns)).
template <typename Field, typename Element>
py::array field_view(py::handle owner, const std::vector<Element>& rows,
                     const Field Element::*first, py::ssize_t columns) {
  const auto n = static_cast<py::ssize_t>(rows.size());
  const auto row_stride = static_cast<py::ssize_t>(sizeof(Element));
  const Field* data = rows.empty() ? nullptr : &(rows[0].*first);
  if (columns == 0) return view(owner, py::dtype::of<Field>(), {n}, {row_stride}, data);
  return view(owner, py::dtype::of<Field>(), {n, columns}, {row_stride, sizeof(Field)}, data);
}

py::array rotation_view(py::handle owner, const cafit::Fit& fit) {
  return view(owner, py::dtype::of<double>(), {3, 3},
              {static_cast<py::ssize_t>(sizeof fit.rotation[0]), sizeof(double)},
              fit.rotation[0].data());
}

py::array translation_view(py::handle owner, const cafit::Fit& fit) {
  return view(owner, py::dtype::of<double>(), {3}, {sizeof(double)}, fit.translation.data());
}

std::string shape_text(const py::array& a) {
  std::string s = "(";
  for (py::ssize_t k = 0; k < a.ndim(); ++k) {
    if (k > 0) s += ", ";
    s += std::to_string(a.shape(k));
  }
  return s + (a.ndim() == 1 ? ",)" : ")");
}

using Doubles = py::array_t<double, py::array::c_style>;

// Any array-like as C-ordered doubles (a copy only when it is not already one).
Doubles as_doubles(py::handle obj, const char* what) {
  auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(obj);
  if (!a) throw py::value_error(std::string(what) + " must be an array of numbers");
  for (py::ssize_t k = 0, n = a.size(); k < n; ++k) {
    if (!std::isfinite(a.data()[k])) {
      throw py::value_error(std::string(what) +
                            " holds a value that is not finite (NaN or infinity)");
    }
  }
  return a;
}

// n points of (x, y, z), as superpose and distance_rmsd take them.
Doubles as_points(py::handle obj, const char* what) {
  Doubles a = as_doubles(obj, what);
  if (a.ndim() != 2 || a.shape(1) != 3) {
    throw py::value_error(std::string(what) + " must have shape (n, 3), not " + shape_text(a));
  }
  return a;
}

void check_same_length(const Doubles& x, const Doubles& y) {
  if (x.shape(0) != y.shape(0)) {
    throw py::value_error("x and y must hold as many points: " + std::to_string(x.shape(0)) +
                          " and " + std::to_string(y.shape(0)));
  }
}

// A structure given as a Trace or as a path to read.
struct Source {
  const NamedTrace* trace = nullptr;  // kept alive by the caller's Python object
  std::string path;
};

Source source_of(py::handle obj) {
  if (py::isinstance<NamedTrace>(obj)) return Source{&obj.cast<const NamedTrace&>(), {}};
  return Source{nullptr, path_bytes(obj)};
}

// The trace of a source: the given one, or `store` read from its path. Throws cafit::Error.
const cafit::Trace& trace_of(const Source& s, cafit::Trace& store) {
  if (s.trace != nullptr) return s.trace->trace;
  store = cafit::read_trace(s.path);
  return store;
}

const std::string& name_of(const Source& s) {
  return s.trace != nullptr ? s.trace->name : s.path;
}

NamedComparison compare_sources(const Source& a, const Source& b) {
  cafit::Trace read_a;
  cafit::Trace read_b;
  const cafit::Trace& ta = trace_of(a, read_a);
  const cafit::Trace& tb = trace_of(b, read_b);
  return NamedComparison{cafit::compare(ta, tb), name_of(a), name_of(b)};
}

// A model's comparison, or the library's error for it.
using Outcome = std::variant<std::monostate, NamedComparison, cafit::Error>;

// The work of one compare_many call, shared by the calling thread and the helpers it starts.
// Each model is taken by whichever thread comes first; the caller returns as soon as every
// model is done, without waiting for a helper that a busy machine has not run yet (such a
// helper finds nothing left and ends; the shared_ptr keeps this alive until then).
struct Batch {
  std::vector<Source> sources;
  NamedTrace reference_read;  // the reference, when it was given as a path
  Source reference;
  std::vector<Outcome> outcomes;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex lock;
  std::condition_variable all_done;
  std::size_t done = 0;        // under lock
  std::exception_ptr failure;  // under lock: the first failure that is not a model's own
};

void take_models(const std::shared_ptr<Batch>& batch) {
  Batch& b = *batch;
  const std::size_t n = b.sources.size();
  for (std::size_t i = b.next++; i < n; i = b.next++) {
    std::exception_ptr failure;
    // After a failure (running out of memory) the remaining models are only counted.
    if (!b.failed) {
      try {
        b.outcomes[i] = compare_sources(b.sources[i], b.reference);
      } catch (const cafit::Error& e) {
        b.outcomes[i] = e;
      } catch (...) {
        failure = std::current_exception();
        b.failed = true;
      }
    }
    const std::lock_guard<std::mutex> hold(b.lock);
    if (failure && !b.failure) b.failure = failure;
    if (++b.done == n) b.all_done.notify_all();
  }
}

py::list compare_many(py::iterable models, py::handle reference, py::object threads) {
  auto batch = std::make_shared<Batch>();
  Batch& b = *batch;
  // Everything Python is looked at here, under the GIL; the Trace objects stay referenced by
  // `held` until the call returns, after the last model is done.
  std::vector<py::object> held;
  for (py::handle m : models) {
    held.push_back(py::reinterpret_borrow<py::object>(m));
    b.sources.push_back(source_of(m));
  }
  const Source ref_source = source_of(reference);
  std::size_t workers = 0;
  if (threads.is_none()) {
    workers = std::thread::hardware_concurrency();
  } else {
    if (!PyIndex_Check(threads.ptr())) throw py::type_error("threads must be an int or None");
    const Py_ssize_t asked = PyNumber_AsSsize_t(threads.ptr(), PyExc_OverflowError);
    if (asked == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (asked < 1) {
      throw py::value_error("threads must be at least 1, not " + std::to_string(asked));
    }
    workers = static_cast<std::size_t>(asked);
  }
  const std::size_t n = b.sources.size();
  workers = std::max<std::size_t>(1, std::min(workers, n));
  b.outcomes.resize(n);
  {
    py::gil_scoped_release release;
    // The reference is read once; a reference that cannot be read stops the whole call.
    b.reference = ref_source;
    if (ref_source.trace == nullptr) {
      b.reference_read.trace = cafit::read_trace(ref_source.path);
      b.reference_read.name = ref_source.path;
      b.reference = Source{&b.reference_read, {}};
    }
    for (std::size_t k = 1; k < workers; ++k) {
      try {
        std::thread(take_models, batch).detach();
      } catch (const std::system_error&) {
        break;  // fewer threads than asked; the ones running share all the work
      }
    }
    take_models(batch);
    std::unique_lock<std::mutex> hold(b.lock);
    b.all_done.wait(hold, [&] { return b.done == n; });
    if (b.failure) std::rethrow_exception(b.failure);
  }

  py::list results(n);
  for (std::size_t i = 0; i < n; ++i) {
    py::object r;
    if (auto* c = std::get_if<NamedComparison>(&b.outcomes[i])) {
      r = py::cast(std::move(*c));
    } else {
      r = error_object(std::get<cafit::Error>(b.outcomes[i]));
    }
    results[i] = r;
  }
  return results;
}

}  // namespace

PYBIND11_MODULE(_cafit, m) {
  // Signatures written in the docstrings: pybind11's own would show every argument as
  // "handle".
  py::options options;
  options.disable_function_signatures();
  m.doc() = "The compiled part of cafit: reading, comparing and fitting as the cafit program does.";
  m.attr("max_residues") = cafit::max_residues;

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const cafit::Error& e) {
      const py::object exc = error_object(e);
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    }
  });

  py::class_<NamedTrace>(m, "Trace", R"doc(
The C-alpha trace of one structure file: each residue's C-alpha atom before the first chain
end, in file order, as cafit reads it. Made by read_trace(); the arrays are read-only views.)doc")
      .def_property_readonly(
          "name", [](const NamedTrace& t) { return decode_text(t.name); },
          "The path the trace was read from, as given.")
      .def_property_readonly(
          "numbers",
          [](py::object self) {
            return field_view(self, self.cast<const NamedTrace&>().trace.residues,
                              &cafit::Residue::number, 0);
          },
          "Residue numbers (int32 array of shape (n,)).")
      .def_property_readonly(
          "names",
          [](const NamedTrace& t) {
            py::list names;
            for (const cafit::Residue& r : t.trace.residues) {
              // Latin-1: each byte one character, so every name has exactly three.
              names.append(py::reinterpret_steal<py::str>(
                  PyUnicode_DecodeLatin1(r.name.data(), 3, nullptr)));
            }
            return names;
          },
          "Residue names (list of 3-character str, each byte of the file one character).")
      .def_property_readonly(
          "coordinates",
          [](py::object self) {
            return field_view(self, self.cast<const NamedTrace&>().trace.residues,
                              &cafit::Residue::x, 3);
          },
          "C-alpha coordinates x, y, z in Å (float32 array of shape (n, 3)), as read.")
      .def(
          "__len__", [](const NamedTrace& t) { return t.trace.size(); },
          "__len__() -> int\n\nThe number of residues.")
      .def("__repr__", [](const NamedTrace& t) {
        return py::str("<cafit.Trace {!r}: {} residues>")
            .format(decode_text(t.name), t.trace.size());
      });

  py::class_<cafit::Fit>(m, "Fit", R"doc(
The rigid motion that carries one point set onto another with the least weighted sum of
squared distances: a point p goes to rotation @ p + translation.)doc")
      .def_property_readonly(
          "rotation",
          [](py::object self) { return rotation_view(self, self.cast<const cafit::Fit&>()); },
          "The proper rotation matrix ((3, 3) float64, row i column j).")
      .def_property_readonly(
          "translation",
          [](py::object self) { return translation_view(self, self.cast<const cafit::Fit&>()); },
          "The translation ((3,) float64).")
      .def_readonly("residual", &cafit::Fit::residual,
                    "The least weighted sum of squared distances after the motion (not a mean).")
      .def_property_readonly("status", [](const cafit::Fit& f) { return static_cast<int>(f.status); }, R"doc(
0: a unique best motion; -1: no points, or the best rotation is not unique (the motion given
is one of the best); -2: the weights do not sum to a positive value (identity, zero, zero).)doc")
      .def("__repr__", [](const cafit::Fit& f) {
        return py::str("<cafit.Fit residual={!r} status={}>").format(f.residual, static_cast<int>(f.status));
      });

  py::class_<NamedComparison>(m, "Comparison", R"doc(
One comparison of two structures as cafit makes it: structure 1's paired C-alpha atoms fitted
onto structure 2's. The arrays are read-only views.)doc")
      .def_property_readonly(
          "length1", [](const NamedComparison& c) { return c.comparison.length1; },
          "Residues of structure 1 (report line 2).")
      .def_property_readonly(
          "length2", [](const NamedComparison& c) { return c.comparison.length2; },
          "Residues of structure 2 (report line 3).")
      .def_property_readonly(
          "common", [](const NamedComparison& c) { return c.comparison.common(); },
          "Residues paired by residue number (report line 4).")
      .def_property_readonly(
          "rmsd", [](const NamedComparison& c) { return static_cast<double>(c.comparison.rmsd_printed); },
          "RMSD in Å after the fit: the single-precision value the report prints; NaN when nothing "
          "pairs.")
      .def_property_readonly(
          "distance_rmsd",
          [](const NamedComparison& c) { return static_cast<double>(c.comparison.distance_rmsd_printed); },
          "Distance RMSD in Å: the single-precision value the report prints; NaN for fewer than "
          "two pairs.")
      .def_property_readonly(
          "rotation",
          [](py::object self) {
            return rotation_view(self, self.cast<const NamedComparison&>().comparison.fit);
          },
          "The rotation of the fit ((3, 3) float64, row i column j); identity when nothing pairs.")
      .def_property_readonly(
          "translation",
          [](py::object self) {
            return translation_view(self, self.cast<const NamedComparison&>().comparison.fit);
          },
          "The translation of the fit ((3,) float64): structure 1's atom p moves to rotation @ p + "
          "translation.")
      .def_property_readonly(
          "pairs",
          [](py::object self) {
            return field_view(self, self.cast<const NamedComparison&>().comparison.pairs,
                              &cafit::Pair::index1, 2);
          },
          "The paired residues ((n, 2) int32): positions (from 0) in structure 1 and in structure "
          "2.")
      .def_property_readonly(
          "displacements",
          [](py::object self) {
            return field_view(self, self.cast<const NamedComparison&>().comparison.displacements,
                              &cafit::Displacement::dx, 4);
          },
          R"doc(
Per residue of structure 1, as the -o file lists them ((length1, 4) float32: dx, dy, dz,
length): the vector from its moved atom to structure 2's atom at the same position (the
origin past structure 2's end). Shape (0, 4) when nothing pairs (cafit writes no file then).)doc")
      .def(
          "report",
          [](const NamedComparison& c) {
            return decode_text(cafit::format_report(c.comparison, c.name1, c.name2));
          },
          "report() -> str\n\nThe exact text cafit prints on standard output for the same files.")
      .def(
          "displacement_file",
          [](const NamedComparison& c) {
            return decode_text(cafit::format_displacement_file(c.comparison));
          },
          "displacement_file() -> str\n\nThe exact text of the -o file (empty when nothing pairs).")
      .def("__repr__", [](const NamedComparison& c) {
        return py::
            str("<cafit.Comparison length1={} length2={} common={} rmsd={!r} distance_rmsd={!r}>")
                .format(c.comparison.length1, c.comparison.length2, c.comparison.common(),
                        static_cast<double>(c.comparison.rmsd_printed),
                        static_cast<double>(c.comparison.distance_rmsd_printed));
      });

  m.def(
      "read_trace",
      [](py::handle path) {
        NamedTrace t;
        t.name = path_bytes(path);
        {
          py::gil_scoped_release release;
          t.trace = cafit::read_trace(t.name);
        }
        return t;
      },
      py::arg("path"), R"doc(read_trace(path) -> Trace

Reads the C-alpha trace of a PDB file (str, bytes or os.PathLike) by cafit's rules.
Raises cafit.FileError (an OSError) when the file cannot be read, cafit.ContentError (a
ValueError) when it holds no structure cafit can take.)doc");

  m.def(
      "compare",
      [](py::handle a, py::handle b) {
        const Source sa = source_of(a);
        const Source sb = source_of(b);
        py::gil_scoped_release release;
        return compare_sources(sa, sb);
      },
      py::arg("a"), py::arg("b"), R"doc(compare(a, b) -> Comparison

Compares structure a with structure b (paths or Traces) as `cafit a b` does: pairs residues
by number and fits a's paired C-alpha atoms onto b's. Raises cafit.Error as read_trace does.)doc");

  m.def("compare_many", &compare_many, py::arg("models"), py::arg("reference"),
        py::arg("threads") = py::none(), R"doc(compare_many(models, reference, threads=None) -> list

Compares every model (path or Trace) with the reference, as compare(model, reference), on a
pool of threads (threads=None: one per processor) without holding the GIL. Returns a list in
the order of the models: a Comparison, or for a model that failed its exception object
(a cafit.Error) in its place. Raises only for the reference, a bad argument or a lack
of memory.)doc");

  m.def(
      "superpose",
      [](py::handle x, py::handle y, py::handle weights) {
        const Doubles px = as_points(x, "x");
        const Doubles py_ = as_points(y, "y");
        check_same_length(px, py_);
        const auto n = static_cast<std::size_t>(px.shape(0));
        Doubles w;
        const double* w_data = nullptr;  // all weights 1.0
        if (!weights.is_none()) {
          w = as_doubles(weights, "weights");
          w_data = w.data();
          if (w.ndim() != 1 || static_cast<std::size_t>(w.shape(0)) != n) {
            throw py::value_error("weights must have shape (" + std::to_string(n) + ",), not " +
                                  shape_text(w));
          }
          for (std::size_t k = 0; k < n; ++k) {
            if (w.data()[k] < 0) throw py::value_error("weights must not be negative");
          }
        }
        py::gil_scoped_release release;
        return cafit::superpose(px.data(), py_.data(), n, w_data);
      },
      py::arg("x"), py::arg("y"), py::arg("weights") = py::none(),
      R"doc(superpose(x, y, weights=None) -> Fit

The proper rotation and translation that carry the points x onto y (point k onto point k)
with the least sum of weights[k] times the squared distance. x, y: array-likes of shape
(n, 3); weights: shape (n,), none negative (default all 1). Converted to float64; ValueError
for other shapes, different lengths, values that are not finite or negative weights.)doc");

  m.def(
      "distance_rmsd",
      [](py::handle x, py::handle y) {
        const Doubles px = as_points(x, "x");
        const Doubles py_ = as_points(y, "y");
        check_same_length(px, py_);
        py::gil_scoped_release release;
        return cafit::distance_rmsd(px.data(), py_.data(), static_cast<std::size_t>(px.shape(0)));
      },
      py::arg("x"), py::arg("y"), R"doc(distance_rmsd(x, y) -> float

The root mean square, over all pairs of points {i, j}, of |x_i - x_j| - |y_i - y_j| (no fit
needed); NaN for fewer than two points. Same inputs and errors as superpose.)doc");
}

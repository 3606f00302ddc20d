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
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
// anything else. os.fsencode is looked up once and kept for the life of the process. A NUL
// byte would end the name the system sees: refused as open() refuses it.
std::string path_bytes(py::handle path) {
  static const py::handle fsencode =
      py::object(py::module_::import("os").attr("fsencode")).release();
  std::string bytes = fsencode(path).cast<std::string>();
  if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return bytes;
}

// The cafit.Error subclass for a library error, built by cafit._errors (which picks the
// OSError or ValueError side and the errno subclass). Its texts name the file by its bytes,
// which need not be UTF-8: they are decoded as the file name is. Needs the GIL.
py::object error_object(const cafit::Error& e) {
  const bool file = e.kind() == cafit::Error::Kind::file;
  return py::module_::import("cafit._errors")
      .attr("_from_library")(file, decode_text(e.place()), decode_text(e.message()),
                             py::bytes(e.path()), e.error_number());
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

// The range of point sets superpose computes reliably, measured against an SVD solution
// (bench/superpose_range.py). The library's closed-form eigenvalues raise the entries of the
// weighted correlation matrix to the 12th power, which underflows (subnormals are flushed to
// zero) or overflows: its rotations go wrong, with status 0 or -1, once the weighted sum of
// squared distances of a set from its centroid falls below about 1e-24 or rises above about
// 1e26 (3 to 1e6 points). The bounds below keep a margin of 1e4 and 1e6 from there. And the
// centring loses the digits by which the coordinates exceed the set's spread: within 1e8
// times its RMS distance from the centroid the rotation stays within 1e-11 of the SVD's,
// at 1e9 times within 1e-9, at 1e10 times 1e-7.
constexpr double min_spread = 1e-20;
constexpr double max_spread = 1e20;
constexpr double max_offset = 1e8;

std::string number_text(double v) {
  if (std::isnan(v)) return "nan";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3g", v);
  return buffer;
}

// Refuses (ValueError) a point set outside that range; a set with no spread at all (all
// points at one place), or weights that sum to no positive value, is left to the library,
// which says so by its status. The centroid is computed in the library's order, so that an
// overflow there is seen here too.
void check_range(const Doubles& points, const double* weights, const char* what) {
  const auto n = static_cast<std::size_t>(points.shape(0));
  const double* p = points.data();
  auto weight = [&](std::size_t k) { return weights == nullptr ? 1.0 : weights[k]; };
  double wsum = 0.0;
  double mean[3] = {0.0, 0.0, 0.0};
  for (std::size_t k = 0; k < n; ++k) {
    for (int i = 0; i < 3; ++i) mean[i] += weight(k) * p[3 * k + i];
    wsum += weight(k);
  }
  if (!(wsum > 0.0)) return;
  const double rwsum = 1.0 / wsum;
  for (double& m : mean) m *= rwsum;
  double spread = 0.0;
  double largest = 0.0;  // the largest coordinate of a point that counts
  for (std::size_t k = 0; k < n; ++k) {
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double d = p[3 * k + i] - mean[i];
      d2 += d * d;
      if (weight(k) > 0.0) largest = std::max(largest, std::fabs(p[3 * k + i]));
    }
    spread += weight(k) * d2;
  }
  if (spread == 0.0) return;
  const std::string prefix =
      std::string(what) + " is outside the range superpose computes reliably: ";
  if (!(spread >= min_spread && spread <= max_spread)) {
    throw py::value_error(prefix +
                          "the weighted sum of squared distances of its points from their "
                          "centroid is " +
                          number_text(spread) + ", not within [" + number_text(min_spread) + ", " +
                          number_text(max_spread) + "] (scale the coordinates or the weights)");
  }
  const double rms = std::sqrt(spread * rwsum);
  if (!(largest <= max_offset * rms)) {
    throw py::value_error(prefix + "a coordinate (" + number_text(largest) + ") exceeds " +
                          number_text(max_offset) +
                          " times the points' RMS distance from their centroid (" +
                          number_text(rms) + "); move the points nearer the origin");
  }
}

// A structure given as a Trace or as a path to read. The trace is shared with its Python
// object, so that work still running after the call has returned never reads freed memory.
struct Source {
  std::shared_ptr<const NamedTrace> trace;
  std::string path;
};

Source source_of(py::handle obj) {
  if (py::isinstance<NamedTrace>(obj)) return Source{obj.cast<std::shared_ptr<NamedTrace>>(), {}};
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

std::string quoted(const std::string& name) {
  return "'" + name + "'";
}

// A structure without a C-alpha atom reads well (an empty trace) but cannot be compared: the
// program reports it as sharing no residue, which would read as a numbering problem; the
// package says what it is, in the two lines of cafit's other failures.
void check_has_atoms(const cafit::Trace& trace, const std::string& name) {
  if (trace.empty()) {
    throw cafit::Error(cafit::Error::Kind::content, "cannot compare " + quoted(name),
                       "no C-alpha atom in " + quoted(name), name, 0);
  }
}

NamedComparison compare_sources(const Source& a, const Source& b) {
  cafit::Trace read_a;
  cafit::Trace read_b;
  const cafit::Trace& ta = trace_of(a, read_a);
  const cafit::Trace& tb = trace_of(b, read_b);
  check_has_atoms(ta, name_of(a));
  check_has_atoms(tb, name_of(b));
  return NamedComparison{cafit::compare(ta, tb), name_of(a), name_of(b)};
}

// A model's comparison, or the library's error for it.
using Outcome = std::variant<std::monostate, NamedComparison, cafit::Error>;

// The work of one compare_many call, shared by the helper threads it starts (the caller
// itself works only when no helper could be started). Each model is taken by whichever
// thread comes first. The caller returns as soon as every model is done, or at once when the
// batch stops (a failure, or a signal such as Ctrl-C): helpers then finish the model in hand
// and end. The shared_ptr keeps this alive for the
// last of them, and it owns everything they read (paths, shared traces, the reference), so a
// helper never touches Python or the caller's memory.
struct Batch {
  std::vector<Source> sources;
  Source reference;
  std::vector<Outcome> outcomes;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};  // take no further model
  std::mutex lock;
  std::condition_variable changed;  // done reached the count, or a failure came
  std::size_t done = 0;             // under lock
  std::exception_ptr failure;       // under lock: the first failure that is not a model's own
};

// Compares models until none is left or the batch stops; `interrupted` is asked between
// models and stops the batch when it says so.
template <typename Interrupted>
void take_models(Batch& b, Interrupted&& interrupted) {
  const std::size_t n = b.sources.size();
  while (!b.stop) {
    const std::size_t i = b.next++;
    if (i >= n) return;
    std::exception_ptr failure;
    try {
      b.outcomes[i] = compare_sources(b.sources[i], b.reference);
    } catch (const cafit::Error& e) {
      b.outcomes[i] = e;
    } catch (...) {
      failure = std::current_exception();  // running out of memory: the call raises it
      b.stop = true;
    }
    {
      const std::lock_guard<std::mutex> hold(b.lock);
      if (failure && !b.failure) b.failure = failure;
      if (++b.done == n || failure) b.changed.notify_all();
    }
    if (interrupted()) b.stop = true;
  }
}

// How often the calling thread looks for a signal (Ctrl-C) while the batch runs.
constexpr std::chrono::milliseconds signal_interval{50};

// Whether a signal handler raised (KeyboardInterrupt for Ctrl-C); its exception is then set.
// Takes the GIL for the check; called without it.
bool signal_raised() {
  const py::gil_scoped_acquire hold;
  return PyErr_CheckSignals() != 0;
}

// signal_raised(), at most once per signal_interval.
class SignalWatch {
 public:
  bool operator()() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    next_ = now + signal_interval;
    raised_ = raised_ || signal_raised();
    return raised_;
  }
  bool raised() const { return raised_; }

 private:
  std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now() + signal_interval;
  bool raised_ = false;
};

// Whether an object is one path rather than a collection of them.
bool is_one_path(py::handle obj) {
  return PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) ||
         PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())), "__fspath__");
}

py::list compare_many(py::handle models, py::handle reference, py::object threads) {
  // A str is iterable too: its characters would be taken for file names.
  if (is_one_path(models)) {
    throw py::type_error("models must be a collection of paths or Traces, not one path");
  }
  auto batch = std::make_shared<Batch>();
  Batch& b = *batch;
  // Everything Python is looked at here, under the GIL. A bad element (a NUL in a path, a
  // type that is not a path) is the caller's mistake and raises before any work starts.
  for (py::handle m : py::iter(models)) {
    b.sources.push_back(source_of(m));
    if (b.sources.size() % 4096 == 0 && PyErr_CheckSignals() != 0) throw py::error_already_set();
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
  workers = std::min(std::max<std::size_t>(workers, 1), n);
  b.outcomes.resize(n);
  SignalWatch watch;
  {
    py::gil_scoped_release release;
    // The reference is read once; a reference that cannot be read or compared stops the call.
    b.reference = ref_source;
    if (ref_source.trace == nullptr) {
      auto read = std::make_shared<NamedTrace>();
      read->trace = cafit::read_trace(ref_source.path);
      read->name = ref_source.path;
      b.reference = Source{std::move(read), {}};
    }
    check_has_atoms(b.reference.trace->trace, b.reference.trace->name);
    std::size_t started = 0;
    for (std::size_t k = 0; k < workers; ++k) {
      try {
        std::thread([batch] { take_models(*batch, [] { return false; }); }).detach();
        ++started;
      } catch (const std::system_error&) {
        break;  // fewer threads than asked; the ones running share all the work
      }
    }
    // The caller only waits, and looks for Ctrl-C every signal_interval: a model that takes
    // long (a slow disk, a pipe) cannot delay the interrupt. With no helper it works itself,
    // looking between models.
    if (started == 0) take_models(b, watch);
    std::unique_lock<std::mutex> hold(b.lock);
    while (!watch.raised() && b.done < n && !b.failure) {
      if (b.changed.wait_for(hold, signal_interval, [&] { return b.done == n || b.failure; })) {
        break;
      }
      hold.unlock();
      if (watch()) b.stop = true;
      hold.lock();
    }
    if (b.failure && !watch.raised()) std::rethrow_exception(b.failure);
  }
  if (watch.raised()) throw py::error_already_set();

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

// The pickled state of Trace, Fit and Comparison: every field, little-endian, floats by
// their bits, so that an unpickled object gives the same arrays and texts to the last bit
// on any machine. State: (layout version, bytes). Each layout is written once, in the
// *_fields functions below, for both directions.
constexpr int state_version = 1;

class StateWriter {
 public:
  void operator()(std::int32_t v) { put(static_cast<std::uint32_t>(v), 4); }
  void operator()(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put(bits, 4);
  }
  void operator()(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put(bits, 8);
  }
  void operator()(cafit::FitStatus s) { (*this)(static_cast<std::int32_t>(s)); }
  void operator()(const std::array<char, 3>& c) { out_.append(c.data(), c.size()); }
  void operator()(const std::string& s) {
    put(s.size(), 8);
    out_ += s;
  }
  // A count, then each item as `each` writes it.
  template <typename T, typename Each>
  void operator()(const std::vector<T>& items, std::size_t, Each each) {
    put(items.size(), 8);
    for (const T& item : items) each(*this, item);
  }
  py::tuple state() const { return py::make_tuple(state_version, py::bytes(out_)); }

 private:
  void put(std::uint64_t v, int size) {
    for (int k = 0; k < size; ++k) out_ += static_cast<char>((v >> (8 * k)) & 0xff);
  }

  std::string out_;
};

// Reads what StateWriter wrote; ValueError for anything else.
class StateReader {
 public:
  StateReader(const py::tuple& state, const char* type) : type_(type) {
    if (state.size() != 2 || !py::isinstance<py::int_>(state[0]) ||
        state[0].cast<int>() != state_version || !py::isinstance<py::bytes>(state[1])) {
      bad();
    }
    in_ = state[1].cast<std::string>();
  }
  void operator()(std::int32_t& v) { v = static_cast<std::int32_t>(take(4)); }
  void operator()(float& v) {
    const auto bits = static_cast<std::uint32_t>(take(4));
    std::memcpy(&v, &bits, sizeof v);
  }
  void operator()(double& v) {
    const std::uint64_t bits = take(8);
    std::memcpy(&v, &bits, sizeof v);
  }
  void operator()(cafit::FitStatus& s) {
    std::int32_t v = 0;
    (*this)(v);
    if (v < -2 || v > 0) bad();
    s = static_cast<cafit::FitStatus>(v);
  }
  void operator()(std::array<char, 3>& c) {
    need(3);
    std::memcpy(c.data(), in_.data() + at_, 3);
    at_ += 3;
  }
  void operator()(std::string& s) {
    const std::uint64_t size = take(8);
    need(size);
    s = in_.substr(at_, size);
    at_ += size;
  }
  // A count of items of `item_size` bytes each (no more than the rest can hold), then each.
  template <typename T, typename Each>
  void operator()(std::vector<T>& items, std::size_t item_size, Each each) {
    const std::uint64_t count = take(8);
    if (count > (in_.size() - at_) / item_size) bad();
    items.resize(static_cast<std::size_t>(count));
    for (T& item : items) each(*this, item);
  }
  void finish() const {
    if (at_ != in_.size()) bad();
  }

 private:
  [[noreturn]] void bad() const {
    throw py::value_error(std::string("not a pickled cafit.") + type_ + " state");
  }
  void need(std::uint64_t size) const {
    if (size > in_.size() - at_) bad();
  }
  std::uint64_t take(int size) {
    need(static_cast<std::uint64_t>(size));
    std::uint64_t v = 0;
    for (int k = 0; k < size; ++k) {
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_[at_ + k])) << (8 * k);
    }
    at_ += static_cast<std::size_t>(size);
    return v;
  }

  const char* type_;
  std::string in_;
  std::size_t at_ = 0;
};

template <typename IO, typename FitT>
void fit_fields(IO& io, FitT& f) {
  for (auto& row : f.rotation) {
    for (auto& v : row) io(v);
  }
  for (auto& v : f.translation) io(v);
  io(f.residual);
  io(f.status);
}

template <typename IO, typename TraceT>
void trace_fields(IO& io, TraceT& t) {
  io(t.name);
  io(t.trace.residues, 19, [](IO& each, auto& r) {
    each(r.number);
    each(r.name);
    each(r.x);
    each(r.y);
    each(r.z);
  });
}

// Every field of cafit::Comparison: one added there must be added here.
template <typename IO, typename ComparisonT>
void comparison_fields(IO& io, ComparisonT& nc) {
  auto& c = nc.comparison;
  io(nc.name1);
  io(nc.name2);
  io(c.length1);
  io(c.length2);
  io(c.pairs, 8, [](IO& each, auto& p) {
    each(p.index1);
    each(p.index2);
  });
  fit_fields(io, c.fit);
  io(c.rmsd_double);
  io(c.rmsd_printed);
  io(c.distance_rmsd_double);
  io(c.distance_rmsd_printed);
  io(c.displacements, 23, [](IO& each, auto& d) {
    each(d.number);
    each(d.name);
    each(d.dx);
    each(d.dy);
    each(d.dz);
    each(d.length);
  });
}

// __getstate__ and __setstate__ for a type whose layout `fields(io, object)` gives.
template <typename T, typename Fields>
auto pickle_by_fields(const char* type, Fields fields) {
  return py::pickle(
      [fields](const T& object) {
        StateWriter w;
        fields(w, object);
        return w.state();
      },
      [fields, type](const py::tuple& state) {
        StateReader r(state, type);
        T object;
        fields(r, object);
        r.finish();
        return object;
      });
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

  py::class_<NamedTrace, std::shared_ptr<NamedTrace>>(m, "Trace", R"doc(
The C-alpha trace of one structure file: each residue's C-alpha atom before the first chain
end, in file order, as cafit reads it. Made by read_trace(); the arrays are read-only views.
Can be pickled and copied.)doc")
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
      .def("__repr__",
           [](const NamedTrace& t) {
             return py::str("<cafit.Trace {!r}: {} residues>")
                 .format(decode_text(t.name), t.trace.size());
           })
      .def(pickle_by_fields<NamedTrace>("Trace", [](auto& io, auto& t) { trace_fields(io, t); }));

  py::class_<cafit::Fit>(m, "Fit", R"doc(
The rigid motion that carries one point set onto another with the least weighted sum of
squared distances: a point p goes to rotation @ p + translation. Can be pickled and copied.)doc")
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
      .def_property_readonly(
          "status", [](const cafit::Fit& f) { return static_cast<int>(f.status); }, R"doc(
0: a unique best motion; -1: no points, or the best rotation is not unique (the motion given
is one of the best); -2: the weights do not sum to a positive value (identity, zero, zero).)doc")
      .def("__repr__",
           [](const cafit::Fit& f) {
             return py::str("<cafit.Fit residual={!r} status={}>")
                 .format(f.residual, static_cast<int>(f.status));
           })
      .def(pickle_by_fields<cafit::Fit>("Fit", [](auto& io, auto& f) { fit_fields(io, f); }));

  py::class_<NamedComparison>(m, "Comparison", R"doc(
One comparison of two structures as cafit makes it: structure 1's paired C-alpha atoms fitted
onto structure 2's. The arrays are read-only views. Can be pickled and copied: the copy gives
the same arrays and texts to the last bit.)doc")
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
          "rmsd",
          [](const NamedComparison& c) { return static_cast<double>(c.comparison.rmsd_printed); },
          "RMSD in Å after the fit: the single-precision value the report prints; NaN when nothing "
          "pairs.")
      .def_property_readonly(
          "distance_rmsd",
          [](const NamedComparison& c) {
            return static_cast<double>(c.comparison.distance_rmsd_printed);
          },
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
      .def("__repr__",
           [](const NamedComparison& c) {
             return py::str(
                        "<cafit.Comparison length1={} length2={} common={} rmsd={!r} "
                        "distance_rmsd={!r}>")
                 .format(c.comparison.length1, c.comparison.length2, c.comparison.common(),
                         static_cast<double>(c.comparison.rmsd_printed),
                         static_cast<double>(c.comparison.distance_rmsd_printed));
           })
      .def(pickle_by_fields<NamedComparison>("Comparison",
                                             [](auto& io, auto& c) { comparison_fields(io, c); }));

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

Reads the C-alpha trace of a structure file (str, bytes or os.PathLike) by cafit's rules; a
file with no C-alpha atom gives an empty Trace. Raises cafit.FileError (an OSError) when the
file cannot be read, cafit.ContentError (a ValueError) when it holds no structure cafit can
take, and ValueError for a path with a NUL character, as open() does.)doc");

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
by number and fits a's paired C-alpha atoms onto b's. Raises cafit.Error as read_trace does,
and cafit.ContentError "no C-alpha atom in 'NAME'" for a structure without one (a first),
where the program would report no residue in common.)doc");

  m.def("compare_many", &compare_many, py::arg("models"), py::arg("reference"),
        py::arg("threads") = py::none(), R"doc(compare_many(models, reference, threads=None) -> list

Compares every model (path or Trace) with the reference, as compare(model, reference), on a
pool of threads (threads=None: one per processor) without holding the GIL. Returns a list in
the order of the models: a Comparison, or for a model that failed its exception object
(a cafit.Error, such as "no C-alpha atom in 'NAME'") in its place. Raises for the reference
(one that cannot be read or has no C-alpha atom), for a bad argument before any work starts
(TypeError for models given as one str, bytes or os.PathLike, or holding something that is
neither a path nor a Trace; ValueError for a path with a NUL character), for a lack of
memory, and KeyboardInterrupt on Ctrl-C, which stops the work within a fraction of a
second.)doc");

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
        check_range(px, w_data, "x");
        check_range(py_, w_data, "y");
        py::gil_scoped_release release;
        return cafit::superpose(px.data(), py_.data(), n, w_data);
      },
      py::arg("x"), py::arg("y"), py::arg("weights") = py::none(),
      R"doc(superpose(x, y, weights=None) -> Fit

The proper rotation and translation that carry the points x onto y (point k onto point k)
with the least sum of weights[k] times the squared distance. x, y: array-likes of shape
(n, 3); weights: shape (n,), none negative (default all 1). Converted to float64; ValueError
for other shapes, different lengths, values that are not finite or negative weights.

The result is reliable in this range, checked for x and y alike (ValueError outside it): the
weighted sum of squared distances of the points from their centroid, S = sum(w * |p - c|^2),
is 0 (all points at one place: status -1) or within [1e-20, 1e20], and no coordinate of a
point of positive weight exceeds 1e8 times the RMS distance sqrt(S / sum(w)). For Angstrom
or nanometre coordinates of molecules this always holds. Measured in that range against an
SVD solution (3 to 100000 points): the rotation agrees to 1e-9 in every element, the
residual to 1e-6 of the two sets' S summed. Nearly collinear points determine the rotation
about their line poorly and lose accuracy whatever their scale: 1e-6 for an ideal 80-residue
alpha helix, 2e-3 for 160 residues, more for thinner sets, with status 0.)doc");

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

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
#include <cafit/models.hpp>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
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
  std::string name1;
  std::string name2;
  std::shared_ptr<cafit::Scores> scores;  // null unless asked for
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

// A read-only (n, n) view of n x n values stored row by row.
template <typename T>
py::array square_view(py::handle owner, std::size_t n, const T* data) {
  const auto size = static_cast<py::ssize_t>(n);
  const auto item = static_cast<py::ssize_t>(sizeof(T));
  return view(owner, py::dtype::of<T>(), {size, size}, {size * item, item}, data);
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

// A structure given as a Trace, a Model or a path to read. The trace is shared with its
// Python object, so that work still running after the call has returned never reads freed
// memory.
struct Source {
  std::shared_ptr<const NamedTrace> trace;
  std::string path;
};

Source source_of(py::handle obj) {
  if (py::isinstance<NamedTrace>(obj)) return Source{obj.cast<std::shared_ptr<NamedTrace>>(), {}};
  if (py::isinstance<NamedModel>(obj)) return Source{obj.cast<const NamedModel&>().trace, {}};
  return Source{nullptr, path_bytes(obj)};
}

// The comparison options of the keywords pair, gap_open and gap_extend. pair takes the values
// of the program's --pair: "identical" is sequence pairing that keeps the identical residues.
cafit::CompareOptions compare_options(py::handle pair, py::handle gap_open, py::handle gap_extend) {
  const char* values = "pair must be 'number', 'sequence' or 'identical'";
  if (!PyUnicode_Check(pair.ptr())) throw py::type_error(values);
  const std::string p = pair.cast<std::string>();
  cafit::CompareOptions options;
  if (p == "sequence" || p == "identical") {
    options.pairing = cafit::Pairing::sequence;
    options.identical_only = p == "identical";
  } else if (p != "number") {
    throw py::value_error(std::string(values) + ", not " + py::repr(pair).cast<std::string>());
  }
  // Each cost from -1000 to 0, as the library takes it.
  auto cost = [](py::handle v, const std::string& what) {
    if (!PyLong_Check(v.ptr()) || PyBool_Check(v.ptr())) {
      throw py::type_error(what + " must be an int");
    }
    const long long c = PyLong_AsLongLong(v.ptr());
    if ((c == -1 && PyErr_Occurred()) || c < -1000 || c > 0) {
      PyErr_Clear();
      throw py::value_error(what + " must be from -1000 to 0, not " + py::repr(v).cast<std::string>());
    }
    return static_cast<std::int32_t>(c);
  };
  options.gap_open = cost(gap_open, "gap_open");
  options.gap_extend = cost(gap_extend, "gap_extend");
  return options;
}

// The score options of the keywords scores, d0 and normalise_length; nullopt when no scores
// are asked for. d0 and normalise_length have no meaning without scores: a call that gives
// them alone would silently compute none.
std::optional<cafit::ScoreOptions> score_options(py::handle scores, py::handle d0,
                                                 py::handle normalise_length) {
  if (!PyBool_Check(scores.ptr())) throw py::type_error("scores must be True or False");
  if (scores.ptr() == Py_False) {
    if (!d0.is_none() || !normalise_length.is_none()) {
      throw py::value_error("d0 and normalise_length are options of the scores: give scores=True");
    }
    return std::nullopt;
  }
  cafit::ScoreOptions options;  // 0: taken from the normalising length, and trace 2's length
  if (!d0.is_none()) {
    const char* what = "d0 must be a number (Å) or None";
    if (PyBool_Check(d0.ptr())) throw py::type_error(what);
    const double v = PyFloat_AsDouble(d0.ptr());
    if (v == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      throw py::type_error(what);
    }
    if (!(v > 0.0) || !std::isfinite(v)) {
      throw py::value_error("d0 must be a finite number of Å above 0, not " +
                            py::repr(d0).cast<std::string>());
    }
    options.d0 = v;
  }
  if (!normalise_length.is_none()) {
    if (!PyIndex_Check(normalise_length.ptr()) || PyBool_Check(normalise_length.ptr())) {
      throw py::type_error("normalise_length must be an int or None");
    }
    const Py_ssize_t v = PyNumber_AsSsize_t(normalise_length.ptr(), nullptr);  // clipped
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (v < 1 || v > INT32_MAX) {
      throw py::value_error("normalise_length must be from 1 to " + std::to_string(INT32_MAX) +
                            ", not " + py::repr(normalise_length).cast<std::string>());
    }
    options.normalise_length = static_cast<std::int32_t>(v);
  }
  return options;
}

// The number of threads asked for: 0 for None (one per processor).
unsigned threads_asked(py::handle threads) {
  if (threads.is_none()) return 0;
  if (!PyIndex_Check(threads.ptr())) throw py::type_error("threads must be an int or None");
  const Py_ssize_t asked = PyNumber_AsSsize_t(threads.ptr(), PyExc_OverflowError);
  if (asked == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (asked < 1) throw py::value_error("threads must be at least 1, not " + std::to_string(asked));
  return static_cast<unsigned>(std::min<Py_ssize_t>(asked, 1 << 16));
}

// The trace of a source: the given one, or `store` read from its path. Throws cafit::Error.
const cafit::Trace& trace_of(const Source& s, cafit::Trace& store) {
  if (s.trace != nullptr) return s.trace->trace;
  store = cafit::read_trace(s.path);
  return store;
}

// The trace of a source as one to share: the given one, or a new one read from its path.
// Throws cafit::Error.
std::shared_ptr<const NamedTrace> shared_trace_of(const Source& s) {
  if (s.trace != nullptr) return s.trace;
  auto read = std::make_shared<NamedTrace>();
  read->trace = cafit::read_trace(s.path);
  read->name = s.path;
  return read;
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

// A comparison of ta with tb under their names, and its scores when `scoring` is set. Scores of
// a comparison without pairs would mean nothing: a cafit.ContentError says so, in the two
// lines of cafit's other failures, rather than numbers that read as scores.
NamedComparison named_comparison(cafit::Comparison comparison, const cafit::Trace& ta,
                                 const cafit::Trace& tb, const std::string& name1,
                                 const std::string& name2,
                                 const std::optional<cafit::ScoreOptions>& scoring) {
  NamedComparison c{std::move(comparison), name1, name2, nullptr};
  if (scoring) {
    if (c.comparison.pairs.empty()) {
      throw cafit::Error(cafit::Error::Kind::content,
                         "cannot score " + quoted(c.name1) + " against " + quoted(c.name2),
                         "no residue in common: there is nothing to score", c.name1, 0);
    }
    c.scores = std::make_shared<cafit::Scores>(cafit::score(ta, tb, c.comparison, *scoring));
  }
  return c;
}

// The comparison of a with b, and its scores when `scoring` is set.
NamedComparison compare_sources(const Source& a, const Source& b,
                                const cafit::CompareOptions& options,
                                const std::optional<cafit::ScoreOptions>& scoring) {
  cafit::Trace read_a;
  cafit::Trace read_b;
  const cafit::Trace& ta = trace_of(a, read_a);
  const cafit::Trace& tb = trace_of(b, read_b);
  check_has_atoms(ta, name_of(a));
  check_has_atoms(tb, name_of(b));
  return named_comparison(cafit::compare(ta, tb, options), ta, tb, name_of(a), name_of(b), scoring);
}

// The same for a model against a reference prepared once for many models (its internal
// distances computed once, not once a model): the same bits as compare_sources with the
// reference's trace.
NamedComparison compare_with_reference(const Source& a, const cafit::Reference& reference,
                                       const std::string& reference_name,
                                       const cafit::CompareOptions& options,
                                       const std::optional<cafit::ScoreOptions>& scoring) {
  cafit::Trace read_a;
  const cafit::Trace& ta = trace_of(a, read_a);
  check_has_atoms(ta, name_of(a));
  return named_comparison(cafit::compare(ta, reference, options), ta, reference.trace(),
                          name_of(a), reference_name, scoring);
}

// What the caller of a call that works on threads waits for: the end of the work or its
// failure. The helpers own (through a shared_ptr) everything they read, so that the caller can
// return at once on a signal and leave them to end when they next look at `stop`.
struct Progress {
  std::atomic<bool> stop{false};  // take no further work
  std::mutex lock;
  std::condition_variable changed;  // finished or failure set
  bool finished = false;            // under lock
  std::exception_ptr failure;       // under lock: the first failure that ends the call
};

// How often the calling thread looks for a signal (Ctrl-C) while the work runs.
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

// Waits without the GIL until the work has finished or failed, looking for a signal every
// signal_interval: a piece of work that takes long (a slow disk, a pipe) cannot delay the
// interrupt. A signal stops the work; the caller then raises its exception. A failure is
// rethrown.
void wait_for(Progress& p, SignalWatch& watch) {
  std::unique_lock<std::mutex> hold(p.lock);
  while (!watch.raised() && !p.finished && !p.failure) {
    if (p.changed.wait_for(hold, signal_interval, [&] { return p.finished || p.failure; })) break;
    hold.unlock();
    if (watch()) p.stop = true;
    hold.lock();
  }
  if (p.failure && !watch.raised()) std::rethrow_exception(p.failure);
}

// Starts `work` on a thread of its own that holds `job` alive to its end; false when no
// thread could be started.
template <typename Job, typename Work>
bool start_detached(const std::shared_ptr<Job>& job, Work work) {
  try {
    std::thread([job, work] { work(*job); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// A model's comparison, or the library's error for it.
using Outcome = std::variant<std::monostate, NamedComparison, cafit::Error>;

// The work of one compare_many call, shared by the helper threads it starts (the caller
// itself works only when no helper could be started). Each model is taken by whichever
// thread comes first. The caller returns as soon as every model is done, or at once when the
// batch stops (a failure, or a signal such as Ctrl-C): helpers then finish the model in hand
// and end.
struct Batch {
  std::vector<Source> sources;
  // Set before any helper starts, then only read: every model is compared with it.
  std::optional<cafit::Reference> reference;
  std::string reference_name;
  cafit::CompareOptions options;
  std::optional<cafit::ScoreOptions> scoring;
  std::vector<Outcome> outcomes;
  std::atomic<std::size_t> next{0};
  Progress progress;
  std::size_t done = 0;  // under progress.lock
};

// Compares models until none is left or the batch stops; `interrupted` is asked between
// models and stops the batch when it says so.
template <typename Interrupted>
void take_models(Batch& b, Interrupted&& interrupted) {
  const std::size_t n = b.sources.size();
  Progress& p = b.progress;
  while (!p.stop) {
    const std::size_t i = b.next++;
    if (i >= n) return;
    std::exception_ptr failure;
    try {
      b.outcomes[i] =
          compare_with_reference(b.sources[i], *b.reference, b.reference_name, b.options, b.scoring);
    } catch (const cafit::Error& e) {
      b.outcomes[i] = e;
    } catch (...) {
      failure = std::current_exception();  // running out of memory: the call raises it
      p.stop = true;
    }
    {
      const std::lock_guard<std::mutex> hold(p.lock);
      if (failure && !p.failure) p.failure = failure;
      p.finished = ++b.done == n;
      if (p.finished || failure) p.changed.notify_all();
    }
    if (interrupted()) p.stop = true;
  }
}

// One comparison with its scores, run on a thread of its own while the caller waits: the
// scores of large structures that share little take seconds (2 s for 3000 residues), and
// Ctrl-C must not wait for them.
struct CompareJob {
  Source a;
  Source b;
  cafit::CompareOptions options;
  std::optional<cafit::ScoreOptions> scoring;
  std::optional<NamedComparison> result;  // under progress.lock
  Progress progress;
};

void run_compare(CompareJob& job) {
  Progress& p = job.progress;
  try {
    NamedComparison c = compare_sources(job.a, job.b, job.options, job.scoring);
    const std::lock_guard<std::mutex> hold(p.lock);
    job.result = std::move(c);
    p.finished = true;
  } catch (...) {
    const std::lock_guard<std::mutex> hold(p.lock);
    p.failure = std::current_exception();
  }
  p.changed.notify_all();
}

NamedComparison compare_one(py::handle a, py::handle b, py::handle pair, py::handle gap_open,
                            py::handle gap_extend, py::handle scores, py::handle d0,
                            py::handle normalise_length) {
  const Source sa = source_of(a);
  const Source sb = source_of(b);
  const cafit::CompareOptions chosen = compare_options(pair, gap_open, gap_extend);
  const std::optional<cafit::ScoreOptions> scoring = score_options(scores, d0, normalise_length);
  if (!scoring) {
    // Milliseconds at most: no thread is worth starting.
    py::gil_scoped_release release;
    return compare_sources(sa, sb, chosen, std::nullopt);
  }
  auto job = std::make_shared<CompareJob>();
  job->a = sa;
  job->b = sb;
  job->options = chosen;
  job->scoring = scoring;
  SignalWatch watch;
  {
    py::gil_scoped_release release;
    if (!start_detached(job, run_compare)) run_compare(*job);  // no thread: the caller works
    wait_for(job->progress, watch);
  }
  if (watch.raised()) throw py::error_already_set();
  const std::lock_guard<std::mutex> hold(job->progress.lock);
  return std::move(*job->result);
}

// Whether an object is one path rather than a collection of them.
bool is_one_path(py::handle obj) {
  return PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) ||
         PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())), "__fspath__");
}

// The structures of a collection, each checked to be a path, a Trace or a Model, under the
// GIL and before any work starts: a bad element (a NUL in a path, another type) is the
// caller's mistake. A str is iterable too: its characters would be taken for file names.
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

py::list compare_many(py::handle models, py::handle reference, py::handle threads, py::handle pair,
                      py::handle gap_open, py::handle gap_extend, py::handle scores, py::handle d0,
                      py::handle normalise_length) {
  auto batch = std::make_shared<Batch>();
  Batch& b = *batch;
  b.sources = sources_of(models, "models");
  const Source ref_source = source_of(reference);
  b.options = compare_options(pair, gap_open, gap_extend);
  b.scoring = score_options(scores, d0, normalise_length);
  std::size_t workers = threads_asked(threads);
  if (workers == 0) workers = cafit::available_processors();
  const std::size_t n = b.sources.size();
  workers = std::min(std::max<std::size_t>(workers, 1), n);
  b.outcomes.resize(n);
  b.progress.finished = n == 0;
  SignalWatch watch;
  {
    py::gil_scoped_release release;
    // The reference is read and prepared once; a reference that cannot be read or compared
    // stops the call.
    cafit::Trace read;
    const cafit::Trace& trace = trace_of(ref_source, read);
    b.reference_name = name_of(ref_source);
    check_has_atoms(trace, b.reference_name);
    // The Reference holds a trace of its own: a Trace or Model given is copied, one read moved.
    if (ref_source.trace != nullptr) {
      b.reference.emplace(trace);
    } else {
      b.reference.emplace(std::move(read));
    }
    std::size_t started = 0;
    while (started < workers &&
           start_detached(batch, [](Batch& job) { take_models(job, [] { return false; }); })) {
      ++started;  // fewer threads than asked: the ones running share all the work
    }
    // The caller only waits; with no helper it works itself, looking between models.
    if (started == 0) take_models(b, watch);
    wait_for(b.progress, watch);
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

// Reads the models of a file one at a time for Python's iteration. Each step reads one model
// without the GIL; the lock keeps two Python threads from reading at once. The reader is
// dropped (its file closed) after the last model or a failure: the iteration ends there.
struct ModelIterator {
  std::string name;
  std::mutex lock;
  std::unique_ptr<cafit::ModelReader> reader;
};

// The next model, or nullopt at the end. Called without the GIL.
std::optional<NamedModel> next_model(cafit::ModelReader& reader, const std::string& name) {
  cafit::Model model;
  if (!reader.next(model)) return std::nullopt;
  NamedModel m;
  m.number = model.number;
  m.trace->trace = std::move(model.trace);
  m.trace->name = name;
  return m;
}

py::list read_models(py::handle path) {
  const std::string name = path_bytes(path);
  std::vector<NamedModel> models;
  SignalWatch watch;
  {
    py::gil_scoped_release release;
    cafit::ModelReader reader(name);
    while (!watch()) {
      std::optional<NamedModel> m = next_model(reader, name);
      if (!m) break;
      models.push_back(std::move(*m));
    }
  }
  if (watch.raised()) throw py::error_already_set();
  py::list list(models.size());
  for (std::size_t i = 0; i < models.size(); ++i) list[i] = py::cast(std::move(models[i]));
  return list;
}

// The all-against-all matrix as Python gets it: the single-precision values the report
// prints, row by row, size x size.
struct MatrixResult {
  std::size_t size = 0;
  std::vector<std::int32_t> common;
  std::vector<float> rmsd;
  std::vector<float> distance_rmsd;
};

// The single-precision value the report prints for one of the library's doubles. The library
// rounds with subnormal results flushed to zero (a tiny result is told after rounding on x86);
// so does this, for any thread's mode. Coordinates read from text never come near.
float printed(double v) {
  const float f = static_cast<float>(v);
  return std::fabs(f) < FLT_MIN ? std::copysign(0.0f, f) : f;
}

// cafit::compare_all runs to its end once called. So that Ctrl-C stops the work soon, a large
// matrix is computed as compare_all of many subsets of the structures, each covering its own
// part of the pairs: every cell is the comparison of its two traces, the same bits whatever
// subset it comes from. The structures are cut into q^2 + q + 1 consecutive groups, the points
// of the projective plane of prime order q; each of its q^2 + q + 1 lines holds q + 1 groups,
// and every two groups lie on exactly one line. One subset a line, its groups in order (an
// earlier structure stays earlier): every pair is computed, and only the pairs inside a group
// more than once, about 1/q more pairs; yet measured here the subsets together take no longer
// than one call (they fit the caches better). Work is counted as pairs times (residues squared
// + 1000), the cost of the distance RMSD and of the fit: on one thread the library takes 0.2 to
// 0.35 ns a unit for traces that pair alike (an ensemble), 3 to 5 times as long otherwise.
constexpr double one_call_work = 1e9;  // up to about 0.3 s (1.5 s): one call
// Otherwise subsets of about this much work (30 ms, 150 ms), from a plane of order 11 to 31:
// 1/q is then at most 9 %, and 993 groups make the plane in a moment (past 1e11 units of work
// the subsets grow, each about a thousandth of it).
constexpr double block_work = 1e8;
constexpr std::size_t least_order = 11;
constexpr std::size_t most_order = 31;

bool is_prime(std::size_t q) {
  for (std::size_t d = 2; d * d <= q; ++d) {
    if (q % d == 0) return false;
  }
  return q >= 2;
}

// The lines of the projective plane of prime order q, each the q + 1 points on it (numbered
// from 0 to q^2 + q in the order of their coordinates). Points and lines are the triples
// over the integers modulo q whose first coordinate that is not 0 is 1; point p lies on line
// l when p . l is 0 modulo q.
std::vector<std::vector<std::size_t>> projective_lines(std::size_t q) {
  std::vector<std::array<std::size_t, 3>> points;
  for (std::size_t a = 0; a < q; ++a) {
    for (std::size_t b = 0; b < q; ++b) points.push_back({1, a, b});
  }
  for (std::size_t b = 0; b < q; ++b) points.push_back({0, 1, b});
  points.push_back({0, 0, 1});
  std::vector<std::vector<std::size_t>> lines;
  for (const auto& l : points) {
    std::vector<std::size_t> on;
    for (std::size_t k = 0; k < points.size(); ++k) {
      const auto& p = points[k];
      if ((p[0] * l[0] + p[1] * l[1] + p[2] * l[2]) % q == 0) on.push_back(k);
    }
    lines.push_back(std::move(on));
  }
  return lines;
}

// The subsets, as positions in order, whose compare_all give every cell of the matrix of n
// traces of `residues` residues on average.
std::vector<std::vector<std::size_t>> matrix_blocks(std::size_t n, double residues) {
  const double pairs = static_cast<double>(n) * static_cast<double>(n - (n > 0 ? 1 : 0)) / 2.0;
  const double work = pairs * (residues * residues + 1000.0);
  std::size_t q = 0;
  if (work > one_call_work) {
    const double order = std::ceil(std::sqrt(work / block_work));
    q = order >= static_cast<double>(most_order)
            ? most_order
            : std::max(least_order, static_cast<std::size_t>(order));
    while (!is_prime(q)) ++q;
    // Every group must hold a structure: fewer structures than the plane has points take the
    // largest plane they fill.
    while (q >= 2 && q * q + q + 1 > n) {
      do --q; while (q >= 2 && !is_prime(q));
    }
  }
  std::vector<std::vector<std::size_t>> blocks;
  if (q < 2) {
    blocks.emplace_back(n);
    for (std::size_t i = 0; i < n; ++i) blocks[0][i] = i;
    return blocks;
  }
  const std::size_t groups = q * q + q + 1;
  auto first = [&](std::size_t g) { return g * n / groups; };  // group g: first(g) .. first(g + 1) - 1
  for (const std::vector<std::size_t>& line : projective_lines(q)) {
    std::vector<std::size_t> block;
    for (std::size_t g : line) {
      for (std::size_t i = first(g); i < first(g + 1); ++i) block.push_back(i);
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// The work of one compare_all call, run by a thread of its own while the caller waits; on a
// signal the caller returns and the thread ends after the subset in hand.
struct MatrixJob {
  std::vector<Source> sources;
  cafit::CompareOptions options;
  unsigned threads = 0;
  MatrixResult result;
  Progress progress;
};

// Reads the structures given as paths, in order, then computes the matrix subset by subset;
// `interrupted` is asked between files and between subsets.
template <typename Interrupted>
void run_matrix(MatrixJob& job, Interrupted&& interrupted) {
  Progress& p = job.progress;
  try {
    const std::size_t n = job.sources.size();
    std::vector<std::shared_ptr<const NamedTrace>> traces;
    double residues = 0.0;
    for (const Source& s : job.sources) {
      if (interrupted()) return;
      traces.push_back(shared_trace_of(s));
      check_has_atoms(traces.back()->trace, traces.back()->name);
      residues += static_cast<double>(traces.back()->trace.size());
    }
    MatrixResult& m = job.result;
    m.size = n;
    m.common.assign(n * n, 0);
    m.rmsd.assign(n * n, 0.0f);
    m.distance_rmsd.assign(n * n, 0.0f);
    for (const std::vector<std::size_t>& block :
         matrix_blocks(n, n == 0 ? 0.0 : residues / static_cast<double>(n))) {
      if (interrupted()) return;
      std::vector<cafit::Trace> subset;
      subset.reserve(block.size());
      for (std::size_t i : block) subset.push_back(traces[i]->trace);
      const cafit::PairwiseMatrix part = cafit::compare_all(subset, job.options, job.threads);
      for (std::size_t a = 0; a < block.size(); ++a) {
        for (std::size_t b = a; b < block.size(); ++b) {
          const std::size_t from = part.cell(a, b);
          for (const std::size_t to : {block[a] * n + block[b], block[b] * n + block[a]}) {
            m.common[to] = part.common[from];
            m.rmsd[to] = printed(part.rmsd[from]);
            m.distance_rmsd[to] = printed(part.distance_rmsd[from]);
          }
        }
      }
    }
    const std::lock_guard<std::mutex> hold(p.lock);
    p.finished = true;
  } catch (...) {
    const std::lock_guard<std::mutex> hold(p.lock);
    p.failure = std::current_exception();
  }
  p.changed.notify_all();
}

MatrixResult compare_all(py::handle structures, py::handle threads, py::handle pair,
                         py::handle gap_open, py::handle gap_extend) {
  auto job = std::make_shared<MatrixJob>();
  job->sources = sources_of(structures, "structures");
  job->options = compare_options(pair, gap_open, gap_extend);
  job->threads = threads_asked(threads);
  SignalWatch watch;
  {
    py::gil_scoped_release release;
    if (!start_detached(job, [](MatrixJob& j) { run_matrix(j, [&j] { return j.progress.stop.load(); }); })) {
      run_matrix(*job, watch);  // no thread to wait on: the caller works, looking between subsets
    }
    wait_for(job->progress, watch);
  }
  if (watch.raised()) throw py::error_already_set();
  return std::move(job->result);
}

// The pickled state of the module's objects: every field, little-endian, floats by their
// bits, so that an unpickled object gives the same arrays and texts to the last bit on any
// machine. State: (layout version, bytes). Each layout is written once, in the *_fields
// functions below, for both directions; a type's later layout adds fields at the end, and the
// earlier layouts still load.
class StateWriter {
 public:
  explicit StateWriter(int version) : version_(version) {}
  int version() const { return version_; }
  void operator()(std::int32_t v) { put(static_cast<std::uint32_t>(v), 4); }
  void operator()(std::int64_t v) { put(static_cast<std::uint64_t>(v), 8); }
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
  // The insertion codes of `items`, one byte each, as a string.
  template <typename T>
  void insertion_codes(const std::vector<T>& items) {
    std::string codes;
    codes.reserve(items.size());
    for (const T& item : items) codes += item.insertion_code;
    (*this)(codes);
  }
  // A count, then each item as `each` writes it.
  template <typename T, typename Each>
  void operator()(const std::vector<T>& items, std::size_t, Each each) {
    put(items.size(), 8);
    for (const T& item : items) each(*this, item);
  }
  // 0 for none, or 1 and the item as `each` writes it.
  template <typename T, typename Each>
  void operator()(const std::optional<T>& item, Each each) {
    (*this)(static_cast<std::int32_t>(item.has_value()));
    if (item) each(*this, *item);
  }
  template <typename T, typename Each>
  void operator()(const std::shared_ptr<T>& item, Each each) {
    (*this)(static_cast<std::int32_t>(item != nullptr));
    if (item) each(*this, *item);
  }
  py::tuple state() const { return py::make_tuple(version_, py::bytes(out_)); }

 private:
  void put(std::uint64_t v, int size) {
    for (int k = 0; k < size; ++k) out_ += static_cast<char>((v >> (8 * k)) & 0xff);
  }

  int version_;
  std::string out_;
};

// Reads what StateWriter wrote in layout 1 to `latest`; ValueError for anything else.
class StateReader {
 public:
  StateReader(const py::tuple& state, const char* type, int latest) : type_(type) {
    if (state.size() != 2 || !py::isinstance<py::int_>(state[0]) ||
        !py::isinstance<py::bytes>(state[1])) {
      bad();
    }
    const long long version = PyLong_AsLongLong(state[0].ptr());
    if (version < 1 || version > latest) {
      PyErr_Clear();
      bad();
    }
    version_ = static_cast<int>(version);
    in_ = state[1].cast<std::string>();
  }
  int version() const { return version_; }
  void operator()(std::int32_t& v) { v = static_cast<std::int32_t>(take(4)); }
  void operator()(std::int64_t& v) { v = static_cast<std::int64_t>(take(8)); }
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
  // The insertion codes of `items`, one for each.
  template <typename T>
  void insertion_codes(std::vector<T>& items) {
    std::string codes;
    (*this)(codes);
    if (codes.size() != items.size()) bad();
    for (std::size_t k = 0; k < items.size(); ++k) items[k].insertion_code = codes[k];
  }
  // A count of items of `item_size` bytes each (no more than the rest can hold), then each.
  template <typename T, typename Each>
  void operator()(std::vector<T>& items, std::size_t item_size, Each each) {
    const std::uint64_t count = take(8);
    if (count > (in_.size() - at_) / item_size) bad();
    items.resize(static_cast<std::size_t>(count));
    for (T& item : items) each(*this, item);
  }
  template <typename T, typename Each>
  void operator()(std::optional<T>& item, Each each) {
    std::int32_t present = 0;
    (*this)(present);
    if (present < 0 || present > 1) bad();
    item.reset();
    if (present == 1) each(*this, item.emplace());
  }
  template <typename T, typename Each>
  void operator()(std::shared_ptr<T>& item, Each each) {
    std::optional<T> read;
    (*this)(read, each);
    item = read ? std::make_shared<T>(std::move(*read)) : nullptr;
  }
  // The end of the state, which the object read must make sense of.
  void finish(bool valid) const {
    if (at_ != in_.size() || !valid) bad();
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
  int version_ = 0;
  std::string in_;
  std::size_t at_ = 0;
};

// A character field of every residue, `size` bytes at field(residue), as a list of str:
// Latin-1, each byte one character, so every text has exactly `size`.
template <typename Field>
py::list text_fields(const cafit::Trace& trace, Py_ssize_t size, Field field) {
  py::list texts;
  for (const cafit::Residue& r : trace.residues) {
    texts.append(py::reinterpret_steal<py::str>(PyUnicode_DecodeLatin1(field(r), size, nullptr)));
  }
  return texts;
}

template <typename IO, typename FitT>
void fit_fields(IO& io, FitT& f) {
  for (auto& row : f.rotation) {
    for (auto& v : row) io(v);
  }
  for (auto& v : f.translation) io(v);
  io(f.residual);
  io(f.status);
}

// Every field of cafit::Residue: one added there must be added here. Layout 2 added the
// insertion codes, after the residues (a trace of layout 1 has none: blanks).
constexpr int trace_layout = 2;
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
  if (io.version() >= 2) io.insertion_codes(t.trace.residues);
}

template <typename IO, typename AlignmentT>
void alignment_fields(IO& io, AlignmentT& a) {
  io(a.sequence1);
  io(a.sequence2);
  io(a.score);
  io(a.aligned);
  io(a.identical);
}

// Every field of cafit::Scores: one added there must be added here.
template <typename IO, typename ScoresT>
void scores_fields(IO& io, ScoresT& s) {
  io(s.normalise_length);
  io(s.d0);
  io(s.tm_score);
  fit_fields(io, s.superposition);
  io(s.maxsub);
  fit_fields(io, s.maxsub_superposition);
  for (auto& p : s.gdt_p) io(p);
  for (auto& f : s.gdt_superpositions) fit_fields(io, f);
  io(s.gdt_ts);
  io(s.gdt_ha);
  io(s.lddt);
  io(s.lddt_conserved);
  io(s.lddt_checked);
  io(s.lddt_per_residue, 8, [](IO& each, auto& v) { each(v); });
}

// Whether pickled scores could be the library's: a length and a d0 it would give.
bool valid_scores(cafit::Scores& s) {
  return s.normalise_length > 0 && s.d0 > 0.0 && s.lddt_conserved >= 0 &&
         s.lddt_conserved <= s.lddt_checked;
}

// Every field of cafit::Comparison: one added there must be added here. Layout 2 added the
// alignment, layout 3 the scores, layout 4 the insertion codes of the displacements.
constexpr int comparison_layout = 4;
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
  if (io.version() >= 2) io(c.alignment, [](IO& each, auto& a) { alignment_fields(each, a); });
  if (io.version() >= 3) io(nc.scores, [](IO& each, auto& s) { scores_fields(each, s); });
  if (io.version() >= 4) io.insertion_codes(c.displacements);
}

// Whether the scores of a pickled comparison, if any, could be its own: one lDDT value per
// residue of structure 1, and pairs to score.
bool valid_comparison(NamedComparison& c) {
  return c.scores == nullptr ||
         (valid_scores(*c.scores) && !c.comparison.pairs.empty() &&
          c.scores->lddt_per_residue.size() == static_cast<std::size_t>(c.comparison.length1));
}

// A model's layout is its trace's.
template <typename IO, typename ModelT>
void model_fields(IO& io, ModelT& m) {
  io(m.number);
  trace_fields(io, *m.trace);
}

template <typename IO, typename MatrixT>
void matrix_fields(IO& io, MatrixT& m) {
  for (auto* cells : {&m.rmsd, &m.distance_rmsd}) io(*cells, 4, [](IO& each, auto& v) { each(v); });
  io(m.common, 4, [](IO& each, auto& v) { each(v); });
}

// Whether the three matrices of a pickled state are square and of one size, which is then
// set.
bool valid_matrix(MatrixResult& m) {
  const auto n = static_cast<std::size_t>(std::llround(std::sqrt(static_cast<double>(m.common.size()))));
  m.size = n;
  return n * n == m.common.size() && m.rmsd.size() == m.common.size() &&
         m.distance_rmsd.size() == m.common.size();
}

// __getstate__ and __setstate__ for a type whose layout `fields(io, object)` gives, in its
// latest version `layout`; `valid` says whether an object read makes sense.
template <typename T, typename Fields>
auto pickle_by_fields(const char* type, Fields fields, int layout = 1,
                      bool (*valid)(T&) = [](T&) { return true; }) {
  return py::pickle(
      [fields, layout](const T& object) {
        StateWriter w(layout);
        fields(w, object);
        return w.state();
      },
      [fields, type, layout, valid](const py::tuple& state) {
        StateReader r(state, type, layout);
        T object;
        fields(r, object);
        r.finish(valid(object));
        return object;
      });
}

// __reduce__ of the pickled types: (copyreg.__newobj__, (type,), state), what protocol 2
// makes of them by itself, for every protocol. Protocols 0 and 1 would otherwise make the
// object by copyreg._reconstructor, whose object.__new__ cannot make these; __newobj__ calls
// the type's own __new__, and the state then goes to __setstate__.
py::tuple reduce_to_state(const py::object& self) {
  const py::handle type(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
  return py::make_tuple(py::module_::import("copyreg").attr("__newobj__"), py::make_tuple(type),
                        self.attr("__getstate__")());
}

}  // namespace

PYBIND11_MODULE(_cafit, m) {
  // Signatures written in the docstrings: pybind11's own would show every argument as
  // "handle".
  py::options options;
  options.disable_function_signatures();
  m.doc() = "The compiled part of cafit: reading, comparing and fitting as the cafit program does.";
  m.attr("max_residues") = cafit::max_residues;
  {
    py::tuple cutoffs(cafit::gdt_cutoff_values.size());
    for (std::size_t k = 0; k < cutoffs.size(); ++k) cutoffs[k] = cafit::gdt_cutoff_values[k];
    m.attr("gdt_cutoffs") = cutoffs;
  }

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
          "insertion_codes",
          [](const NamedTrace& t) {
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
              const std::lock_guard<std::mutex> hold(it.lock);
              if (it.reader != nullptr) {
                try {
                  model = next_model(*it.reader, it.name);
                } catch (...) {
                  it.reader.reset();
                  throw;
                }
                if (!model) it.reader.reset();
              }
            }
            if (!model) throw py::stop_iteration();
            return std::move(*model);
          },
          "__next__() -> Model")
      .def("__repr__", [](const ModelIterator& it) {
        return py::str("<cafit.ModelIterator of {!r}>").format(decode_text(it.name));
      });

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
      .def(pickle_by_fields<cafit::Fit>("Fit", [](auto& io, auto& f) { fit_fields(io, f); }))
      .def("__reduce__", reduce_to_state);

  py::class_<cafit::SequenceAlignment>(m, "SequenceAlignment", R"doc(
The global alignment of two structures' residue sequences that sequence pairing pairs by: the
one-letter codes in columns, as `cafit --pair sequence` prints them. Can be pickled and
copied.)doc")
      .def_readonly("sequence1", &cafit::SequenceAlignment::sequence1,
                    "Structure 1's one-letter codes in alignment order, '-' where the column "
                    "has no residue of it.")
      .def_readonly("sequence2", &cafit::SequenceAlignment::sequence2,
                    "Structure 2's codes, as sequence1 (as long as it).")
      .def_readonly("score", &cafit::SequenceAlignment::score,
                    "BLOSUM62 over the aligned columns plus the gap costs.")
      .def_readonly("aligned", &cafit::SequenceAlignment::aligned,
                    "Columns with a residue of both structures.")
      .def_readonly("identical", &cafit::SequenceAlignment::identical,
                    "Aligned columns whose codes are the same (X, B and Z never).")
      .def_property_readonly("identity", &cafit::SequenceAlignment::identity,
                             "identical / aligned; 0.0 when nothing is aligned.")
      .def("__repr__",
           [](const cafit::SequenceAlignment& a) {
             return py::str("<cafit.SequenceAlignment score={} aligned={} identical={}>")
                 .format(a.score, a.aligned, a.identical);
           })
      .def(pickle_by_fields<cafit::SequenceAlignment>(
          "SequenceAlignment", [](auto& io, auto& a) { alignment_fields(io, a); }))
      .def("__reduce__", reduce_to_state);

  py::class_<cafit::Scores, std::shared_ptr<cafit::Scores>>(m, "Scores", R"doc(
The model-quality scores of a comparison (compare(..., scores=True)), as `cafit --scores
--json` gives them: structure 1 is the model, moved onto structure 2, the reference; d_k is
the distance of pair k after a superposition and L the normalising length (structure 2's
unless normalise_length= says otherwise; its residues without a partner count 0). The
superposition scores are the highest the search found, each with the superposition that
reaches it, from which they can be recomputed. The arrays are read-only views. Can be pickled
and copied.)doc")
      .def_readonly("normalise_length", &cafit::Scores::normalise_length,
                    "L, the length the TM-score, MaxSub and GDT values are divided by.")
      .def_readonly("d0", &cafit::Scores::d0,
                    "TM-score's distance scale in Å: as given, or max(0.5, 1.24 (L - 15)^(1/3) - "
                    "1.8).")
      .def_readonly("tm_score", &cafit::Scores::tm_score,
                    "TM-score: (1/L) sum over pairs of 1 / (1 + (d_k / d0)^2) under superposition.")
      .def_property_readonly(
          "superposition", [](const cafit::Scores& s) { return s.superposition; },
          "The Fit that gives the TM-score: structure 1's atom p goes to rotation @ p + "
          "translation. Only the motion is the search's: residual is not computed (0.0).")
      .def_readonly("maxsub", &cafit::Scores::maxsub,
                    "MaxSub: (1/L) sum over pairs with d_k < 3.5 of 1 / (1 + (d_k / 3.5)^2) under "
                    "maxsub_superposition.")
      .def_property_readonly(
          "maxsub_superposition", [](const cafit::Scores& s) { return s.maxsub_superposition; },
          "The Fit that gives the MaxSub (residual 0.0, as superposition's).")
      .def_property_readonly(
          "gdt_p",
          [](py::object self) {
            const auto& s = self.cast<const cafit::Scores&>();
            return view(self, py::dtype::of<double>(), {5}, {sizeof(double)}, s.gdt_p.data());
          },
          "P_c for c in gdt_cutoffs (0.5, 1, 2, 4, 8 Å) ((5,) float64): the largest fraction of L "
          "that one superposition brings within c (d_k <= c), each found on its own.")
      .def_property_readonly(
          "gdt_superpositions",
          [](const cafit::Scores& s) {
            py::tuple fits(s.gdt_superpositions.size());
            for (std::size_t k = 0; k < s.gdt_superpositions.size(); ++k) {
              fits[k] = py::cast(s.gdt_superpositions[k]);
            }
            return fits;
          },
          "The five Fits that give gdt_p, in its order (a tuple; residual 0.0, as "
          "superposition's).")
      .def_readonly("gdt_ts", &cafit::Scores::gdt_ts,
                    "GDT_TS = (P_1 + P_2 + P_4 + P_8) / 4, computed from the four counts.")
      .def_readonly("gdt_ha", &cafit::Scores::gdt_ha,
                    "GDT_HA = (P_0.5 + P_1 + P_2 + P_4) / 4, computed from the four counts.")
      .def_readonly("lddt", &cafit::Scores::lddt, R"doc(
C-alpha lDDT, without superposition, as OpenStructure's `lddt -c` computes it: of the
distances between distinct residues of structure 2 within 15 Å, the share that structure 1
keeps within 0.5, 1, 2 and 4 Å, over the four tolerances (lddt_conserved / lddt_checked; 0
when nothing is checked).)doc")
      .def_readonly("lddt_conserved", &cafit::Scores::lddt_conserved,
                    "Distances kept, counted once per tolerance.")
      .def_readonly("lddt_checked", &cafit::Scores::lddt_checked,
                    "Distances checked, four per pair of residues (one per tolerance).")
      .def_property_readonly(
          "lddt_per_residue",
          [](py::object self) {
            const auto& v = self.cast<const cafit::Scores&>().lddt_per_residue;
            return view(self, py::dtype::of<double>(), {static_cast<py::ssize_t>(v.size())},
                        {sizeof(double)}, v.data());
          },
          R"doc(
The lDDT of each residue of structure 1 ((length1,) float64), counted at its partner in
structure 2; NaN for a residue without a partner, or whose partner an earlier residue also
pairs with.)doc")
      .def("__repr__",
           [](const cafit::Scores& s) {
             return py::str(
                        "<cafit.Scores tm_score={!r} maxsub={!r} gdt_ts={!r} gdt_ha={!r} "
                        "lddt={!r}>")
                 .format(s.tm_score, s.maxsub, s.gdt_ts, s.gdt_ha, s.lddt);
           })
      .def(pickle_by_fields<cafit::Scores>(
          "Scores", [](auto& io, auto& s) { scores_fields(io, s); }, 1, valid_scores))
      .def("__reduce__", reduce_to_state);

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
          "Residues paired, by residue number or as pair= said (report line 4).")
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
      .def_property_readonly(
          "alignment",
          [](const NamedComparison& c) -> py::object {
            if (!c.comparison.alignment) return py::none();
            return py::cast(*c.comparison.alignment);
          },
          "The SequenceAlignment the pairs come from with pair='sequence' or 'identical' (also "
          "when nothing pairs); None with pair='number'.")
      .def_property_readonly(
          "scores", [](const NamedComparison& c) { return c.scores; },
          "The comparison's Scores with scores=True; None without.")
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
      .def(pickle_by_fields<NamedComparison>(
          "Comparison", [](auto& io, auto& c) { comparison_fields(io, c); }, comparison_layout,
          valid_comparison))
      .def("__reduce__", reduce_to_state);

  py::class_<MatrixResult>(m, "PairwiseMatrix", R"doc(
The all-against-all comparison of n structures (compare_all()): (n, n) read-only arrays. Cell
(i, j) and cell (j, i) both hold compare(s_i, s_j) for i <= j: each pair is fitted once, the
earlier structure onto the later. Can be pickled and copied.)doc")
      .def_property_readonly(
          "rmsd",
          [](py::object self) {
            const auto& r = self.cast<const MatrixResult&>();
            return square_view(self, r.size, r.rmsd.data());
          },
          "RMSD in Å after the fit ((n, n) float32): the single-precision values the report "
          "prints, compare(...).rmsd to the bit; NaN where a pair has no residue in common.")
      .def_property_readonly(
          "distance_rmsd",
          [](py::object self) {
            const auto& r = self.cast<const MatrixResult&>();
            return square_view(self, r.size, r.distance_rmsd.data());
          },
          "Distance RMSD in Å ((n, n) float32), compare(...).distance_rmsd to the bit; NaN where "
          "a pair has fewer than two residues in common.")
      .def_property_readonly(
          "common",
          [](py::object self) {
            const auto& r = self.cast<const MatrixResult&>();
            return square_view(self, r.size, r.common.data());
          },
          "Residues paired ((n, n) int32), compare(...).common.")
      .def(
          "__len__", [](const MatrixResult& r) { return r.size; },
          "__len__() -> int\n\nThe number of structures, n.")
      .def("__repr__",
           [](const MatrixResult& r) {
             return py::str("<cafit.PairwiseMatrix of {} structures>").format(r.size);
           })
      .def(pickle_by_fields<MatrixResult>(
          "PairwiseMatrix", [](auto& io, auto& r) { matrix_fields(io, r); }, 1, valid_matrix))
      .def("__reduce__", reduce_to_state);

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

  // The keywords of every comparison: how the residues pair.
  const auto pair_arg = py::arg("pair") = "number";
  const auto gap_open_arg = py::arg("gap_open") = -10;
  const auto gap_extend_arg = py::arg("gap_extend") = -1;
  // And of the scores.
  const auto scores_arg = py::arg("scores") = false;
  const auto d0_arg = py::arg("d0") = py::none();
  const auto normalise_length_arg = py::arg("normalise_length") = py::none();

  m.def(
      "compare", &compare_one, py::arg("a"), py::arg("b"), py::kw_only(), pair_arg, gap_open_arg,
      gap_extend_arg, scores_arg, d0_arg, normalise_length_arg,
      R"doc(compare(a, b, *, pair='number', gap_open=-10, gap_extend=-1, scores=False, d0=None, normalise_length=None) -> Comparison

Compares structure a with structure b (paths, Traces or Models) as `cafit a b --pair PAIR`
does: pairs their residues and fits a's paired C-alpha atoms onto b's. pair='number' pairs
each residue of a with the first of b that has its residue number and insertion code;
'sequence' pairs the residues that stand in one column of the global alignment of the two
sequences (BLOSUM62, a gap of k residues costing gap_open + k * gap_extend, each cost from
-1000 to 0); 'identical' keeps of those the pairs of identical residues. Raises cafit.Error as read_trace does, and
cafit.ContentError "no C-alpha atom in 'NAME'" for a structure without one (a first), where
the program would report no residue in common; ValueError or TypeError for a bad keyword.

scores=True also computes the model-quality scores, a as the model and b as the reference
(the comparison's .scores, as `cafit a b --scores` computes them), without the GIL; Ctrl-C
stops the wait (KeyboardInterrupt). d0 (Å, above 0) and normalise_length (an int, 1 or more)
set TM-score's d0 and the length L the scores are divided by, instead of d0 from L and b's
length. Raises cafit.ContentError "no residue in common" when nothing pairs: there is
nothing to score.)doc");

  m.def("compare_many", &compare_many, py::arg("models"), py::arg("reference"),
        py::arg("threads") = py::none(), py::kw_only(), pair_arg, gap_open_arg, gap_extend_arg,
        scores_arg, d0_arg, normalise_length_arg,
        R"doc(compare_many(models, reference, threads=None, *, pair='number', gap_open=-10, gap_extend=-1, scores=False, d0=None, normalise_length=None) -> list

Compares every model (path, Trace or Model) with the reference, as compare(model,
reference, pair=..., scores=...), on a pool of threads (threads=None: one per processor)
without holding the GIL; with scores=True each Comparison carries its scores, computed on the
threads too. Returns a list in the order of the models: a Comparison, or for a model that
failed its exception object (a cafit.Error, such as "no C-alpha atom in 'NAME'", or with
scores=True "no residue in common") in its place.
Raises for the reference (one that cannot be read or has no C-alpha atom), for a bad argument
before any work starts (TypeError for models given as one str, bytes or os.PathLike, or
holding something that is neither a path, a Trace nor a Model; ValueError for a path with a
NUL character), for a lack of memory, and KeyboardInterrupt on Ctrl-C, which stops the work
within a fraction of a second.)doc");

  m.def(
      "iter_models",
      [](py::handle path) {
        auto it = std::make_unique<ModelIterator>();
        it->name = path_bytes(path);
        py::gil_scoped_release release;
        it->reader = std::make_unique<cafit::ModelReader>(it->name);
        return it;
      },
      py::arg("path"), R"doc(iter_models(path) -> ModelIterator

The models of a structure file (str, bytes or os.PathLike), one Model at a time in file
order, each read without the GIL when the iteration asks for it: memory stays the same
however many models the file holds. A PDB file's models are the records between MODEL and
ENDMDL, each read as read_trace reads a file (its C-alpha atoms up to its first TER); a file
without MODEL records is one model, numbered 1. An mmCIF file's models are its
pdbx_PDB_model_num values, each read as read_trace reads the first. Compressed files as
read_trace takes them. Raises cafit.Error as read_trace does, here for a file that cannot be
opened and later from next() for broken model records (a MODEL inside a model, an ENDMDL or
an atom record outside any, a file that ends inside a model...); the iteration ends after
an error.)doc");

  m.def("read_models", &read_models, py::arg("path"), R"doc(read_models(path) -> list

Every model of a structure file, in file order: list(iter_models(path)), read without the
GIL; KeyboardInterrupt on Ctrl-C.)doc");

  m.def("compare_all", &compare_all, py::arg("structures"), py::arg("threads") = py::none(),
        py::kw_only(), pair_arg, gap_open_arg, gap_extend_arg,
        R"doc(compare_all(structures, threads=None, *, pair='number', gap_open=-10, gap_extend=-1) -> PairwiseMatrix

Compares every pair of the structures (paths, Traces or Models; every model of a file:
compare_all(cafit.read_models(path))) on threads (threads=None: one per processor) without
holding the GIL, paired as compare() pairs them. Each unordered pair {i, j}, i <= j, is
compared once, as compare(structures[i], structures[j]): the earlier structure fitted onto
the later, both cells of the pair holding its numbers to the bit. The result does not depend
on the number of threads. Raises cafit.Error for the first structure that cannot be read or
has no C-alpha atom, TypeError or ValueError for a bad argument before any work starts (one
path given as structures is a TypeError), MemoryError when the matrix does not fit, and
KeyboardInterrupt on Ctrl-C within a fraction of a second.)doc");

  // How compare_all cuts its work (for the tests): the subsets, as positions in order.
  m.def("_matrix_blocks", &matrix_blocks, py::arg("n"), py::arg("residues"));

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
alpha helix, 2e-3 for 160 residues, more for thinner sets, with status 0. Where the best
rotation is not unique (two points; all points of a set on a line or at one or two places),
the residual is the returned motion's own, summed over the moved points in double
precision.)doc");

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

// The keywords of the comparisons: the pairing, the gap costs, the scores and the threads.
#include "options.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace cafit_python {

// Refuses a wrong type with TypeError and a wrong value with ValueError. Both gap costs are
// checked whatever the pairing is. set_structure_scores reads the pairing chosen here, so it must
// be given these options afterwards.
cafit::CompareOptions compare_options(py::handle pair, py::handle gap_open, py::handle gap_extend) {
  const char* values = "pair must be 'number', 'sequence', 'identical' or 'structure'";
  if (!PyUnicode_Check(pair.ptr())) throw py::type_error(values);
  cafit::CompareOptions options;
  if (!cafit::set_pairing(pair.cast<std::string>(), options)) {
    throw py::value_error(std::string(values) + ", not " + py::repr(pair).cast<std::string>());
  }
  // Each cost from -1000 to 0, as the library takes it.
  auto cost = [](py::handle v, const std::string& what) {
    if (!PyLong_Check(v.ptr()) || PyBool_Check(v.ptr())) {
      throw py::type_error(what + " must be an int");
    }
    const long long c = PyLong_AsLongLong(v.ptr());
    // -1 is a valid cost, and gap_extend's default, so it counts as a failure only with an error
    // pending. -1001 and 1 fail the range test; an int too large for long long fails through the
    // pending error.
    if ((c == -1 && PyErr_Occurred()) || c < -1000 || c > 0) {
      PyErr_Clear();
      throw py::value_error(what + " must be from -1000 to 0, not " +
                            py::repr(v).cast<std::string>());
    }
    return static_cast<std::int32_t>(c);
  };
  options.gap_open = cost(gap_open, "gap_open");
  options.gap_extend = cost(gap_extend, "gap_extend");
  return options;
}

namespace {

// A keyword's number above 0, finite, in `unit` (" of Å" or none); None leaves `out` as it is.
void positive_number(py::handle v, const char* what, const char* unit, double& out) {
  if (v.is_none()) return;
  const std::string type =
      std::string(what) + " must be a number" + (*unit != '\0' ? " (Å)" : "") + " or None";
  // PyFloat_AsDouble would take True as 1.0, so bools are refused first.
  if (PyBool_Check(v.ptr())) throw py::type_error(type);
  const double d = PyFloat_AsDouble(v.ptr());
  // A real -1.0 has no error pending and goes on to the range test, which refuses it with
  // ValueError.
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    throw py::type_error(type);
  }
  // Written as !(d > 0.0) so that NaN, for which each comparison is false, is refused along with 0
  // and negative numbers. Infinity passes that half and is stopped by isfinite.
  if (!(d > 0.0) || !std::isfinite(d)) {
    throw py::value_error(std::string(what) + " must be a finite number" + unit + " above 0, not " +
                          py::repr(v).cast<std::string>());
  }
  out = d;
}

}  // namespace

void set_structure_scores(py::handle tm_average, py::handle tm_length, py::handle tm_d0,
                          cafit::CompareOptions& options) {
  if (!PyBool_Check(tm_average.ptr())) throw py::type_error("tm_average must be True or False");
  cafit::StructureAlignmentOptions& asked = options.structure_scores;
  asked.by_average = tm_average.ptr() == Py_True;
  positive_number(tm_length, "tm_length", "", asked.by_length);
  positive_number(tm_d0, "tm_d0", " of Å", asked.d0);
  // A length or d0 above 0 means that it was given, since positive_number stores nothing else.
  // tm_average=False with both others None therefore passes with any pairing.
  if ((asked.by_average || asked.by_length > 0.0 || asked.d0 > 0.0) &&
      options.pairing != cafit::Pairing::structure) {
    throw py::value_error("tm_average, tm_length and tm_d0 are scores of pair='structure'");
  }
}

std::optional<cafit::ScoreOptions> score_options(py::handle scores, py::handle d0,
                                                 py::handle normalise_length) {
  if (!PyBool_Check(scores.ptr())) throw py::type_error("scores must be True or False");
  if (scores.ptr() == Py_False) {
    if (!d0.is_none() || !normalise_length.is_none()) {
      throw py::value_error("d0 and normalise_length are options of the scores: give scores=True");
    }
    return std::nullopt;
  }
  cafit::ScoreOptions options;  // 0: taken from the normalising length, and the reference's length
  positive_number(d0, "d0", " of Å", options.d0);
  if (!normalise_length.is_none()) {
    // Unlike the gap costs, this takes any object with __index__, such as a NumPy integer.
    if (!PyIndex_Check(normalise_length.ptr()) || PyBool_Check(normalise_length.ptr())) {
      throw py::type_error("normalise_length must be an int or None");
    }
    // With no exception type given, a number too large is clipped to the limits of Py_ssize_t
    // instead of raising. 10**30 thus reaches the range test, whose message shows the number as
    // the caller wrote it. An error still pending came from the object's own __index__ and is
    // passed on.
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

unsigned threads_asked(py::handle threads) {
  if (threads.is_none()) return 0;
  if (!PyIndex_Check(threads.ptr())) throw py::type_error("threads must be an int or None");
  // Here a number beyond Py_ssize_t raises OverflowError instead of being clipped.
  const Py_ssize_t asked = PyNumber_AsSsize_t(threads.ptr(), PyExc_OverflowError);
  if (asked == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (asked < 1) throw py::value_error("threads must be at least 1, not " + std::to_string(asked));
  // Capped at 65536 before the cast: 100000 becomes 65536, and 2**32, which would wrap to 0 in a
  // 32-bit unsigned and so mean one thread per processor, becomes 65536 too.
  return static_cast<unsigned>(std::min<Py_ssize_t>(asked, 1 << 16));
}

}  // namespace cafit_python

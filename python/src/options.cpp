// The keywords of the comparisons: the pairing, the gap costs, the scores and the threads.
#include "options.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace cafit_python {

cafit::CompareOptions compare_options(py::handle pair, py::handle gap_open, py::handle gap_extend) {
  const char* values = "pair must be 'number', 'sequence' or 'identical'";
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

unsigned threads_asked(py::handle threads) {
  if (threads.is_none()) return 0;
  if (!PyIndex_Check(threads.ptr())) throw py::type_error("threads must be an int or None");
  const Py_ssize_t asked = PyNumber_AsSsize_t(threads.ptr(), PyExc_OverflowError);
  if (asked == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (asked < 1) throw py::value_error("threads must be at least 1, not " + std::to_string(asked));
  return static_cast<unsigned>(std::min<Py_ssize_t>(asked, 1 << 16));
}

}  // namespace cafit_python

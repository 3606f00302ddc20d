// NumPy arrays in and out: read-only views of the library's values, and the caller's points.
#include "arrays.hpp"

#include <cmath>

namespace cafit_python {

py::array view(py::handle owner, const py::dtype& dtype, std::vector<py::ssize_t> shape,
               std::vector<py::ssize_t> strides, const void* data) {
  bool empty = false;
  // One extent of 0 is enough to leave no elements, as in shape (0, 4). field_view passes a null
  // pointer for empty rows, and data is then not used at all.
  for (py::ssize_t extent : shape) empty = empty || extent == 0;
  // An empty vector may have no storage at all; an empty array needs none.
  py::array a = empty ? py::array(dtype, shape) : py::array(dtype, shape, strides, data, owner);
  // pybind11 marks an array over foreign memory as writeable unless its owner is itself an array,
  // so the flag is cleared by hand. Otherwise an assignment in Python would change the library's
  // value behind its back.
  py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return a;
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
  // Python writes a tuple of one with a trailing comma: one dimension of 5 gives "(5,)", two give
  // "(5, 3)".
  return s + (a.ndim() == 1 ? ",)" : ")");
}

Doubles as_doubles(py::handle obj, const char* what) {
  // ensure() returns an empty object and clears Python's error when the conversion fails, so the
  // test below must come before any use of the array.
  auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(obj);
  if (!a) throw py::value_error(std::string(what) + " must be an array of numbers");
  // The flat index k reaches every value whatever the number of dimensions, because c_style
  // guarantees contiguous storage.
  for (py::ssize_t k = 0, n = a.size(); k < n; ++k) {
    if (!std::isfinite(a.data()[k])) {
      throw py::value_error(std::string(what) +
                            " holds a value that is not finite (NaN or infinity)");
    }
  }
  return a;
}

Doubles as_points(py::handle obj, const char* what) {
  Doubles a = as_doubles(obj, what);
  // The number of dimensions is tested first: asking a one-dimensional array for shape(1) would
  // throw an index error instead of this message.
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

}  // namespace cafit_python

// NumPy arrays in and out: read-only views of the library's values, and the caller's points.
#ifndef CAFIT_PYTHON_ARRAYS_HPP_
#define CAFIT_PYTHON_ARRAYS_HPP_

#include <cafit/fit.hpp>
#include <cstddef>
#include <string>
#include <vector>

#include "binding.hpp"

namespace cafit_python {

// A read-only NumPy view of memory owned by `owner`, which the view keeps alive.
py::array view(py::handle owner, const py::dtype& dtype, std::vector<py::ssize_t> shape,
               std::vector<py::ssize_t> strides, const void* data);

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

py::array rotation_view(py::handle owner, const cafit::Fit& fit);
py::array translation_view(py::handle owner, const cafit::Fit& fit);

// A read-only (n, n) view of n x n values stored row by row.
template <typename T>
py::array square_view(py::handle owner, std::size_t n, const T* data) {
  const auto size = static_cast<py::ssize_t>(n);
  const auto item = static_cast<py::ssize_t>(sizeof(T));
  return view(owner, py::dtype::of<T>(), {size, size}, {size * item, item}, data);
}

// "(n, 3)": an array's shape as Python writes it.
std::string shape_text(const py::array& a);

using Doubles = py::array_t<double, py::array::c_style>;

// Any array-like as C-ordered doubles (a copy only when it is not already one); ValueError
// for a value that is not finite.
Doubles as_doubles(py::handle obj, const char* what);

// n points of (x, y, z), as superpose and distance_rmsd take them.
Doubles as_points(py::handle obj, const char* what);

void check_same_length(const Doubles& x, const Doubles& y);

}  // namespace cafit_python

#endif  // CAFIT_PYTHON_ARRAYS_HPP_

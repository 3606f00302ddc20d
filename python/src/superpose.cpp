// Fits of the caller's own coordinates: Fit, superpose and distance_rmsd on NumPy arrays.
#include <cafit/cafit.hpp>
#include <cstddef>
#include <string>

#include "arrays.hpp"
#include "binding.hpp"
#include "state.hpp"

namespace cafit_python {

// A Fit has no constructor for Python: it comes from a call that computes one or from a pickle.
// superpose() and distance_rmsd() share the same conversion and length check, then compute without
// the GIL.
void add_superpose(py::module_& m) {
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
             // The residual is shown by repr, with all the digits needed to get the same float
             // back. The status is cast to int because the enum itself has no Python form to print
             // here.
             return py::str("<cafit.Fit residual={!r} status={}>")
                 .format(f.residual, static_cast<int>(f.status));
           })
      .def(pickle_by_fields<cafit::Fit>("Fit", [](auto& io, auto& f) { fit_fields(io, f); }))
      .def("__reduce__", reduce_to_state);

  m.def(
      "superpose",
      [](py::handle x, py::handle y, py::handle weights) {
        // These objects own or hold the buffers whose raw pointers the library gets, so they must
        // live until the computation has returned.
        const Doubles px = as_points(x, "x");
        const Doubles py_ = as_points(y, "y");
        // The count below is taken from x alone, so without this check a shorter y would be read
        // past its end.
        check_same_length(px, py_);
        const auto n = static_cast<std::size_t>(px.shape(0));
        // Declared outside the if because w_data points into it: inside, the array would be gone
        // before superpose() reads the weights.
        Doubles w;
        const double* w_data = nullptr;  // all weights 1.0
        if (!weights.is_none()) {
          w = as_doubles(weights, "weights");
          w_data = w.data();
          // The dimension is tested first, so shape(0) is not asked of a scalar. For 4 points,
          // weights of shape (4, 1) are refused even though they hold 4 values.
          if (w.ndim() != 1 || static_cast<std::size_t>(w.shape(0)) != n) {
            throw py::value_error("weights must have shape (" + std::to_string(n) + ",), not " +
                                  shape_text(w));
          }
          // Runs after the shape check, which makes n the true length of w. A zero weight passes,
          // and so does -0.0, which is not less than 0.
          for (std::size_t k = 0; k < n; ++k) {
            if (w.data()[k] < 0) throw py::value_error("weights must not be negative");
          }
        }
        // The library refuses (std::invalid_argument, a ValueError here) sets outside the range
        // it computes reliably.
        py::gil_scoped_release release;
        // The arrays were declared before the release, so they are destroyed after it, when the
        // GIL is held again and their reference counts may be changed. The same order brings the
        // GIL back before an exception from the library reaches Python.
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

  // Takes no weights and returns a plain number, as no motion is involved.
  m.def(
      "distance_rmsd",
      [](py::handle x, py::handle y) {
        const Doubles px = as_points(x, "x");
        const Doubles py_ = as_points(y, "y");
        // Only the length of x is passed on, so y has to match it.
        check_same_length(px, py_);
        py::gil_scoped_release release;
        // Two points 3 apart in x and 5 apart in y form one pair with a difference of -2, which
        // gives 2.0. Distances do not change under a mirror image, so a set and its reflection
        // give 0, while superpose(), limited to proper rotations, can leave a residual.
        return cafit::distance_rmsd(px.data(), py_.data(), static_cast<std::size_t>(px.shape(0)));
      },
      py::arg("x"), py::arg("y"), R"doc(distance_rmsd(x, y) -> float

The root mean square, over all pairs of points {i, j}, of |x_i - x_j| - |y_i - y_j| (no fit
needed); NaN for fewer than two points. Same inputs and errors as superpose.)doc");
}

}  // namespace cafit_python

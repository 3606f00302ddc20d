// The extension's parts, one a topic: pybind11 as they include it, and what each part adds.
#ifndef CAFIT_PYTHON_BINDING_HPP_
#define CAFIT_PYTHON_BINDING_HPP_

// pybind11's headers are not held to this project's warning set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wfloat-conversion"
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#pragma GCC diagnostic pop

namespace py = pybind11;

namespace cafit_python {

// Each adds its part to the module cafit._cafit (module.cpp calls them in this order).
void add_errors(py::module_& m);      // errors.cpp: the library's Error as cafit.Error
void add_traces(py::module_& m);      // traces.cpp: Trace, Model, reading
void add_superpose(py::module_& m);   // superpose.cpp: Fit, superpose, distance_rmsd
void add_structures(py::module_& m);  // structure.cpp: Structure and its views, reading, writing
void add_scores(py::module_& m);      // scores.cpp: Scores
void add_compare(py::module_& m);     // compare.cpp: SequenceAlignment, Comparison, compare
void add_many(py::module_& m);        // many.cpp: compare_many
void add_matrix(py::module_& m);      // matrix.cpp: PairwiseMatrix, compare_all
void add_complexes(py::module_& m);   // complex.cpp: compare_complexes and its results

}  // namespace cafit_python

#endif  // CAFIT_PYTHON_BINDING_HPP_

// The extension cafit._cafit: the library's reading, comparing and fitting with NumPy arrays.
#include <cafit/cafit.hpp>
#include <cstddef>

#include "binding.hpp"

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
  cafit_python::add_errors(m);
  cafit_python::add_traces(m);
  cafit_python::add_superpose(m);
  cafit_python::add_structures(m);
  cafit_python::add_scores(m);
  cafit_python::add_compare(m);
  cafit_python::add_many(m);
  cafit_python::add_matrix(m);
  cafit_python::add_complexes(m);
}

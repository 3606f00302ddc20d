// The keywords of the comparisons: the pairing, the gap costs, the scores and the threads.
#ifndef CAFIT_PYTHON_OPTIONS_HPP_
#define CAFIT_PYTHON_OPTIONS_HPP_

#include <cafit/cafit.hpp>
#include <optional>

#include "binding.hpp"

namespace cafit_python {

// The comparison options of the keywords pair, gap_open and gap_extend. pair takes the words
// of the program's --pair: "identical" is sequence pairing that keeps the identical residues.
cafit::CompareOptions compare_options(py::handle pair, py::handle gap_open, py::handle gap_extend);

// The score options of the keywords scores, d0 and normalise_length; nullopt when no scores
// are asked for. d0 and normalise_length have no meaning without scores: a call that gives
// them alone would silently compute none.
std::optional<cafit::ScoreOptions> score_options(py::handle scores, py::handle d0,
                                                 py::handle normalise_length);

// The number of threads asked for: 0 for None (one per processor).
unsigned threads_asked(py::handle threads);

// The keywords with their defaults, as every comparison takes them.
inline py::arg_v pair_arg() {
  return py::arg("pair") = "number";
}
inline py::arg_v gap_open_arg() {
  return py::arg("gap_open") = -10;
}
inline py::arg_v gap_extend_arg() {
  return py::arg("gap_extend") = -1;
}
inline py::arg_v scores_arg() {
  return py::arg("scores") = false;
}
inline py::arg_v d0_arg() {
  return py::arg("d0") = py::none();
}
inline py::arg_v normalise_length_arg() {
  return py::arg("normalise_length") = py::none();
}
// The chain and the model to take of a role's files and Structures (None: as cafit reads
// them).
inline py::arg_v none_arg(const char* name) {
  return py::arg(name) = py::none();
}

}  // namespace cafit_python

#endif  // CAFIT_PYTHON_OPTIONS_HPP_

// The all-against-all matrix of a set of structures: compare_all() and its PairwiseMatrix.
#include <cafit/cafit.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "arrays.hpp"
#include "binding.hpp"
#include "names.hpp"
#include "options.hpp"
#include "state.hpp"
#include "waiting.hpp"

namespace cafit_python {

namespace {

// The all-against-all matrix as Python gets it: the single-precision values the report
// prints, row by row, size x size.
struct MatrixResult {
  std::size_t size = 0;
  std::vector<std::int32_t> common;
  std::vector<float> rmsd;
  std::vector<float> distance_rmsd;
};

// Whether the three matrices of a pickled state are square and of one size, which is then
// set.
bool valid_matrix(MatrixResult& m) {
  const auto n =
      static_cast<std::size_t>(std::llround(std::sqrt(static_cast<double>(m.common.size()))));
  m.size = n;
  return n * n == m.common.size() && m.rmsd.size() == m.common.size() &&
         m.distance_rmsd.size() == m.common.size();
}

// The work of one compare_all call, run by a thread of its own while the caller waits; on a
// signal the caller returns, and the thread ends once the library's threads have finished the
// rows in hand.
struct MatrixJob {
  std::vector<Source> sources;
  cafit::CompareOptions options;
  unsigned threads = 0;
  MatrixResult result;
  Progress progress;
};

// Reads the structures given as paths, in order, then computes the matrix; `go_on` is asked
// between files and, by the library, between rows.
template <typename Hook>
void run_matrix(MatrixJob& job, Hook&& go_on) {
  try {
    const std::size_t n = job.sources.size();
    std::vector<cafit::Trace> traces;
    traces.reserve(n);
    for (const Source& s : job.sources) {
      if (!go_on()) return job.progress.finish();
      const std::shared_ptr<const NamedTrace> t = shared_trace_of(s);
      check_has_atoms(t->trace, t->name);
      traces.push_back(t->trace);
    }
    cafit::PairwiseMatrix all = cafit::compare_all(traces, job.options, job.threads,
                                                   [&go_on](std::size_t) { return go_on(); });
    std::vector<cafit::Trace>().swap(traces);
    if (!go_on()) return job.progress.finish();
    // The printed values, each double matrix let go once it is read: at most 24 bytes a cell
    // at a time.
    MatrixResult& m = job.result;
    m.size = n;
    m.common = std::move(all.common);
    m.rmsd.resize(n * n);
    for (std::size_t k = 0; k < n * n; ++k) m.rmsd[k] = all.rmsd_printed(k);
    std::vector<double>().swap(all.rmsd);
    m.distance_rmsd.resize(n * n);
    for (std::size_t k = 0; k < n * n; ++k) m.distance_rmsd[k] = all.distance_rmsd_printed(k);
    job.progress.finish();
  } catch (...) {
    job.progress.finish(std::current_exception());
  }
}

MatrixResult compare_all(py::handle structures, py::handle threads, py::handle pair,
                         py::handle gap_open, py::handle gap_extend, py::handle chain,
                         py::handle model) {
  auto job = std::make_shared<MatrixJob>();
  job->sources = sources_of(structures, "structures", read_options(chain, model, "chain", "model"));
  job->options = compare_options(pair, gap_open, gap_extend);
  job->threads = threads_asked(threads);
  run_while_waiting(job, [](MatrixJob& j, auto&& go_on) { run_matrix(j, go_on); });
  return std::move(job->result);
}

}  // namespace

void add_matrix(py::module_& m) {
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
      "compare_all", &compare_all, py::arg("structures"), py::arg("threads") = py::none(),
      py::kw_only(), pair_arg(), gap_open_arg(), gap_extend_arg(), none_arg("chain"),
      none_arg("model"),
      R"doc(compare_all(structures, threads=None, *, pair='number', gap_open=-10, gap_extend=-1, chain=None, model=None) -> PairwiseMatrix

Compares every pair of the structures (paths, Traces, Models or Structures; every model of a
file: compare_all(cafit.read_models(path))), with chain and model, if given, chosen of every
file and Structure as read_trace chooses them, on threads (threads=None: one per processor) without
holding the GIL, paired as compare() pairs them. Each unordered pair {i, j}, i <= j, is
compared once, as compare(structures[i], structures[j]): the earlier structure fitted onto
the later, both cells of the pair holding its numbers to the bit. The result does not depend
on the number of threads. Raises cafit.Error for the first structure that cannot be read or
has no C-alpha atom, TypeError or ValueError for a bad argument before any work starts (one
path given as structures is a TypeError), MemoryError when the matrix does not fit, and
KeyboardInterrupt on Ctrl-C within a fraction of a second.)doc");
}

}  // namespace cafit_python

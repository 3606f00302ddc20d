// One comparison of two structures: compare(), its Comparison and its SequenceAlignment.
#include <cafit/cafit.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "arrays.hpp"
#include "binding.hpp"
#include "names.hpp"
#include "options.hpp"
#include "state.hpp"
#include "waiting.hpp"

namespace cafit_python {

namespace {

// A comparison of the model with the reference under their names, and its scores when
// `scoring` is set.
NamedComparison named_comparison(cafit::Comparison comparison, const cafit::Trace& model,
                                 const cafit::Trace& reference, const std::string& model_name,
                                 const std::string& reference_name,
                                 const std::optional<cafit::ScoreOptions>& scoring) {
  // Name 1 is the model's and name 2 the reference's, which is the order the report and the errors
  // rely on. The scores pointer stays null unless scoring is asked for, and Python then sees None.
  NamedComparison c{std::move(comparison), model_name, reference_name, nullptr};
  if (scoring) {
    // Only scoring refuses a comparison without pairs. Without it the empty comparison is returned
    // as a normal result, with NaN for its RMSD.
    if (c.comparison.pairs.empty()) throw nothing_to_score_error(c.name1, c.name2);
    // The scores are computed from c.comparison, not from the parameter, which has been moved from
    // above and no longer holds the pairs.
    c.scores =
        std::make_shared<cafit::Scores>(cafit::score(model, reference, c.comparison, *scoring));
  }
  return c;
}

// The comparison of the model with the reference, and its scores when `scoring` is set.
NamedComparison compare_sources(const Source& model, const Source& reference,
                                const cafit::CompareOptions& options,
                                const std::optional<cafit::ScoreOptions>& scoring) {
  // These two locals are handed to trace_of as room for a trace, and the references it returns are
  // used until the last statement. They must therefore live in this scope: moving them into a
  // narrower one could leave tm or tr dangling.
  cafit::Trace read_model;
  cafit::Trace read_reference;
  const cafit::Trace& tm = trace_of(model, read_model);
  const cafit::Trace& tr = trace_of(reference, read_reference);
  // Both checks come before the comparison, and the model's comes first, so when neither structure
  // has an atom the error names the model.
  check_has_atoms(tm, name_of(model));
  check_has_atoms(tr, name_of(reference));
  return named_comparison(cafit::compare(tm, tr, options), tm, tr, name_of(model),
                          name_of(reference), scoring);
}

// One comparison with its scores, run on a thread of its own while the caller waits: the
// scores of large structures that share little take seconds (2 s for 3000 residues), and
// Ctrl-C must not wait for them.
struct CompareJob {
  // The job holds its own copies of the sources and options rather than references into
  // compare_one, whose locals are gone once an interrupted wait has left that function.
  Source model;
  Source reference;
  cafit::CompareOptions options;
  std::optional<cafit::ScoreOptions> scoring;
  std::optional<NamedComparison> result;  // set before progress.finish()
  Progress progress;
};

// The structure given by its role's keyword or by its old one (a, b), but not both.
py::handle one_of(py::handle role, py::handle old, const char* role_name, const char* old_name) {
  // None counts as not given, for either keyword. So compare(m, r, a=x) is refused for giving the
  // model twice, while compare(a=x, b=y) passes both tests for both roles.
  if (!role.is_none() && !old.is_none()) {
    throw py::type_error(std::string("compare() takes ") + role_name + " or " + old_name +
                         ", not both");
  }
  // The Python signature gives both names a default of None, so pybind11 cannot report a missing
  // argument itself. This test does it, and names the role rather than the old keyword.
  if (role.is_none() && old.is_none()) {
    throw py::type_error(std::string("compare() missing required argument '") + role_name + "'");
  }
  // Exactly one of the two is given by now, so a role of None means that the old keyword holds the
  // structure.
  return role.is_none() ? old : role;
}

// Works in two stages. Every Python argument is first turned into a C++ value with the GIL held;
// then compare_sources does the reading, comparing and scoring on those values alone. Which thread
// runs it depends only on whether scores are wanted, so both ways give the same comparison.
NamedComparison compare_one(py::handle model, py::handle reference, py::handle a, py::handle b,
                            py::handle pair, py::handle gap_open, py::handle gap_extend,
                            py::handle scores, py::handle d0, py::handle normalise_length,
                            py::handle model_chain, py::handle model_model,
                            py::handle reference_chain, py::handle reference_model) {
  // The keyword names are passed along with the values so that an error about a chain or model can
  // name the keyword the caller wrote.
  const Source sm = source_of(one_of(model, a, "model", "a"),
                              read_options(model_chain, model_model, "model_chain", "model_model"));
  const Source sr = source_of(
      one_of(reference, b, "reference", "b"),
      read_options(reference_chain, reference_model, "reference_chain", "reference_model"));
  const cafit::CompareOptions chosen = compare_options(pair, gap_open, gap_extend);
  const std::optional<cafit::ScoreOptions> scoring = score_options(scores, d0, normalise_length);
  // An empty optional means that no scores were asked for, and the work is then done on the
  // calling thread.
  if (!scoring) {
    // Milliseconds at most: no thread is worth starting.
    py::gil_scoped_release release;
    // The GIL comes back when `release` is destroyed, which happens after the result is built and
    // also when an exception unwinds. pybind11 therefore has it again before it converts the
    // result or translates the error.
    return compare_sources(sm, sr, chosen, std::nullopt);
  }
  // The job is shared, not owned by this frame alone: the worker can keep it alive through its own
  // pointer when Ctrl-C ends the wait before the work is done.
  auto job = std::make_shared<CompareJob>();
  job->model = sm;
  job->reference = sr;
  job->options = chosen;
  job->scoring = scoring;
  // The worker reports back only through the job: the result is stored first and finish() called
  // after it, since a waiter that sees the job finished may read the result at once.
  run_while_waiting(job, [](CompareJob& j, auto&&) {
    try {
      j.result = compare_sources(j.model, j.reference, j.options, j.scoring);
      j.progress.finish();
    } catch (...) {
      // No exception may leave this function, as one that escapes a thread ends the process. It is
      // stored in the progress instead, and finish() is thereby reached on both paths, so the
      // caller is not left waiting for a job that has failed.
      j.progress.finish(std::current_exception());
    }
  });
  // Dereferencing is valid only because run_while_waiting is relied on to return normally just
  // when the work has succeeded; a failed or interrupted job leaves `result` empty. The move
  // spares a copy of the pairs and displacements.
  return std::move(*job->result);
}

}  // namespace

// SequenceAlignment is registered before Comparison, whose alignment property casts to it, and
// both before the function that returns a Comparison. A cast to a type that pybind11 does not know
// fails when it is made.
void add_compare(py::module_& m) {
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

  py::class_<NamedComparison>(m, "Comparison", R"doc(
One comparison of two structures as cafit makes it: the model's paired C-alpha atoms (those
of structure 1, as the report calls it) fitted onto the reference's (structure 2). The arrays
are read-only views. Can be pickled and copied: the copy gives
the same arrays and texts to the last bit.)doc")
      .def_property_readonly(
          "length1", [](const NamedComparison& c) { return c.comparison.length1; },
          "Residues of the model, structure 1 (report line 2).")
      .def_property_readonly(
          "length2", [](const NamedComparison& c) { return c.comparison.length2; },
          "Residues of the reference, structure 2 (report line 3).")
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
            // Widening a float to double is exact, but Python then shows the double's digits: a
            // printed 1.1 reads as 1.100000023841858. Computing from a double-precision value
            // instead would no longer match the report.
            return static_cast<double>(c.comparison.distance_rmsd_printed);
          },
          "Distance RMSD in Å: the single-precision value the report prints; NaN for fewer than "
          "two pairs.")
      .def_property_readonly(
          "rotation",
          [](py::object self) {
            // The property takes the Python object, not the C++ reference, because the view needs
            // an owner. The array keeps that object alive, so it stays valid after the caller has
            // dropped the comparison.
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
            // Column 0 is index1 and column 1 whatever follows it in memory, so Pair must keep its
            // second index directly after the first and of the same type. A field put between them
            // would show up here as the second column without any error.
            return field_view(self, self.cast<const NamedComparison&>().comparison.pairs,
                              &cafit::Pair::index1, 2);
          },
          "The paired residues ((n, 2) int32): positions (from 0) in structure 1 and in structure "
          "2.")
      .def_property_readonly(
          "displacements",
          [](py::object self) {
            // The four columns are dx and the three floats after it, so the order of the fields in
            // Displacement is the order of the columns. Rows are sizeof(Displacement) apart, which
            // lets further fields follow the fourth.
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
            // Casting a dereferenced optional copies the alignment, so the object returned does
            // not depend on the comparison. Each access makes a new one: `c.alignment is
            // c.alignment` is False.
            if (!c.comparison.alignment) return py::none();
            return py::cast(*c.comparison.alignment);
          },
          "The SequenceAlignment the pairs come from with pair='sequence' or 'identical' (also "
          "when nothing pairs); None with pair='number'.")
      .def_property_readonly(
          "differing_names", [](const NamedComparison& c) { return c.comparison.differing_names; },
          "The pairs whose two residues have different names (one-letter codes that differ; MSE "
          "and MET are alike).")
      .def_property_readonly(
          "numbering_hint",
          [](const NamedComparison& c) -> py::object {
            // The hint is not stored but worked out from the comparison at each access, so an
            // unpickled copy needs no field for it.
            const cafit::NumberingHint hint = cafit::numbering_hint(c.comparison);
            if (!hint.suspect) return py::none();
            return decode_text(hint.text);
          },
          R"doc(
None, or where pairing by number pairs residues whose names differ in more than one pair in
ten (of 10 pairs or more) one line saying so: the structures may be numbered differently,
and pair='sequence' pairs them by their sequences ("names differ in 312 of 368 pairs by
residue number: ..."). Only pairing by number raises it; the report stays as it is.)doc")
      .def_property_readonly(
          "scores", [](const NamedComparison& c) { return c.scores; },
          "The comparison's Scores with scores=True; None without.")
      .def(
          "report",
          [](const NamedComparison& c) {
            // The text is formatted anew at each call from the comparison and the two names kept
            // beside it, which is why NamedComparison carries the names at all.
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
             // {!r} gives the shortest digits that read back as the same double, and `nan` where
             // nothing pairs.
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

  // The arguments are bound by position, so this list must keep the order of compare_one's
  // parameters. All of those are plain handles, so two swapped entries would still compile and
  // quietly exchange their values. The arguments after kw_only() can only be given by name, which
  // leaves the model and the reference as the two positional ones.
  m.def(
      "compare", &compare_one, py::arg("model") = py::none(), py::arg("reference") = py::none(),
      py::kw_only(), py::arg("a") = py::none(), py::arg("b") = py::none(), pair_arg(),
      gap_open_arg(), gap_extend_arg(), scores_arg(), d0_arg(), normalise_length_arg(),
      none_arg("model_chain"), none_arg("model_model"), none_arg("reference_chain"),
      none_arg("reference_model"),
      R"doc(compare(model, reference, *, pair='number', gap_open=-10, gap_extend=-1, scores=False, d0=None, normalise_length=None, model_chain=None, model_model=None, reference_chain=None, reference_model=None) -> Comparison

Compares the model with the reference (paths, Traces, Models or Structures) as `cafit MODEL
REFERENCE --pair PAIR` does: pairs their residues and fits the model's paired C-alpha atoms
onto the reference's (structure 1 onto structure 2 of the report). model_chain and
model_model choose the chain (its id, a str: the PDB chain column, auth_asym_id in mmCIF)
and the model (its number) of the model's file or Structure, as `cafit --chain1 ID --model1
N` does; reference_chain and reference_model those of the reference, as --chain2 and
--model2. A chain or model that is not there raises cafit.ContentError naming those that
are; a Trace or Model with them is a ValueError (it holds one chain of one model already). pair='number' pairs each residue
of the model with the first of the reference that has its residue number and insertion code;
'sequence' pairs the residues that stand in one column of the global alignment of the two
sequences (BLOSUM62, a gap of k residues costing gap_open + k * gap_extend, each cost from
-1000 to 0); 'identical' keeps of those the pairs of identical residues. Raises cafit.Error
as read_trace does, and cafit.ContentError "no C-alpha atom in 'NAME'" for a structure
without one (the model first), where the program would report no residue in common;
ValueError or TypeError for a bad keyword. The names of earlier versions, a= for the model
and b= for the reference, are still taken.

scores=True also computes the model-quality scores (the comparison's .scores, as `cafit
MODEL REFERENCE --scores` computes them), without the GIL; Ctrl-C stops the wait
(KeyboardInterrupt). d0 (Å, above 0) and normalise_length (an int, 1 or more) set TM-score's
d0 and the length L the scores are divided by, instead of d0 from L and the reference's
length. Raises cafit.ContentError "no residue in common" when nothing pairs: there is
nothing to score.)doc");
}

}  // namespace cafit_python

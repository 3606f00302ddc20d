// The model-quality scores of a comparison as Python reads them: TM-score, MaxSub, GDT, lDDT.
#include <cafit/cafit.hpp>
#include <cstddef>
#include <memory>
#include <string>

#include "arrays.hpp"
#include "binding.hpp"
#include "state.hpp"

namespace cafit_python {

// Registers the Scores type with three ways of reading it. Plain numbers are read from the C++
// object, a Fit is returned by value, so that Python gets a copy independent of the scores, and
// the two arrays are views of memory the scores own. A field added to cafit::Scores needs a
// property here to be seen from Python, besides its line in scores_fields, through which pickling
// goes.
void add_scores(py::module_& m) {
  // The holder is a shared_ptr because NamedComparison keeps its scores in one: the comparison and
  // the Python object can then own the same scores, and either may go first. Another holder type
  // would not fit that field.
  py::class_<cafit::Scores, std::shared_ptr<cafit::Scores>>(m, "Scores", R"doc(
The model-quality scores of a comparison (compare(..., scores=True)), as `cafit --scores
--json` gives them: structure 1 is the model, moved onto structure 2, the reference; d_k is
the distance of pair k after a superposition and L the normalising length (structure 2's
unless normalise_length= says otherwise; its residues without a partner count 0). The
superposition scores are the highest the search found, each with the superposition that
reaches it, from which they can be recomputed. The arrays are read-only views. Can be pickled
and copied.)doc")
      .def_readonly("normalise_length", &cafit::Scores::normalise_length,
                    "L, the length the TM-score, MaxSub and GDT values are divided by.")
      .def_readonly("d0", &cafit::Scores::d0,
                    "TM-score's distance scale in Å: as given, or max(0.5, 1.24 (L - 15)^(1/3) - "
                    "1.8).")
      .def_readonly("tm_score", &cafit::Scores::tm_score,
                    "TM-score: (1/L) sum over pairs of 1 / (1 + (d_k / d0)^2) under superposition.")
      .def_property_readonly(
          "superposition", [](const cafit::Scores& s) { return s.superposition; },
          "The Fit that gives the TM-score: structure 1's atom p goes to rotation @ p + "
          "translation. Only the motion is the search's: residual is not computed (0.0).")
      .def_readonly("maxsub", &cafit::Scores::maxsub,
                    "MaxSub: (1/L) sum over pairs with d_k < 3.5 of 1 / (1 + (d_k / 3.5)^2) under "
                    "maxsub_superposition.")
      .def_property_readonly(
          "maxsub_superposition", [](const cafit::Scores& s) { return s.maxsub_superposition; },
          "The Fit that gives the MaxSub (residual 0.0, as superposition's).")
      .def_property_readonly(
          "gdt_p",
          [](py::object self) {
            // Taken as a Python object and cast to a reference, because view needs both the
            // address of the numbers and the object that owns them. gdt_p lies inside the Scores,
            // so the array is usable only while that object lives.
            const auto& s = self.cast<const cafit::Scores&>();
            // The shape is written out as 5, so it must be changed together with the number of GDT
            // cut-offs; a larger number than gdt_p holds would let the array read past its end.
            return view(self, py::dtype::of<double>(), {5}, {sizeof(double)}, s.gdt_p.data());
          },
          "P_c for c in gdt_cutoffs (0.5, 1, 2, 4, 8 Å) ((5,) float64): the largest fraction of L "
          "that one superposition brings within c (d_k <= c), each found on its own.")
      .def_property_readonly(
          "gdt_superpositions",
          [](const cafit::Scores& s) {
            // The tuple is built anew at each reading. Its size follows the field, and its order
            // is that of gdt_p: item 0 belongs to the 0.5 Å cut-off and item 4 to 8 Å.
            py::tuple fits(s.gdt_superpositions.size());
            for (std::size_t k = 0; k < s.gdt_superpositions.size(); ++k) {
              // py::cast copies a Fit given by reference, so a Fit taken from the tuple stays
              // valid after the scores are gone.
              fits[k] = py::cast(s.gdt_superpositions[k]);
            }
            return fits;
          },
          "The five Fits that give gdt_p, in its order (a tuple; residual 0.0, as "
          "superposition's).")
      .def_readonly("gdt_ts", &cafit::Scores::gdt_ts,
                    "GDT_TS = (P_1 + P_2 + P_4 + P_8) / 4, computed from the four counts.")
      .def_readonly("gdt_ha", &cafit::Scores::gdt_ha,
                    "GDT_HA = (P_0.5 + P_1 + P_2 + P_4) / 4, computed from the four counts.")
      .def_readonly("lddt", &cafit::Scores::lddt, R"doc(
C-alpha lDDT, without superposition, as OpenStructure's `lddt -c` computes it: of the
distances between distinct residues of structure 2 within 15 Å, the share that structure 1
keeps within 0.5, 1, 2 and 4 Å, over the four tolerances (lddt_conserved / lddt_checked; 0
when nothing is checked).)doc")
      .def_readonly("lddt_conserved", &cafit::Scores::lddt_conserved,
                    "Distances kept, counted once per tolerance.")
      .def_readonly("lddt_checked", &cafit::Scores::lddt_checked,
                    "Distances checked, four per pair of residues (one per tolerance).")
      .def_property_readonly(
          "lddt_per_residue",
          [](py::object self) {
            // This must stay a reference: with a plain auto, v would be a local copy, and the view
            // would point to memory freed on return. The length is read at run time, as there is
            // one value per residue of structure 1, whereas gdt_p has a fixed size.
            const auto& v = self.cast<const cafit::Scores&>().lddt_per_residue;
            return view(self, py::dtype::of<double>(), {static_cast<py::ssize_t>(v.size())},
                        {sizeof(double)}, v.data());
          },
          R"doc(
The lDDT of each residue of structure 1 ((length1,) float64), counted at its partner in
structure 2; NaN for a residue without a partner, or whose partner an earlier residue also
pairs with.)doc")
      .def("__repr__",
           [](const cafit::Scores& s) {
             // Formatted by Python's own str.format with !r, so each number shows as Python's repr
             // of the float, with enough digits to give the same double back.
             return py::str(
                        "<cafit.Scores tm_score={!r} maxsub={!r} gdt_ts={!r} gdt_ha={!r} "
                        "lddt={!r}>")
                 .format(s.tm_score, s.maxsub, s.gdt_ts, s.gdt_ha, s.lddt);
           })
      .def_property_readonly(
          "gdt_ts_superposition", [](const cafit::Scores& s) { return s.gdt_ts_superposition; },
          "One Fit to move a structure by for GDT_TS: of the superpositions of P_1 to P_8, the "
          "one under which the four counts add up to most (the smaller cut-off's where two tie); "
          "GDT_TS counted under it alone may be lower than gdt_ts.")
      .def_property_readonly(
          "gdt_ha_superposition", [](const cafit::Scores& s) { return s.gdt_ha_superposition; },
          "The same for GDT_HA, of the superpositions of P_0.5 to P_4.")
      .def(
          "superposition_by",
          [](const cafit::Scores& s, py::handle which) {
            // Holds a start value only until set_score_superposition fills it; when the name is
            // refused, the throw below leaves before it is used.
            cafit::ScoreSuperposition chosen{};
            // The type is tested first, so the cast to std::string runs on a str alone. An
            // argument of another type, such as 3, therefore ends in the same ValueError as an
            // unknown word, shown by its repr.
            if (!PyUnicode_Check(which.ptr()) ||
                !cafit::set_score_superposition(which.cast<std::string>(), chosen)) {
              // The accepted words come from the library's own list, so the message needs no
              // change here when a name is added there.
              throw py::value_error("the score must be " +
                                    std::string(cafit::score_superposition_words) + ", not " +
                                    py::repr(which).cast<std::string>());
            }
            return cafit::superposition_of(s, chosen);
          },
          py::arg("score"), R"doc(superposition_by(score) -> Fit

The superposition of a score by its name, as `cafit --superposed-by SCORE` moves structure 1
by it: 'tm' (superposition), 'maxsub' (maxsub_superposition), 'gdt_ts' or 'gdt_ha'
(gdt_ts_superposition, gdt_ha_superposition). ValueError for another name.)doc")
      .def(pickle_by_fields<cafit::Scores>(
          "Scores", [](auto& io, auto& s) { scores_fields(io, s, io.version() >= 2); },
          scores_layout, valid_scores))
      .def("__reduce__", reduce_to_state);
}

}  // namespace cafit_python

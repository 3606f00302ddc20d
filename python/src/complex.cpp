// Complexes: compare_complexes and its results, the mapping, the chains', interfaces' and
// assembly's scores, as `cafit --complex` computes and prints them.
#include <cafit/cafit.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "arrays.hpp"
#include "binding.hpp"
#include "complex_state.hpp"
#include "names.hpp"
#include "state.hpp"

namespace cafit_python {

namespace {

// `position` counts the chains of the StructureModel, while `chains` lists only those taken, so it
// must not be used as an index. If the chains at 0 and 2 were taken, position 2 is found in the
// second entry by its `chain` field. A position that was not taken gives an empty name, the same
// text as that of a blank chain.
std::string name_in(const std::vector<cafit::ComplexChain>& chains, std::size_t position) {
  for (const cafit::ComplexChain& c : chains) {
    if (c.chain == position) return c.name;
  }
  return std::string();
}

// Only a missing value becomes None; a NaN is a value and stays a float.
py::object optional_float(const std::optional<double>& v) {
  if (!v) return py::none();
  return py::float_(*v);
}

// --- the call -------------------------------------------------------------------------------

// The chain names of a keyword: None, one text of names separated by commas, or a sequence
// of names.
std::vector<std::string> chain_names_of(py::handle names, const char* what) {
  // None gives an empty list, and so does an empty sequence, so the two mean the same to the
  // comparison.
  if (names.is_none()) return {};
  // A str is itself a sequence of str, so it has to be recognised first: "AB,C" would otherwise be
  // taken as the four names A, B, a comma and C.
  if (PyUnicode_Check(names.ptr())) return cafit::split_chain_names(names.cast<std::string>());
  // bytes are a sequence too, of ints. They are refused here because b"" has no item for the loop
  // below to refuse and would pass as an empty list. A set or a dict is no sequence and is refused
  // as well.
  if (!py::isinstance<py::sequence>(names) || PyBytes_Check(names.ptr())) {
    throw py::type_error(std::string(what) + " must be None, a str or a sequence of str");
  }
  std::vector<std::string> out;
  for (py::handle n : names) {
    // The type is checked before the cast because pybind11 also converts bytes to std::string, so
    // an item such as b"A" would otherwise be taken for a name.
    if (!PyUnicode_Check(n.ptr())) {
      throw py::type_error(std::string(what) + " must be None, a str or a sequence of str");
    }
    out.push_back(n.cast<std::string>());
  }
  return out;
}

// A structure model to compare: of a Structure given (the one of that number, else its
// first), or of a file read whole (a path, or content as data=).
struct Side {
  // Exactly one of `structure` and `input` is set by side_of, and model_of picks its way by which
  // one it is. The shared pointer keeps the structure alive while the work runs without the GIL.
  std::shared_ptr<const cafit::Structure> structure;  // a Structure given
  std::optional<Input> input;                         // else the file
  cafit::ReadOptions options;
};

// Turns one side's Python arguments into plain C++ values and needs the GIL. No model is chosen
// here: that is left to model_of, which runs after the GIL has been released.
Side side_of(py::handle obj, py::handle data, py::handle name, py::handle model, const char* role) {
  Side s;
  // No chain is passed, since a complex takes its chains by model_chains and reference_chains. The
  // role builds the keyword for error messages: "model" gives "model_model", "reference" gives
  // "reference_model". The temporary string lives until the call returns, so its c_str() is valid
  // throughout it.
  s.options = read_options(py::none(), model, "chain", (std::string(role) + "_model").c_str());
  // A Structure is taken directly only when no content is given with it. With data= as well it
  // goes on to input_of like any other combination of arguments.
  if (py::isinstance<SharedStructure>(obj) && data.is_none()) {
    s.structure = obj.cast<const SharedStructure&>().structure;
    return s;
  }
  s.input = input_of(obj, data, name, "compare_complexes");
  return s;
}

// Gives the model to compare and the name that stands for its source in reports and errors. It is
// called without the GIL and so may use only what side_of has stored, no Python object. The
// pointer it returns is not null on either path, and the caller dereferences it without a test.
std::pair<std::shared_ptr<const cafit::StructureModel>, std::string> model_of(const Side& s) {
  if (s.structure) {
    for (const cafit::StructureModel& m : s.structure->models) {
      // Without a number the first model matches at once. With one, say 3 in a structure numbered
      // 1, 2, 3, the loop goes on to the third; the test is on the model's own number, not on its
      // position.
      if (!s.options.model || m.number == *s.options.model) {
        // make_shared copies the model, so the result owns just this one and does not keep the
        // structure's other models in memory.
        return {std::make_shared<const cafit::StructureModel>(m), s.structure->name};
      }
    }
    // The model is not there: refused as reading the file would refuse it.
    if (s.options.model) cafit::trace_of(*s.structure, s.options);
    // Without a number this is reached only by a Structure that has no model at all. An empty
    // model then stands for it, and the comparison decides what to do with a complex without
    // chains.
    return {std::make_shared<const cafit::StructureModel>(), s.structure->name};
  }
  // Content given in memory is parsed from its bytes, and the name only labels it; otherwise the
  // name is the path to read. In both cases an empty option leaves the choice of model to
  // read_complex.
  auto model = std::make_shared<const cafit::StructureModel>(
      s.input->data ? cafit::read_complex(s.input->name, *s.input->data, s.options.model)
                    : cafit::read_complex(s.input->name, s.options.model));
  return {model, s.input->name};
}

// Checks every keyword by hand and fills the options from it, with the GIL held. A wrong type is a
// TypeError and a wrong value of the right type a ValueError, which is why the parameters are
// plain handles rather than C++ types that pybind11 would convert by itself.
cafit::ComplexOptions complex_options_of(py::handle model_chains, py::handle reference_chains,
                                         py::handle mapping, py::handle allowed_mismatches,
                                         py::handle pair, py::handle capri_peptide,
                                         py::handle mapping_by, py::handle stereo_parameters) {
  cafit::ComplexOptions o;
  o.model_chains = chain_names_of(model_chains, "model_chains");
  o.reference_chains = chain_names_of(reference_chains, "reference_chains");
  if (!mapping.is_none()) {
    // The mapping is kept as text. Whether it can be read, and whether its chains exist, comes out
    // only in the comparison, where the chains are known.
    if (!PyUnicode_Check(mapping.ptr())) throw py::type_error("mapping must be None or a str");
    o.mapping = mapping.cast<std::string>();
  }
  // bool is a subclass of int in Python, so without the second test True would be taken as 1
  // mismatch.
  if (!PyLong_Check(allowed_mismatches.ptr()) || PyBool_Check(allowed_mismatches.ptr())) {
    throw py::type_error("allowed_mismatches must be an int");
  }
  // A number too large for long long returns -1 with an error set, so -1 alone does not tell an
  // overflow from a real -1; both are refused. The upper bound protects the cast below: 3000000000
  // fits in long long but not in the option's 32 bits.
  const long long n = PyLong_AsLongLong(allowed_mismatches.ptr());
  if ((n == -1 && PyErr_Occurred()) || n < 0 || n > INT32_MAX) {
    // After an overflow Python's own error is still pending. It must be cleared before repr() runs
    // Python code and before another exception is raised in its place.
    PyErr_Clear();
    throw py::value_error("allowed_mismatches must be 0 or more, not " +
                          py::repr(allowed_mismatches).cast<std::string>());
  }
  o.allowed_mismatches = static_cast<std::int32_t>(n);
  const char* pairs = "pair must be 'sequence', 'identical', 'number' or 'structure'";
  // One text opens both messages, so the TypeError and the ValueError list the same choices; the
  // ValueError adds the value it was given.
  if (!PyUnicode_Check(pair.ptr())) throw py::type_error(pairs);
  const std::string p = pair.cast<std::string>();
  if (p != "sequence" && p != "identical" && p != "number" && p != "structure") {
    throw py::value_error(std::string(pairs) + ", not " + py::repr(pair).cast<std::string>());
  }
  o.pair_by_number = p == "number";
  // The function for pairing by shape is set for 'structure' alone, and for the other choices the
  // option keeps its default.
  if (p == "structure") o.structural_pairing = cafit::shape_pairing();
  // Only True and False themselves are taken. Other values that Python counts as true or false,
  // such as 1, 0 or None, are a TypeError.
  if (!PyBool_Check(capri_peptide.ptr()))
    throw py::type_error("capri_peptide must be True or False");
  // True is a single object in Python, so once the type is known comparing pointers is enough.
  o.capri_peptide = capri_peptide.ptr() == Py_True;
  const char* objectives = "mapping_by must be 'dockq' or 'rmsd'";
  if (!PyUnicode_Check(mapping_by.ptr())) throw py::type_error(objectives);
  const std::string by = mapping_by.cast<std::string>();
  if (by != "dockq" && by != "rmsd") {
    throw py::value_error(std::string(objectives) + ", not " +
                          py::repr(mapping_by).cast<std::string>());
  }
  // Only two texts have passed the check above, so whatever is not 'rmsd' is 'dockq' here. A third
  // objective would have to be added in both places.
  o.objective = by == "rmsd" ? cafit::MappingObjective::least_rmsd : cafit::MappingObjective::dockq;
  // With None the option keeps its default. A path is only converted here, not opened, so a file
  // that cannot be read is no matter of this function.
  if (!stereo_parameters.is_none()) o.stereo_parameters = path_bytes(stereo_parameters);
  // As the program computes it, for its report.
  o.distance_rmsd = true;
  return o;
}

// Runs in a fixed order: both sides and the options are taken from Python, the GIL is released,
// the two models are fetched, and only then are they compared. A bad keyword is therefore reported
// before any work on the structures, and the result holds both models because json() needs them
// later.
ComplexResult compare_complexes_call(py::handle model, py::handle reference, py::handle model_data,
                                     py::handle reference_data, py::handle model_name,
                                     py::handle reference_name, py::handle model_model,
                                     py::handle reference_model, py::handle model_chains,
                                     py::handle reference_chains, py::handle mapping,
                                     py::handle allowed_mismatches, py::handle pair,
                                     py::handle capri_peptide, py::handle mapping_by,
                                     py::handle stereo_parameters) {
  const Side m = side_of(model, model_data, model_name, model_model, "model");
  const Side r = side_of(reference, reference_data, reference_name, reference_model, "reference");
  const cafit::ComplexOptions options =
      complex_options_of(model_chains, reference_chains, mapping, allowed_mismatches, pair,
                         capri_peptide, mapping_by, stereo_parameters);
  // From here to the return no Python object may be touched; `m`, `r`, `options` and `out` hold
  // C++ values only. The GIL is taken again when this object is destroyed, also while an exception
  // unwinds, so pybind11 has it when it converts the result.
  py::gil_scoped_release release;
  ComplexResult out;
  // The model is fetched before the reference, so when neither can be read the error is about the
  // model. The names are stored before the comparison because its errors are worded with them.
  std::tie(out.model, out.model_name) = model_of(m);
  std::tie(out.reference, out.reference_name) = model_of(r);
  try {
    // The comparison sees two models and no file names, so what it refuses comes as
    // std::invalid_argument and is given both names in the handler below. Other exceptions pass
    // through as they are.
    out.comparison = cafit::compare_complexes(*out.model, *out.reference, options);
  } catch (const std::invalid_argument& e) {
    throw cafit::complex_error(e, out.model_name, out.reference_name);
  }
  return out;
}

// --- the parts as Python objects ----------------------------------------------------------

template <typename T, typename Fields>
void pickled(py::class_<T>& c, const char* type, Fields fields) {
  // The two definitions go together, so the simpler result types get them from here. `fields` is
  // generic in both of its parameters, which lets one list of fields serve for saving and for
  // loading. ComplexComparison makes the same two calls itself because it also passes a layout
  // number and a check of the values loaded.
  c.def(pickle_by_fields<T>(type, fields)).def("__reduce__", reduce_to_state);
}

// Keeps the order of `positions`, which count the StructureModel's chains as name_in expects. The
// tuple is created at its full size, and every slot is filled before it is returned.
py::tuple names_tuple(const std::vector<cafit::ComplexChain>& chains,
                      const std::vector<std::size_t>& positions) {
  py::tuple out(positions.size());
  for (std::size_t k = 0; k < positions.size(); ++k) {
    out[k] = decode_text(name_in(chains, positions[k]));
  }
  return out;
}

}  // namespace

// The result types are registered from the parts up, and ComplexComparison last, because its
// properties cast to the classes before it. ChainScores and AssemblyScores also hand out Fit and
// Scores, which other parts of the module register; binding.hpp lists those parts ahead of this
// one.
void add_complexes(py::module_& m) {
  py::class_<cafit::ComplexChain> chain(m, "ComplexChain", R"doc(
One chain of a complex as compare_complexes takes it. Can be pickled and copied.)doc");
  chain
      .def_property_readonly(
          "name", [](const cafit::ComplexChain& c) { return decode_text(c.name); },
          "Its id: the PDB chain column, auth_asym_id in mmCIF; '' the blank chain.")
      .def_readonly("chain", &cafit::ComplexChain::chain,
                    "Its position in the StructureModel's chains (from 0).")
      .def_property_readonly(
          "kind", [](const cafit::ComplexChain& c) { return cafit::polymer_kind_name(c.kind); },
          "'protein' (traced by CA atoms) or 'nucleic_acid' (by C3').")
      .def_readonly("sequence", &cafit::ComplexChain::sequence,
                    "One-letter codes of the residues taken (X for any other residue).")
      .def_property_readonly(
          "residues",
          [](py::object self) {
            const auto& c = self.cast<const cafit::ComplexChain&>();
            // The stride of 4 bytes is the size of one int32, so the residues must be stored as
            // 32-bit integers one after another. The view points into the ComplexChain that Python
            // holds and keeps it alive.
            return view(self, py::dtype::of<std::int32_t>(),
                        {static_cast<py::ssize_t>(c.residues.size())}, {4}, c.residues.data());
          },
          "The residues taken, as positions in the Chain's residues ((n,) int32).")
      .def_readonly("trace_length", &cafit::ComplexChain::trace_length,
                    "The residues with a trace atom (CA or C3').")
      .def("__repr__", [](const cafit::ComplexChain& c) {
        return py::str("<cafit.ComplexChain {!r} {} of {} residues>")
            .format(decode_text(c.name), cafit::polymer_kind_name(c.kind), c.residues.size());
      });
  pickled(chain, "ComplexChain", [](auto& io, auto& c) { complex_chain_fields(io, c); });

  // The library's MappedChain knows its two chains only by position. The names are stored beside
  // it because they cannot be found again from a MappedChain on its own, as after pickling it.
  py::class_<MappedChainResult> mapped(m, "MappedChain", R"doc(
One model chain mapped onto one reference chain, with its residue pairs. Can be pickled and
copied.)doc");
  mapped
      .def_property_readonly(
          "model", [](const MappedChainResult& c) { return decode_text(c.model); },
          "The model chain's name.")
      .def_property_readonly(
          "reference", [](const MappedChainResult& c) { return decode_text(c.reference); },
          "The reference chain's name.")
      .def_property_readonly(
          "model_chain", [](const MappedChainResult& c) { return c.chain.model_chain; },
          "The model chain's position in its StructureModel's chains.")
      .def_property_readonly(
          "reference_chain", [](const MappedChainResult& c) { return c.chain.reference_chain; },
          "The reference chain's position in its StructureModel's chains.")
      .def_property_readonly(
          "pairs",
          [](py::object self) {
            // Two columns starting at model_residue: the second is the int32 stored right after
            // it, so ResiduePair must keep the reference's residue there.
            return field_view(self, self.cast<const MappedChainResult&>().chain.residues,
                              &cafit::ResiduePair::model_residue, 2);
          },
          "The residues paired for DockQ's scores and the assembly ((n, 2) int32): positions in "
          "the model chain's and in the reference chain's residues.")
      .def_property_readonly(
          "aligned",
          [](py::object self) {
            // This is a separate list of the same element type, and its rows need not line up with
            // those of `pairs`; a row number from one means nothing in the other.
            return field_view(self, self.cast<const MappedChainResult&>().chain.aligned,
                              &cafit::ResiduePair::model_residue, 2);
          },
          "The residues paired for the QS-score and the lDDTs over all atoms (every aligned "
          "column), in the same form.")
      .def("__repr__", [](const MappedChainResult& c) {
        // The count shown is that of `pairs`, not of `aligned`.
        return py::str("<cafit.MappedChain {!r}:{!r} {} pairs>")
            .format(decode_text(c.model), decode_text(c.reference), c.chain.residues.size());
      });
  // The names are part of the saved state, ahead of the chain. The order of these calls is the
  // layout of the pickle, so changing it changes what an older pickle would be read as.
  pickled(mapped, "MappedChain", [](auto& io, auto& c) {
    io(c.model);
    io(c.reference);
    mapped_chain_fields(io, c.chain);
  });

  py::class_<InterfaceResult> face(m, "InterfaceScores", R"doc(
One interface of the reference (two chains in contact, both mapped) scored as DockQ 2 scores
it. Can be pickled and copied.)doc");
  face.def_property_readonly(
          "reference_chains",
          [](const InterfaceResult& f) {
            return py::make_tuple(decode_text(f.reference1), decode_text(f.reference2));
          },
          "The reference's two chains, in the mapping's order.")
      .def_property_readonly(
          "model_chains",
          [](const InterfaceResult& f) {
            // model1 is the chain mapped onto reference1 and model2 the one mapped onto
            // reference2, so the two tuples correspond item by item. With the mapping AB:BA,
            // reference_chains ('B', 'A') goes with model_chains ('A', 'B').
            return py::make_tuple(decode_text(f.model1), decode_text(f.model2));
          },
          "The model chains mapped onto them.")
      .def_property_readonly(
          "receptor", [](const InterfaceResult& f) { return decode_text(f.receptor); },
          "The reference chain taken as the receptor (the longer; of two as long, the second).")
      .def_property_readonly(
          "reference_contacts",
          [](const InterfaceResult& f) { return f.scores.reference_contacts; },
          "Residue contacts of the reference.")
      .def_property_readonly(
          "model_contacts", [](const InterfaceResult& f) { return f.scores.model_contacts; },
          "Residue contacts of the model over its paired residues.")
      .def_property_readonly(
          "shared_contacts", [](const InterfaceResult& f) { return f.scores.shared_contacts; },
          "Contacts in both.")
      .def_property_readonly(
          "nonnative_contacts",
          [](const InterfaceResult& f) { return f.scores.nonnative_contacts; },
          "Contacts of the model alone.")
      .def_property_readonly(
          "interface_residues",
          [](const InterfaceResult& f) { return f.scores.interface_residues; },
          "The paired residues of the interface.")
      .def_property_readonly(
          "fnat", [](const InterfaceResult& f) { return f.scores.fnat; }, "fnat.")
      .def_property_readonly(
          "fnonnat", [](const InterfaceResult& f) { return f.scores.fnonnat; }, "fnonnat.")
      .def_property_readonly(
          "f1", [](const InterfaceResult& f) { return f.scores.f1; }, "F1.")
      .def_property_readonly(
          "irmsd", [](const InterfaceResult& f) { return f.scores.irmsd; },
          "iRMSD in Å; NaN without a backbone atom in common.")
      .def_property_readonly(
          "lrmsd", [](const InterfaceResult& f) { return f.scores.lrmsd; },
          "LRMSD in Å; NaN without a backbone atom in common.")
      .def_property_readonly(
          "clashes", [](const InterfaceResult& f) { return f.scores.clashes; },
          "Pairs of paired residues closer than 2 Å in the model.")
      .def_property_readonly(
          "dockq", [](const InterfaceResult& f) { return f.scores.dockq; }, "DockQ.")
      .def_property_readonly(
          "quality",
          [](const InterfaceResult& f) { return cafit::dockq_quality_name(f.scores.quality); },
          "'incorrect', 'acceptable', 'medium' or 'high'.")
      .def("__repr__", [](const InterfaceResult& f) {
        // The model's chains come before the colon and the reference's after it, the order
        // mapping_text uses, though the properties above list the reference first.
        return py::str("<cafit.InterfaceScores {}{}:{}{} DockQ={!r}>")
            .format(decode_text(f.model1), decode_text(f.model2), decode_text(f.reference1),
                    decode_text(f.reference2), f.scores.dockq);
      });
  pickled(face, "InterfaceScores", [](auto& io, auto& f) {
    // The loop takes pointers so that the strings themselves are passed on, and `auto*` fits
    // whether f is const or not. All five have one type, so reordering them would not fail but
    // would put names in the wrong fields when an older pickle is read.
    for (auto* s : {&f.reference1, &f.reference2, &f.model1, &f.model2, &f.receptor}) io(*s);
    interface_fields(io, f.scores);
  });

  py::class_<cafit::AtomLddt> atom_lddt(m, "AtomLddt", R"doc(
An lDDT over all atoms: conserved / checked distances. Can be pickled and copied.)doc");
  atom_lddt.def_readonly("score", &cafit::AtomLddt::score)
      .def_readonly("conserved", &cafit::AtomLddt::conserved)
      .def_readonly("checked", &cafit::AtomLddt::checked)
      .def("__repr__", [](const cafit::AtomLddt& l) {
        // Shows the score and the counts behind it: 3 conserved of 4 checked distances read as
        // 0.75 (3/4).
        return py::str("<cafit.AtomLddt {!r} ({}/{})>").format(l.score, l.conserved, l.checked);
      });
  pickled(atom_lddt, "AtomLddt", [](auto& io, auto& l) { atom_lddt_fields(io, l); });

  py::class_<cafit::StereoChecks> stereo(m, "StereoChecks", R"doc(
What the stereochemical checks found in a model chain. Can be pickled and copied.)doc");
  stereo.def_readonly("bonds_checked", &cafit::StereoChecks::bonds_checked)
      .def_readonly("bonds_failed", &cafit::StereoChecks::bonds_failed)
      .def_readonly("angles_checked", &cafit::StereoChecks::angles_checked)
      .def_readonly("angles_failed", &cafit::StereoChecks::angles_failed)
      .def_readonly("clashes", &cafit::StereoChecks::clashes)
      .def_readonly("side_chains_removed", &cafit::StereoChecks::side_chains_removed)
      .def_readonly("residues_removed", &cafit::StereoChecks::residues_removed);
  pickled(stereo, "StereoChecks", [](auto& io, auto& t) { stereo_fields(io, t); });

  // As with MappedChain, the names are held next to the library's scores, which give the chains
  // only by position.
  py::class_<ChainScoresResult> chain_scores(m, "ChainScores", R"doc(
One mapped chain scored in its own superposition. Can be pickled and copied.)doc");
  chain_scores
      .def_property_readonly(
          "model", [](const ChainScoresResult& s) { return decode_text(s.model); },
          "The model chain's name.")
      .def_property_readonly(
          "reference", [](const ChainScoresResult& s) { return decode_text(s.reference); },
          "The reference chain's name.")
      .def_property_readonly(
          "pairs", [](const ChainScoresResult& s) { return s.scores.pairs; },
          "Residue pairs with a trace atom on both sides.")
      .def_property_readonly(
          "rmsd", [](const ChainScoresResult& s) { return s.scores.rmsd; },
          "The RMSD after the least-squares fit of those pairs.")
      .def_property_readonly(
          "rmsd_fit", [](const ChainScoresResult& s) { return s.scores.rmsd_fit; },
          "That fit (a Fit), the model chain onto the reference chain.")
      .def_property_readonly(
          "scores", [](const ChainScoresResult& s) { return s.scores.scores; },
          "The Scores of the pairs (TM-score, MaxSub, GDT, C-alpha lDDT), normalised by the "
          "reference chain's trace length.")
      .def_property_readonly(
          "atom_lddt",
          [](const ChainScoresResult& s) -> py::object {
            // A missing lDDT is None rather than 0.0, so a chain that was left out cannot be
            // mistaken for one that scored nothing. A present one is copied into an object of its
            // own.
            if (!s.scores.atom_lddt) return py::none();
            return py::cast(*s.scores.atom_lddt);
          },
          "The lDDT over all atoms of the chain pair (an AtomLddt), None for a chain the "
          "complex lDDT leaves out.")
      .def_property_readonly(
          "checked_atom_lddt",
          [](const ChainScoresResult& s) -> py::object {
            if (!s.scores.checked_atom_lddt) return py::none();
            return py::cast(*s.scores.checked_atom_lddt);
          },
          "With stereo_parameters, that lDDT with the model's stereochemistry checked first.")
      .def_property_readonly(
          "stereo",
          [](const ChainScoresResult& s) -> py::object {
            // `stereo` is a plain member that exists whether or not the checks ran. The presence
            // of the checked lDDT is what tells, so that counts from checks that never ran are not
            // shown as findings.
            if (!s.scores.checked_atom_lddt) return py::none();
            return py::cast(s.scores.stereo);
          },
          "With stereo_parameters, what the checks found (StereoChecks); None without.")
      .def("__repr__", [](const ChainScoresResult& s) {
        return py::str("<cafit.ChainScores {!r}:{!r} TM-score={!r}>")
            .format(decode_text(s.model), decode_text(s.reference), s.scores.scores.tm_score);
      });
  pickled(chain_scores, "ChainScores", [](auto& io, auto& s) {
    io(s.model);
    io(s.reference);
    chain_scores_fields(io, s.scores);
  });

  // The members are exposed directly except distance_rmsd, which is optional in the library and
  // would be None if it were not computed. complex_options_of always asks for it, so a result made
  // by compare_complexes does not depend on a keyword for it.
  py::class_<cafit::AssemblyScores> assembly(m, "AssemblyScores", R"doc(
All mapped chains superposed at once. Can be pickled and copied.)doc");
  assembly
      .def_readonly("pairs", &cafit::AssemblyScores::pairs,
                    "Trace atom pairs of all mapped chains.")
      .def_readonly("model_length", &cafit::AssemblyScores::model_length,
                    "Trace atoms of the model chains taken.")
      .def_readonly("reference_length", &cafit::AssemblyScores::reference_length,
                    "Trace atoms of the reference chains taken: the TM-score's L.")
      .def_readonly("rmsd", &cafit::AssemblyScores::rmsd, "RMSD after the least-squares fit.")
      .def_readonly("rmsd_fit", &cafit::AssemblyScores::rmsd_fit, "That fit.")
      .def_property_readonly(
          "distance_rmsd",
          [](const cafit::AssemblyScores& a) { return optional_float(a.distance_rmsd); },
          "The distance RMSD of the pairs (NaN for one pair).")
      .def_readonly("tm_score", &cafit::AssemblyScores::tm_score, "The TM-score.")
      .def_readonly("d0", &cafit::AssemblyScores::d0, "Its d0.")
      .def_readonly("superposition", &cafit::AssemblyScores::superposition,
                    "The TM-score's superposition.");
  pickled(assembly, "AssemblyScores", [](auto& io, auto& a) { assembly_fields(io, a); });

  // The attributes are named global_score and best_score, unlike the members behind them, because
  // `global` is a reserved word in Python and `qs.global` would be a syntax error.
  py::class_<cafit::QsScores> qs(m, "QsScores", R"doc(
The QS-score of the mapped complex as OpenStructure computes it. Can be pickled and copied.)doc");
  qs.def_readonly("global_score", &cafit::QsScores::global, "QS global (JSON: global).")
      .def_readonly("best_score", &cafit::QsScores::best, "QS best (JSON: best).")
      .def_readonly("shared_contacts", &cafit::QsScores::shared_contacts)
      .def_readonly("model_contacts", &cafit::QsScores::model_contacts)
      .def_readonly("reference_contacts", &cafit::QsScores::reference_contacts);
  pickled(qs, "QsScores", [](auto& io, auto& q) { qs_fields(io, q); });

  py::class_<cafit::ComplexLddt> lddt(m, "ComplexLddt", R"doc(
The lDDT of the whole complex (oligomeric) and the weighted lDDT. Can be pickled and
copied.)doc");
  lddt.def_readonly("oligomeric", &cafit::ComplexLddt::oligomeric)
      .def_readonly("weighted", &cafit::ComplexLddt::weighted)
      .def_readonly("conserved", &cafit::ComplexLddt::conserved)
      .def_readonly("checked", &cafit::ComplexLddt::checked)
      .def_readonly("penalty", &cafit::ComplexLddt::penalty);
  pickled(lddt, "ComplexLddt", [](auto& io, auto& l) { complex_lddt_fields(io, l); });

  // The values stay in C++ and the properties build Python objects from them at each access, so
  // two reads of `mapping` or `chains` give equal but separate objects. Code that loops over one
  // of them does better to keep the tuple than to ask for it in every round.
  py::class_<ComplexResult> result(m, "ComplexComparison", R"doc(
A model complex compared with a reference complex as `cafit --complex` compares them: the
chains taken, the mapping, the assembly's, each chain's and each interface's scores, the
QS-score and the lDDTs. report() and json() are the program's texts for it. Can be pickled
and copied: the copy gives the same values and texts to the last bit.)doc");
  result
      .def_property_readonly(
          "model_chains",
          [](const ComplexResult& r) { return py::tuple(py::cast(r.comparison.model_chains)); },
          "The model's chains taken (ComplexChain), in file order.")
      .def_property_readonly(
          "reference_chains",
          [](const ComplexResult& r) { return py::tuple(py::cast(r.comparison.reference_chains)); },
          "The reference's chains taken, in file order.")
      .def_property_readonly(
          "mapping",
          [](const ComplexResult& r) {
            // Each entry is a copy of the mapped chain joined with its two names. The names are
            // looked up among the chains taken on the matching side, since the mapping stores
            // positions in the StructureModels.
            py::tuple out(r.comparison.mapping.chains.size());
            for (std::size_t k = 0; k < out.size(); ++k) {
              const cafit::MappedChain& c = r.comparison.mapping.chains[k];
              out[k] = py::cast(
                  MappedChainResult{c, name_in(r.comparison.model_chains, c.model_chain),
                                    name_in(r.comparison.reference_chains, c.reference_chain)});
            }
            return out;
          },
          "The mapped chains (MappedChain), in the mapping's order.")
      .def_property_readonly(
          "mapping_text",
          [](const ComplexResult& r) { return decode_text(cafit::mapping_text(r.comparison)); },
          "The mapping as DockQ writes it: 'AB:BA'.")
      .def_property_readonly(
          "method",
          [](const ComplexResult& r) { return cafit::mapping_method_name(r.comparison.method); },
          "'given', 'exhaustive' or 'heuristic'.")
      .def_property_readonly(
          "mappings_examined",
          [](const ComplexResult& r) { return r.comparison.assignments_examined; },
          "Assignments the search examined.")
      .def_property_readonly(
          "unmapped_model_chains",
          [](const ComplexResult& r) {
            // Each list of positions must go with the chains of its own side. Position 0 exists in
            // both models, so mixing the sides would give a wrong name and no error.
            return names_tuple(r.comparison.model_chains, r.comparison.unmapped_model_chains);
          },
          "Names of the model chains taken that map to nothing.")
      .def_property_readonly(
          "unmapped_reference_chains",
          [](const ComplexResult& r) {
            return names_tuple(r.comparison.reference_chains,
                               r.comparison.unmapped_reference_chains);
          },
          "Names of the reference chains taken that map to nothing.")
      .def_property_readonly(
          "assembly",
          [](const ComplexResult& r) -> py::object {
            // Without a mapped chain there is no assembly to superpose, and None says so instead
            // of scores made of zeros.
            if (!r.comparison.assembly) return py::none();
            return py::cast(*r.comparison.assembly);
          },
          "AssemblyScores; None when nothing maps.")
      .def_property_readonly(
          "chains",
          [](const ComplexResult& r) {
            // Built like `mapping`, but from the scores' own chain positions, so each entry names
            // the chains it was scored for without relying on the order of the mapping.
            py::tuple out(r.comparison.chains.size());
            for (std::size_t k = 0; k < out.size(); ++k) {
              const cafit::ChainScores& s = r.comparison.chains[k];
              out[k] = py::cast(
                  ChainScoresResult{s, name_in(r.comparison.model_chains, s.model_chain),
                                    name_in(r.comparison.reference_chains, s.reference_chain)});
            }
            return out;
          },
          "Each mapped chain's ChainScores, in the mapping's order.")
      .def_property_readonly(
          "interfaces",
          [](const ComplexResult& r) {
            py::tuple out(r.comparison.interfaces.size());
            const auto& mc = r.comparison.model_chains;
            const auto& rc = r.comparison.reference_chains;
            for (std::size_t k = 0; k < out.size(); ++k) {
              const cafit::InterfaceScores& f = r.comparison.interfaces[k];
              // The receptor is one of the reference's chains and so is looked up in rc, like the
              // first two names; only the two in the middle come from mc. All five are strings, so
              // the compiler would not notice if they were put in another order than
              // InterfaceResult's fields.
              out[k] = py::cast(
                  InterfaceResult{f, name_in(rc, f.reference_chain1),
                                  name_in(rc, f.reference_chain2), name_in(mc, f.model_chain1),
                                  name_in(mc, f.model_chain2), name_in(rc, f.receptor)});
            }
            return out;
          },
          "The reference's interfaces between mapped chains (InterfaceScores).")
      .def_property_readonly(
          "interfaces_not_mapped",
          [](const ComplexResult& r) { return r.comparison.interfaces_not_mapped; },
          "Interfaces of the reference with a chain that maps to nothing.")
      .def_property_readonly(
          "dockq", [](const ComplexResult& r) { return optional_float(r.comparison.dockq); },
          "The mean DockQ of the interfaces; None without one.")
      .def_property_readonly(
          "quality",
          [](const ComplexResult& r) -> py::object {
            // The class is taken from the mean, not from the classes of the interfaces. By DockQ's
            // usual limits, interfaces of 0.85 (high) and 0.35 (acceptable) have a mean of 0.60,
            // which is 'medium' although neither interface is.
            if (!r.comparison.dockq) return py::none();
            return py::str(cafit::dockq_quality_name(cafit::dockq_quality(*r.comparison.dockq)));
          },
          "The class of that mean; None without an interface.")
      .def_property_readonly(
          "mapping_total", [](const ComplexResult& r) { return r.comparison.mapping_total; },
          "The sum the mapping search maximises.")
      .def_property_readonly(
          "qs",
          [](const ComplexResult& r) -> py::object {
            // The QS-score compares contacts between chains, so one mapped chain leaves nothing to
            // compare. The test is on the value itself, so this property does not repeat the
            // library's rule for when there is one.
            if (!r.comparison.qs) return py::none();
            return py::cast(*r.comparison.qs);
          },
          "QsScores; None with fewer than two mapped chains.")
      .def_property_readonly(
          "lddt",
          [](const ComplexResult& r) -> py::object {
            if (!r.comparison.lddt) return py::none();
            return py::cast(*r.comparison.lddt);
          },
          "ComplexLddt; None when nothing maps.")
      .def(
          "report",
          [](const ComplexResult& r) {
            // The names are those stored when the structures were fetched: a path, the name given
            // for content, or a Structure's own name. The report is the program's own only where
            // these are the names the program would be given.
            return decode_text(
                cafit::format_complex_report(r.comparison, r.model_name, r.reference_name));
          },
          "report() -> str\n\nThe exact text `cafit --complex MODEL REFERENCE` prints.")
      .def(
          "json",
          [](const ComplexResult& r) {
            // The JSON text needs the two models as well as the scores, which is why the result
            // keeps them. Both pointers must be set: model_of sees to that for a fresh result.
            return decode_text(cafit::format_json(r.comparison, *r.model, *r.reference,
                                                  r.model_name, r.reference_name));
          },
          "json() -> str\n\nThe exact text `cafit --complex --json MODEL REFERENCE` prints.")
      .def("__repr__",
           [](const ComplexResult& r) {
             // Without an interface the mean is missing, and the text then ends in DockQ=None;
             // otherwise {!r} writes it with all its digits.
             return py::str("<cafit.ComplexComparison {} DockQ={!r}>")
                 .format(decode_text(cafit::mapping_text(r.comparison)),
                         optional_float(r.comparison.dockq));
           })
      .def(pickle_by_fields<ComplexResult>(
          "ComplexComparison", [](auto& io, auto& r) { complex_result_fields(io, r); }, 1,
          valid_result))
      .def("__reduce__", reduce_to_state);

  // The order of the arguments must be that of compare_complexes_call, which takes only handles,
  // so a swapped pair would compile and go unnoticed. The model and the reference default to None
  // because either can come as content through its data keyword. The defaults 0, 'sequence', False
  // and 'dockq' pass through the same checks as values from the caller, so each must keep a type
  // and value that complex_options_of accepts.
  m.def(
      "compare_complexes", &compare_complexes_call, py::arg("model") = py::none(),
      py::arg("reference") = py::none(), py::kw_only(), py::arg("model_data") = py::none(),
      py::arg("reference_data") = py::none(), py::arg("model_name") = py::none(),
      py::arg("reference_name") = py::none(), py::arg("model_model") = py::none(),
      py::arg("reference_model") = py::none(), py::arg("model_chains") = py::none(),
      py::arg("reference_chains") = py::none(), py::arg("mapping") = py::none(),
      py::arg("allowed_mismatches") = 0, py::arg("pair") = "sequence",
      py::arg("capri_peptide") = false, py::arg("mapping_by") = "dockq",
      py::arg("stereo_parameters") = py::none(),
      R"doc(compare_complexes(model, reference, *, model_data=None, reference_data=None, model_name=None, reference_name=None, model_model=None, reference_model=None, model_chains=None, reference_chains=None, mapping=None, allowed_mismatches=0, pair='sequence', capri_peptide=False, mapping_by='dockq', stereo_parameters=None) -> ComplexComparison

Compares a model complex with a reference complex as `cafit --complex MODEL REFERENCE`
does: each a path read whole, a Structure, or its content given as model_data= or
reference_data= (bytes, named by model_name= and reference_name=, "<data>" without). The
first model of each, or the one model_model and reference_model number. model_chains and
reference_chains take only those chains (a str "A,B" or a sequence of names, as --chains1
and --chains2); mapping is DockQ's syntax ('AB:BA', 'AB*:BA*', ':AB', as --mapping);
allowed_mismatches, pair ('sequence', 'identical', 'number' or 'structure'), capri_peptide,
mapping_by ('dockq' or 'rmsd') and stereo_parameters (the parameter file's path) as the
program's options of those names. Raises cafit.Error as read_structure does, and
cafit.ContentError "cannot compare 'MODEL' with 'REFERENCE' as complexes" for what the
program refuses (a chain or mapping that names what is not there, a reference whose chains
overlap, a complex without a chain of protein or nucleic acid, two chains under one name);
TypeError or ValueError for a bad keyword. The work runs without the GIL.)doc");
}

}  // namespace cafit_python

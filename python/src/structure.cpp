// Whole structures: every model, chain, residue and atom of a file, as read-only views.
#include <cafit/cafit.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "arrays.hpp"
#include "binding.hpp"
#include "memory.hpp"
#include "names.hpp"
#include "state.hpp"

namespace cafit_python {

namespace {

// A model, chain or residue of a structure: the structure shared, and where the part stands
// in it. The structure never changes, so the place stays valid as long as the view lives.
struct ModelView {
  // Shared ownership keeps the parsed data alive after the Python Structure is gone, so a view
  // needs no reference to the object it came from. The pointee is const, which lets threads read
  // it with the GIL released.
  std::shared_ptr<const cafit::Structure> structure;
  std::size_t model = 0;
  // The lookup is unchecked: it relies on a non-null structure and an index below models.size().
  // models_of() gives both, as it counts k up to that size. A ModelView built by default has
  // neither, so fill it before calling get().
  const cafit::StructureModel& get() const { return structure->models[model]; }
};

// Places are kept as indices and looked up on each call, so a view is cheap to copy and holds no
// pointer into the nested vectors. StructureModel.chains makes these by passing on its own
// structure and model number and adding the chain's index.
struct ChainView {
  std::shared_ptr<const cafit::Structure> structure;
  std::size_t model = 0;
  std::size_t chain = 0;
  // Both indices have to be in range, since neither step is checked; operator[] on a wrong one is
  // undefined behaviour, not a Python IndexError.
  const cafit::Chain& get() const { return structure->models[model].chains[chain]; }
};

// Holds the whole ChainView because a residue owns no atoms: it only names a range in its chain's
// atom vector, so both are needed to reach them. Each copy takes one more share of the structure.
struct ResidueView {
  ChainView chain;
  std::size_t residue = 0;
  // Goes through the chain's lookup first, so a call costs three index steps. Methods that use the
  // residue more than once bind the result to a reference.
  const cafit::ChainResidue& get() const { return chain.get().residues[residue]; }
};

// A text of the file as str: each byte one character (Latin-1), as a Trace's names are.
py::str latin1(std::string_view text) {
  // The decoder returns a new reference, and reinterpret_steal takes it over without raising the
  // count; borrowing here would leak one str per call. Each byte value 0 to 255 has a character in
  // Latin-1, so no content of the text can make decoding fail. Creates a Python object, so the GIL
  // must be held.
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeLatin1(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
}

// Views the parameter itself as a text of length 1. That is enough because the decoder copies the
// byte before the function returns. A blank stays ' ' and does not become ''.
py::str one_char(char c) {
  return latin1(std::string_view(&c, 1));
}

// The texts of one field of every atom of a chain, as a list of str.
template <typename Field>
py::list atom_texts(const cafit::Chain& chain, Field field) {
  // The list is made at full length with empty slots, and the loop fills each one, so entry k
  // belongs to atom k and to row k of the chain's arrays. An atom without a text still gets its
  // entry, otherwise later entries would shift. Field must return something that converts to a
  // Python object.
  py::list texts(chain.atoms.size());
  for (std::size_t k = 0; k < chain.atoms.size(); ++k) texts[k] = field(chain.atoms[k]);
  return texts;
}

// Anything but pdb is reported as "mmcif", so a further FileFormat value would need its own branch
// here. The words are literals and outlive the call.
const char* format_word(cafit::FileFormat format) {
  return format == cafit::FileFormat::pdb ? "pdb" : "mmcif";
}

// The fit of a Fit, or of a Comparison (its C-alpha fit).
cafit::Fit fit_of(py::handle fit) {
  // Returns by value on purpose of lifetime: callers release the GIL next and go on with their own
  // copy, independent of the Python object.
  if (py::isinstance<cafit::Fit>(fit)) return fit.cast<cafit::Fit>();
  // Casts to a reference so that only the fit inside is copied, not the whole comparison.
  if (py::isinstance<NamedComparison>(fit))
    return fit.cast<const NamedComparison&>().comparison.fit;
  // None ends here too, as it is an instance of neither class.
  throw py::type_error("fit must be a cafit.Fit or a cafit.Comparison");
}

// Moves the structure to the heap as const, so from here on nothing can change it through the
// handle. It touches no Python object, which is why read_structure() and moved() may call it with
// the GIL released.
SharedStructure shared(cafit::Structure s) {
  SharedStructure out;
  out.structure = std::make_shared<const cafit::Structure>(std::move(s));
  return out;
}

// Works in two phases: the Python arguments are turned into C++ values under the GIL, then the
// file is read and parsed without it.
SharedStructure read_structure(py::handle path, py::handle data, py::handle name, py::handle chain,
                               py::handle model) {
  // Has to come before the release, since it reads Python objects. The two texts are the argument
  // names as the Python caller knows them.
  const cafit::ReadOptions options = read_options(chain, model, "chain", "model");
  const Input in = input_of(path, data, name, "read_structure");
  // Lets other Python threads run while the file is read. It is declared after the input, so on
  // return or on an exception it is destroyed first: the GIL is back before the input is let go
  // and before an error is turned into a Python exception.
  py::gil_scoped_release release;
  // With data set, the content is parsed from memory and the name only labels it; without data,
  // the name is the path to open.
  return shared(in.data ? cafit::read_structure(in.name, *in.data, options)
                        : cafit::read_structure(in.name, options));
}

// Builds a new tuple of new views on each access, so s.models[0] is s.models[0] is False in Python
// although both show the same model. Code that loops should keep the tuple. A structure without
// models gives an empty tuple.
py::tuple models_of(const SharedStructure& s) {
  py::tuple models(s.structure->models.size());
  for (std::size_t k = 0; k < models.size(); ++k) models[k] = py::cast(ModelView{s.structure, k});
  return models;
}

}  // namespace

// None of these classes has a constructor for Python. Atoms and views come from the properties of
// the part above them, and a Structure comes from read_structure(), moved(), _from_columns() or
// unpickling, so each view starts with a valid place.
void add_structures(py::module_& m) {
  py::class_<cafit::Atom>(m, "Atom", R"doc(
One atom of a Structure as its record or row gives it (a copy: changing nothing in the
structure).)doc")
      .def_property_readonly(
          "name", [](const cafit::Atom& a) { return latin1(a.name.view()); },
          "The atom name without blanks: 'CA', 'OXT', \"O5'\".")
      .def_property_readonly(
          "element", [](const cafit::Atom& a) { return latin1(a.element.view()); },
          "The element as written (upper case in PDB files); '' where the file gives none.")
      .def_property_readonly(
          "altloc", [](const cafit::Atom& a) { return one_char(a.altloc); },
          "The alternate location, ' ' for none.")
      .def_readonly("occupancy", &cafit::Atom::occupancy, "1.0 where the file gives none.")
      .def_readonly("b_iso", &cafit::Atom::b_iso,
                    "The isotropic B-factor (temperature factor), 0.0 where not given.")
      .def_readonly("serial", &cafit::Atom::serial,
                    "The serial number (PDB columns 7-11, decimal or hybrid-36; _atom_site.id).")
      .def_readonly("charge", &cafit::Atom::charge, "The formal charge, 0 where not given.")
      .def_property_readonly(
          "coordinates",
          [](const cafit::Atom& a) {
            // Widening a float to double is exact, but it shows the digits the float really holds:
            // a coordinate read as 1.1 comes out as 1.100000023841858.
            return py::make_tuple(static_cast<double>(a.x), static_cast<double>(a.y),
                                  static_cast<double>(a.z));
          },
          "x, y, z in Å as read (single precision, given as Python floats).")
      .def("__repr__", [](const cafit::Atom& a) {
        // Rounded for display only; an atom CA at 1.5, -2, 0.25 reads <cafit.Atom CA (1.500,
        // -2.000, 0.250)>.
        return py::str("<cafit.Atom {} ({:.3f}, {:.3f}, {:.3f})>")
            .format(latin1(a.name.view()), a.x, a.y, a.z);
      });

  py::class_<ResidueView>(m, "ChainResidue", R"doc(
A residue of a Chain (a monomer, a ligand, a water, an ion): its identity and its atoms. A
view of the Structure, which it keeps alive.)doc")
      .def_property_readonly(
          "name", [](const ResidueView& r) { return latin1(r.get().name.view()); },
          "The residue name without blanks: 'ALA', 'DA', 'HOH'.")
      .def_property_readonly(
          "number", [](const ResidueView& r) { return r.get().number; },
          "The residue number (PDB columns 23-26, auth_seq_id, else label_seq_id).")
      .def_property_readonly(
          "icode", [](const ResidueView& r) { return one_char(r.get().icode); },
          "The insertion code, ' ' for none.")
      .def_property_readonly(
          "hetero", [](const ResidueView& r) { return r.get().hetero; },
          "Whether it was read from HETATM records (group_PDB HETATM).")
      .def_property_readonly(
          "subchain", [](const ResidueView& r) { return latin1(r.get().subchain.view()); },
          "label_asym_id where the mmCIF table has it, else ''.")
      .def_property_readonly(
          "entity", [](const ResidueView& r) { return latin1(r.get().entity.view()); },
          "label_entity_id where the mmCIF table has it, else ''.")
      .def_property_readonly(
          "atom_slice",
          [](const ResidueView& r) {
            // The end is exclusive: with first_atom 5 and atom_count 4 the slice is 5:9, atoms 5
            // to 8. The indices count within the chain, not the model, so the slice fits the
            // arrays and text lists of this residue's own chain and no other.
            const cafit::ChainResidue& res = r.get();
            return py::slice(static_cast<py::ssize_t>(res.first_atom),
                             static_cast<py::ssize_t>(res.first_atom + res.atom_count), 1);
          },
          "Where its atoms stand in its chain's atom arrays (chain.coordinates[r.atom_slice]).")
      .def_property_readonly(
          "atoms",
          [](const ResidueView& r) {
            // The atoms are stored in the chain; the residue supplies just the start and the
            // count.
            const cafit::Chain& c = r.chain.get();
            const cafit::ChainResidue& res = r.get();
            py::tuple atoms(res.atom_count);
            for (std::size_t k = 0; k < res.atom_count; ++k) {
              // Casting from a const reference copies the atom, so the Python Atom holds no share
              // of the structure and stays usable without it. For large chains the array
              // properties avoid making one object per atom.
              atoms[k] = py::cast(c.atoms[res.first_atom + k]);
            }
            return atoms;
          },
          "Its atoms in file order, a tuple of Atom.")
      .def(
          "__len__", [](const ResidueView& r) { return r.get().atom_count; },
          "__len__() -> int\n\nThe number of atoms.")
      .def("__repr__", [](const ResidueView& r) {
        const cafit::ChainResidue& res = r.get();
        // Number and insertion code are joined as they are usually written: 52 with code 'A'
        // becomes 52A, while a blank code is left out so that no stray space appears.
        std::string number = std::to_string(res.number);
        if (res.icode != ' ') number += res.icode;
        return py::str("<cafit.ChainResidue {} {}: {} atoms>")
            .format(latin1(res.name.view()), number, res.atom_count);
      });

  py::class_<ChainView>(m, "Chain", R"doc(
A chain of a StructureModel: consecutive atom records or rows of one chain id, with its
residues and, as read-only NumPy views, the fields of its atoms in file order. The same id
may stand for several chains of a model (a PDB file's TER ends a chain; the ligands and
waters listed after all polymers are chains of their own). A view of the Structure, which it
keeps alive.)doc")
      .def_property_readonly(
          "name", [](const ChainView& c) { return latin1(c.get().name); },
          "The chain id: the PDB chain column, auth_asym_id (else label_asym_id); '' for a "
          "blank one.")
      .def_property_readonly(
          "ended_by_ter", [](const ChainView& c) { return c.get().ended_by_ter; },
          "Whether a TER record follows its last atom (PDB files).")
      .def_property_readonly(
          "residues",
          [](const ChainView& c) {
            // Sized once from the chain, so the loop below can take its bound from the tuple and
            // index the residues with the same k.
            py::tuple residues(c.get().residues.size());
            for (std::size_t k = 0; k < residues.size(); ++k) {
              // Copies the ChainView into each residue, which raises the share count once per
              // residue. A single residue kept by the caller therefore holds the entire structure
              // in memory.
              residues[k] = py::cast(ResidueView{c, k});
            }
            return residues;
          },
          "Its residues in file order, a tuple of ChainResidue.")
      .def_property_readonly(
          "coordinates",
          [](py::object self) {
            // Takes the Python object and not a ChainView, because the array looks into the
            // structure's memory and needs an owner that keeps it alive. Only x is named; the 3
            // asks for three columns, so Atom has to keep x, y and z side by side in that order.
            return field_view(self, self.cast<const ChainView&>().get().atoms, &cafit::Atom::x, 3);
          },
          "x, y, z of every atom in Å, as read (float32 array of shape (n, 3)).")
      .def_property_readonly(
          "occupancies",
          [](py::object self) {
            // The 0 asks for a one-dimensional array, one value per atom, where coordinates pass 3
            // for a second axis.
            return field_view(self, self.cast<const ChainView&>().get().atoms,
                              &cafit::Atom::occupancy, 0);
          },
          "Occupancies (float32 array of shape (n,)).")
      .def_property_readonly(
          "b_factors",
          [](py::object self) {
            return field_view(self, self.cast<const ChainView&>().get().atoms, &cafit::Atom::b_iso,
                              0);
          },
          "Isotropic B-factors (float32 array of shape (n,)).")
      .def_property_readonly(
          "serials",
          [](py::object self) {
            // As a view it converts nothing, so the dtype Python sees is tied to the member's type
            // in Atom; changing that type changes the array's dtype.
            return field_view(self, self.cast<const ChainView&>().get().atoms, &cafit::Atom::serial,
                              0);
          },
          "Serial numbers (int32 array of shape (n,)).")
      .def_property_readonly(
          "charges",
          [](py::object self) {
            return field_view(self, self.cast<const ChainView&>().get().atoms, &cafit::Atom::charge,
                              0);
          },
          "Formal charges (int8 array of shape (n,)).")
      .def_property_readonly(
          "atom_names",
          [](const ChainView& c) {
            // Texts are decoded into new str objects on each access, unlike the numeric fields,
            // which are views. Fetch the list once before a loop over atoms.
            return atom_texts(c.get(), [](const cafit::Atom& a) { return latin1(a.name.view()); });
          },
          "Atom names without blanks (list of str).")
      .def_property_readonly(
          "elements",
          [](const ChainView& c) {
            // Atoms without an element contribute '', so the list keeps the chain's length and can
            // be indexed together with coordinates.
            return atom_texts(c.get(),
                              [](const cafit::Atom& a) { return latin1(a.element.view()); });
          },
          "Elements as written, '' where not given (list of str).")
      .def_property_readonly(
          "altlocs",
          [](const ChainView& c) {
            return atom_texts(c.get(), [](const cafit::Atom& a) { return one_char(a.altloc); });
          },
          "Alternate locations, ' ' for none (list of 1-character str).")
      .def(
          "__len__", [](const ChainView& c) { return c.get().residues.size(); },
          "__len__() -> int\n\nThe number of residues.")
      .def("__repr__", [](const ChainView& c) {
        // The id is shown with repr so that a blank one stays visible as ''. A chain A of 2
        // residues and 15 atoms reads <cafit.Chain 'A': 2 residues, 15 atoms>.
        return py::str("<cafit.Chain {!r}: {} residues, {} atoms>")
            .format(latin1(c.get().name), c.get().residues.size(), c.get().atoms.size());
      });

  py::class_<ModelView>(m, "StructureModel", R"doc(
One model of a Structure: the records between MODEL and ENDMDL, or one pdbx_PDB_model_num.
A view of the Structure, which it keeps alive.)doc")
      .def_property_readonly(
          "number", [](const ModelView& v) { return v.get().number; },
          "The model's number as the file gives it (1 for a file without models).")
      .def_property_readonly(
          "chains",
          [](const ModelView& v) {
            // Chains of equal id are not merged: the tuple has one entry per stored chain, and its
            // index, not the name, tells them apart.
            py::tuple chains(v.get().chains.size());
            for (std::size_t k = 0; k < chains.size(); ++k) {
              // The model index is passed on unchanged and k is added, so the second chain of the
              // first model is held as model 0, chain 1.
              chains[k] = py::cast(ChainView{v.structure, v.model, k});
            }
            return chains;
          },
          "Its chains in file order, a tuple of Chain.")
      .def(
          "__len__", [](const ModelView& v) { return v.get().chains.size(); },
          "__len__() -> int\n\nThe number of chains.")
      .def("__repr__", [](const ModelView& v) {
        // Shows the file's number, which need not match the place in Structure.models: the model
        // at index 0 may well be number 5.
        return py::str("<cafit.StructureModel {}: {} chains>")
            .format(v.get().number, v.get().chains.size());
      });

  // Wraps only the shared pointer, so handing out models, chains and residues copies no atoms.
  // Methods that seem to change a structure return a new one, and existing views go on showing the
  // old.
  py::class_<SharedStructure>(m, "Structure", R"doc(
A structure file read whole (read_structure()) or a structure of another package taken in
(Structure.from_gemmi(), from_mdanalysis(), from_biotite()): every model, chain, residue and
atom, never changed once made. compare(), compare_many() and compare_all() take it as they
take a path, its trace() by the chain and model they are given. Can be pickled and copied:
the copy holds the same fields to the last bit.)doc")
      .def_property_readonly(
          "name", [](const SharedStructure& s) { return decode_text(s.structure->name); },
          "The file as it was named (or the name given), which reports show.")
      .def_property_readonly(
          "format", [](const SharedStructure& s) { return format_word(s.structure->format); },
          "'pdb' or 'mmcif': the format read, whose rules trace() follows.")
      .def_property_readonly("models", &models_of,
                             "Its models in file order, a tuple of StructureModel.")
      .def(
          "__len__", [](const SharedStructure& s) { return s.structure->models.size(); },
          "__len__() -> int\n\nThe number of models.")
      .def(
          "trace",
          [](const SharedStructure& s, py::handle chain, py::handle model) {
            // Converted while the GIL is held; trace_of() below needs only the C++ options.
            const cafit::ReadOptions options = read_options(chain, model, "chain", "model");
            NamedTrace t;
            // The trace gets its own copy of the name, so it does not depend on the structure
            // afterwards.
            t.name = s.structure->name;
            // Reading the structure without the GIL is possible because it is const: other threads
            // may trace or write the same one at the same time. The result is turned into a Python
            // object only after this scope ends and the GIL is held again.
            py::gil_scoped_release release;
            t.trace = cafit::trace_of(*s.structure, options);
            return t;
          },
          py::arg("chain") = py::none(), py::arg("model") = py::none(),
          R"doc(trace(chain=None, model=None) -> Trace

The C-alpha trace cafit compares: read_trace(path, chain=chain, model=model) of the file it
was read from, to the bit. A chain or model it does not hold raises cafit.ContentError
naming those it holds.)doc")
      .def(
          "moved",
          [](const SharedStructure& s, py::handle fit) {
            // Checks the type and copies the fit first, so a wrong argument raises TypeError
            // before any work is done.
            const cafit::Fit f = fit_of(fit);
            py::gil_scoped_release release;
            // apply() gets the structure as const and its result goes into a share of its own. The
            // source and the views on it keep their coordinates, and both structures take up
            // memory while both are referenced.
            return shared(cafit::apply(f, *s.structure));
          },
          py::arg("fit"), R"doc(moved(fit) -> Structure

A copy with every atom moved by the fit (a Fit, or a Comparison's own fit): each coordinate
computed in double precision as the fit moves a point, kept to the nearest float; every other
field the same. Structure 1 of compare(path1, path2) moved onto structure 2 is
read_structure(path1).moved(comparison).)doc")
      .def(
          "write",
          [](const SharedStructure& s, py::handle path) {
            // Makes an owned string of the path under the GIL, since the writing below may not
            // touch the Python argument.
            const std::string p = path_bytes(path);
            py::gil_scoped_release release;
            cafit::write_structure(*s.structure, p);
          },
          py::arg("path"), R"doc(write(path) -> None

Writes the structure to path in the form its name tells: '.pdb' (or '.ent') or '.cif' (or
'.mmcif'), each optionally followed by '.gz', in any case: every model, chain, residue and
atom in order. Raises cafit.Error for a name that tells no form, for what the PDB columns
cannot hold (coordinates beyond -999.999 to 9999.999, a chain id of more than one character,
a residue number beyond -999 to 9999: write mmCIF instead), and for a failing write; the
file is written under a temporary name and renamed when whole, so nothing is left on
failure.)doc")
      .def("__repr__",
           [](const SharedStructure& s) {
             // No total is stored, so the atoms are summed over the chains of all models: 20
             // models of 300 atoms show as 6000. The cost grows with the number of chains, not
             // atoms.
             std::size_t atoms = 0;
             for (const cafit::StructureModel& model : s.structure->models) {
               for (const cafit::Chain& c : model.chains) atoms += c.atoms.size();
             }
             return py::str("<cafit.Structure {!r}: {} models, {} atoms>")
                 .format(decode_text(s.structure->name), s.structure->models.size(), atoms);
           })
      .def(py::pickle(
          [](const SharedStructure& s) {
            // Saving and loading both go through structure_fields() under the same
            // structure_layout, so the order of fields written has to stay the order read. Change
            // them together.
            StateWriter w(structure_layout);
            structure_fields(w, *s.structure);
            return w.state();
          },
          [](const py::tuple& state) {
            StateReader r(state, "Structure", structure_layout);
            // Filled as a plain local because a shared structure is const; it is moved into its
            // share only after the checks have passed.
            cafit::Structure s;
            structure_fields(r, s);
            // The check must come before sharing: the views index models, chains and residues
            // without bounds checks, and a residue whose first_atom + atom_count ran past its
            // chain's atoms would make them read outside the vector.
            r.finish(valid_structure(s));
            return shared(std::move(s));
          }))
      .def("__reduce__", reduce_to_state)
      .def_static("_from_columns", &structure_from_columns, py::arg("name"), py::arg("format"),
                  py::arg("columns"),
                  "_from_columns(name, format, columns) -> Structure\n\nA structure of atoms "
                  "given column by column (the adapters' common way in).");

  // Only path may be given by position. It defaults to None so that data= can stand alone, and
  // input_of() receives path, data and name together to settle which is used.
  m.def(
      "read_structure", &read_structure, py::arg("path") = py::none(), py::kw_only(),
      py::arg("data") = py::none(), py::arg("name") = py::none(), py::arg("chain") = py::none(),
      py::arg("model") = py::none(),
      R"doc(read_structure(path=None, *, data=None, name=None, chain=None, model=None) -> Structure

Reads every model, chain, residue and atom of a structure file (str, bytes or os.PathLike),
or of a file's content given as data= under name= (default "<data>"), as read_trace takes
them: PDB (ATOM and HETATM records) or mmCIF (the first data block's _atom_site table),
plain or compressed, as a stream. chain= keeps only the chains of that id (in every model
kept), model= only that model. Raises cafit.Error as read_trace does, and also for a bad
number in any field it reads (B-factor, occupancy, serial, charge); a chain or model that
is not there raises cafit.ContentError naming those that are.)doc");

  // Takes paths and not a Structure, because the library needs the input's own text to carry over
  // what a Structure does not hold.
  m.def(
      "write_superposed",
      [](py::handle input, py::handle fit, py::handle output) {
        // The three arguments are converted in the order of the signature, so the first bad one is
        // the one reported, and all are plain C++ values before the GIL is released.
        const std::string in = path_bytes(input);
        const cafit::Fit f = fit_of(fit);
        const std::string out = path_bytes(output);
        py::gil_scoped_release release;
        cafit::write_superposed(in, f, out);
      },
      py::arg("input"), py::arg("fit"), py::arg("output"),
      R"doc(write_superposed(input, fit, output) -> None

Writes the structure file at input whole (every model, chain, hetero group, water and atom)
moved by the fit (a Fit, or a Comparison's own fit) to output, as `cafit --superposed OUTPUT`
writes it, in the form the output's name tells (as Structure.write()). Where the input is of
that format its text is rewritten as it is read: every byte but the coordinates (and the
anisotropic factors, turned with the atoms) stays as it was; the moved coordinates are
rounded to 3 decimals. Otherwise the structure is read whole and written as
Structure.write() writes it. Raises cafit.Error as read_structure and Structure.write() do;
nothing is left on failure.)doc");
}

}  // namespace cafit_python

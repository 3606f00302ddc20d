// Coordinates from memory: a Trace from NumPy arrays, a Structure from columns of atoms.
#include "memory.hpp"

#include <cafit/cafit.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arrays.hpp"

namespace cafit_python {

namespace {

using Ints = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// The length of one column, which every column must have.
void check_length(py::ssize_t got, py::ssize_t n, const std::string& what) {
  // The exact match is what lets the callers copy n values from a raw pointer, or index a column
  // by the coordinate row, without a further bounds check.
  if (got != n) {
    throw py::value_error(what + " must hold " + std::to_string(n) + " values (one a " +
                          "coordinate row), not " + std::to_string(got));
  }
}

// The coordinates as floats, each the nearest float of the value given, refused where a
// file's would be: not finite, or beyond max_coordinate.
std::vector<float> coordinates_of(py::handle obj, const char* what) {
  const Doubles a = as_points(obj, what);
  std::vector<float> out(static_cast<std::size_t>(a.size()));
  for (std::size_t k = 0; k < out.size(); ++k) {
    const double v = a.data()[k];
    // The limit is tested on the double, before narrowing: near 1e6 neighbouring floats lie 0.0625
    // apart, so 1000000.01 would round to 1000000.0 and pass if the float were tested.
    if (std::fabs(v) > static_cast<double>(cafit::max_coordinate)) {
      throw py::value_error(std::string(what) + " holds " + std::to_string(v) +
                            ": cafit takes coordinates up to 1e6 Å in size");
    }
    out[k] = static_cast<float>(v);
  }
  return out;
}

// One column of whole numbers, n of them, each within [low, high].
std::vector<std::int64_t> ints_of(py::handle obj, py::ssize_t n, const std::string& what,
                                  std::int64_t low, std::int64_t high) {
  if (PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr())) {
    throw py::type_error(what + " must be a sequence of ints");
  }
  // ensure() gives a null handle and clears the Python error when the object cannot become an
  // array, so the test below can raise one plain TypeError.
  const py::array raw = py::array::ensure(obj);
  // The kind is tested on the array as given, because the conversion to Ints is a forced cast that
  // would turn 2.7 into 2. Booleans pass and become 0 or 1. An empty list has no int kind (NumPy
  // makes it float64), hence the exemption for size 0.
  if (!raw || (raw.size() > 0 && raw.dtype().kind() != 'i' && raw.dtype().kind() != 'u' &&
               raw.dtype().kind() != 'b')) {
    throw py::type_error(what + " must be a sequence of ints");
  }
  const Ints a = Ints::ensure(raw);
  if (!a || a.ndim() != 1) throw py::value_error(what + " must be one-dimensional");
  check_length(a.shape(0), n, what);
  // Ints is C-contiguous, so a strided column has been copied into one run by now, and the length
  // check above keeps the end pointer inside it.
  std::vector<std::int64_t> out(a.data(), a.data() + n);
  // The bounds are those of the field the caller will fill: its later static_cast to a narrower
  // type, such as int8 for a charge within -128 to 127, then keeps the value.
  for (const std::int64_t v : out) {
    if (v < low || v > high) {
      throw py::value_error(what + " holds " + std::to_string(v) + ", beyond " +
                            std::to_string(low) + " to " + std::to_string(high));
    }
  }
  return out;
}

// One column of n real numbers, copied out of the array. No range is applied here, unlike in
// ints_of and coordinates_of.
std::vector<double> doubles_of(py::handle obj, py::ssize_t n, const std::string& what) {
  const Doubles a = as_doubles(obj, what.c_str());
  if (a.ndim() != 1) throw py::value_error(what + " must be one-dimensional");
  check_length(a.shape(0), n, what);
  return std::vector<double>(a.data(), a.data() + n);
}

// One column of texts, each a str of at most `capacity` characters of Latin-1 (one byte
// each in the structure, as a file's).
std::vector<std::string> texts_of(py::handle obj, py::ssize_t n, const std::string& what,
                                  std::size_t capacity) {
  // A str is itself a sequence of one-character strs: "ABC" given for three residues would
  // otherwise be read as the names "A", "B" and "C".
  if (PyUnicode_Check(obj.ptr())) throw py::type_error(what + " must be a sequence of str");
  // The borrow merely takes a reference, so it may stand before the check that the object is a
  // sequence; no sequence call is made on it until then.
  const py::sequence seq = py::reinterpret_borrow<py::sequence>(obj);
  if (!PySequence_Check(obj.ptr())) throw py::type_error(what + " must be a sequence of str");
  check_length(static_cast<py::ssize_t>(py::len(seq)), n, what);
  std::vector<std::string> out(static_cast<std::size_t>(n));
  for (py::ssize_t k = 0; k < n; ++k) {
    const py::object item = seq[static_cast<std::size_t>(k)];
    if (!PyUnicode_Check(item.ptr())) throw py::type_error(what + " must be a sequence of str");
    // This returns a new reference, or null with a Python error set when a character lies beyond
    // U+00FF.
    PyObject* bytes = PyUnicode_AsLatin1String(item.ptr());
    if (bytes == nullptr) {
      // The encoding error is cleared first, since py::repr below calls back into Python, which
      // must not happen with an exception pending.
      PyErr_Clear();
      throw py::value_error(what + " holds " + py::repr(item).cast<std::string>() +
                            ": only Latin-1 characters, one byte each, as a file holds them");
    }
    // The bytes are copied with their explicit size, so a NUL inside a text does not cut it short,
    // and before the reference is dropped, as the pointer belongs to the bytes object.
    out[static_cast<std::size_t>(k)].assign(PyBytes_AS_STRING(bytes),
                                            static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
    // Latin-1 holds one byte a character, so the byte size compared here is also the number of
    // characters the message speaks of.
    if (out[static_cast<std::size_t>(k)].size() > capacity) {
      throw py::value_error(what + " holds " + py::repr(item).cast<std::string>() +
                            ", longer than " + std::to_string(capacity) + " characters");
    }
  }
  return out;
}

// A one-character field ("" or " " for none).
char one_char(const std::string& text) {
  // Callers pass texts that texts_of has limited to one character, so nothing is dropped by taking
  // the first.
  return text.empty() ? ' ' : text[0];
}

// Columns given by name in a dict, each optional unless asked for.
class Columns {
 public:
  explicit Columns(py::handle columns) {
    if (!PyDict_Check(columns.ptr())) throw py::type_error("columns must be a dict");
    dict_ = py::reinterpret_borrow<py::dict>(columns);
  }
  // A key whose value is None counts as absent, so an optional column may be passed as None and a
  // required one given so is reported as missing.
  bool has(const char* key) const { return dict_.contains(key) && !dict_[key].is_none(); }
  py::object get(const char* key) const {
    if (!has(key)) throw py::value_error(std::string("the column '") + key + "' is missing");
    return dict_[key];
  }

 private:
  py::dict dict_;
};

}  // namespace

NamedTrace trace_from_arrays(py::handle coordinates, py::handle numbers, py::handle names,
                             py::handle insertion_codes, py::handle name) {
  NamedTrace t;
  if (!PyUnicode_Check(name.ptr())) throw py::type_error("name must be a str");
  t.name = path_bytes(name);
  const std::vector<float> xyz = coordinates_of(coordinates, "coordinates");
  const auto n = static_cast<py::ssize_t>(xyz.size() / 3);
  // The count is checked before the residues are allocated and before the other columns are
  // converted.
  if (n > cafit::max_residues) {
    throw py::value_error("a trace may have at most " + std::to_string(cafit::max_residues) +
                          " residues, as cafit takes from a file; not " + std::to_string(n));
  }
  t.trace.residues.resize(static_cast<std::size_t>(n));
  // In these three vectors, empty means "not given", and the loop then uses the default. A column
  // given for n = 0 is empty too, but then the loop does not run.
  std::vector<std::int64_t> number;
  if (!numbers.is_none()) number = ints_of(numbers, n, "numbers", INT32_MIN, INT32_MAX);
  std::vector<std::string> name3;
  if (!names.is_none()) name3 = texts_of(names, n, "names", 3);
  std::vector<std::string> codes;
  if (!insertion_codes.is_none()) codes = texts_of(insertion_codes, n, "insertion_codes", 1);
  for (std::size_t k = 0; k < t.trace.residues.size(); ++k) {
    cafit::Residue& r = t.trace.residues[k];
    r.x = xyz[3 * k];
    r.y = xyz[3 * k + 1];
    r.z = xyz[3 * k + 2];
    r.number =
        number.empty() ? static_cast<std::int32_t>(k + 1) : static_cast<std::int32_t>(number[k]);
    const std::string text = name3.empty() ? std::string("UNK") : name3[k];
    // An empty name is refused here because texts_of sets no lower limit; it would otherwise leave
    // a name of three blanks.
    if (text.empty()) throw py::value_error("names holds an empty name");
    r.name = {' ', ' ', ' '};
    // Right-justifies the name over the blanks: "CA" has size 2, so its letters go to places 1 and
    // 2, giving " CA", while "ALA" starts at place 0. The limit of 3 passed to texts_of keeps 3 -
    // size from wrapping below zero.
    for (std::size_t c = 0; c < text.size(); ++c) r.name[3 - text.size() + c] = text[c];
    r.insertion_code = codes.empty() ? ' ' : one_char(codes[k]);
  }
  return t;
}

// Converts and checks the columns first, then walks the atoms once in the order given, opening a
// model, chain or residue wherever its values differ from those of the atom before. Nothing is
// sorted or merged, so the caller must give atoms already grouped. With no atoms the result has no
// models.
SharedStructure structure_from_columns(py::handle name, py::handle format, py::handle columns) {
  const Columns c(columns);
  cafit::Structure s;
  s.name = path_bytes(name);
  const std::string word = format.cast<std::string>();
  if (word != "pdb" && word != "mmcif") throw py::value_error("format must be 'pdb' or 'mmcif'");
  s.format = word == "pdb" ? cafit::FileFormat::pdb : cafit::FileFormat::mmcif;

  // The coordinates come first because their row count n is the length demanded of all the other
  // columns.
  const std::vector<float> xyz = coordinates_of(c.get("coordinates"), "coordinates");
  const auto n = static_cast<py::ssize_t>(xyz.size() / 3);
  const auto count = static_cast<std::size_t>(n);
  // An optional column left out becomes an empty vector, which the loop takes as the sign to use a
  // default; one that is given has exactly n entries.
  const auto ints = [&](const char* key, std::int64_t low, std::int64_t high) {
    return c.has(key) ? ints_of(c.get(key), n, key, low, high) : std::vector<std::int64_t>();
  };
  const auto texts = [&](const char* key, std::size_t capacity) {
    return c.has(key) ? texts_of(c.get(key), n, key, capacity) : std::vector<std::string>();
  };
  // Keys are merely compared with the key of the atom before, so their size has no meaning; this
  // range refuses just the lowest int64 value.
  constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
  const std::vector<std::int64_t> models = ints("models", INT32_MIN, INT32_MAX);
  const std::vector<std::int64_t> chain_keys = ints("chain_keys", -big, big);
  const std::vector<std::string> chain_names =
      texts_of(c.get("chain_names"), n, "chain_names", 255);
  const std::vector<std::int64_t> residue_keys = ints("residue_keys", -big, big);
  // The capacity is enforced here, before the loop hands the text to assign_unchecked; the same
  // holds for the other texts stored that way.
  const std::vector<std::string> residue_names =
      texts_of(c.get("residue_names"), n, "residue_names", cafit::ResidueName::capacity);
  const std::vector<std::int64_t> residue_numbers =
      ints_of(c.get("residue_numbers"), n, "residue_numbers", INT32_MIN, INT32_MAX);
  const std::vector<std::string> icodes = texts("insertion_codes", 1);
  const std::vector<std::int64_t> hetero = ints("hetero", 0, 1);
  const std::vector<std::string> atom_names =
      texts_of(c.get("atom_names"), n, "atom_names", cafit::AtomName::capacity);
  const std::vector<std::string> elements = texts("elements", 2);
  const std::vector<std::string> altlocs = texts("altlocs", 1);
  const std::vector<double> occupancies = c.has("occupancies")
                                              ? doubles_of(c.get("occupancies"), n, "occupancies")
                                              : std::vector<double>();
  const std::vector<double> b_factors =
      c.has("b_factors") ? doubles_of(c.get("b_factors"), n, "b_factors") : std::vector<double>();
  const std::vector<std::int64_t> serials = ints("serials", INT32_MIN, INT32_MAX);
  const std::vector<std::int64_t> charges = ints("charges", -128, 127);
  const std::vector<std::string> subchains = texts("subchains", cafit::SubchainName::capacity);
  const std::vector<std::string> entities = texts("entities", cafit::SubchainName::capacity);

  // Model numbers already opened. Models 1, 1, 2, 1 are refused at the fourth atom, since going
  // back to model 1 would make a second model of that number. The scan runs just when the number
  // changes.
  std::vector<std::int32_t> seen_models;
  // Both pointers lead into vectors that grow, and growth may move the elements, so each is set
  // anew right after an element is appended to its vector.
  cafit::Chain* chain = nullptr;
  cafit::ChainResidue* residue = nullptr;
  for (std::size_t k = 0; k < count; ++k) {
    const auto model_number = static_cast<std::int32_t>(models.empty() ? 1 : models[k]);
    const bool new_model = s.models.empty() || s.models.back().number != model_number;
    if (new_model) {
      for (const std::int32_t m : seen_models) {
        if (m == model_number) {
          throw py::value_error("the atoms of model " + std::to_string(model_number) +
                                " must stand together");
        }
      }
      seen_models.push_back(model_number);
      s.models.emplace_back();
      s.models.back().number = model_number;
    }
    // new_model is true for the first atom and is tested first, so k - 1 is not evaluated at k =
    // 0. Keys part neighbouring chains of one name: names A, A with keys 1, 2 make two chains. A
    // name that returns after another chain opens a new chain and is not refused.
    const bool new_chain = new_model || chain_names[k] != chain_names[k - 1] ||
                           (!chain_keys.empty() && chain_keys[k] != chain_keys[k - 1]);
    if (new_chain) {
      s.models.back().chains.emplace_back();
      chain = &s.models.back().chains.back();
      chain->name = chain_names[k];
      // Forces a new residue at the chain's start, even if its number and name equal those of the
      // last residue before.
      residue = nullptr;
    }
    // Built for each atom but stored just when it opens a residue, so the residue keeps the
    // subchain and entity of its first atom, and a change in those two alone does not start
    // another.
    cafit::ChainResidue next;
    next.name.assign_unchecked(residue_names[k]);
    next.number = static_cast<std::int32_t>(residue_numbers[k]);
    next.icode = icodes.empty() ? ' ' : one_char(icodes[k]);
    next.hetero = !hetero.empty() && hetero[k] != 0;
    if (!subchains.empty()) next.subchain.assign_unchecked(subchains[k]);
    if (!entities.empty()) next.entity.assign_unchecked(entities[k]);
    // Without keys, a residue is a run of atoms of one number, insertion code, name and kind,
    // as a file's records make one.
    const bool new_residue =
        residue == nullptr ||
        (residue_keys.empty() ? residue->number != next.number || residue->icode != next.icode ||
                                    residue->name != next.name || residue->hetero != next.hetero
                              : residue_keys[k] != residue_keys[k - 1]);
    if (new_residue) {
      // An index into the chain's own atoms, taken before this atom is appended: after a first
      // residue of five atoms the next one gets 5.
      next.first_atom = chain->atoms.size();
      chain->residues.push_back(next);
      residue = &chain->residues.back();
    }
    cafit::Atom a;
    a.x = xyz[3 * k];
    a.y = xyz[3 * k + 1];
    a.z = xyz[3 * k + 2];
    a.name.assign_unchecked(atom_names[k]);
    if (!elements.empty()) a.element.assign_unchecked(elements[k]);
    if (!altlocs.empty()) a.altloc = one_char(altlocs[k]);
    a.occupancy = occupancies.empty() ? 1.0f : static_cast<float>(occupancies[k]);
    a.b_iso = b_factors.empty() ? 0.0f : static_cast<float>(b_factors[k]);
    // The default serial counts through the whole structure from 1 and does not start again at a
    // new model or chain.
    a.serial =
        static_cast<std::int32_t>(serials.empty() ? static_cast<std::int64_t>(k + 1) : serials[k]);
    a.charge = static_cast<std::int8_t>(charges.empty() ? 0 : charges[k]);
    chain->atoms.push_back(a);
    // Must follow the residue step above, so that the atom is counted to the residue it belongs
    // to; first_atom and this count together mark out the residue's atoms.
    ++residue->atom_count;
  }
  // A PDB file's writer puts TER after each chain of polymer residues; the chain read from
  // such a file ends there.
  if (s.format == cafit::FileFormat::pdb) {
    // One residue that is not hetero is enough to mark the chain; a chain of hetero residues
    // alone, such as waters, is left unmarked. Without a "hetero" column no residue is hetero, so
    // all chains are marked.
    for (cafit::StructureModel& m : s.models) {
      for (cafit::Chain& ch : m.chains) {
        for (const cafit::ChainResidue& r : ch.residues)
          ch.ended_by_ter = ch.ended_by_ter || !r.hetero;
      }
    }
  }
  SharedStructure out;
  // The structure is moved, not copied, and is const from here on, so changes such as the marking
  // above must come before this.
  out.structure = std::make_shared<const cafit::Structure>(std::move(s));
  return out;
}

}  // namespace cafit_python

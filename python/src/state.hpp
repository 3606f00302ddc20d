// Pickling: every field of the module's objects written and read in one layout for both ways.
#ifndef CAFIT_PYTHON_STATE_HPP_
#define CAFIT_PYTHON_STATE_HPP_

#include <cafit/cafit.hpp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "binding.hpp"
#include "names.hpp"

namespace cafit_python {

// The pickled state of the module's objects: every field, little-endian, floats by their
// bits, so that an unpickled object gives the same arrays and texts to the last bit on any
// machine. State: (layout version, bytes). Each layout is written once, in the *_fields
// functions below, for both directions; a type's later layout adds fields at the end, and the
// earlier layouts still load.
class StateWriter {
 public:
  explicit StateWriter(int version) : version_(version) {}
  int version() const { return version_; }
  void operator()(std::int32_t v) { put(static_cast<std::uint32_t>(v), 4); }
  void operator()(std::int64_t v) { put(static_cast<std::uint64_t>(v), 8); }
  void operator()(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put(bits, 4);
  }
  void operator()(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put(bits, 8);
  }
  void operator()(cafit::FitStatus s) { (*this)(static_cast<std::int32_t>(s)); }
  void operator()(bool v) { put(v ? 1 : 0, 1); }
  void operator()(char c) { put(static_cast<unsigned char>(c), 1); }
  void operator()(std::int8_t v) { put(static_cast<std::uint8_t>(v), 1); }
  void operator()(std::uint64_t v) { put(v, 8); }
  template <std::size_t N>
  void operator()(const cafit::ShortName<N>& name) {
    (*this)(name.str());
  }
  void operator()(const std::array<char, 3>& c) { out_.append(c.data(), c.size()); }
  void operator()(const std::string& s) {
    put(s.size(), 8);
    out_ += s;
  }
  // The insertion codes of `items`, one byte each, as a string.
  template <typename T>
  void insertion_codes(const std::vector<T>& items) {
    std::string codes;
    codes.reserve(items.size());
    for (const T& item : items) codes += item.insertion_code;
    (*this)(codes);
  }
  // A count, then each item as `each` writes it.
  template <typename T, typename Each>
  void operator()(const std::vector<T>& items, std::size_t, Each each) {
    put(items.size(), 8);
    for (const T& item : items) each(*this, item);
  }
  // 0 for none, or 1 and the item as `each` writes it.
  template <typename T, typename Each>
  void operator()(const std::optional<T>& item, Each each) {
    (*this)(static_cast<std::int32_t>(item.has_value()));
    if (item) each(*this, *item);
  }
  template <typename T, typename Each>
  void operator()(const std::shared_ptr<T>& item, Each each) {
    (*this)(static_cast<std::int32_t>(item != nullptr));
    if (item) each(*this, *item);
  }
  py::tuple state() const { return py::make_tuple(version_, py::bytes(out_)); }

 private:
  void put(std::uint64_t v, int size) {
    for (int k = 0; k < size; ++k) out_ += static_cast<char>((v >> (8 * k)) & 0xff);
  }

  int version_;
  std::string out_;
};

// Reads what StateWriter wrote in layout 1 to `latest`; ValueError for anything else.
class StateReader {
 public:
  StateReader(const py::tuple& state, const char* type, int latest) : type_(type) {
    if (state.size() != 2 || !py::isinstance<py::int_>(state[0]) ||
        !py::isinstance<py::bytes>(state[1])) {
      bad();
    }
    const long long version = PyLong_AsLongLong(state[0].ptr());
    if (version < 1 || version > latest) {
      PyErr_Clear();
      bad();
    }
    version_ = static_cast<int>(version);
    in_ = state[1].cast<std::string>();
  }
  int version() const { return version_; }
  void operator()(std::int32_t& v) { v = static_cast<std::int32_t>(take(4)); }
  void operator()(std::int64_t& v) { v = static_cast<std::int64_t>(take(8)); }
  void operator()(float& v) {
    const auto bits = static_cast<std::uint32_t>(take(4));
    std::memcpy(&v, &bits, sizeof v);
  }
  void operator()(double& v) {
    const std::uint64_t bits = take(8);
    std::memcpy(&v, &bits, sizeof v);
  }
  void operator()(cafit::FitStatus& s) {
    std::int32_t v = 0;
    (*this)(v);
    if (v < -2 || v > 0) bad();
    s = static_cast<cafit::FitStatus>(v);
  }
  void operator()(bool& v) {
    const std::uint64_t b = take(1);
    if (b > 1) bad();
    v = b == 1;
  }
  void operator()(char& c) { c = static_cast<char>(take(1)); }
  void operator()(std::int8_t& v) { v = static_cast<std::int8_t>(take(1)); }
  void operator()(std::uint64_t& v) { v = take(8); }
  template <std::size_t N>
  void operator()(cafit::ShortName<N>& name) {
    std::string text;
    (*this)(text);
    if (text.size() > N) bad();
    name.assign_unchecked(text);
  }
  void operator()(std::array<char, 3>& c) {
    need(3);
    std::memcpy(c.data(), in_.data() + at_, 3);
    at_ += 3;
  }
  void operator()(std::string& s) {
    const std::uint64_t size = take(8);
    need(size);
    s = in_.substr(at_, size);
    at_ += size;
  }
  // The insertion codes of `items`, one for each.
  template <typename T>
  void insertion_codes(std::vector<T>& items) {
    std::string codes;
    (*this)(codes);
    if (codes.size() != items.size()) bad();
    for (std::size_t k = 0; k < items.size(); ++k) items[k].insertion_code = codes[k];
  }
  // A count of items of `item_size` bytes each (no more than the rest can hold), then each.
  template <typename T, typename Each>
  void operator()(std::vector<T>& items, std::size_t item_size, Each each) {
    const std::uint64_t count = take(8);
    if (count > (in_.size() - at_) / item_size) bad();
    items.resize(static_cast<std::size_t>(count));
    for (T& item : items) each(*this, item);
  }
  template <typename T, typename Each>
  void operator()(std::optional<T>& item, Each each) {
    std::int32_t present = 0;
    (*this)(present);
    if (present < 0 || present > 1) bad();
    item.reset();
    if (present == 1) each(*this, item.emplace());
  }
  template <typename T, typename Each>
  void operator()(std::shared_ptr<T>& item, Each each) {
    std::optional<T> read;
    (*this)(read, each);
    item = read ? std::make_shared<T>(std::move(*read)) : nullptr;
  }
  // The end of the state, which the object read must make sense of.
  void finish(bool valid) const {
    if (at_ != in_.size() || !valid) bad();
  }

 private:
  [[noreturn]] void bad() const {
    throw py::value_error(std::string("not a pickled cafit.") + type_ + " state");
  }
  void need(std::uint64_t size) const {
    if (size > in_.size() - at_) bad();
  }
  std::uint64_t take(int size) {
    need(static_cast<std::uint64_t>(size));
    std::uint64_t v = 0;
    for (int k = 0; k < size; ++k) {
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_[at_ + k])) << (8 * k);
    }
    at_ += static_cast<std::size_t>(size);
    return v;
  }

  const char* type_;
  int version_ = 0;
  std::string in_;
  std::size_t at_ = 0;
};

template <typename IO, typename FitT>
void fit_fields(IO& io, FitT& f) {
  for (auto& row : f.rotation) {
    for (auto& v : row) io(v);
  }
  for (auto& v : f.translation) io(v);
  io(f.residual);
  io(f.status);
}

// Every field of cafit::Residue: one added there must be added here. Layout 2 added the
// insertion codes, after the residues (a trace of layout 1 has none: blanks).
constexpr int trace_layout = 2;
template <typename IO, typename TraceT>
void trace_fields(IO& io, TraceT& t) {
  io(t.name);
  io(t.trace.residues, 19, [](IO& each, auto& r) {
    each(r.number);
    each(r.name);
    each(r.x);
    each(r.y);
    each(r.z);
  });
  if (io.version() >= 2) io.insertion_codes(t.trace.residues);
}

template <typename IO, typename AlignmentT>
void alignment_fields(IO& io, AlignmentT& a) {
  io(a.sequence1);
  io(a.sequence2);
  io(a.score);
  io(a.aligned);
  io(a.identical);
}

// Every field of cafit::Scores: one added there must be added here. Scores of layout 2 (and
// comparisons of layout 5) added the superpositions of the GDT averages (`gdt_fits`); those
// of earlier layouts load with the identity for them.
constexpr int scores_layout = 2;
template <typename IO, typename ScoresT>
void scores_fields(IO& io, ScoresT& s, bool gdt_fits) {
  io(s.normalise_length);
  io(s.d0);
  io(s.tm_score);
  fit_fields(io, s.superposition);
  io(s.maxsub);
  fit_fields(io, s.maxsub_superposition);
  for (auto& p : s.gdt_p) io(p);
  for (auto& f : s.gdt_superpositions) fit_fields(io, f);
  io(s.gdt_ts);
  io(s.gdt_ha);
  io(s.lddt);
  io(s.lddt_conserved);
  io(s.lddt_checked);
  io(s.lddt_per_residue, 8, [](IO& each, auto& v) { each(v); });
  if (gdt_fits) {
    fit_fields(io, s.gdt_ts_superposition);
    fit_fields(io, s.gdt_ha_superposition);
  }
}

// Whether pickled scores could be the library's: a length and a d0 it would give.
inline bool valid_scores(cafit::Scores& s) {
  return s.normalise_length > 0 && s.d0 > 0.0 && s.lddt_conserved >= 0 &&
         s.lddt_conserved <= s.lddt_checked;
}

// Every field of cafit::Comparison: one added there must be added here. Layout 2 added the
// alignment, layout 3 the scores, layout 4 the insertion codes of the displacements, layout 5
// the count of pairs whose names differ and the scores' GDT superpositions (a comparison of an
// earlier layout loads with no count: no numbering hint).
constexpr int comparison_layout = 5;
template <typename IO, typename ComparisonT>
void comparison_fields(IO& io, ComparisonT& nc) {
  auto& c = nc.comparison;
  io(nc.name1);
  io(nc.name2);
  io(c.length1);
  io(c.length2);
  io(c.pairs, 8, [](IO& each, auto& p) {
    each(p.index1);
    each(p.index2);
  });
  fit_fields(io, c.fit);
  io(c.rmsd_double);
  io(c.rmsd_printed);
  io(c.distance_rmsd_double);
  io(c.distance_rmsd_printed);
  io(c.displacements, 23, [](IO& each, auto& d) {
    each(d.number);
    each(d.name);
    each(d.dx);
    each(d.dy);
    each(d.dz);
    each(d.length);
  });
  if (io.version() >= 2) io(c.alignment, [](IO& each, auto& a) { alignment_fields(each, a); });
  const bool gdt_fits = io.version() >= 5;
  if (io.version() >= 3) {
    io(nc.scores, [gdt_fits](IO& each, auto& s) { scores_fields(each, s, gdt_fits); });
  }
  if (io.version() >= 4) io.insertion_codes(c.displacements);
  if (io.version() >= 5) io(c.differing_names);
}

// Whether the scores of a pickled comparison, if any, could be its own: one lDDT value per
// residue of structure 1, and pairs to score.
inline bool valid_comparison(NamedComparison& c) {
  return c.scores == nullptr ||
         (valid_scores(*c.scores) && !c.comparison.pairs.empty() &&
          c.scores->lddt_per_residue.size() == static_cast<std::size_t>(c.comparison.length1));
}

// A model's layout is its trace's.
template <typename IO, typename ModelT>
void model_fields(IO& io, ModelT& m) {
  io(m.number);
  trace_fields(io, *m.trace);
}

// Every field of cafit::Structure and its parts: one added there must be added here.
constexpr int structure_layout = 1;
template <typename IO, typename StructureT>
void structure_fields(IO& io, StructureT& s) {
  io(s.name);
  auto format = static_cast<std::int32_t>(s.format);
  io(format);
  if constexpr (!std::is_const_v<StructureT>) s.format = static_cast<cafit::FileFormat>(format);
  io(s.models, 12, [](IO& each_model, auto& m) {
    each_model(m.number);
    each_model(m.chains, 25, [](IO& each_chain, auto& c) {
      each_chain(c.name);
      each_chain(c.ended_by_ter);
      each_chain(c.residues, 46, [](IO& each, auto& r) {
        each(r.name);
        each(r.number);
        each(r.icode);
        each(r.hetero);
        each(r.subchain);
        each(r.entity);
        each(r.first_atom);
        each(r.atom_count);
      });
      each_chain(c.atoms, 42, [](IO& each, auto& a) {
        each(a.x);
        each(a.y);
        each(a.z);
        each(a.occupancy);
        each(a.b_iso);
        each(a.serial);
        each(a.name);
        each(a.element);
        each(a.altloc);
        each(a.charge);
      });
    });
  });
}

// Whether a structure read from a pickle could be the library's: a known format, and each
// chain's residues holding its atoms in order, each atom once.
inline bool valid_structure(cafit::Structure& s) {
  if (s.format != cafit::FileFormat::pdb && s.format != cafit::FileFormat::mmcif) return false;
  for (const cafit::StructureModel& m : s.models) {
    for (const cafit::Chain& c : m.chains) {
      std::size_t next = 0;
      for (const cafit::ChainResidue& r : c.residues) {
        if (r.first_atom != next || r.atom_count > c.atoms.size() - next) return false;
        next += r.atom_count;
      }
      if (next != c.atoms.size()) return false;
    }
  }
  return true;
}

template <typename IO, typename MatrixT>
void matrix_fields(IO& io, MatrixT& m) {
  for (auto* cells : {&m.rmsd, &m.distance_rmsd}) io(*cells, 4, [](IO& each, auto& v) { each(v); });
  io(m.common, 4, [](IO& each, auto& v) { each(v); });
}

// __getstate__ and __setstate__ for a type whose layout `fields(io, object)` gives, in its
// latest version `layout`; `valid` says whether an object read makes sense.
template <typename T, typename Fields>
auto pickle_by_fields(
    const char* type, Fields fields, int layout = 1, bool (*valid)(T&) = [](T&) { return true; }) {
  return py::pickle(
      [fields, layout](const T& object) {
        StateWriter w(layout);
        fields(w, object);
        return w.state();
      },
      [fields, type, layout, valid](const py::tuple& state) {
        StateReader r(state, type, layout);
        T object;
        fields(r, object);
        r.finish(valid(object));
        return object;
      });
}

// __reduce__ of the pickled types: (copyreg.__newobj__, (type,), state), what protocol 2
// makes of them by itself, for every protocol. Protocols 0 and 1 would otherwise make the
// object by copyreg._reconstructor, whose object.__new__ cannot make these; __newobj__ calls
// the type's own __new__, and the state then goes to __setstate__.
inline py::tuple reduce_to_state(const py::object& self) {
  const py::handle type(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
  return py::make_tuple(py::module_::import("copyreg").attr("__newobj__"), py::make_tuple(type),
                        self.attr("__getstate__")());
}

}  // namespace cafit_python

#endif  // CAFIT_PYTHON_STATE_HPP_

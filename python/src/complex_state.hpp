// Complexes' results as Python holds them, and their pickled state: every field of the
// library's complex types written and read in one layout for both ways.
#ifndef CAFIT_PYTHON_COMPLEX_STATE_HPP_
#define CAFIT_PYTHON_COMPLEX_STATE_HPP_

#include <cafit/cafit.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "state.hpp"

namespace cafit_python {

// A result's parts as Python holds them: copies, each with the chain names it needs, so
// that each can be kept, pickled and compared on its own.
struct MappedChainResult {
  // Chains are held here as positions into the chain lists of two structure models that this
  // struct does not hold, so the two strings beside it are all that tells which chains were
  // paired.
  cafit::MappedChain chain;
  std::string model;  // the chains' names
  std::string reference;
};

struct InterfaceResult {
  // The scores give chains as positions only. The five strings name them: two reference chains,
  // two model chains and the receptor, whose position valid_result checks against the reference's
  // chains.
  cafit::InterfaceScores scores;
  std::string reference1, reference2, model1, model2, receptor;
};

struct ChainScoresResult {
  cafit::ChainScores scores;
  std::string model;
  std::string reference;
};

// The whole comparison with the two structure models compared and their names, which its
// texts need (the report's names, the JSON's residue numbers).
struct ComplexResult {
  // Chain positions inside the comparison index the chains of model and reference below, so the
  // three must be replaced together.
  cafit::ComplexComparison comparison;
  // Starts as an empty model, not a null pointer, because complex_result_fields and valid_result
  // dereference both pointers without a check. Copies of a result share the models, which are
  // const for that reason.
  std::shared_ptr<const cafit::StructureModel> model = std::make_shared<cafit::StructureModel>();
  std::shared_ptr<const cafit::StructureModel> reference =
      std::make_shared<cafit::StructureModel>();
  std::string model_name;
  std::string reference_name;
};

// --- pickling ---------------------------------------------------------------------------
// Every field of the library's types: one added there must be added here.

template <typename IO, typename T>
void pair_list_fields(IO& io, T& pairs) {
  // Both members are positions in the residue lists of the two mapped chains. They are signed, so
  // valid_result has to test for negatives as well as for the upper end.
  io(pairs, 8, [](IO& each, auto& p) {
    each(p.model_residue);
    each(p.reference_residue);
  });
}

// Sends a size_t as 64 bits, so that the layout does not depend on the platform's width of size_t.
// T is const when writing and mutable when reading, and that alone selects the direction here and
// in the functions below.
template <typename IO, typename T>
void position_fields(IO& io, T& v) {
  // A local copy is needed because io takes a variable it can fill. Writing sends the value of v;
  // reading overwrites n, which the next line then stores back.
  auto n = static_cast<std::uint64_t>(v);
  io(n);
  if constexpr (!std::is_const_v<T>) v = static_cast<std::size_t>(n);
}

template <typename IO, typename T>
void complex_chain_fields(IO& io, T& c) {
  io(c.name);
  position_fields(io, c.chain);
  // Enumerators travel as their 32-bit numbers, so renumbering cafit::PolymerKind would change the
  // meaning of states already pickled.
  auto kind = static_cast<std::int32_t>(c.kind);
  io(kind);
  if constexpr (!std::is_const_v<T>) c.kind = static_cast<cafit::PolymerKind>(kind);
  io(c.sequence);
  io(c.residues, 4, [](IO& each, auto& r) { each(r); });
  io(c.trace_length);
}

template <typename IO, typename T>
void mapped_chain_fields(IO& io, T& m) {
  // The model side goes before the reference side here, while interface_fields puts the reference
  // first. Both are plain positions, so a swap would compile and still exchange the chains in
  // older states.
  position_fields(io, m.model_chain);
  position_fields(io, m.reference_chain);
  pair_list_fields(io, m.residues);
  pair_list_fields(io, m.aligned);
}

template <typename IO, typename T>
void interface_fields(IO& io, T& s) {
  position_fields(io, s.reference_chain1);
  position_fields(io, s.reference_chain2);
  position_fields(io, s.model_chain1);
  position_fields(io, s.model_chain2);
  // No field name is passed to io, so the order of these calls is what identifies each value.
  // Moving, adding or dropping a line changes the layout for states already written.
  io(s.reference_contacts);
  io(s.model_contacts);
  io(s.shared_contacts);
  io(s.nonnative_contacts);
  io(s.fnat);
  io(s.fnonnat);
  io(s.f1);
  io(s.interface_residues);
  io(s.irmsd);
  position_fields(io, s.receptor);
  io(s.lrmsd);
  io(s.clashes);
  io(s.dockq);
  auto quality = static_cast<std::int32_t>(s.quality);
  io(quality);
  if constexpr (!std::is_const_v<T>) s.quality = static_cast<cafit::DockqQuality>(quality);
}

template <typename IO, typename T>
void atom_lddt_fields(IO& io, T& l) {
  io(l.score);
  io(l.conserved);
  io(l.checked);
}

template <typename IO, typename T>
void stereo_fields(IO& io, T& t) {
  io(t.bonds_checked);
  io(t.bonds_failed);
  io(t.angles_checked);
  io(t.angles_failed);
  io(t.clashes);
  io(t.side_chains_removed);
  io(t.residues_removed);
}

template <typename IO, typename T>
void chain_scores_fields(IO& io, T& s) {
  position_fields(io, s.model_chain);
  position_fields(io, s.reference_chain);
  io(s.pairs);
  io(s.rmsd);
  // fit_fields also serves assembly_fields, so a change to what it sends alters both layouts.
  fit_fields(io, s.rmsd_fit);
  scores_fields(io, s.scores, true);
  io(s.atom_lddt, [](IO& each, auto& l) { atom_lddt_fields(each, l); });
  io(s.checked_atom_lddt, [](IO& each, auto& l) { atom_lddt_fields(each, l); });
  stereo_fields(io, s.stereo);
}

template <typename IO, typename T>
void assembly_fields(IO& io, T& a) {
  io(a.pairs);
  io(a.model_length);
  io(a.reference_length);
  io(a.rmsd);
  fit_fields(io, a.rmsd_fit);
  io(a.distance_rmsd, [](IO& each, auto& v) { each(v); });
  io(a.tm_score);
  io(a.d0);
  fit_fields(io, a.superposition);
}

template <typename IO, typename T>
void qs_fields(IO& io, T& q) {
  io(q.global);
  io(q.best);
  // The counts run shared, model, reference, unlike the contacts in interface_fields, which begin
  // with the reference.
  io(q.shared_contacts);
  io(q.model_contacts);
  io(q.reference_contacts);
}

template <typename IO, typename T>
void complex_lddt_fields(IO& io, T& l) {
  io(l.oligomeric);
  io(l.weighted);
  io(l.conserved);
  io(l.checked);
  io(l.penalty);
}

template <typename IO, typename T>
void comparison_of_complexes_fields(IO& io, T& c) {
  // The generic parameter takes on the constness of the list's elements, so one lambda writes
  // const chains and fills mutable ones, for both sides.
  auto chains = [](IO& each, auto& k) { complex_chain_fields(each, k); };
  io(c.model_chains, 33, chains);
  io(c.reference_chains, 33, chains);
  io(c.mapping.chains, 32, [](IO& each, auto& m) { mapped_chain_fields(each, m); });
  auto method = static_cast<std::int32_t>(c.method);
  io(method);
  if constexpr (!std::is_const_v<T>) c.method = static_cast<cafit::MappingMethod>(method);
  io(c.assignments_examined);
  auto positions = [](IO& each, auto& p) { position_fields(each, p); };
  io(c.unmapped_model_chains, 8, positions);
  io(c.unmapped_reference_chains, 8, positions);
  io(c.interfaces, 100, [](IO& each, auto& s) { interface_fields(each, s); });
  io(c.interfaces_not_mapped);
  io(c.dockq, [](IO& each, auto& v) { each(v); });
  io(c.mapping_total);
  io(c.assembly, [](IO& each, auto& a) { assembly_fields(each, a); });
  io(c.qs, [](IO& each, auto& q) { qs_fields(each, q); });
  io(c.lddt, [](IO& each, auto& l) { complex_lddt_fields(each, l); });
  io(c.chains, 200, [](IO& each, auto& s) { chain_scores_fields(each, s); });
}

// The two structure models of a result are pickled as two structures of one model each.
template <typename IO, typename T>
void complex_result_fields(IO& io, T& r) {
  io(r.model_name);
  io(r.reference_name);
  // The models come before the comparison, model first and reference second; reading must meet
  // them in the same order.
  for (auto* side : {&r.model, &r.reference}) {
    cafit::Structure s;
    // Writing copies the model into a temporary structure so that structure_fields can be reused.
    // When reading, the structure stays empty until structure_fields fills it.
    if constexpr (std::is_const_v<T>) s.models.push_back(**side);
    structure_fields(io, s);
    if constexpr (!std::is_const_v<T>) {
      // front() below needs an element, and a state with zero or several models cannot have come
      // from the writing branch, which pushes exactly one. When this throws, r is already partly
      // filled and must be discarded.
      if (s.models.size() != 1)
        throw py::value_error("not a pickled cafit.ComplexComparison state");
      *side = std::make_shared<const cafit::StructureModel>(std::move(s.models.front()));
    }
  }
  // Positions in the comparison are not checked against the models just read; valid_result does
  // that and has to be called separately, once everything is loaded.
  comparison_of_complexes_fields(io, r.comparison);
}

// Whether a pickled result could be the library's: every chain it names among its models'.
inline bool valid_result(ComplexResult& r) {
  // Positions are unsigned, so an upper bound is enough for chains: with two model chains m is 2,
  // so 0 and 1 pass and 2 fails. With an empty model any named chain fails, while a default
  // result, which names none, passes.
  const std::size_t m = r.model->chains.size();
  const std::size_t n = r.reference->chains.size();
  for (const cafit::ComplexChain& c : r.comparison.model_chains) {
    if (c.chain >= m) return false;
  }
  for (const cafit::ComplexChain& c : r.comparison.reference_chains) {
    if (c.chain >= n) return false;
  }
  for (const cafit::MappedChain& c : r.comparison.mapping.chains) {
    // Has to come before the two lookups below, which index the chain lists without a bounds check
    // of their own.
    if (c.model_chain >= m || c.reference_chain >= n) return false;
    const cafit::Chain& cm = r.model->chains[c.model_chain];
    const cafit::Chain& cr = r.reference->chains[c.reference_chain];
    for (const auto* pairs : {&c.residues, &c.aligned}) {
      for (const cafit::ResiduePair& p : *pairs) {
        // Residue positions are signed, so the negative test comes before the cast to an unsigned
        // type. For a chain of 10 residues, 0 to 9 pass, while -1 and 10 are refused.
        if (p.model_residue < 0 ||
            static_cast<std::size_t>(p.model_residue) >= cm.residues.size() ||
            p.reference_residue < 0 ||
            static_cast<std::size_t>(p.reference_residue) >= cr.residues.size()) {
          return false;
        }
      }
    }
  }
  for (const cafit::InterfaceScores& f : r.comparison.interfaces) {
    // The receptor is compared with n because it is a position among the reference's chains, not
    // the model's.
    if (f.model_chain1 >= m || f.model_chain2 >= m || f.reference_chain1 >= n ||
        f.reference_chain2 >= n || f.receptor >= n) {
      return false;
    }
  }
  for (const cafit::ChainScores& s : r.comparison.chains) {
    if (s.model_chain >= m || s.reference_chain >= n) return false;
  }
  for (const std::size_t k : r.comparison.unmapped_model_chains) {
    if (k >= m) return false;
  }
  for (const std::size_t k : r.comparison.unmapped_reference_chains) {
    if (k >= n) return false;
  }
  return true;
}

}  // namespace cafit_python

#endif  // CAFIT_PYTHON_COMPLEX_STATE_HPP_

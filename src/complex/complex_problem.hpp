// One comparison of two complexes as the mapping search sees it: the chains, the candidate
// chain pairs with their residue pairs, the reference's interfaces, and DockQ of an interface
// under any pair of model chains, computed once.
#ifndef CAFIT_COMPLEX_COMPLEX_PROBLEM_HPP_
#define CAFIT_COMPLEX_COMPLEX_PROBLEM_HPP_

#include <array>
#include <cafit/complex.hpp>
#include <cafit/fit.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "complex/contacts.hpp"
#include "complex/polymer_chains.hpp"

namespace cafit {

// The residue pairs of a model chain and a reference chain; shared by all chain pairs aligned
// alike (every pair of copies of a homomer).
struct PairedResidues {
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;  // residue positions, increasing
  std::vector<std::int32_t> model_to_reference;              // -1 where unpaired
  std::vector<std::int32_t> reference_to_model;
};

// The coordinates of a chain pairing's atom pairs, 3 doubles a point: the backbone atoms both
// residues of a pair have, pair after pair in backbone_names' order, and the trace atoms.
struct PairCoordinates {
  std::vector<double> backbone_model;
  std::vector<double> backbone_reference;
  std::vector<double> trace_model;
  std::vector<double> trace_reference;
};

// A model chain and a reference chain that may map onto each other.
struct ChainPairing {
  std::int32_t model = 0;  // positions in the problem's model and reference chain lists
  std::int32_t reference = 0;
  std::shared_ptr<const PairedResidues> residues;
  bool by_shape = false;  // paired by ComplexOptions::structural_pairing
  // The means of the trace atom pairs (of the backbone pairs without any, of the chains'
  // atoms without those), summed in pair order.
  std::array<double, 3> model_centroid{{0, 0, 0}};
  std::array<double, 3> reference_centroid{{0, 0, 0}};

  const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs() const {
    return residues->pairs;
  }
};

// Two reference chains in contact, `first` before `second` in the order of the mapping.
struct ReferenceInterface {
  std::int32_t first = 0;
  std::int32_t second = 0;
  std::vector<std::uint64_t> contacts;  // residue pairs i * size(second) + j in contact, sorted
  // The residue pairs that make interface residues.
  std::vector<std::pair<std::int32_t, std::int32_t>> near;
  // The receptor is the chain with more residues; of two chains as long, DockQ takes the second
  // in the order of the mapping (receptor_second), the search the later in the canonical order
  // (search_receptor_second), so that the search does not depend on file order.
  bool receptor_second = true;
  bool search_receptor_second = true;
  bool canonical_first = true;  // whether `first` comes before `second` in the canonical order
};

// What a problem takes of the reference alone, computed once for every model compared with it:
// its chains, their canonical order, the order of the mapping (the reference chains of the fixed
// pairs first, in their order, then the others in file order) and the interfaces.
struct ReferenceSide {
  std::vector<PolymerChain> chains;
  std::vector<std::int32_t> canonical;
  std::vector<std::int32_t> order;
  std::vector<ReferenceInterface> interfaces;
  std::vector<std::vector<std::int32_t>> interfaces_of;
  std::vector<std::int32_t> canonical_interfaces;
};

// The reference side of the chains, with the reference chains of the fixed pairs (positions in
// `chains`, in the mapping's order) and the contact criteria.
std::shared_ptr<const ReferenceSide> reference_side(std::vector<PolymerChain> chains,
                                                    const std::vector<std::int32_t>& fixed,
                                                    bool capri_peptide);

struct ProblemOptions {
  std::int32_t allowed_mismatches = 0;
  bool pair_by_number = false;
  bool capri_peptide = false;
  const StructuralPairing* structural_pairing = nullptr;
};

class ComplexProblem {
 public:
  // `fixed` lists (model, reference) chain positions that must map onto each other, in order:
  // their reference chains those the reference side was made with (std::logic_error otherwise).
  ComplexProblem(std::vector<PolymerChain> model, std::shared_ptr<const ReferenceSide> reference,
                 const std::vector<std::pair<std::int32_t, std::int32_t>>& fixed,
                 const ProblemOptions& options);

  const std::vector<PolymerChain>& model() const { return model_; }
  const std::vector<PolymerChain>& reference() const { return reference_; }
  std::int32_t model_count() const { return static_cast<std::int32_t>(model_.size()); }
  std::int32_t reference_count() const { return static_cast<std::int32_t>(reference_.size()); }
  const std::vector<std::pair<std::int32_t, std::int32_t>>& fixed() const { return fixed_; }
  // The reference chains in the order of the mapping: the fixed ones, then the others.
  const std::vector<std::int32_t>& mapping_order() const { return side_->order; }

  // The pairing of model chain m with reference chain r, or null when they are no candidates.
  const ChainPairing* pairing(std::int32_t m, std::int32_t r) const {
    const std::int32_t k =
        edge_[static_cast<std::size_t>(m) * reference_.size() + static_cast<std::size_t>(r)];
    return k < 0 ? nullptr : &pairings_[static_cast<std::size_t>(k)];
  }
  const std::vector<ChainPairing>& pairings() const { return pairings_; }
  // The coordinates of a pairing's atom pairs, gathered for the call: a homomer of n chains has
  // n^2 pairings, of which the search may touch many, so none are kept.
  PairCoordinates coordinates(const ChainPairing& pairing) const;
  // The residue pairs the QS-score and the all-atom lDDT take for a pairing: for protein chains
  // paired by sequence, every aligned column of the BLOSUM62 alignment (aligned_pairs); for the
  // others (nucleic acids, residue numbers, shapes), the pairing's own pairs.
  std::vector<std::pair<std::int32_t, std::int32_t>> score_pairs(const ChainPairing& pairing) const;

  const std::vector<ReferenceInterface>& interfaces() const { return side_->interfaces; }
  // The interfaces of each reference chain (positions in interfaces()).
  const std::vector<std::int32_t>& interfaces_of(std::int32_t r) const {
    return side_->interfaces_of[static_cast<std::size_t>(r)];
  }

  // DockQ of interface k with model chain m1 on its first chain and m2 on its second (both
  // candidates), with the search's receptor, computed on the first call and kept.
  double dockq(std::size_t k, std::int32_t m1, std::int32_t m2);
  // Every score of interface k under that pair of model chains, as DockQ computes them, or as
  // the search does: with its receptor, and the interface residues' atoms chain by chain in
  // canonical order (DockQ: the first chain's, then the second's), so that its values do not
  // depend on the order of the files even in the last bit.
  InterfaceScores interface_scores(std::size_t k, std::int32_t m1, std::int32_t m2,
                                   bool search_receptor = false);
  // The interfaces in the canonical order of their chains: the order every sum of the search
  // takes them in (interfaces_of lists them in it too).
  const std::vector<std::int32_t>& canonical_interfaces() const {
    return side_->canonical_interfaces;
  }

  // The least-squares RMSD of all trace atom pairs of a mapping (model chain of each reference
  // chain, -1 for none), and the fit; NaN and the identity when nothing pairs.
  double assembly_rmsd(const std::vector<std::int32_t>& model_of, Fit* fit = nullptr) const;

  // The order of chains by their sequences and coordinates alone (sequence, then the centroid);
  // rank_of_model()[m] is model chain m's place in it.
  const std::vector<std::int32_t>& canonical_models() const { return canonical_models_; }
  const std::vector<std::int32_t>& canonical_references() const { return side_->canonical; }
  const std::vector<std::int32_t>& rank_of_model() const { return rank_of_model_; }

 private:
  void pair_chains(const std::vector<std::pair<std::int32_t, std::int32_t>>& fixed);
  // The backbone atom pairs of a pairing, into x (model) and y (reference).
  void backbone_of(const ChainPairing& pairing, std::vector<double>& x,
                   std::vector<double>& y) const;

  void add_pairing(std::int32_t m, std::int32_t r, std::shared_ptr<const PairedResidues> pairs,
                   bool by_shape = false);
  const std::vector<ResidueContact>& model_contacts(std::int32_t m1, std::int32_t m2);
  // The receptor superposition of a pairing's backbone, kept; null without backbone pairs.
  const Fit* backbone_fit(std::size_t pairing_index);

  std::vector<PolymerChain> model_;
  std::shared_ptr<const ReferenceSide> side_;
  const std::vector<PolymerChain>& reference_;  // side_->chains
  ProblemOptions options_;
  std::vector<std::pair<std::int32_t, std::int32_t>> fixed_;
  std::vector<ChainPairing> pairings_;
  std::vector<std::int32_t> edge_;
  std::vector<std::optional<Fit>> backbone_fits_;
  std::unordered_map<std::uint64_t, std::vector<ResidueContact>> model_contacts_;
  std::unordered_map<std::uint64_t, double> dockq_;
  std::vector<std::int32_t> canonical_models_;
  std::vector<std::int32_t> rank_of_model_;
  // Scratch of interface_scores.
  std::vector<char> marked_first_;
  std::vector<char> marked_second_;
  std::vector<double> scratch_x_;
  std::vector<double> scratch_y_;
  std::vector<double> scratch_lx_;
  std::vector<double> scratch_ly_;
};

// The RMSD of n points x moved by `fit` against y (3 doubles a point): the root of the mean of
// the squared distances, summed in point order; NaN for no point.
double rmsd_after(const Fit& fit, const double* x, const double* y, std::size_t n);

// The superposition of x onto y (n points of 3 doubles, each a float widened) as DockQ finds
// it: each set centred on its mean taken in single precision (the points summed in order,
// divided by n), the rotation the least-squares one of the centred sets (superpose()), the
// translation that takes x's mean onto y's. Single-precision means move a superposition by up to
// about 1e-4 A, which decides the third decimal of the RMSD of a near-perfect model.
Fit dockq_fit(const double* x, const double* y, std::size_t n);

// DockQ from fnat and the two RMSD values, a NaN RMSD adding nothing.
double dockq_score(double fnat, double irmsd, double lrmsd);

}  // namespace cafit

#endif  // CAFIT_COMPLEX_COMPLEX_PROBLEM_HPP_

// One comparison of two complexes as the mapping search sees it: the chains, the candidate
// chain pairs with their residue pairs, the reference's interfaces, and DockQ of an interface
// under any pair of model chains, computed once.
#include "complex/complex_problem.hpp"

#include <algorithm>
#include <cafit/superpose.hpp>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include "complex/residue_alignment.hpp"

namespace cafit {

namespace {

// Cutoffs in angstrom. The peptide values replace the plain ones when capri_peptide is set. In the
// plain case reference_side searches once at interface_cutoff and picks the contacts out of that
// result, so contact_cutoff must not exceed interface_cutoff, or contacts would be lost.
constexpr float contact_cutoff = 5.0f;
constexpr float peptide_contact_cutoff = 4.0f;
constexpr float interface_cutoff = 10.0f;
constexpr float peptide_interface_cutoff = 8.0f;
constexpr float clash_d2 = 4.0f;  // 2 A

// Points are stored flat, x y z after each other, so point k starts at 3 * k. The atom must be a
// real index: a negative one, which marks a missing atom, would wrap to a huge subscript, so
// callers test for it first.
void append_point(std::vector<double>& out, const PolymerChain& c, std::int32_t atom) {
  const auto a = static_cast<std::size_t>(atom);
  out.push_back(static_cast<double>(c.x[a]));
  out.push_back(static_cast<double>(c.y[a]));
  out.push_back(static_cast<double>(c.z[a]));
}

// Backbone atoms present in both residues, in backbone_names' order.
void append_backbone(const PolymerChain& cm, const PolymerResidue& rm, const PolymerChain& cr,
                     const PolymerResidue& rr, std::vector<double>& xm, std::vector<double>& xr) {
  // A slot missing on either side is skipped on both, which keeps point k of xm the counterpart of
  // point k of xr. The fits and RMSDs rely on that pairing.
  for (std::size_t s = 0; s < backbone_slots; ++s) {
    if (rm.backbone[s] >= 0 && rr.backbone[s] >= 0) {
      append_point(xm, cm, rm.backbone[s]);
      append_point(xr, cr, rr.backbone[s]);
    }
  }
}

// Needs at least one point: an empty list divides zero by zero and gives NaN, which is why
// add_pairing tests for emptiness before calling.
std::array<double, 3> mean_of(const std::vector<double>& points) {
  std::array<double, 3> sum{{0, 0, 0}};
  const std::size_t n = points.size() / 3;
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t i = 0; i < 3; ++i) sum[i] += points[3 * k + i];
  }
  for (double& v : sum) v /= static_cast<double>(n);
  return sum;
}

// Orders chain indices by what the chains contain (kind, sequence, centroid, atom count) rather
// than by their place in the input, so that sums run in this order come out the same when the
// input lists the chains differently.
std::vector<std::int32_t> canonical_order(const std::vector<PolymerChain>& chains) {
  std::vector<std::int32_t> order(chains.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::int32_t>(k);
  auto before = [&](std::int32_t i, std::int32_t j) {
    const PolymerChain& a = chains[static_cast<std::size_t>(i)];
    const PolymerChain& b = chains[static_cast<std::size_t>(j)];
    if (a.info.kind != b.info.kind) return a.info.kind < b.info.kind;
    if (a.info.sequence != b.info.sequence) return a.info.sequence < b.info.sequence;
    if (a.centroid != b.centroid) return a.centroid < b.centroid;
    return a.atom_count() < b.atom_count();
  };
  // Chains equal in all four keys keep their input order, so the result is still determined.
  std::stable_sort(order.begin(), order.end(), before);
  return order;
}

std::vector<std::int32_t> numbers_of(const PolymerChain& c) {
  std::vector<std::int32_t> v;
  v.reserve(c.size());
  for (const PolymerResidue& r : c.residues) v.push_back(r.number);
  return v;
}

// Widened to 32 bits so that sequence codes and residue numbers can serve as the same kind of key
// in Alignments.
std::vector<std::int32_t> codes_of(const PolymerChain& c) {
  return std::vector<std::int32_t>(c.info.sequence.begin(), c.info.sequence.end());
}

// Builds the lookup tables in both directions next to the pair list, with -1 for a residue without
// a partner. Pairs (0,1) and (2,2) with sizes 3 and 4 give model_to_reference {1,-1,2} and
// reference_to_model {-1,0,2,-1}. Indices must lie within the sizes, and a residue should occur in
// one pair only, since a later pair overwrites an earlier one.
std::shared_ptr<const PairedResidues> paired_residues(
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs, std::size_t model_size,
    std::size_t reference_size) {
  auto p = std::make_shared<PairedResidues>();
  p->pairs = std::move(pairs);
  p->model_to_reference.assign(model_size, -1);
  p->reference_to_model.assign(reference_size, -1);
  for (const auto& q : p->pairs) {
    p->model_to_reference[static_cast<std::size_t>(q.first)] = q.second;
    p->reference_to_model[static_cast<std::size_t>(q.second)] = q.first;
  }
  return p;
}

// The alignments of the symbol sequences of model and reference chains: chains with equal
// sequences share a class, so that each pair of classes is aligned once.
class Alignments {
 public:
  // The key function turns a chain into its symbols. Model and reference chains are numbered from
  // one shared table, so equal symbols get the same class on either side.
  template <class Key>
  Alignments(const std::vector<PolymerChain>& model, const std::vector<PolymerChain>& reference,
             Key key)
      : model_(model),
        reference_(reference),
        model_class_(classes(model, key)),
        reference_class_(classes(reference, key)) {}

  // The residue pairs of the alignment, one object for each pair of classes.
  std::shared_ptr<const PairedResidues> paired(std::int32_t m, std::int32_t r) {
    // The cached object takes its table sizes from the first chain pair asked for and then serves
    // every pair of the same two classes, so chains of one class must have equal residue counts.
    // Shared ownership lets pairings keep it after this object is gone.
    const auto key = std::make_pair(model_class_[static_cast<std::size_t>(m)],
                                    reference_class_[static_cast<std::size_t>(r)]);
    auto found = paired_.find(key);
    if (found == paired_.end()) {
      found = paired_
                  .emplace(key, paired_residues(of(m, r).pairs,
                                                model_[static_cast<std::size_t>(m)].size(),
                                                reference_[static_cast<std::size_t>(r)].size()))
                  .first;
    }
    return found->second;
  }

  const ResidueAlignment& of(std::int32_t m, std::int32_t r) {
    // Aligned on first request and kept. The returned reference stays valid while other pairs are
    // added, because inserting into a std::map does not move its elements.
    const auto key = std::make_pair(model_class_[static_cast<std::size_t>(m)],
                                    reference_class_[static_cast<std::size_t>(r)]);
    auto found = aligned_.find(key);
    if (found == aligned_.end()) {
      found = aligned_
                  .emplace(key, align_residues(symbols_[static_cast<std::size_t>(key.first)],
                                               symbols_[static_cast<std::size_t>(key.second)]))
                  .first;
    }
    return found->second;
  }

 private:
  template <class Key>
  std::vector<std::int32_t> classes(const std::vector<PolymerChain>& chains, Key key) {
    std::vector<std::int32_t> out;
    for (const PolymerChain& c : chains) {
      std::vector<std::int32_t> s = key(c);
      auto found = ids_.find(s);
      if (found == ids_.end()) {
        // The new id is the position its symbols are about to take in symbols_, which lets of()
        // use a class number as a subscript. The map stores a copy of s, so s can still be moved
        // afterwards.
        found = ids_.emplace(s, static_cast<std::int32_t>(symbols_.size())).first;
        symbols_.push_back(std::move(s));
      }
      out.push_back(found->second);
    }
    return out;
  }

  const std::vector<PolymerChain>& model_;
  const std::vector<PolymerChain>& reference_;
  // These two must stay declared before the class lists: members are initialised in declaration
  // order, and classes() already fills both while model_class_ and reference_class_ are being
  // initialised.
  std::map<std::vector<std::int32_t>, std::int32_t> ids_;
  std::vector<std::vector<std::int32_t>> symbols_;
  std::vector<std::int32_t> model_class_;
  std::vector<std::int32_t> reference_class_;
  std::map<std::pair<std::int32_t, std::int32_t>, ResidueAlignment> aligned_;
  std::map<std::pair<std::int32_t, std::int32_t>, std::shared_ptr<const PairedResidues>> paired_;
};

}  // namespace

// Applies the given fit to x and measures the distance to y without fitting again, so the fit may
// come from other atoms, as it does for LRMSD. No points give NaN, which dockq_score counts as a
// term of zero.
double rmsd_after(const Fit& fit, const double* x, const double* y, std::size_t n) {
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::array<double, 3> p = apply(fit, {{x[3 * k], x[3 * k + 1], x[3 * k + 2]}});
    const double dx = p[0] - y[3 * k];
    const double dy = p[1] - y[3 * k + 1];
    const double dz = p[2] - y[3 * k + 2];
    sum += (dx * dx + dy * dy) + dz * dz;
  }
  return std::sqrt(sum / static_cast<double>(n));
}

// Superposes x on y after centring both on means summed in single precision, while the centred
// coordinates stay in double. The type and order of these sums affect the last digits of the
// result. n must be positive, because the sums are divided by it.
Fit dockq_fit(const double* x, const double* y, std::size_t n) {
  float cx[3] = {0.0f, 0.0f, 0.0f};
  float cy[3] = {0.0f, 0.0f, 0.0f};
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t i = 0; i < 3; ++i) {
      cx[i] += static_cast<float>(x[3 * k + i]);
      cy[i] += static_cast<float>(y[3 * k + i]);
    }
  }
  const auto count = static_cast<float>(n);
  // One buffer for both sets: the first 3 * n values are the centred x, the rest the centred y.
  std::vector<double> centred(6 * n);
  double* xc = centred.data();
  double* yc = centred.data() + 3 * n;
  for (std::size_t i = 0; i < 3; ++i) {
    cx[i] /= count;
    cy[i] /= count;
  }
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t i = 0; i < 3; ++i) {
      xc[3 * k + i] = x[3 * k + i] - static_cast<double>(cx[i]);
      yc[3 * k + i] = y[3 * k + i] - static_cast<double>(cy[i]);
    }
  }
  // The rotation was found for centred points, so the translation is rebuilt for the original
  // ones: R(x - cx) + cy equals Rx + (cy - R cx). With no rotation, cx = (1,0,0) and cy = (3,0,0),
  // it becomes (2,0,0).
  Fit fit = superpose(xc, yc, n);
  for (std::size_t i = 0; i < 3; ++i) {
    double t = static_cast<double>(cy[i]);
    for (std::size_t j = 0; j < 3; ++j) t -= fit.rotation[i][j] * static_cast<double>(cx[j]);
    fit.translation[i] = t;
  }
  return fit;
}

// Mean of fnat and two terms that fall from 1 at zero RMSD to one half at their scale. Fnat 0.5,
// irmsd 1.5 and lrmsd 8.5 give (0.5 + 0.5 + 0.5) / 3 = 0.5. A NaN RMSD, meaning there was nothing
// to measure, adds 0 but still counts in the division by three.
double dockq_score(double fnat, double irmsd, double lrmsd) {
  auto term = [](double rmsd, double scale) {
    if (std::isnan(rmsd)) return 0.0;
    const double r = rmsd / scale;
    return 1.0 / (1.0 + r * r);
  };
  return (fnat + term(irmsd, 1.5) + term(lrmsd, 8.5)) / 3.0;
}

ComplexProblem::ComplexProblem(std::vector<PolymerChain> model,
                               std::shared_ptr<const ReferenceSide> reference,
                               const std::vector<std::pair<std::int32_t, std::int32_t>>& fixed,
                               const ProblemOptions& options)
    : model_(std::move(model)),
      side_(std::move(reference)),
      reference_(side_->chains),
      options_(options),
      fixed_(fixed) {
  // The k-th fixed pair must name the k-th chain of the side's order. reference_side puts its
  // fixed chains first, so it has to be given the same reference chains in the same sequence as
  // this constructor.
  for (std::size_t k = 0; k < fixed_.size(); ++k) {
    if (k >= side_->order.size() || side_->order[k] != fixed_[k].second) {
      throw std::logic_error("cafit: the fixed pairs are not those of the reference side");
    }
  }
  canonical_models_ = canonical_order(model_);
  // The inverse of canonical_models_: from a model chain to its place in the canonical order.
  rank_of_model_.assign(model_.size(), 0);
  for (std::size_t k = 0; k < canonical_models_.size(); ++k) {
    rank_of_model_[static_cast<std::size_t>(canonical_models_[k])] = static_cast<std::int32_t>(k);
  }
  // One cell for each model and reference chain, row by model chain, with -1 for a pair that is no
  // candidate. It must be filled before pair_chains, because add_pairing writes into it.
  edge_.assign(model_.size() * reference_.size(), -1);
  pair_chains(fixed_);
  // One empty slot for each pairing, so this has to wait until pair_chains has added them all.
  // backbone_fit fills the slots on demand.
  backbone_fits_.resize(pairings_.size());
}

// Stores a candidate and enters it in edge_. Its centroids are taken over the atoms the two chains
// share, so that both describe the same part of the molecule even where one chain is longer.
void ComplexProblem::add_pairing(std::int32_t m, std::int32_t r,
                                 std::shared_ptr<const PairedResidues> residues, bool by_shape) {
  ChainPairing p;
  p.model = m;
  p.reference = r;
  p.residues = std::move(residues);
  p.by_shape = by_shape;
  const PairCoordinates c = coordinates(p);
  // Trace atoms come first, then shared backbone atoms. Only when the paired residues share
  // neither do the whole chains' centroids serve.
  if (!c.trace_model.empty()) {
    p.model_centroid = mean_of(c.trace_model);
    p.reference_centroid = mean_of(c.trace_reference);
  } else if (!c.backbone_model.empty()) {
    p.model_centroid = mean_of(c.backbone_model);
    p.reference_centroid = mean_of(c.backbone_reference);
  } else {
    p.model_centroid = model_[static_cast<std::size_t>(m)].centroid;
    p.reference_centroid = reference_[static_cast<std::size_t>(r)].centroid;
  }
  // Recorded before the push, while the size of pairings_ still equals the index the new pairing
  // will get.
  edge_[static_cast<std::size_t>(m) * reference_.size() + static_cast<std::size_t>(r)] =
      static_cast<std::int32_t>(pairings_.size());
  pairings_.push_back(std::move(p));
}

// Collects the shared atoms of the paired residues twice over, as backbone and as trace. Within
// each kind the model and reference lists run in parallel, but the two kinds may differ in length,
// since a residue can lack its trace atom and still share backbone atoms.
PairCoordinates ComplexProblem::coordinates(const ChainPairing& p) const {
  const PolymerChain& cm = model_[static_cast<std::size_t>(p.model)];
  const PolymerChain& cr = reference_[static_cast<std::size_t>(p.reference)];
  PairCoordinates c;
  for (const auto& q : p.pairs()) {
    const PolymerResidue& rm = cm.residues[static_cast<std::size_t>(q.first)];
    const PolymerResidue& rr = cr.residues[static_cast<std::size_t>(q.second)];
    append_backbone(cm, rm, cr, rr, c.backbone_model, c.backbone_reference);
    if (rm.trace_atom >= 0 && rr.trace_atom >= 0) {
      append_point(c.trace_model, cm, rm.trace_atom);
      append_point(c.trace_reference, cr, rr.trace_atom);
    }
  }
  return c;
}

// Protein pairs matched by sequence are aligned anew by aligned_pairs, so their result may differ
// from the pairs the search uses. Pairs made by number or by shape, and chains that are not
// protein, keep the stored ones.
std::vector<std::pair<std::int32_t, std::int32_t>> ComplexProblem::score_pairs(
    const ChainPairing& p) const {
  const PolymerChain& cm = model_[static_cast<std::size_t>(p.model)];
  const PolymerChain& cr = reference_[static_cast<std::size_t>(p.reference)];
  if (options_.pair_by_number || p.by_shape || cm.info.kind != PolymerKind::protein ||
      cr.info.kind != PolymerKind::protein) {
    return p.pairs();
  }
  return aligned_pairs(cm, cr);
}

// Clears the outputs first, so scratch vectors can be passed again and again without being
// allocated each time.
void ComplexProblem::backbone_of(const ChainPairing& p, std::vector<double>& x,
                                 std::vector<double>& y) const {
  const PolymerChain& cm = model_[static_cast<std::size_t>(p.model)];
  const PolymerChain& cr = reference_[static_cast<std::size_t>(p.reference)];
  x.clear();
  y.clear();
  for (const auto& q : p.pairs()) {
    append_backbone(cm, cm.residues[static_cast<std::size_t>(q.first)], cr,
                    cr.residues[static_cast<std::size_t>(q.second)], x, y);
  }
}

// Fills pairings_ in three passes: the fixed pairs, then chains whose sequences agree, then
// leftover chains by shape. Fixed pairs are not held to the mismatch limit but must share a
// residue, while a free pair that fails a test is just no candidate.
void ComplexProblem::pair_chains(const std::vector<std::pair<std::int32_t, std::int32_t>>& fixed) {
  Alignments by_sequence(model_, reference_, codes_of);
  Alignments by_number(model_, reference_, numbers_of);
  auto sequence_alignment = [&](std::int32_t m, std::int32_t r) -> const ResidueAlignment& {
    return by_sequence.of(m, r);
  };
  auto residue_pairs = [&](std::int32_t m, std::int32_t r) {
    return (options_.pair_by_number ? by_number : by_sequence).paired(m, r);
  };
  auto same_kind = [&](std::int32_t m, std::int32_t r) {
    return model_[static_cast<std::size_t>(m)].info.kind ==
           reference_[static_cast<std::size_t>(r)].info.kind;
  };
  // Pairs residues through the caller's structural function. Null means no pairing: no function
  // was given, a chain has no trace, or the function found no pairs.
  auto structural = [&](std::int32_t m, std::int32_t r) -> std::shared_ptr<const PairedResidues> {
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    if (options_.structural_pairing == nullptr || !*options_.structural_pairing) return nullptr;
    std::vector<std::int32_t> model_positions;
    std::vector<std::int32_t> reference_positions;
    const Trace tm = chain_trace(model_[static_cast<std::size_t>(m)], model_positions);
    const Trace tr = chain_trace(reference_[static_cast<std::size_t>(r)], reference_positions);
    if (tm.empty() || tr.empty()) return nullptr;
    std::int32_t last_m = -1;
    std::int32_t last_r = -1;
    for (const ResiduePair& q : (*options_.structural_pairing)(tm, tr)) {
      // Both indices must be within their traces and strictly larger than the last ones, so (3,5)
      // followed by (3,6) throws. This keeps the subscripts below in range and each residue in at
      // most one pair, as the two lookup tables need.
      if (q.model_residue < 0 || q.reference_residue < 0 ||
          static_cast<std::size_t>(q.model_residue) >= tm.size() ||
          static_cast<std::size_t>(q.reference_residue) >= tr.size() || q.model_residue <= last_m ||
          q.reference_residue <= last_r) {
        throw std::invalid_argument(
            "cafit: the structural pairing gave residue pairs that do not increase within the "
            "two traces");
      }
      last_m = q.model_residue;
      last_r = q.reference_residue;
      // The function counts trace points, while pairings count residues. With model_positions
      // {0,2,3}, trace point 1 is residue 2.
      pairs.emplace_back(model_positions[static_cast<std::size_t>(q.model_residue)],
                         reference_positions[static_cast<std::size_t>(q.reference_residue)]);
    }
    if (pairs.empty()) return nullptr;
    return paired_residues(std::move(pairs), model_[static_cast<std::size_t>(m)].size(),
                           reference_[static_cast<std::size_t>(r)].size());
  };

  std::vector<char> model_fixed(model_.size(), 0);
  std::vector<char> reference_fixed(reference_.size(), 0);
  for (const auto& f : fixed) {
    const PolymerChain& cm = model_[static_cast<std::size_t>(f.first)];
    const PolymerChain& cr = reference_[static_cast<std::size_t>(f.second)];
    if (!same_kind(f.first, f.second)) {
      throw std::invalid_argument("cafit: the mapping pairs model chain '" + cm.info.name +
                                  "' and reference chain '" + cr.info.name +
                                  "', one of protein and one of nucleic acid");
    }
    auto pairs = residue_pairs(f.first, f.second);
    // Shape is tried only when sequence or number gave no residue pair at all. If that fails too,
    // the pointer is null and the mapping is refused, because a fixed pair cannot be dropped
    // silently.
    const bool by_shape = pairs->pairs.empty();
    if (by_shape) pairs = structural(f.first, f.second);
    if (!pairs) {
      throw std::invalid_argument("cafit: the mapping pairs model chain '" + cm.info.name +
                                  "' and reference chain '" + cr.info.name +
                                  "', which have no residue in common");
    }
    add_pairing(f.first, f.second, std::move(pairs), by_shape);
    // Both later passes skip marked chains, so a fixed chain has no candidate besides its given
    // partner.
    model_fixed[static_cast<std::size_t>(f.first)] = 1;
    reference_fixed[static_cast<std::size_t>(f.second)] = 1;
  }
  std::vector<char> model_has(model_.size(), 0);
  std::vector<char> reference_has(reference_.size(), 0);
  for (std::int32_t m = 0; m < model_count(); ++m) {
    if (model_fixed[static_cast<std::size_t>(m)] != 0) continue;
    for (std::int32_t r = 0; r < reference_count(); ++r) {
      if (reference_fixed[static_cast<std::size_t>(r)] != 0 || !same_kind(m, r)) continue;
      // The limit is judged on the sequence alignment even when the residues are paired by number,
      // so chains with matching numbers but different sequences are not paired.
      if (sequence_alignment(m, r).mismatches > options_.allowed_mismatches) continue;
      auto pairs = residue_pairs(m, r);
      if (pairs->pairs.empty()) continue;
      // The loop goes on after a hit, so a chain may have several candidates: two equal chains on
      // each side give four pairings, among which the search chooses.
      add_pairing(m, r, std::move(pairs));
      model_has[static_cast<std::size_t>(m)] = 1;
      reference_has[static_cast<std::size_t>(r)] = 1;
    }
  }
  // Chains without a candidate by sequence, paired by their shapes where that is offered.
  for (std::int32_t m = 0; m < model_count(); ++m) {
    if (model_fixed[static_cast<std::size_t>(m)] != 0 ||
        model_has[static_cast<std::size_t>(m)] != 0)
      continue;
    for (std::int32_t r = 0; r < reference_count(); ++r) {
      if (reference_fixed[static_cast<std::size_t>(r)] != 0 ||
          reference_has[static_cast<std::size_t>(r)] != 0 || !same_kind(m, r)) {
        continue;
      }
      // The flags are left alone here, so each leftover chain is tried against all leftover chains
      // of its kind: two on each side give up to four pairings.
      auto pairs = structural(m, r);
      if (pairs) add_pairing(m, r, std::move(pairs), true);
    }
  }
}

// Prepares everything that depends on the reference alone, so one result can be shared between
// problems with the same fixed chains and peptide setting. The order lists the fixed chains first,
// as given, then the others in input order, and it decides which chain of an interface is first
// and which second.
std::shared_ptr<const ReferenceSide> reference_side(std::vector<PolymerChain> chains,
                                                    const std::vector<std::int32_t>& fixed,
                                                    bool capri_peptide) {
  auto side = std::make_shared<ReferenceSide>();
  side->chains = std::move(chains);
  const std::vector<PolymerChain>& reference = side->chains;
  side->canonical = canonical_order(reference);
  std::vector<char> placed(reference.size(), 0);
  for (const std::int32_t r : fixed) {
    side->order.push_back(r);
    placed[static_cast<std::size_t>(r)] = 1;
  }
  for (std::size_t r = 0; r < reference.size(); ++r) {
    if (placed[r] == 0) side->order.push_back(static_cast<std::int32_t>(r));
  }
  const std::vector<std::int32_t>& order = side->order;
  std::vector<ReferenceInterface>& interfaces = side->interfaces;
  side->interfaces_of.assign(reference.size(), {});
  std::vector<std::int32_t> rank(reference.size(), 0);
  for (std::size_t k = 0; k < side->canonical.size(); ++k) {
    rank[static_cast<std::size_t>(side->canonical[k])] = static_cast<std::int32_t>(k);
  }
  std::vector<ResidueContact> close;
  std::vector<ResidueContact> near;
  const float contact = capri_peptide ? peptide_contact_cutoff : contact_cutoff;
  const float contact2 = contact * contact;
  for (std::size_t x = 0; x < order.size(); ++x) {
    for (std::size_t y = x + 1; y < order.size(); ++y) {
      const std::int32_t first = order[x];
      const std::int32_t second = order[y];
      const PolymerChain& a = reference[static_cast<std::size_t>(first)];
      const PolymerChain& b = reference[static_cast<std::size_t>(second)];
      // Tested with the contact cutoff, not the wider interface one, because a chain pair without
      // a contact is dropped below in any case.
      if (!boxes_meet(a, b, contact)) continue;
      ReferenceInterface face;
      face.first = first;
      face.second = second;
      // A contact (i, j) is stored as the single number i * width + j, unique because j is below
      // width: with 100 residues in b, (2,7) becomes 207. interface_scores looks these up by
      // binary search, so they must ascend, which relies on close_residues listing contacts by i
      // and then j.
      const std::uint64_t width = b.size();
      if (capri_peptide) {
        close_residues(a, b, contact, close);
        for (const ResidueContact& c : close) {
          face.contacts.push_back(static_cast<std::uint64_t>(c.i) * width +
                                  static_cast<std::uint64_t>(c.j));
        }
        // Dropping such pairs means a stored interface has at least one contact, so the division
        // for fnat cannot be by zero.
        if (face.contacts.empty()) continue;
        // In peptide mode the interface residues come from a second search over the cb_atom of
        // each residue, so they need not include all residues in contact.
        close_residue_atoms(a, b, peptide_interface_cutoff, &PolymerResidue::cb_atom, near);
      } else {
        // One search at the wider cutoff serves both lists. A pair with d2 = 30 is near but no
        // contact, since contacts need d2 below 25.
        close_residues(a, b, interface_cutoff, near);
        for (const ResidueContact& c : near) {
          if (c.d2 < contact2) {
            face.contacts.push_back(static_cast<std::uint64_t>(c.i) * width +
                                    static_cast<std::uint64_t>(c.j));
          }
        }
        if (face.contacts.empty()) continue;
      }
      for (const ResidueContact& c : near) face.near.emplace_back(c.i, c.j);
      // The chain with more residues is the receptor, and with equal sizes the second one: 100 and
      // 50 residues make it the first, 50 and 50 the second.
      face.receptor_second = !(a.size() > b.size());
      face.canonical_first =
          rank[static_cast<std::size_t>(first)] < rank[static_cast<std::size_t>(second)];
      // With equal sizes the rule above would depend on input order, so the search takes the chain
      // that comes later in the canonical order, whichever of the two is listed first.
      face.search_receptor_second =
          a.size() == b.size() ? face.canonical_first : face.receptor_second;
      interfaces.push_back(std::move(face));
    }
  }
  // The search's sums run over the interfaces in the canonical order of their two chains.
  side->canonical_interfaces.resize(interfaces.size());
  for (std::size_t k = 0; k < interfaces.size(); ++k) {
    side->canonical_interfaces[k] = static_cast<std::int32_t>(k);
  }
  // The lower rank goes first, so the key is the same whichever chain is the interface's first.
  auto key = [&](std::int32_t k) {
    const ReferenceInterface& f = interfaces[static_cast<std::size_t>(k)];
    const std::int32_t x = rank[static_cast<std::size_t>(f.first)];
    const std::int32_t y = rank[static_cast<std::size_t>(f.second)];
    return std::make_pair(std::min(x, y), std::max(x, y));
  };
  std::sort(side->canonical_interfaces.begin(), side->canonical_interfaces.end(),
            [&](std::int32_t a, std::int32_t b) { return key(a) < key(b); });
  // Walking the interfaces in canonical order leaves each chain's own list in that order too.
  for (const std::int32_t k : side->canonical_interfaces) {
    const ReferenceInterface& f = interfaces[static_cast<std::size_t>(k)];
    side->interfaces_of[static_cast<std::size_t>(f.first)].push_back(k);
    side->interfaces_of[static_cast<std::size_t>(f.second)].push_back(k);
  }
  return side;
}

// Contacts between two model chains, computed once for the unordered pair: with 4 chains, (3,1)
// and (1,3) both have key 1 * 4 + 3 = 7. In the list, i belongs to the chain with the lower index
// whatever the order of the arguments, so the caller has to swap when m1 is the higher.
const std::vector<ResidueContact>& ComplexProblem::model_contacts(std::int32_t m1,
                                                                  std::int32_t m2) {
  const std::int32_t low = std::min(m1, m2);
  const std::int32_t high = std::max(m1, m2);
  const std::uint64_t key =
      static_cast<std::uint64_t>(low) * model_.size() + static_cast<std::uint64_t>(high);
  auto found = model_contacts_.find(key);
  if (found == model_contacts_.end()) {
    std::vector<ResidueContact> list;
    close_residues(model_[static_cast<std::size_t>(low)], model_[static_cast<std::size_t>(high)],
                   options_.capri_peptide ? peptide_contact_cutoff : contact_cutoff, list);
    found = model_contacts_.emplace(key, std::move(list)).first;
  }
  return found->second;
}

// The fit of a pairing's model backbone on its reference, made on first use. Null means the two
// share no backbone atom. It overwrites scratch_x_ and scratch_y_, so a caller must be done with
// what it keeps there.
const Fit* ComplexProblem::backbone_fit(std::size_t k) {
  std::optional<Fit>& fit = backbone_fits_[k];
  if (!fit) {
    backbone_of(pairings_[k], scratch_x_, scratch_y_);
    if (scratch_x_.empty()) return nullptr;
    fit = dockq_fit(scratch_x_.data(), scratch_y_.data(), scratch_x_.size() / 3);
  }
  return &*fit;
}

// Scores interface k with m1 in the place of its first chain and m2 of its second. Both must be
// candidates for those chains and differ from each other, otherwise it throws. search_receptor
// selects the variant that does not depend on input order: it changes the order of the atoms and,
// for chains of equal size, which one is the receptor.
InterfaceScores ComplexProblem::interface_scores(std::size_t k, std::int32_t m1, std::int32_t m2,
                                                 bool search_receptor) {
  const ReferenceInterface& face = side_->interfaces[k];
  const ChainPairing* p1 = pairing(m1, face.first);
  const ChainPairing* p2 = pairing(m2, face.second);
  if (p1 == nullptr || p2 == nullptr || m1 == m2) {
    throw std::logic_error("cafit: an interface scored under chains that do not map");
  }
  const PolymerChain& a = reference_[static_cast<std::size_t>(face.first)];
  const PolymerChain& b = reference_[static_cast<std::size_t>(face.second)];
  InterfaceScores s;
  s.reference_chain1 = a.info.chain;
  s.reference_chain2 = b.info.chain;
  s.model_chain1 = model_[static_cast<std::size_t>(m1)].info.chain;
  s.model_chain2 = model_[static_cast<std::size_t>(m2)].info.chain;
  s.reference_contacts = static_cast<std::int32_t>(face.contacts.size());

  // Contacts and clashes of the model over its paired residues.
  const bool flip = m1 > m2;
  const std::uint64_t width = b.size();
  for (const ResidueContact& c : model_contacts(m1, m2)) {
    const std::int32_t i = flip ? c.j : c.i;
    const std::int32_t j = flip ? c.i : c.j;
    const std::int32_t ra = p1->residues->model_to_reference[static_cast<std::size_t>(i)];
    const std::int32_t rb = p2->residues->model_to_reference[static_cast<std::size_t>(j)];
    // A contact counts only if both residues have a reference partner, so model parts absent from
    // the reference add neither nonnative contacts nor clashes.
    if (ra < 0 || rb < 0) continue;
    ++s.model_contacts;
    if (c.d2 < clash_d2) ++s.clashes;
    // Must be formed as in reference_side, with the second reference chain's size as width, or the
    // lookup would miss.
    const std::uint64_t key =
        static_cast<std::uint64_t>(ra) * width + static_cast<std::uint64_t>(rb);
    if (std::binary_search(face.contacts.begin(), face.contacts.end(), key)) ++s.shared_contacts;
  }
  s.nonnative_contacts = s.model_contacts - s.shared_contacts;
  s.fnat = static_cast<double>(s.shared_contacts) / static_cast<double>(s.reference_contacts);
  s.fnonnat = s.model_contacts == 0 ? 0.0
                                    : static_cast<double>(s.nonnative_contacts) /
                                          static_cast<double>(s.model_contacts);
  // The harmonic mean of fnat and the shared fraction of model contacts. With 6 shared, 2
  // nonnative and 10 reference contacts, fnat is 0.6, fnonnat 0.25 and f1 12 / 18, about 0.67.
  s.f1 = 2.0 * static_cast<double>(s.shared_contacts) /
         static_cast<double>(s.shared_contacts + s.nonnative_contacts + s.reference_contacts);

  // Interface residues and their backbone, first chain then second, each in residue order.
  marked_first_.assign(a.size(), 0);
  marked_second_.assign(b.size(), 0);
  for (const auto& q : face.near) {
    if (p1->residues->reference_to_model[static_cast<std::size_t>(q.first)] >= 0 &&
        p2->residues->reference_to_model[static_cast<std::size_t>(q.second)] >= 0) {
      marked_first_[static_cast<std::size_t>(q.first)] = 1;
      marked_second_[static_cast<std::size_t>(q.second)] = 1;
    }
  }
  scratch_x_.clear();
  scratch_y_.clear();
  auto gather = [&](const std::vector<char>& marked, const ChainPairing& p, const PolymerChain& cr,
                    const PolymerChain& cm) {
    for (std::size_t r = 0; r < marked.size(); ++r) {
      if (marked[r] == 0) continue;
      ++s.interface_residues;
      // Not negative here, since only residues with a model partner were marked.
      const auto mr = static_cast<std::size_t>(p.residues->reference_to_model[r]);
      append_backbone(cm, cm.residues[mr], cr, cr.residues[r], scratch_x_, scratch_y_);
    }
  };
  // DockQ takes the first chain's atoms, then the second's; the search the chains in canonical
  // order, so that its sums do not depend on file order to the last bit.
  if (face.canonical_first || !search_receptor) {
    gather(marked_first_, *p1, a, model_[static_cast<std::size_t>(m1)]);
    gather(marked_second_, *p2, b, model_[static_cast<std::size_t>(m2)]);
  } else {
    gather(marked_second_, *p2, b, model_[static_cast<std::size_t>(m2)]);
    gather(marked_first_, *p1, a, model_[static_cast<std::size_t>(m1)]);
  }
  const std::size_t n = scratch_x_.size() / 3;
  // Interface residues may exist without a shared backbone atom, and dockq_fit cannot take zero
  // points.
  if (n == 0) {
    s.irmsd = std::numeric_limits<double>::quiet_NaN();
  } else {
    const Fit fit = dockq_fit(scratch_x_.data(), scratch_y_.data(), n);
    s.irmsd = rmsd_after(fit, scratch_x_.data(), scratch_y_.data(), n);
  }

  // LRMSD: the ligand under the receptor's fit.
  const bool second = search_receptor ? face.search_receptor_second : face.receptor_second;
  const ChainPairing* receptor = second ? p2 : p1;
  const ChainPairing* ligand = second ? p1 : p2;
  s.receptor = second ? s.reference_chain2 : s.reference_chain1;
  // The receptor pointer lies within pairings_, so the difference is its index. This call may
  // overwrite scratch_x_ and scratch_y_, so it has to follow the IRMSD, and the ligand gets
  // buffers of its own.
  const Fit* fit = backbone_fit(static_cast<std::size_t>(receptor - pairings_.data()));
  backbone_of(*ligand, scratch_lx_, scratch_ly_);
  if (fit == nullptr || scratch_lx_.empty()) {
    s.lrmsd = std::numeric_limits<double>::quiet_NaN();
  } else {
    // The ligand is moved by the receptor's fit and not fitted itself, so the value shows how far
    // it is misplaced relative to the receptor.
    s.lrmsd = rmsd_after(*fit, scratch_lx_.data(), scratch_ly_.data(), scratch_lx_.size() / 3);
  }
  s.dockq = dockq_score(s.fnat, s.irmsd, s.lrmsd);
  s.quality = dockq_quality(s.dockq);
  return s;
}

// The search's cached score. The key writes k, m1 and m2 as digits in base count: with 4 model
// chains, k = 2, m1 = 1 and m2 = 3 give (2 * 4 + 1) * 4 + 3 = 39. Swapping m1 and m2 gives another
// key, as it is another assignment. The value uses the search's receptor, so for chains of equal
// size it can differ from interface_scores called without it.
double ComplexProblem::dockq(std::size_t k, std::int32_t m1, std::int32_t m2) {
  const std::uint64_t count = model_.size();
  const std::uint64_t key =
      (static_cast<std::uint64_t>(k) * count + static_cast<std::uint64_t>(m1)) * count +
      static_cast<std::uint64_t>(m2);
  auto found = dockq_.find(key);
  if (found != dockq_.end()) return found->second;
  const double value = interface_scores(k, m1, m2, true).dockq;
  dockq_.emplace(key, value);
  return value;
}

// Superposes all mapped chains at once on their trace atoms. model_of is indexed by reference
// chain, with a negative value for an unmapped one. Each mapped pair must be a candidate, because
// its pairing is dereferenced unchecked. Chains are added in canonical order, which keeps the sums
// independent of input order.
double ComplexProblem::assembly_rmsd(const std::vector<std::int32_t>& model_of, Fit* fit) const {
  std::vector<double> x;
  std::vector<double> y;
  for (const std::int32_t r : side_->canonical) {
    const std::int32_t m = model_of[static_cast<std::size_t>(r)];
    if (m < 0) continue;
    const PairCoordinates c = coordinates(*pairing(m, r));
    x.insert(x.end(), c.trace_model.begin(), c.trace_model.end());
    y.insert(y.end(), c.trace_reference.begin(), c.trace_reference.end());
  }
  const std::size_t n = x.size() / 3;
  if (n == 0) {
    // The caller's fit is reset as well, so it does not keep an earlier result beside the NaN.
    if (fit != nullptr) *fit = Fit{};
    return std::numeric_limits<double>::quiet_NaN();
  }
  const Fit found = superpose(x.data(), y.data(), n);
  if (fit != nullptr) *fit = found;
  return rmsd_after(found, x.data(), y.data(), n);
}

}  // namespace cafit

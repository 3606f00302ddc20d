// Complexes: which model chain is which reference chain, and the scores of the assembly, of
// each mapped chain and of each interface (fnat, iRMSD, LRMSD, DockQ).
#include <cafit/complex.hpp>
#include <cafit/superpose.hpp>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "align/structure_alignment.hpp"
#include "complex/complex_problem.hpp"
#include "complex/contacts.hpp"
#include "complex/lddt_atoms.hpp"
#include "complex/mapping_search.hpp"
#include "complex/mapping_text.hpp"
#include "complex/oligo_lddt.hpp"
#include "complex/polymer_chains.hpp"
#include "complex/qs_score.hpp"
#include "complex/residue_alignment.hpp"
#include "complex/stereochemistry.hpp"
#include "scores/superposition_search.hpp"
#include "text/fp_mode.hpp"

namespace cafit {

namespace {

// Compares a model complex with a reference complex. prepare does the work that depends on the
// reference alone; compare_prepared then takes the model's chains, joins both sides in a
// ComplexProblem, searches for the chain mapping or takes the given one, and fills a
// ComplexComparison from it. Two kinds of chain position occur: within the list of chains taken,
// which the problem and model_of use, and within the whole StructureModel (info.chain), which the
// results carry. open_structure_scores runs last because it adds to chain scores made before it.
// Input that cannot be compared is refused with std::invalid_argument.
constexpr float overlap_distance = 1.0f;  // A: trace atoms this close stand in one place

// Keeps the chains named (all when none are), in file order; a name that is not there throws.
std::vector<PolymerChain> keep_named(std::vector<PolymerChain> chains,
                                     const std::vector<std::string>& names, const char* side) {
  if (names.empty()) return chains;
  std::vector<char> chosen(chains.size(), 0);
  for (const std::string& name : names) {
    std::size_t k = 0;
    while (k < chains.size() && chains[k].info.name != name) ++k;
    if (k == chains.size()) {
      throw std::invalid_argument(std::string("cafit: the mapping names ") + side + " chain '" +
                                  name + "', which is not there; the " + side +
                                  "'s chains: " + chain_names(chains));
    }
    // A name given twice is refused here instead of being merged, since in a mapping it would
    // stand for two chains.
    if (chosen[k] != 0) {
      throw std::invalid_argument(std::string("cafit: the mapping names ") + side + " chain '" +
                                  name + "' twice");
    }
    chosen[k] = 1;
  }
  // Walking the chains, not the names, is what gives file order: the names B, A keep A before B.
  // The chains were passed by value, so they can be moved out.
  std::vector<PolymerChain> kept;
  for (std::size_t k = 0; k < chains.size(); ++k) {
    if (chosen[k] != 0) kept.push_back(std::move(chains[k]));
  }
  return kept;
}

// Gives the position within the list passed in, not within the file. A missing name throws, so
// callers can use the result as an index without a test for -1.
std::int32_t position_of(const std::vector<PolymerChain>& chains, const std::string& name,
                         const char* side) {
  for (std::size_t k = 0; k < chains.size(); ++k) {
    if (chains[k].info.name == name) return static_cast<std::int32_t>(k);
  }
  throw std::invalid_argument(std::string("cafit: the mapping names ") + side + " chain '" + name +
                              "', which is not there; the " + side +
                              "'s chains: " + chain_names(chains));
}

// Two chains of the reference in one place are no complex (a file holding one chain twice).
void refuse_overlaps(const std::vector<PolymerChain>& chains) {
  std::vector<ResidueContact> close;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    for (std::size_t j = i + 1; j < chains.size(); ++j) {
      const PolymerChain& a = chains[i];
      const PolymerChain& b = chains[j];
      // The share of overlap is measured on the shorter chain, so a fragment lying on a long chain
      // is found too. For equal lengths the earlier chain is taken.
      const bool a_smaller = a.info.trace_length <= b.info.trace_length;
      const PolymerChain& small = a_smaller ? a : b;
      const PolymerChain& large = a_smaller ? b : a;
      // An empty chain must be skipped: with length 0 the test below would read 0 >= 0 and refuse
      // it. The box test spares the atom search for chains that lie apart.
      if (small.info.trace_length == 0 || !boxes_meet(small, large, overlap_distance)) continue;
      close_residue_atoms(small, large, overlap_distance, &PolymerResidue::trace_atom, close);
      // One trace atom may have several close partners. Contacts with the same i are taken to
      // stand next to one another in close, so comparing with the last i counts each residue once.
      std::int32_t residues = 0;
      std::int32_t last = -1;
      for (const ResidueContact& c : close) {
        if (c.i != last) ++residues;
        last = c.i;
      }
      // Half of the shorter chain is enough to refuse, and doubling keeps the test in integers: of
      // 5 trace atoms, 3 close ones refuse (6 >= 5) and 2 do not (4 < 5).
      if (2 * residues >= small.info.trace_length) {
        throw std::invalid_argument(
            "cafit: chains '" + a.info.name + "' and '" + b.info.name +
            "' of the reference overlap (" + std::to_string(residues) + " of the " +
            std::to_string(small.info.trace_length) + " trace atoms of '" + small.info.name +
            "' within 1 A of the other's): the reference must be one complex, each chain once");
      }
    }
  }
}

// Scores the mapped chains together as one rigid body. The lengths count the chains taken on both
// sides, mapped or not, so a reference chain without a partner lowers the TM-score.
AssemblyScores assembly_scores(const ComplexProblem& problem,
                               const std::vector<std::int32_t>& model_of, bool with_distance_rmsd) {
  AssemblyScores a;
  for (const PolymerChain& c : problem.model()) a.model_length += c.info.trace_length;
  for (const PolymerChain& c : problem.reference()) a.reference_length += c.info.trace_length;
  std::vector<double> x;
  std::vector<double> y;
  // The chains are strung together in canonical order because the floating-point sums over the
  // points depend on their order in the last bits.
  for (const std::int32_t r : problem.canonical_references()) {
    const std::int32_t m = model_of[static_cast<std::size_t>(r)];
    if (m < 0) continue;
    const PairCoordinates c = problem.coordinates(*problem.pairing(m, r));
    x.insert(x.end(), c.trace_model.begin(), c.trace_model.end());
    y.insert(y.end(), c.trace_reference.begin(), c.trace_reference.end());
  }
  a.pairs = static_cast<std::int32_t>(x.size() / 3);
  // Returns with the lengths set but nothing fitted, and compare_prepared then leaves the assembly
  // unset. Going on would superpose no points.
  if (a.pairs == 0) return a;
  const auto n = static_cast<std::size_t>(a.pairs);
  a.rmsd_fit = superpose(x.data(), y.data(), n);
  a.rmsd = rmsd_after(a.rmsd_fit, x.data(), y.data(), n);
  if (with_distance_rmsd) a.distance_rmsd = distance_rmsd(x.data(), y.data(), n);
  a.d0 = tm_score_d0(a.reference_length);
  const SearchResult found = search_superpositions(x.data(), y.data(), a.pairs, a.d0);
  // The sum over the pairs is divided by the whole reference length, not by the pairs: 150 pairs
  // that match exactly in a reference of 200 give 0.75.
  a.tm_score = found.value[Aim::tm()] / static_cast<double>(a.reference_length);
  a.superposition = found.fit[Aim::tm()];
  return a;
}

// Scores one mapped chain pair by itself, with its own superposition. The pairing of m and r must
// exist, as it is dereferenced without a test; without a pair of trace atoms the result is empty.
std::optional<ChainScores> chain_scores(const ComplexProblem& problem, std::int32_t m,
                                        std::int32_t r) {
  const PolymerChain& cm = problem.model()[static_cast<std::size_t>(m)];
  const PolymerChain& cr = problem.reference()[static_cast<std::size_t>(r)];
  std::vector<std::int32_t> model_positions;
  std::vector<std::int32_t> reference_positions;
  const Trace tm = chain_trace(cm, model_positions);
  const Trace tr = chain_trace(cr, reference_positions);
  // Residue position -> trace position.
  std::vector<std::int32_t> model_trace(cm.size(), -1);
  // Entries stay -1 for residues that have no place in the trace. Trace positions {0, 2, 3} in a
  // chain of four residues give the table {0, -1, 1, 2}.
  std::vector<std::int32_t> reference_trace(cr.size(), -1);
  for (std::size_t k = 0; k < model_positions.size(); ++k) {
    model_trace[static_cast<std::size_t>(model_positions[k])] = static_cast<std::int32_t>(k);
  }
  for (std::size_t k = 0; k < reference_positions.size(); ++k) {
    reference_trace[static_cast<std::size_t>(reference_positions[k])] =
        static_cast<std::int32_t>(k);
  }
  Comparison c;
  c.length1 = static_cast<std::int32_t>(tm.size());
  c.length2 = static_cast<std::int32_t>(tr.size());
  // The pairing speaks of residue positions while score takes trace positions, so each pair is
  // translated, and dropped when either residue has no trace atom.
  for (const auto& q : problem.pairing(m, r)->pairs()) {
    const std::int32_t i = model_trace[static_cast<std::size_t>(q.first)];
    const std::int32_t j = reference_trace[static_cast<std::size_t>(q.second)];
    if (i >= 0 && j >= 0) c.pairs.push_back({i, j});
  }
  if (c.pairs.empty()) return std::nullopt;
  ChainScores s;
  s.model_chain = cm.info.chain;
  s.reference_chain = cr.info.chain;
  s.pairs = c.common();
  // The fit takes its number of points from c.pairs, so the coordinates must hold the trace atoms
  // of the same pairs, three doubles for each.
  const PairCoordinates p = problem.coordinates(*problem.pairing(m, r));
  s.rmsd_fit = superpose(p.trace_model.data(), p.trace_reference.data(), c.pairs.size());
  s.rmsd = rmsd_after(s.rmsd_fit, p.trace_model.data(), p.trace_reference.data(), c.pairs.size());
  s.scores = score(tm, tr, c);
  return s;
}

}  // namespace

// The chains of a structure model that a comparison takes, alone, and where each stood.
struct Taken {
  // Holds copies of the chains, numbered from 0 in the order they were taken.
  StructureModel model;
  std::vector<std::size_t> position;  // in the whole model, of each chain of `model`
  std::vector<std::size_t> index;     // the other way; past the end for chains not taken
};

// The copies follow the order of the list given, so chain k of the result is entry k of that list.
// open_structure_scores relies on this when it uses one index for both.
static Taken taken_only(const StructureModel& whole, const std::vector<PolymerChain>& chains) {
  Taken t;
  t.model.number = whole.number;
  // Starts with a value past the end for each chain. Taking chains 0 and 2 of three gives position
  // {0, 2} and index {0, 3, 1}.
  t.index.assign(whole.chains.size(), whole.chains.size());
  for (const PolymerChain& c : chains) {
    t.index[c.info.chain] = t.model.chains.size();
    t.position.push_back(c.info.chain);
    t.model.chains.push_back(whole.chains[c.info.chain]);
  }
  return t;
}

// A reference made ready for comparisons with one set of options: what every comparison with it
// would compute of it alone.
struct PreparedReference {
  // Points to the structure without owning it, so the structure must stay in place as long as this
  // object is used.
  const StructureModel* model = nullptr;
  ComplexOptions options;
  MappingRequest request;
  std::shared_ptr<const ReferenceSide> side;
  // The chains taken alone, for the QS-score and the complex lDDT (with either).
  std::shared_ptr<const Taken> taken;
  std::optional<StereoParameters> stereo;
};

namespace {

// The chemical groups the complex lDDT's penalty takes, as OpenStructure forms them: reference
// protein chains whose sequences are more than 95% identical (sequence_identity) are linked,
// and the links joined; a model chain that maps to nothing belongs to the group of the
// reference chain it is most identical to, above 95% (of equal ones the first in canonical
// order), to none otherwise. Mapped model chains need no group. Each pair of sequences is
// aligned once.
ChainGroups penalty_groups(const ComplexProblem& problem, const std::vector<char>& model_mapped) {
  // -1 stands for no group. A group is otherwise labelled with the position of one of its
  // reference chains.
  ChainGroups groups;
  groups.model.assign(problem.model().size(), -1);
  groups.reference.assign(problem.reference().size(), -1);
  // Groups matter just for unmapped protein chains of the model. Without one, the function returns
  // before any alignment, and the reference groups stay at -1 as well.
  bool any = false;
  for (std::size_t k = 0; k < model_mapped.size(); ++k) {
    any = any || (model_mapped[k] == 0 && problem.model()[k].info.kind == PolymerKind::protein);
  }
  if (!any) return groups;
  constexpr double linked = 0.95;
  // Keyed by the two sequences, not the chains, so four copies of one chain need a single
  // alignment. The key is ordered: (a, b) and (b, a) are separate entries.
  std::map<std::pair<std::string, std::string>, double> known;
  auto identity = [&](const PolymerChain& a, const PolymerChain& b) {
    const auto key = std::make_pair(alignment_codes(a), alignment_codes(b));
    auto found = known.find(key);
    if (found == known.end()) found = known.emplace(key, sequence_identity(a, b)).first;
    return found->second;
  };
  const std::vector<std::int32_t>& order = problem.canonical_references();
  for (const std::int32_t i : order) {
    const PolymerChain& a = problem.reference()[static_cast<std::size_t>(i)];
    if (a.info.kind != PolymerKind::protein) continue;
    std::int32_t& gi = groups.reference[static_cast<std::size_t>(i)];
    if (gi < 0) gi = i;
    for (const std::int32_t j : order) {
      const PolymerChain& b = problem.reference()[static_cast<std::size_t>(j)];
      std::int32_t& gj = groups.reference[static_cast<std::size_t>(j)];
      // Chains already in the same group are passed over before identity is asked, which saves
      // their alignment. It also ensures that gj and gi differ when two groups are joined below.
      if (j == i || b.info.kind != PolymerKind::protein || gj == gi) continue;
      // The limit is exclusive: an identity of exactly 0.95 makes no link. Links chain together,
      // so A and C share a group through B even when they are not alike enough themselves.
      if (identity(a, b) <= linked) continue;
      if (gj < 0) {
        gj = gi;
        continue;
      }
      // The label is copied first because gj refers to an element of the vector, which the loop
      // overwrites. gi keeps its value, since it differs from old.
      const std::int32_t old = gj;  // two groups joined
      for (std::int32_t& g : groups.reference) {
        if (g == old) g = gi;
      }
    }
  }
  for (std::size_t k = 0; k < model_mapped.size(); ++k) {
    const PolymerChain& c = problem.model()[k];
    if (model_mapped[k] != 0 || c.info.kind != PolymerKind::protein) continue;
    // Starting at the limit lets one strict comparison test both the threshold and the best so
    // far: identities of 0.95, 0.97 and 0.97 choose the second chain.
    double best = linked;
    for (const std::int32_t j : order) {
      const PolymerChain& b = problem.reference()[static_cast<std::size_t>(j)];
      if (b.info.kind != PolymerKind::protein) continue;
      const double v = identity(c, b);
      if (v > best) {
        best = v;
        groups.model[k] = groups.reference[static_cast<std::size_t>(j)];
      }
    }
  }
  return groups;
}

// The QS-score and the complex lDDT of the mapping, on the chains taken alone (chains that a
// selection leaves out, or that are no chains of the complex, count for neither), with the
// penalty's groups of penalty_groups.
void open_structure_scores(const StructureModel& model, const PreparedReference& prepared,
                           const ComplexProblem& problem, ComplexComparison& out) {
  const ComplexOptions& options = prepared.options;
  // This return must come before prepared.taken is dereferenced, because prepare leaves that
  // pointer null when neither score is asked for.
  if (!options.qs_score && !options.complex_lddt) return;
  const Taken m = taken_only(model, problem.model());
  const Taken& r = *prepared.taken;
  // The scorers take the aligned pairs.
  ChainMapping mapping = out.mapping;
  for (MappedChain& c : mapping.chains) {
    // The scorers see the reduced structures, so the chain numbers are changed from whole-model
    // positions to positions among the chains taken. This is done on a copy; out.mapping keeps the
    // original numbers.
    c.model_chain = m.index[c.model_chain];
    c.reference_chain = r.index[c.reference_chain];
    c.residues = c.aligned;
  }
  if (options.qs_score) {
    // When no score comes back, out.qs stays unset.
    if (const std::optional<QsScore> q = qs_score(m.model, r.model, mapping)) {
      out.qs = QsScores{q->global, q->best, q->shared_contacts, q->model_contacts,
                        q->reference_contacts};
    }
  }
  if (!options.complex_lddt) return;
  std::vector<char> model_mapped(problem.model().size(), 0);
  // c.model_chain is now a position among the chains taken, which is also the position in
  // problem.model(), so it can index this array.
  for (const MappedChain& c : mapping.chains) model_mapped[c.model_chain] = 1;
  const ChainGroups groups = penalty_groups(problem, model_mapped);
  OligoLddtOptions lddt_options;
  lddt_options.inclusion_radius = options.lddt_inclusion_radius;
  lddt_options.sequence_separation = options.lddt_sequence_separation;
  const OligoLddt l = oligo_lddt(m.model, r.model, mapping, groups, lddt_options);
  out.lddt = ComplexLddt{l.oligo, l.weighted, l.conserved, l.checked, l.penalty};
  const std::optional<StereoParameters>& stereo = prepared.stereo;
  for (const ChainLddt& c : l.chains) {
    // Finds the ChainScores of the same pair by translating back to whole-model positions. If
    // chain scores were not asked for, out.chains is empty and the per-chain values are not
    // stored.
    for (ChainScores& s : out.chains) {
      if (s.model_chain != m.position[c.model_chain] ||
          s.reference_chain != r.position[c.reference_chain]) {
        continue;
      }
      s.atom_lddt = AtomLddt{c.global, c.conserved, c.checked};
      // Without stereochemical parameters the chain keeps its plain atom lDDT, and the checked
      // value and its counts stay as they were.
      if (!stereo) continue;
      // The second calculation needs the residue pairs of this chain pair, which are looked up in
      // the renumbered mapping.
      const MappedChain* pairs = nullptr;
      for (const MappedChain& p : mapping.chains) {
        if (p.model_chain == c.model_chain && p.reference_chain == c.reference_chain) pairs = &p;
      }
      if (pairs == nullptr) continue;
      // Uses the same radius and sequence separation as the complex lDDT above, with the
      // stereochemical checks added.
      AtomLddtOptions checked;
      checked.inclusion_radius = options.lddt_inclusion_radius;
      checked.sequence_separation = options.lddt_sequence_separation;
      checked.stereo = &*stereo;
      const AtomLddtResult a =
          lddt_atoms(m.model.chains[c.model_chain], r.model.chains[c.reference_chain],
                     pairs->residues, checked);
      s.checked_atom_lddt = AtomLddt{a.global, a.conserved, a.checked};
      s.stereo.bonds_checked = a.stereo.bonds_checked;
      s.stereo.bonds_failed = a.stereo.bonds_failed;
      s.stereo.angles_checked = a.stereo.angles_checked;
      s.stereo.angles_failed = a.stereo.angles_failed;
      s.stereo.clashes = a.stereo.clashes;
      // A residue carries a single fault value, so it adds to one of the two counts at most: a
      // side-chain fault to the first, a backbone fault to the second.
      for (const StereoFault f : a.stereo.residues) {
        s.stereo.side_chains_removed += f == StereoFault::side_chain ? 1 : 0;
        s.stereo.residues_removed += f == StereoFault::backbone ? 1 : 0;
      }
    }
  }
}

}  // namespace

// Tests the classes from the highest down, each bound belonging to the class it opens: 0.49 is
// medium and 0.48 acceptable. A NaN fails each test and ends as incorrect.
DockqQuality dockq_quality(double dockq) {
  if (dockq >= 0.80) return DockqQuality::high;
  if (dockq >= 0.49) return DockqQuality::medium;
  if (dockq >= 0.23) return DockqQuality::acceptable;
  return DockqQuality::incorrect;
}

const char* dockq_quality_name(DockqQuality quality) {
  switch (quality) {
    case DockqQuality::high:
      return "high";
    case DockqQuality::medium:
      return "medium";
    case DockqQuality::acceptable:
      return "acceptable";
    // Leaves the switch for the return at the end, so a value outside the enumerators also gets
    // this name.
    case DockqQuality::incorrect:
      break;
  }
  return "incorrect";
}

// Returns a function without state that pairs residues by shape through align_structures. An empty
// list means that no pairing was accepted.
StructuralPairing shape_pairing() {
  return [](const Trace& model, const Trace& reference) {
    std::vector<ResiduePair> pairs;
    // Traces of fewer than five residues are not aligned.
    if (model.size() < 5 || reference.size() < 5) return pairs;
    const StructureAlignment a = align_structures(model, reference);
    // Takes the score that belongs to the shorter trace, the model's when the lengths are equal,
    // so a small chain that fits part of a large one can still pass.
    const double tm = model.size() <= reference.size() ? a.by_first.tm_score : a.by_second.tm_score;
    // Written as a negation so that a NaN is turned down as well.
    if (!(tm >= shape_pairing_least_tm_score)) return pairs;
    for (std::size_t k = 0; k < a.first.size(); ++k) pairs.push_back({a.first[k], a.second[k]});
    return pairs;
  };
}

const char* mapping_method_name(MappingMethod method) {
  switch (method) {
    case MappingMethod::exhaustive:
      return "exhaustive";
    case MappingMethod::heuristic:
      return "heuristic";
    case MappingMethod::given:
      break;
  }
  return "given";
}

const char* polymer_kind_name(PolymerKind kind) {
  return kind == PolymerKind::protein ? "protein" : "nucleic_acid";
}

// Runs the same chain selection as a comparison does, but keeps just the description of each chain
// and drops its residues.
std::vector<ComplexChain> complex_chains(const StructureModel& model,
                                         const std::vector<std::string>& names) {
  std::vector<ComplexChain> out;
  for (PolymerChain& c : polymer_chains(model, names, "structure"))
    out.push_back(std::move(c.info));
  return out;
}

namespace {

// Takes the structure by value so that its first model can be moved out. A structure without
// models gives an empty StructureModel here, not an error.
StructureModel first_model(Structure s) {
  return s.models.empty() ? StructureModel() : std::move(s.models.front());
}

// An unset number is passed on unset, which leaves the choice of models to the reader; first_model
// then keeps the first one it returned.
ReadOptions model_numbered(std::optional<std::int32_t> model) {
  ReadOptions options;
  options.model = model;
  return options;
}

}  // namespace

StructureModel read_complex(const std::string& path, std::optional<std::int32_t> model) {
  return first_model(read_structure(path, model_numbered(model)));
}

StructureModel read_complex(const std::string& name, std::string_view bytes,
                            std::optional<std::int32_t> model) {
  return first_model(read_structure(name, bytes, model_numbered(model)));
}

StructureModel read_complex(const std::string& name, ByteReader& reader,
                            std::optional<std::int32_t> model) {
  return first_model(read_structure(name, reader, model_numbered(model)));
}

// Turns a refusal into a content error that names both inputs. The prefix is cut off only where it
// opens the message, so the reason reads on without it.
Error complex_error(const std::invalid_argument& refusal, std::string_view model_name,
                    std::string_view reference_name) {
  std::string why = refusal.what();
  if (why.rfind("cafit: ", 0) == 0) why.erase(0, 7);
  return Error(Error::Kind::content,
               "cannot compare '" + std::string(model_name) + "' with '" +
                   std::string(reference_name) + "' as complexes",
               why, "", 0);
}

// Cuts at commas and keeps empty pieces: 'A,B' gives two names, 'A,' gives 'A' and an empty one,
// and an empty text gives one empty name.
std::vector<std::string> split_chain_names(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // Without a further comma, comma is npos and the length is far too large; substr then stops at
    // the end of the text.
    names.emplace_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) return names;
    start = comma + 1;
  }
}

// Writes the mapped chains as model names, a colon, and reference names in the same order:
// 'AB:CD', or 'A1,B:C,D' when some name is not one character long.
std::string mapping_text(const ComplexComparison& comparison) {
  auto name_of = [](const std::vector<ComplexChain>& chains, std::size_t position) {
    // Positions here are whole-model ones, so the chain is searched for by its number; the list
    // may have left chains out and cannot be indexed with it.
    for (const ComplexChain& c : chains) {
      if (c.chain == position) return c.name;
    }
    return std::string();
  };
  bool short_names = true;
  // One longer name on either side brings commas to both sides, since the names could not be told
  // apart otherwise.
  for (const MappedChain& m : comparison.mapping.chains) {
    short_names = short_names && name_of(comparison.model_chains, m.model_chain).size() == 1 &&
                  name_of(comparison.reference_chains, m.reference_chain).size() == 1;
  }
  std::string model;
  std::string reference;
  for (const MappedChain& m : comparison.mapping.chains) {
    if (!short_names && !model.empty()) {
      model += ',';
      reference += ',';
    }
    model += name_of(comparison.model_chains, m.model_chain);
    reference += name_of(comparison.reference_chains, m.reference_chain);
  }
  return model + ":" + reference;
}

namespace {

// The reference's side of compare_complexes: its options checked, the mapping read, its chains
// taken and checked, its interfaces found, the parameter file read.
PreparedReference prepare(const StructureModel& reference, const ComplexOptions& options) {
  if (options.allowed_mismatches < 0) {
    throw std::invalid_argument("cafit: the mismatches allowed must be 0 or more");
  }
  PreparedReference p;
  p.model = &reference;
  p.options = options;
  if (!options.mapping.empty()) p.request = parse_mapping(options.mapping);
  // The two selections apply in turn: first the chains named in the options, then those named in
  // the mapping. A chain the options left out is therefore reported as not there when the mapping
  // names it.
  std::vector<PolymerChain> chains =
      keep_named(polymer_chains(reference, options.reference_chains, "reference"),
                 p.request.reference_chains, "reference");
  if (chains.empty()) {
    throw std::invalid_argument("cafit: the reference has no chain of protein or nucleic acid");
  }
  // Follows the order of request.fixed, so that entry k of the side's order can later be joined
  // with the k-th model name in compare_prepared.
  std::vector<std::int32_t> fixed;
  std::vector<char> used(chains.size(), 0);
  for (const auto& f : p.request.fixed) {
    const std::int32_t r = position_of(chains, f.second, "reference");
    if (used[static_cast<std::size_t>(r)] != 0) {
      throw std::invalid_argument("cafit: the mapping names reference chain '" + f.second +
                                  "' twice");
    }
    used[static_cast<std::size_t>(r)] = 1;
    fixed.push_back(r);
  }
  // Runs after the selection, so a file that holds a chain twice can still be used by naming one
  // of the copies.
  refuse_overlaps(chains);
  // The copies must be made here, before chains is moved into reference_side below.
  if (options.qs_score || options.complex_lddt) {
    p.taken = std::make_shared<const Taken>(taken_only(reference, chains));
  }
  p.side = reference_side(std::move(chains), fixed, options.capri_peptide);
  // The parameters serve just the checked atom lDDT of the chains, which needs both chain scores
  // and the complex lDDT, so the file is not read when either is off.
  if (!options.stereo_parameters.empty() && options.chain_scores && options.complex_lddt) {
    p.stereo = read_stereo_parameters(options.stereo_parameters);
  }
  return p;
}

// Reads the prepared reference without changing it, so one preparation can serve many models.
ComplexComparison compare_prepared(const StructureModel& model, const PreparedReference& prepared) {
  const ComplexOptions& options = prepared.options;
  const MappingRequest& request = prepared.request;
  std::vector<PolymerChain> model_chains = keep_named(
      polymer_chains(model, options.model_chains, "model"), request.model_chains, "model");
  if (model_chains.empty()) {
    throw std::invalid_argument("cafit: the model has no chain of protein or nucleic acid");
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> fixed;
  {
    std::vector<char> used(model_chains.size(), 0);
    for (std::size_t k = 0; k < request.fixed.size(); ++k) {
      const std::string& name = request.fixed[k].first;
      const std::int32_t m = position_of(model_chains, name, "model");
      if (used[static_cast<std::size_t>(m)] != 0) {
        throw std::invalid_argument("cafit: the mapping names model chain '" + name + "' twice");
      }
      used[static_cast<std::size_t>(m)] = 1;
      // Pairs the k-th model name with the position that reference_side gave the k-th fixed
      // reference chain.
      fixed.emplace_back(m, prepared.side->order[k]);
    }
  }

  ProblemOptions problem_options;
  problem_options.allowed_mismatches = options.allowed_mismatches;
  problem_options.pair_by_number = options.pair_by_number;
  problem_options.capri_peptide = options.capri_peptide;
  // A pointer into the prepared options, which outlive the problem because the caller holds them
  // for the whole call.
  problem_options.structural_pairing = &options.structural_pairing;
  // model_chains is moved from here on; the code below reads the chains through problem.model().
  ComplexProblem problem(std::move(model_chains), prepared.side, fixed, problem_options);

  ComplexComparison out;
  MappingFound found;
  if (request.search) {
    found = search_mapping(problem, options.search, options.objective);
  } else {
    // A given mapping is taken as it stands. model_of holds a model position for each reference
    // chain, and chains the mapping does not name keep -1.
    found.model_of.assign(static_cast<std::size_t>(problem.reference_count()), -1);
    for (const auto& f : fixed) found.model_of[static_cast<std::size_t>(f.second)] = f.first;
    found.method = MappingMethod::given;
    found.examined = 1;
  }
  out.method = found.method;
  out.assignments_examined = found.examined;
  for (const PolymerChain& c : problem.model()) out.model_chains.push_back(c.info);
  for (const PolymerChain& c : problem.reference()) out.reference_chains.push_back(c.info);

  std::vector<char> model_mapped(static_cast<std::size_t>(problem.model_count()), 0);
  // This order decides how the mapped chains are listed, and the chain scores below follow the
  // same one.
  for (const std::int32_t r : problem.mapping_order()) {
    const std::int32_t m = found.model_of[static_cast<std::size_t>(r)];
    if (m < 0) continue;
    model_mapped[static_cast<std::size_t>(m)] = 1;
    const PolymerChain& cm = problem.model()[static_cast<std::size_t>(m)];
    const PolymerChain& cr = problem.reference()[static_cast<std::size_t>(r)];
    MappedChain mapped;
    mapped.model_chain = cm.info.chain;
    mapped.reference_chain = cr.info.chain;
    // Pairings hold positions in the chains' residue lists, while the result carries the residue
    // numbers stored there, so both ends are looked up.
    auto chain_pairs = [&](const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs,
                           std::vector<ResiduePair>& into) {
      for (const auto& q : pairs) {
        into.push_back({cm.residues[static_cast<std::size_t>(q.first)].residue,
                        cr.residues[static_cast<std::size_t>(q.second)].residue});
      }
    };
    const ChainPairing& pairing = *problem.pairing(m, r);
    chain_pairs(pairing.pairs(), mapped.residues);
    // The aligned pairs are read by open_structure_scores and are left empty when neither of its
    // scores is wanted.
    if (options.qs_score || options.complex_lddt) {
      chain_pairs(problem.score_pairs(pairing), mapped.aligned);
    }
    out.mapping.chains.push_back(std::move(mapped));
  }
  for (std::int32_t m = 0; m < problem.model_count(); ++m) {
    if (model_mapped[static_cast<std::size_t>(m)] == 0) {
      out.unmapped_model_chains.push_back(problem.model()[static_cast<std::size_t>(m)].info.chain);
    }
  }
  for (std::int32_t r = 0; r < problem.reference_count(); ++r) {
    if (found.model_of[static_cast<std::size_t>(r)] < 0) {
      out.unmapped_reference_chains.push_back(
          problem.reference()[static_cast<std::size_t>(r)].info.chain);
    }
  }

  // The mean DockQ covers the interfaces whose two chains are both mapped; the others are counted
  // apart and do not lower it. Interfaces of 0.8 and 0.6 beside an unmapped one give 0.7.
  double sum = 0.0;
  for (std::size_t k = 0; k < problem.interfaces().size(); ++k) {
    const ReferenceInterface& face = problem.interfaces()[k];
    const std::int32_t m1 = found.model_of[static_cast<std::size_t>(face.first)];
    const std::int32_t m2 = found.model_of[static_cast<std::size_t>(face.second)];
    if (m1 < 0 || m2 < 0) {
      ++out.interfaces_not_mapped;
      continue;
    }
    out.interfaces.push_back(problem.interface_scores(k, m1, m2));
    sum += out.interfaces.back().dockq;
  }
  // With no mapped interface the mean stays unset, which also avoids a division by zero.
  if (!out.interfaces.empty()) out.dockq = sum / static_cast<double>(out.interfaces.size());
  // A loop of its own, because the total is added in canonical order and floating-point sums
  // depend on the order; the loop above follows the order of the interface list.
  for (const std::int32_t k : problem.canonical_interfaces()) {
    const ReferenceInterface& face = problem.interfaces()[static_cast<std::size_t>(k)];
    const std::int32_t m1 = found.model_of[static_cast<std::size_t>(face.first)];
    const std::int32_t m2 = found.model_of[static_cast<std::size_t>(face.second)];
    if (m1 >= 0 && m2 >= 0) out.mapping_total += problem.dockq(static_cast<std::size_t>(k), m1, m2);
  }

  if (!out.mapping.chains.empty()) {
    const AssemblyScores a = assembly_scores(problem, found.model_of, options.distance_rmsd);
    if (a.pairs > 0) out.assembly = a;
  }
  if (options.chain_scores) {
    for (const std::int32_t r : problem.mapping_order()) {
      const std::int32_t m = found.model_of[static_cast<std::size_t>(r)];
      if (m < 0) continue;
      // A pair without common trace atoms gives no entry, so out.chains can be shorter than the
      // mapping.
      std::optional<ChainScores> s = chain_scores(problem, m, r);
      if (s) out.chains.push_back(std::move(*s));
    }
  }
  // Has to follow the chain scores, because it looks up their entries in out.chains and adds the
  // atom lDDT to them.
  if (!out.mapping.chains.empty()) open_structure_scores(model, prepared, problem, out);
  return out;
}

}  // namespace

// Keeps the structure and what was prepared from it together, since the prepared part holds a
// pointer to the structure.
struct ComplexReference::Data {
  StructureModel model;
  PreparedReference prepared;
};

ComplexReference::ComplexReference(StructureModel reference, ComplexOptions options) {
  const FpModeGuard fp_mode;
  auto data = std::make_shared<Data>();
  // The structure must reach its final place before prepare runs, because prepare stores its
  // address. Preparing from the parameter would leave a pointer to an object that ends with the
  // constructor.
  data->model = std::move(reference);
  data->prepared = prepare(data->model, options);
  for (const PolymerChain& c : data->prepared.side->chains) chains_.push_back(c.info);
  data_ = std::move(data);
}

const StructureModel& ComplexReference::model() const {
  return data_->model;
}

const ComplexOptions& ComplexReference::options() const {
  return data_->prepared.options;
}

// Skips the reference's share of the work, which the constructor of ComplexReference did once.
ComplexComparison compare_complexes(const StructureModel& model,
                                    const ComplexReference& reference) {
  const FpModeGuard fp_mode;
  return compare_prepared(model, reference.data_->prepared);
}

ComplexComparison compare_complexes(const StructureModel& model, const StructureModel& reference,
                                    const ComplexOptions& options) {
  // Declared first so that it lives until the return and spans both the preparation and the
  // comparison.
  const FpModeGuard fp_mode;
  // The prepared reference is a temporary that lives until the end of this statement, so the
  // pointers taken into it stay valid throughout the comparison.
  return compare_prepared(model, prepare(reference, options));
}

}  // namespace cafit

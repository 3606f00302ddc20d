// The QS-score of a model complex against a reference complex: how well the contacts between
// its chains are kept.
#include "complex/qs_score.hpp"

#include <cmath>
#include <unordered_map>
#include <vector>

#include "complex/point_grid.hpp"
#include "complex/residue_atoms.hpp"
#include "scores/lddt.hpp"

namespace cafit {

namespace {

// The residues of a complex as points, chain by chain, and where each residue's point is.
struct Points {
  // Parallel arrays, one entry per point, numbered across all chains of the complex together.
  std::vector<float> x, y, z;
  std::vector<std::vector<std::int32_t>> at;  // at[chain][residue]: its point, or -1
};

// Two passes, because the choice of atom depends on the whole complex: the first finds the scored
// residues and whether any of them has a CB, the second places the points. With a CB anywhere,
// residues other than glycine use CB and get no point without one; in a complex with CA alone, all
// use CA. Chains not scored keep a row of -1.
Points contact_points(const StructureModel& model, const std::vector<std::uint8_t>& chains) {
  Points p;
  p.at.resize(model.chains.size());
  std::vector<std::vector<std::uint8_t>> scored(model.chains.size());
  bool any_cb = false;
  for (std::size_t c = 0; c < model.chains.size(); ++c) {
    if (!chains[c]) continue;
    const Chain& chain = model.chains[c];
    scored[c] = scored_residues(chain);
    for (std::size_t k = 0; k < chain.residues.size() && !any_cb; ++k) {
      any_cb = scored[c][k] && find_scored_atom(chain, chain.residues[k], "CB") >= 0;
    }
  }
  for (std::size_t c = 0; c < model.chains.size(); ++c) {
    const Chain& chain = model.chains[c];
    p.at[c].assign(chain.residues.size(), -1);
    if (!chains[c]) continue;
    for (std::size_t k = 0; k < chain.residues.size(); ++k) {
      if (!scored[c][k]) continue;
      const ChainResidue& r = chain.residues[k];
      const bool alpha = !any_cb || r.name == "GLY";
      const std::ptrdiff_t a = find_scored_atom(chain, r, alpha ? "CA" : "CB");
      if (a < 0) continue;
      const Atom& atom = chain.atoms[static_cast<std::size_t>(a)];
      p.at[c][k] = static_cast<std::int32_t>(p.x.size());
      p.x.push_back(lddt_reader_value(atom.x));
      p.y.push_back(lddt_reader_value(atom.y));
      p.z.push_back(lddt_reader_value(atom.z));
    }
  }
  return p;
}

struct Contact {
  std::uint32_t a;  // the points, a < b
  std::uint32_t b;
  double d;  // their distance, rounded to three decimals
};

// The grid yields each pair within the cutoff once, so no contact is listed twice; pairs inside
// one chain are dropped.
std::vector<Contact> contacts(const Points& p, const std::vector<std::uint32_t>& chain_of,
                              float cutoff) {
  std::vector<Contact> out;
  const PointGrid grid(p.x.data(), p.y.data(), p.z.data(), p.x.size(), cutoff);
  grid.for_each_pair([&](std::uint32_t i, std::uint32_t j, float s) {
    if (chain_of[i] == chain_of[j]) return;
    const double d = std::nearbyint(static_cast<double>(std::sqrt(s)) * 1000.0) / 1000.0;
    out.push_back({i < j ? i : j, i < j ? j : i, d});
  });
  return out;
}

std::vector<std::uint32_t> chains_of(const Points& p) {
  std::vector<std::uint32_t> out(p.x.size(), 0);
  for (std::size_t c = 0; c < p.at.size(); ++c) {
    for (const std::int32_t k : p.at[c]) {
      if (k >= 0) out[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(c);
    }
  }
  return out;
}

// Full weight up to 5, then a smooth fall: at 9.28, t is 1 and the weight is exp(-2), about 0.135.
double weight(double d) {
  if (d <= 5.0) return 1.0;
  const double t = (d - 5.0) / 4.28;
  return std::exp(-2.0 * t * t);
}

// Gives one key for both orders: (7, 3) and (3, 7) both put 3 in the high half and 7 in the low.
// Points carried over from the reference can come in either order, as the two complexes may list
// their chains differently.
std::uint64_t key(std::uint32_t a, std::uint32_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<std::uint64_t>(a) << 32) | b;
}

}  // namespace

// Carries the chain mapping over to the points, then compares the two contact lists. Reference
// contacts found in the model go into `shared` and `score`, unmatched contacts of either side into
// the extra totals. There is no score when fewer than two chain pairs are usable.
std::optional<QsScore> qs_score(const StructureModel& model, const StructureModel& reference,
                                const ChainMapping& mapping, const QsOptions& options) {
  const std::vector<std::uint8_t> model_chains = scored_chains(model, options.min_chain_residues);
  const std::vector<std::uint8_t> reference_chains =
      scored_chains(reference, options.min_chain_residues);
  const Points mp = contact_points(model, model_chains);
  const Points rp = contact_points(reference, reference_chains);
  // Which point of the other complex each point stands for, -1 for none; and whether its
  // residue is paired at all (its partner may have no point).
  std::vector<std::int32_t> model_of(rp.x.size(), -1);
  std::vector<std::int32_t> reference_of(mp.x.size(), -1);
  std::vector<std::uint8_t> reference_paired(rp.x.size(), 0);
  std::vector<std::uint8_t> model_paired(mp.x.size(), 0);
  QsScore q;
  for (const MappedChain& m : mapping.chains) {
    if (m.model_chain >= model.chains.size() || m.reference_chain >= reference.chains.size()) {
      continue;
    }
    if (!model_chains[m.model_chain] || !reference_chains[m.reference_chain]) continue;
    ++q.mapped_chains;
    const auto& mat = mp.at[m.model_chain];
    const auto& rat = rp.at[m.reference_chain];
    for (const ResiduePair& p : m.residues) {
      if (p.model_residue < 0 || p.reference_residue < 0 ||
          static_cast<std::size_t>(p.model_residue) >= mat.size() ||
          static_cast<std::size_t>(p.reference_residue) >= rat.size()) {
        continue;
      }
      const std::int32_t a = mat[static_cast<std::size_t>(p.model_residue)];
      const std::int32_t b = rat[static_cast<std::size_t>(p.reference_residue)];
      // Marked before the test for missing points: a residue whose partner has no point still
      // counts as paired, so its contacts can weigh on `best`.
      if (a >= 0) model_paired[static_cast<std::size_t>(a)] = 1;
      if (b >= 0) reference_paired[static_cast<std::size_t>(b)] = 1;
      if (a < 0 || b < 0) continue;
      reference_of[static_cast<std::size_t>(a)] = b;
      model_of[static_cast<std::size_t>(b)] = a;
    }
  }
  if (q.mapped_chains < 2) return std::nullopt;
  const std::vector<Contact> mc = contacts(mp, chains_of(mp), options.contact_distance);
  const std::vector<Contact> rc = contacts(rp, chains_of(rp), options.contact_distance);
  q.model_contacts = static_cast<std::int64_t>(mc.size());
  q.reference_contacts = static_cast<std::int64_t>(rc.size());
  std::unordered_map<std::uint64_t, std::size_t> model_contact;
  model_contact.reserve(mc.size() * 2);
  // The value is the contact's position in mc, which also indexes `used`.
  for (std::size_t k = 0; k < mc.size(); ++k) model_contact.emplace(key(mc[k].a, mc[k].b), k);
  std::vector<std::uint8_t> used(mc.size(), 0);
  const double span = static_cast<double>(options.contact_distance);
  for (const Contact& c : rc) {
    const std::int32_t a = model_of[c.a];
    const std::int32_t b = model_of[c.b];
    const bool mapped = reference_paired[c.a] && reference_paired[c.b];
    if (a >= 0 && b >= 0) {
      const auto found =
          model_contact.find(key(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)));
      if (found != model_contact.end()) {
        const double d2 = mc[found->second].d;
        // The shorter distance gives the larger weight. With a contact_distance of 12, a reference
        // distance of 4 and a model distance of 7, w is 1, so `shared` gains 1 and `score` gains 1
        // - 3/12 = 0.75.
        const double w = weight(std::min(c.d, d2));
        q.shared += w;
        q.score += w * (1.0 - std::fabs(c.d - d2) / span);
        ++q.shared_contacts;
        used[found->second] = 1;
        continue;
      }
    }
    // Reached when either point has no counterpart or the model's two points are not in contact.
    const double w = weight(c.d);
    q.extra_all += w;
    if (mapped) q.extra_mapped += w;
  }
  for (std::size_t k = 0; k < mc.size(); ++k) {
    // Matched contacts are already in `shared`; adding them again would lower both scores.
    if (used[k]) continue;
    const double w = weight(mc[k].d);
    q.extra_all += w;
    if (model_paired[mc[k].a] && model_paired[mc[k].b]) q.extra_mapped += w;
  }
  const double global_total = q.shared + q.extra_all;
  const double best_total = q.shared + q.extra_mapped;
  // The two differ only in the unmatched contacts they divide by. With score 0.75, shared 1,
  // extra_all 2 and extra_mapped 0.5, `global` is 0.75 / 3 = 0.25 and `best` is 0.75 / 1.5 = 0.5.
  // Without any contacts both are 0.
  q.global = global_total > 0.0 ? q.score / global_total : 0.0;
  q.best = best_total > 0.0 ? q.score / best_total : 0.0;
  return q;
}

}  // namespace cafit

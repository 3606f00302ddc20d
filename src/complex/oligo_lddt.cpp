// The lDDT of a whole complex (the oligomeric lDDT): the mapped chains taken together, so that
// distances between chains count, with a penalty for model chains that map to nothing; and
// the lDDT of each mapped chain pair on its own.
#include "complex/oligo_lddt.hpp"

#include "complex/lddt_atoms.hpp"
#include "complex/residue_atoms.hpp"

namespace cafit {

namespace {

// A zero denominator, as when nothing was checked, gives 0 instead of a division by zero.
double ratio(double a, double b) {
  return b > 0.0 ? a / b : 0.0;
}

}  // namespace

// Works in three passes: pick the usable chain pairs, join the reference chains into one atom set
// with a group number per chain, then turn the counts of count_lddt into scores and penalties.
// Group numbers tie the passes together, so the order in which groups are added matters.
OligoLddt oligo_lddt(const StructureModel& model, const StructureModel& reference,
                     const ChainMapping& mapping, const ChainGroups& groups,
                     const OligoLddtOptions& options) {
  constexpr std::size_t none = LddtAtoms::no_partner;
  const std::vector<std::uint8_t> model_chains = scored_chains(model, options.min_chain_residues);
  const std::vector<std::uint8_t> reference_chains =
      scored_chains(reference, options.min_chain_residues);
  std::vector<std::uint8_t> model_mapped(model.chains.size(), 0);
  std::vector<std::uint8_t> reference_mapped(reference.chains.size(), 0);
  std::vector<const MappedChain*> mapped;
  for (const MappedChain& m : mapping.chains) {
    if (m.model_chain >= model.chains.size() || m.reference_chain >= reference.chains.size()) {
      continue;
    }
    // Keeps the mapping one to one: the first entry that uses a chain wins, and later entries with
    // either chain are dropped.
    if (!model_chains[m.model_chain] || !reference_chains[m.reference_chain] ||
        model_mapped[m.model_chain] || reference_mapped[m.reference_chain]) {
      continue;
    }
    model_mapped[m.model_chain] = 1;
    reference_mapped[m.reference_chain] = 1;
    mapped.push_back(&m);
  }

  // The joined reference: one group per chain, the mapped ones first.
  LddtAtoms atoms;
  // A chain's position here is its group number, so the push must go with the residues added under
  // that number.
  std::vector<std::size_t> group_chain;  // the reference chain of each group
  // Carried from chain to chain without a reset, so no two reference residues share a column.
  std::int32_t next = 1;
  for (const MappedChain* m : mapped) {
    const Chain& rc = reference.chains[m->reference_chain];
    const Chain& mc = model.chains[m->model_chain];
    const std::vector<std::uint8_t> rs = scored_residues(rc);
    const std::vector<std::uint8_t> ms = scored_residues(mc);
    // Indexed by reference residue, while paired is indexed by model residue; together they let
    // each residue enter at most one pair, the first listed.
    std::vector<std::size_t> partner(rc.residues.size(), none);
    std::vector<std::uint8_t> paired(mc.residues.size(), 0);
    for (const ResiduePair& p : m->residues) {
      if (p.model_residue < 0 || p.reference_residue < 0 ||
          static_cast<std::size_t>(p.model_residue) >= mc.residues.size() ||
          static_cast<std::size_t>(p.reference_residue) >= rc.residues.size()) {
        continue;
      }
      const auto a = static_cast<std::size_t>(p.model_residue);
      const auto b = static_cast<std::size_t>(p.reference_residue);
      if (!ms[a] || !rs[b] || partner[b] != none || paired[a]) continue;
      partner[b] = a;
      paired[a] = 1;
    }
    const auto group = static_cast<std::uint32_t>(group_chain.size());
    group_chain.push_back(m->reference_chain);
    // Alignment columns: a model residue without a partner takes a column of its own before
    // the next reference residue whose partner follows it.
    std::int32_t column = next;
    std::size_t cursor = 0;  // the model residues before it have their columns
    auto skip_model = [&](std::size_t until) {
      for (; cursor < until && cursor < mc.residues.size(); ++cursor) {
        if (ms[cursor] && !paired[cursor]) ++column;
      }
    };
    for (std::size_t k = 0; k < rc.residues.size(); ++k) {
      if (!rs[k]) continue;
      // Say reference residues 0 and 1 pair with model residues 0 and 2, and model residue 1 is
      // scored but unpaired: the columns are 1 and 3. A partner behind the cursor moves nothing
      // back, so columns still rise strictly.
      if (partner[k] != none && partner[k] >= cursor) {
        skip_model(partner[k]);
        cursor = partner[k] + 1;
      }
      atoms.add_residue(rc, rc.residues[k], column, group, &mc, partner[k], nullptr);
      ++column;
    }
    // Unpaired model residues at the chain's end take their columns before the next chain starts.
    skip_model(mc.residues.size());
    next = column;
  }
  // Unmapped reference chains join without partners, so that their distances still count in the
  // denominators.
  for (std::size_t c = 0; c < reference.chains.size(); ++c) {
    if (!reference_chains[c] || reference_mapped[c]) continue;
    const Chain& rc = reference.chains[c];
    const std::vector<std::uint8_t> rs = scored_residues(rc);
    const auto group = static_cast<std::uint32_t>(group_chain.size());
    group_chain.push_back(c);
    for (std::size_t k = 0; k < rc.residues.size(); ++k) {
      if (!rs[k]) continue;
      atoms.add_residue(rc, rc.residues[k], next++, group, nullptr, none, nullptr);
    }
  }
  const LddtCounts counts =
      count_lddt(atoms, group_chain.size(), options.inclusion_radius, options.sequence_separation);

  OligoLddt out;
  out.conserved = counts.conserved;
  out.checked = counts.checked;
  out.reference_checked.assign(reference.chains.size(), 0);
  for (std::size_t g = 0; g < group_chain.size(); ++g) {
    // Moves the counts from group order back to reference chain order; chains left out keep 0.
    out.reference_checked[group_chain[g]] = counts.group_checked[g];
  }
  std::int64_t chains_conserved = 0;
  // Mapped chains were grouped first, so group g belongs to mapped[g].
  for (std::size_t g = 0; g < mapped.size(); ++g) {
    ChainLddt c;
    c.model_chain = mapped[g]->model_chain;
    c.reference_chain = mapped[g]->reference_chain;
    c.conserved = counts.group_conserved[g];
    c.checked = counts.group_checked[g];
    c.global = ratio(static_cast<double>(c.conserved), static_cast<double>(c.checked));
    chains_conserved += c.conserved;
    out.chains.push_back(c);
  }
  for (std::size_t c = 0; c < model.chains.size(); ++c) {
    if (!model_chains[c] || model_mapped[c]) continue;
    out.unmapped_model_chains.push_back(c);
    // A chain beyond the end of groups.model is treated as having no group.
    const std::int32_t group = c < groups.model.size() ? groups.model[c] : -1;
    std::int64_t sum = 0;
    std::int64_t count = 0;
    // With a negative group the loop never runs, so count stays 0 and the chain is listed as
    // ungrouped.
    for (std::size_t r = 0; group >= 0 && r < reference.chains.size(); ++r) {
      if (reference_chains[r] && r < groups.reference.size() && groups.reference[r] == group) {
        sum += out.reference_checked[r];
        ++count;
      }
    }
    if (count == 0) {
      out.ungrouped_model_chains.push_back(c);
      continue;
    }
    // The mean covers the group's mapped and unmapped reference chains alike: with checked counts
    // of 100 and 140, each surplus model chain of that group adds 120.
    out.penalty += static_cast<double>(sum) / static_cast<double>(count);
  }
  std::int64_t reference_total = 0;
  for (const std::int64_t t : out.reference_checked) reference_total += t;
  // With 900 conserved of 1000 checked and a penalty of 120, this is 900 / 1120, about 0.80.
  out.oligo =
      ratio(static_cast<double>(out.conserved), static_cast<double>(out.checked) + out.penalty);
  // Built from the per-chain counts alone, so distances between chains do not enter; unmapped
  // reference chains still enlarge the denominator.
  out.weighted = ratio(static_cast<double>(chains_conserved),
                       static_cast<double>(reference_total) + out.penalty);
  return out;
}

}  // namespace cafit

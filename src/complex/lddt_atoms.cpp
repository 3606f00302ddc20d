// The all-atom local distance difference test (lDDT) of a model chain against a reference
// chain, with the symmetric side-chain names resolved and, as an option, the model's
// stereochemistry checked first.
#include "complex/lddt_atoms.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "complex/point_grid.hpp"
#include "complex/residue_atoms.hpp"
#include "scores/lddt.hpp"

namespace cafit {

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float tolerances[4] = {0.5f, 1.0f, 2.0f, 4.0f};

// The residues whose side chains end in two atoms that only their names tell apart, and
// those names (each atom beside the one it swaps with).
struct SymmetricNames {
  const char* residue;
  const char* names[4][2];
  int count;
};
constexpr SymmetricNames symmetric[] = {
    {"ARG", {{"NH1", "NH2"}}, 1},
    {"ASP", {{"OD1", "OD2"}}, 1},
    {"GLU", {{"OE1", "OE2"}}, 1},
    {"LEU", {{"CD1", "CD2"}}, 1},
    {"PHE", {{"CD1", "CD2"}, {"CE1", "CE2"}}, 2},
    {"TYR", {{"CD1", "CD2"}, {"CE1", "CE2"}}, 2},
    {"VAL", {{"CG1", "CG2"}}, 1},
};

const SymmetricNames* symmetric_names(const ResidueName& name) {
  for (const auto& s : symmetric) {
    if (name == s.residue) return &s;
  }
  return nullptr;
}

// The name an atom takes when its residue's symmetric names are swapped, or null.
const char* swapped_name(const SymmetricNames* s, const AtomName& name) {
  if (s == nullptr) return nullptr;
  for (int k = 0; k < s->count; ++k) {
    if (name == s->names[k][0]) return s->names[k][1];
    if (name == s->names[k][1]) return s->names[k][0];
  }
  return nullptr;
}

// How many of the four tolerances keep a distance dr of the reference whose model distance
// is that of (a, b): none when either is missing (NaN).
inline std::int64_t kept(float dr, float ax, float ay, float az, float bx, float by, float bz) {
  const float dm = std::sqrt(squared_distance(ax, ay, az, bx, by, bz));
  std::int64_t k = 0;
  for (const float t : tolerances) k += (dr - t <= dm && dm <= dr + t) ? 1 : 0;
  return k;
}

bool apart(std::int32_t n1, std::int32_t n2, std::int32_t separation) {
  const std::int64_t d = static_cast<std::int64_t>(n1) - static_cast<std::int64_t>(n2);
  return (d < 0 ? -d : d) > static_cast<std::int64_t>(separation);
}

}  // namespace

void LddtAtoms::add_residue(const Chain& chain, const ChainResidue& reference_residue,
                            std::int32_t residue_number, std::uint32_t residue_group,
                            const Chain* model, std::size_t partner, const StereoReport* checks) {
  const auto r = static_cast<std::uint32_t>(number.size());
  number.push_back(residue_number);
  source.push_back(standard_residue_index(reference_residue.name) >= 0 ? 1 : 0);
  group.push_back(residue_group);
  const ChainResidue* p =
      (model != nullptr && partner != no_partner) ? &model->residues[partner] : nullptr;
  const SymmetricNames* reference_symmetric = symmetric_names(reference_residue.name);
  const SymmetricNames* model_symmetric = p != nullptr ? symmetric_names(p->name) : nullptr;
  auto model_atom = [&](std::string_view name, float out[3]) {
    out[0] = out[1] = out[2] = nan;
    const std::ptrdiff_t at = find_scored_atom(*model, *p, name);
    if (at < 0) return;
    const auto a = static_cast<std::size_t>(at);
    if (checks != nullptr && !checks->kept(*model, partner, a)) return;
    const Atom& atom = model->atoms[a];
    out[0] = lddt_reader_value(atom.x);
    out[1] = lddt_reader_value(atom.y);
    out[2] = lddt_reader_value(atom.z);
  };
  Swap swap;
  swap.residue = r;
  std::vector<std::size_t> atoms;
  scored_atoms(chain, reference_residue, atoms);
  for (const std::size_t a : atoms) {
    const Atom& atom = chain.atoms[a];
    const auto index = static_cast<std::uint32_t>(x.size());
    x.push_back(lddt_reader_value(atom.x));
    y.push_back(lddt_reader_value(atom.y));
    z.push_back(lddt_reader_value(atom.z));
    residue.push_back(r);
    ambiguous.push_back(swapped_name(reference_symmetric, atom.name) != nullptr ? 1 : 0);
    float m[3] = {nan, nan, nan};
    if (p != nullptr) model_atom(atom.name.view(), m);
    mx.push_back(m[0]);
    my.push_back(m[1]);
    mz.push_back(m[2]);
    const char* other = swapped_name(model_symmetric, atom.name);
    if (other != nullptr) {
      float s[3];
      model_atom(other, s);
      swap.atoms.push_back(index);
      swap.swapped.insert(swap.swapped.end(), s, s + 3);
    }
  }
  if (!swap.atoms.empty()) swaps.push_back(std::move(swap));
}

LddtCounts count_lddt(const LddtAtoms& atoms, std::size_t groups, float inclusion_radius,
                      std::int32_t sequence_separation) {
  LddtCounts out;
  const std::size_t n = atoms.x.size();
  const std::size_t residues = atoms.number.size();
  out.group_conserved.assign(groups, 0);
  out.group_checked.assign(groups, 0);
  out.residue_conserved.assign(residues, 0);
  out.residue_checked.assign(residues, 0);
  const PointGrid grid(atoms.x.data(), atoms.y.data(), atoms.z.data(), n, inclusion_radius);

  // The model positions with the swaps the distances over all decide (all_), and with those
  // the distances within each group decide (own_); where the two differ, differs is set.
  // Residues are decided in order, each on the positions the decisions before it left: a
  // partner that is not a symmetric atom of its reference residue may still have been
  // swapped, where the model's residue type differs from the reference's.
  std::vector<float> all_x(atoms.mx), all_y(atoms.my), all_z(atoms.mz);
  std::vector<float> own_x(atoms.mx), own_y(atoms.my), own_z(atoms.mz);
  std::vector<std::uint8_t> differs(n, 0);
  for (const LddtAtoms::Swap& swap : atoms.swaps) {
    const std::uint32_t r = swap.residue;
    // keep[scope][names]: scope 0 every distance, 1 those within the group; names 0 as
    // given, 1 swapped.
    std::int64_t keep[2][2] = {{0, 0}, {0, 0}};
    for (std::size_t t = 0; t < swap.atoms.size(); ++t) {
      const std::uint32_t k = swap.atoms[t];
      const float* alt = &swap.swapped[3 * t];
      grid.for_each_near(atoms.x[k], atoms.y[k], atoms.z[k], [&](std::uint32_t b, float s) {
        if (atoms.ambiguous[b]) return;
        const std::uint32_t rb = atoms.residue[b];
        if (!apart(atoms.number[r], atoms.number[rb], sequence_separation)) return;
        const float dr = std::sqrt(s);
        keep[0][0] += kept(dr, all_x[k], all_y[k], all_z[k], all_x[b], all_y[b], all_z[b]);
        keep[0][1] += kept(dr, alt[0], alt[1], alt[2], all_x[b], all_y[b], all_z[b]);
        if (atoms.group[rb] == atoms.group[r]) {
          keep[1][0] += kept(dr, own_x[k], own_y[k], own_z[k], own_x[b], own_y[b], own_z[b]);
          keep[1][1] += kept(dr, alt[0], alt[1], alt[2], own_x[b], own_y[b], own_z[b]);
        }
      });
    }
    const bool swap_all = keep[0][1] > keep[0][0];
    const bool swap_own = keep[1][1] > keep[1][0];
    for (std::size_t t = 0; t < swap.atoms.size(); ++t) {
      const std::uint32_t k = swap.atoms[t];
      const float* alt = &swap.swapped[3 * t];
      if (swap_all) {
        all_x[k] = alt[0];
        all_y[k] = alt[1];
        all_z[k] = alt[2];
      }
      if (swap_own) {
        own_x[k] = alt[0];
        own_y[k] = alt[1];
        own_z[k] = alt[2];
      }
    }
    out.swapped_residues += swap_all ? 1 : 0;
    out.group_swapped_residues += swap_own ? 1 : 0;
  }
  for (std::size_t k = 0; k < n; ++k) {
    const bool same = (all_x[k] == own_x[k] || (std::isnan(all_x[k]) && std::isnan(own_x[k]))) &&
                      (all_y[k] == own_y[k] || (std::isnan(all_y[k]) && std::isnan(own_y[k]))) &&
                      (all_z[k] == own_z[k] || (std::isnan(all_z[k]) && std::isnan(own_z[k])));
    differs[k] = same ? 0 : 1;
  }

  grid.for_each_pair([&](std::uint32_t i, std::uint32_t j, float s) {
    const std::uint32_t ri = atoms.residue[i];
    const std::uint32_t rj = atoms.residue[j];
    if (ri == rj) return;
    const std::int64_t ni = atoms.number[ri];
    const std::int64_t nj = atoms.number[rj];
    const std::int64_t sep = sequence_separation;
    const bool counted = (ni > nj + sep && atoms.source[ri]) || (nj > ni + sep && atoms.source[rj]);
    if (!counted) return;
    const float dr = std::sqrt(s);
    const std::int64_t k = kept(dr, all_x[i], all_y[i], all_z[i], all_x[j], all_y[j], all_z[j]);
    out.conserved += k;
    out.checked += 4;
    const std::uint32_t g = atoms.group[ri];
    if (g != atoms.group[rj]) return;
    const std::int64_t own = (differs[i] || differs[j]) ? kept(dr, own_x[i], own_y[i], own_z[i],
                                                               own_x[j], own_y[j], own_z[j])
                                                        : k;
    out.group_conserved[g] += own;
    out.group_checked[g] += 4;
    out.residue_conserved[ri] += own;
    out.residue_conserved[rj] += own;
    out.residue_checked[ri] += 4;
    out.residue_checked[rj] += 4;
  });
  return out;
}

AtomLddtResult lddt_atoms(const Chain& model, const Chain& reference,
                          const std::vector<ResiduePair>& pairs, const AtomLddtOptions& options) {
  AtomLddtResult out;
  const StereoReport* checks = nullptr;
  if (options.stereo != nullptr) {
    out.stereo = check_stereochemistry(model, *options.stereo, options.stereo_options);
    checks = &out.stereo;
  }
  constexpr std::size_t none = LddtAtoms::no_partner;
  const std::vector<std::uint8_t> model_scored = scored_residues(model);
  const std::vector<std::uint8_t> reference_scored = scored_residues(reference);
  std::vector<std::size_t> partner(reference.residues.size(), none);
  for (const ResiduePair& p : pairs) {
    if (p.model_residue < 0 || static_cast<std::size_t>(p.model_residue) >= model.residues.size() ||
        p.reference_residue < 0 ||
        static_cast<std::size_t>(p.reference_residue) >= reference.residues.size()) {
      throw std::invalid_argument("lddt_atoms: a residue pair outside the chains");
    }
    const auto m = static_cast<std::size_t>(p.model_residue);
    auto& slot = partner[static_cast<std::size_t>(p.reference_residue)];
    if (slot == none && model_scored[m]) slot = m;
  }
  LddtAtoms atoms;
  std::vector<std::size_t> slot_of(reference.residues.size(), none);
  for (std::size_t k = 0; k < reference.residues.size(); ++k) {
    const ChainResidue& r = reference.residues[k];
    if (!reference_scored[k]) continue;
    slot_of[k] = atoms.number.size();
    atoms.add_residue(reference, r, r.number, 0, &model, partner[k], checks);
  }
  const LddtCounts counts =
      count_lddt(atoms, 1, options.inclusion_radius, options.sequence_separation);
  out.conserved = counts.conserved;
  out.checked = counts.checked;
  out.global =
      out.checked > 0 ? static_cast<double>(out.conserved) / static_cast<double>(out.checked) : 0.0;
  out.swapped_residues = counts.swapped_residues;
  const std::size_t nm = model.residues.size();
  out.per_residue.assign(nm, std::numeric_limits<double>::quiet_NaN());
  out.residue_conserved.assign(nm, 0);
  out.residue_checked.assign(nm, 0);
  std::vector<std::uint8_t> assessed(nm, 0);
  for (std::size_t k = 0; k < reference.residues.size(); ++k) {
    const std::size_t slot = slot_of[k];
    const std::size_t m = partner[k];
    if (slot == none || m == none || !atoms.source[slot] || assessed[m]) continue;
    assessed[m] = 1;
    // A residue the checks removed whole is absent from the model: nothing of it is counted.
    const bool removed = checks != nullptr && out.stereo.residues[m] == StereoFault::backbone;
    const std::int64_t c = removed ? 0 : counts.residue_conserved[slot];
    const std::int64_t t = removed ? 0 : counts.residue_checked[slot];
    out.residue_conserved[m] = c;
    out.residue_checked[m] = t;
    out.per_residue[m] = t > 0 ? static_cast<double>(c) / static_cast<double>(t) : 0.0;
  }
  return out;
}

std::vector<ResiduePair> pairs_by_number(const Chain& model, const Chain& reference) {
  const std::vector<std::uint8_t> model_scored = scored_residues(model);
  const std::vector<std::uint8_t> reference_scored = scored_residues(reference);
  std::unordered_map<std::int64_t, std::int32_t> model_at;
  model_at.reserve(model.residues.size() * 2);
  auto key = [](const ChainResidue& r) {
    return (static_cast<std::int64_t>(r.number) << 8) |
           static_cast<std::int64_t>(static_cast<unsigned char>(r.icode));
  };
  for (std::size_t k = 0; k < model.residues.size(); ++k) {
    if (model_scored[k]) {
      model_at.emplace(key(model.residues[k]), static_cast<std::int32_t>(k));
    }
  }
  std::vector<ResiduePair> out;
  for (std::size_t k = 0; k < reference.residues.size(); ++k) {
    const ChainResidue& r = reference.residues[k];
    if (!reference_scored[k]) continue;
    const auto found = model_at.find(key(r));
    if (found != model_at.end()) out.push_back({found->second, static_cast<std::int32_t>(k)});
  }
  return out;
}

}  // namespace cafit

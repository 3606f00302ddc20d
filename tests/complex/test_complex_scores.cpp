// The complex scores on chains made in code: the all-atom lDDT against a plain count of every
// pair, its symmetric side chains and the residues and atoms it takes; the stereochemical
// checks; the QS-score's contacts; the oligomeric lDDT's joining, penalty and weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cafit/error.hpp>
#include <cafit/structure.hpp>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "complex/lddt_atoms.hpp"
#include "complex/oligo_lddt.hpp"
#include "complex/qs_score.hpp"
#include "complex/residue_atoms.hpp"
#include "complex/stereochemistry.hpp"
#include "scores/lddt.hpp"

namespace {

using cafit::Chain;

struct AtomAt {
  std::string name;
  float x, y, z;
};

void add_residue(Chain& c, const std::string& name, int number, const std::vector<AtomAt>& atoms,
                 char icode = ' ') {
  cafit::ChainResidue r;
  r.name = cafit::ResidueName(name);
  r.number = number;
  r.icode = icode;
  r.first_atom = c.atoms.size();
  r.atom_count = atoms.size();
  for (const AtomAt& a : atoms) {
    cafit::Atom atom;
    atom.name = cafit::AtomName(a.name);
    atom.x = a.x;
    atom.y = a.y;
    atom.z = a.z;
    atom.element = cafit::ShortName<2>(a.name.substr(0, 1));
    c.atoms.push_back(atom);
  }
  c.residues.push_back(r);
}

// A chain as editable residues, and back.
struct ResidueAt {
  std::string name;
  int number;
  std::vector<AtomAt> atoms;
};

std::vector<ResidueAt> residues_of(const Chain& c) {
  std::vector<ResidueAt> out;
  for (const cafit::ChainResidue& r : c.residues) {
    ResidueAt e{r.name.str(), r.number, {}};
    for (const cafit::Atom& a : c.atoms_of(r)) e.atoms.push_back({a.name.str(), a.x, a.y, a.z});
    out.push_back(e);
  }
  return out;
}

Chain chain_of(const std::vector<ResidueAt>& residues) {
  Chain c;
  for (const ResidueAt& r : residues) add_residue(c, r.name, r.number, r.atoms);
  return c;
}

// The atom names of the residue types the random chains use (none with symmetric atoms).
const std::vector<std::pair<const char*, std::vector<const char*>>> plain_types = {
    {"GLY", {"N", "CA", "C", "O"}},
    {"ALA", {"N", "CA", "C", "O", "CB"}},
    {"SER", {"N", "CA", "C", "O", "CB", "OG"}},
    {"THR", {"N", "CA", "C", "O", "CB", "OG1", "CG2"}},
    {"LYS", {"N", "CA", "C", "O", "CB", "CG", "CD", "CE", "NZ"}},
};

// A reference chain of n residues along a random walk, atoms on a lattice of half Angstroms
// (so that many distances are exactly 15 A and many model distances differ from them by
// exactly a tolerance), and a model of it: each atom moved by 0, 0.5, 1, 2 or 4 A along an
// axis or left out now and then.
void random_pair(int n, std::uint32_t seed, Chain& reference, Chain& model, float spread = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> step(-6, 6);
  std::uniform_int_distribution<int> near(-3, 3);
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> type(0, static_cast<int>(plain_types.size()) - 1);
  const float shifts[5] = {0.0f, 0.5f, 1.0f, 2.0f, 4.0f};
  int cx = 0, cy = 0, cz = 0;
  for (int k = 0; k < n; ++k) {
    cx += step(rng);
    cy += step(rng);
    cz += step(rng);
    const auto& t = plain_types[static_cast<std::size_t>(type(rng))];
    std::vector<AtomAt> ref, mdl;
    for (const char* name : t.second) {
      const float x = 0.5f * static_cast<float>(cx + near(rng)) * spread;
      const float y = 0.5f * static_cast<float>(cy + near(rng));
      const float z = 0.5f * static_cast<float>(cz + near(rng));
      ref.push_back({name, x, y, z});
      const int p = pick(rng);
      if (p < 5) continue;  // missing from the model
      const float d = shifts[p % 5];
      mdl.push_back({name, x + (p % 3 == 0 ? d : 0.0f), y + (p % 3 == 1 ? d : 0.0f),
                     z + (p % 3 == 2 ? d : 0.0f)});
    }
    add_residue(reference, t.first, k + 1, ref);
    add_residue(model, t.first, k + 1, mdl);
  }
}

// A squared distance in single precision, summed as the lDDT sums it.
float square_sum(float x1, float y1, float z1, float x2, float y2, float z2) {
  const float dx = x1 - x2, dy = y1 - y2, dz = z1 - z2;
  return (dx * dx + dy * dy) + dz * dz;
}

// Every pair of atoms of the two chains compared with every other, the rules written out
// plainly: residue k of the reference paired with residue k of the model, `source[k]` whether
// residue k's distances count from it.
struct Plain {
  std::int64_t conserved = 0;
  std::int64_t checked = 0;
  std::vector<std::int64_t> residue_conserved, residue_checked;
};

Plain plain_lddt(const Chain& model, const Chain& reference, int separation,
                 const std::vector<bool>& source) {
  Plain p;
  const std::size_t n = reference.residues.size();
  p.residue_conserved.assign(n, 0);
  p.residue_checked.assign(n, 0);
  auto model_atom = [&](std::size_t k, const cafit::AtomName& name, float out[3]) {
    for (const cafit::Atom& a : model.atoms_of(model.residues[k])) {
      if (a.name == name) {
        out[0] = cafit::lddt_reader_value(a.x);
        out[1] = cafit::lddt_reader_value(a.y);
        out[2] = cafit::lddt_reader_value(a.z);
        return true;
      }
    }
    return false;
  };
  const float tolerances[4] = {0.5f, 1.0f, 2.0f, 4.0f};
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const int ni = reference.residues[i].number;
      const int nj = reference.residues[j].number;
      if (!((ni > nj + separation && source[i]) || (nj > ni + separation && source[j]))) continue;
      for (const cafit::Atom& a : reference.atoms_of(reference.residues[i])) {
        for (const cafit::Atom& b : reference.atoms_of(reference.residues[j])) {
          const float s = square_sum(cafit::lddt_reader_value(a.x), cafit::lddt_reader_value(a.y),
                                     cafit::lddt_reader_value(a.z), cafit::lddt_reader_value(b.x),
                                     cafit::lddt_reader_value(b.y), cafit::lddt_reader_value(b.z));
          if (!(s <= 225.0f)) continue;
          const float dr = std::sqrt(s);
          float ma[3], mb[3];
          std::int64_t k = 0;
          if (model_atom(i, a.name, ma) && model_atom(j, b.name, mb)) {
            const float dm = std::sqrt(square_sum(ma[0], ma[1], ma[2], mb[0], mb[1], mb[2]));
            for (const float t : tolerances) k += (dr - t <= dm && dm <= dr + t) ? 1 : 0;
          }
          p.conserved += k;
          p.checked += 4;
          p.residue_conserved[i] += k;
          p.residue_conserved[j] += k;
          p.residue_checked[i] += 4;
          p.residue_checked[j] += 4;
        }
      }
    }
  }
  return p;
}

std::vector<cafit::ResiduePair> same_positions(const Chain& c) {
  std::vector<cafit::ResiduePair> pairs;
  for (std::size_t k = 0; k < c.residues.size(); ++k) {
    pairs.push_back({static_cast<std::int32_t>(k), static_cast<std::int32_t>(k)});
  }
  return pairs;
}

TEST(AtomLddt, CountsEveryPairAsAPlainCountDoes) {
  // Dense and spread chains (the grid's cells grow for the spread one), with and without a
  // sequence separation: every count and every residue's counts equal the plain count's,
  // ties at 15 A and at the tolerances included.
  struct Case {
    int residues;
    std::uint32_t seed;
    float spread;
    int separation;
  } cases[] = {{60, 1, 1.0f, 0}, {150, 2, 1.0f, 0}, {80, 3, 1.0f, 2}, {120, 4, 40.0f, 0}};
  for (const Case& c : cases) {
    Chain reference, model;
    random_pair(c.residues, c.seed, reference, model, c.spread);
    cafit::AtomLddtOptions options;
    options.sequence_separation = c.separation;
    const auto r = cafit::lddt_atoms(model, reference, same_positions(reference), options);
    const Plain p = plain_lddt(model, reference, c.separation,
                               std::vector<bool>(reference.residues.size(), true));
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    EXPECT_GT(p.checked, 0);
    EXPECT_EQ(r.conserved, p.conserved);
    EXPECT_EQ(r.checked, p.checked);
    EXPECT_DOUBLE_EQ(r.global, static_cast<double>(p.conserved) / static_cast<double>(p.checked));
    for (std::size_t k = 0; k < reference.residues.size(); ++k) {
      EXPECT_EQ(r.residue_conserved[k], p.residue_conserved[k]) << "residue " << k;
      EXPECT_EQ(r.residue_checked[k], p.residue_checked[k]) << "residue " << k;
    }
  }
}

TEST(AtomLddt, EveryBuildOfTheLoopsCountsAlike) {
  // Two chains with symmetric side chains (their atoms thrown about, so that some swap over
  // all distances and not within the chain, or the other way), counted by each build of the
  // inner loops: one pair at a time, SSE2, AVX2 where the processor has it.
  const std::vector<std::pair<const char*, std::vector<const char*>>> symmetric_types = {
      {"ASP", {"N", "CA", "C", "O", "CB", "CG", "OD1", "OD2"}},
      {"VAL", {"N", "CA", "C", "O", "CB", "CG1", "CG2"}},
      {"PHE", {"N", "CA", "C", "O", "CB", "CG", "CD1", "CD2", "CE1", "CE2", "CZ"}},
      {"ARG", {"N", "CA", "C", "O", "CB", "CG", "CD", "NE", "CZ", "NH1", "NH2"}}};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> near(-2.5f, 2.5f);
  std::uniform_int_distribution<int> type(0, 3);
  cafit::LddtAtoms atoms;
  std::vector<Chain> chains(4);  // reference 0, 1 and models 0, 1
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < 70; ++k) {
      const auto& t = symmetric_types[static_cast<std::size_t>(type(rng))];
      std::vector<AtomAt> ref, mdl;
      const float cx = 3.0f * static_cast<float>(k % 10) + 12.0f * static_cast<float>(c);
      const float cy = 3.0f * static_cast<float>(k / 10);
      for (const char* name : t.second) {
        const AtomAt a{name, cx + near(rng), cy + near(rng), near(rng)};
        ref.push_back(a);
        mdl.push_back(
            {name, a.x + 0.3f * near(rng), a.y + 0.3f * near(rng), a.z + 0.3f * near(rng)});
      }
      // Every third residue's last two atoms (a symmetric pair) exchanged in the model.
      if (k % 3 == 0) std::swap(mdl[mdl.size() - 1].name, mdl[mdl.size() - 2].name);
      add_residue(chains[static_cast<std::size_t>(c)], t.first, k + 1, ref);
      add_residue(chains[static_cast<std::size_t>(c) + 2], t.first, k + 1, mdl);
    }
    for (std::size_t k = 0; k < 70; ++k) {
      atoms.add_residue(chains[static_cast<std::size_t>(c)],
                        chains[static_cast<std::size_t>(c)].residues[k],
                        static_cast<std::int32_t>(k) + 100 * c, static_cast<std::uint32_t>(c),
                        &chains[static_cast<std::size_t>(c) + 2], k, nullptr);
    }
  }
  ASSERT_GE(cafit::lddt_build_count(), 1);
  const cafit::LddtCounts plain = cafit::count_lddt(atoms, 2, 15.0f, 1, 0);
  EXPECT_GT(plain.swapped_residues, 0);
  EXPECT_NE(plain.conserved, plain.group_conserved[0] + plain.group_conserved[1]);
  for (int b = 1; b < cafit::lddt_build_count(); ++b) {
    SCOPED_TRACE(cafit::lddt_build_name(b));
    const cafit::LddtCounts other = cafit::count_lddt(atoms, 2, 15.0f, 1, b);
    EXPECT_EQ(other.conserved, plain.conserved);
    EXPECT_EQ(other.checked, plain.checked);
    EXPECT_EQ(other.group_conserved, plain.group_conserved);
    EXPECT_EQ(other.group_checked, plain.group_checked);
    EXPECT_EQ(other.residue_conserved, plain.residue_conserved);
    EXPECT_EQ(other.residue_checked, plain.residue_checked);
    EXPECT_EQ(other.swapped_residues, plain.swapped_residues);
    EXPECT_EQ(other.group_swapped_residues, plain.group_swapped_residues);
  }
}

TEST(AtomLddt, ResiduesWithoutPartnersAndEmptyInput) {
  Chain reference, model;
  random_pair(30, 7, reference, model);
  // Model residue 0 is paired with nothing: not assessed; its reference partner's distances
  // still count (and keep nothing).
  auto pairs = same_positions(reference);
  pairs.erase(pairs.begin());
  const auto r = cafit::lddt_atoms(model, reference, pairs);
  EXPECT_TRUE(std::isnan(r.per_residue[0]));
  EXPECT_FALSE(std::isnan(r.per_residue[1]));
  const auto all = cafit::lddt_atoms(model, reference, same_positions(reference));
  EXPECT_EQ(r.checked, all.checked);
  EXPECT_LT(r.conserved, all.conserved);
  // Nothing to check: 0, not NaN.
  const auto none = cafit::lddt_atoms(Chain{}, Chain{}, {});
  EXPECT_EQ(none.checked, 0);
  EXPECT_EQ(none.global, 0.0);
  EXPECT_THROW(cafit::lddt_atoms(model, reference, {{0, 99}}), std::invalid_argument);
}

// Two residues 3 A apart and a third far from both, with their symmetric atoms.
Chain symmetric_chain(const std::string& name, const std::vector<AtomAt>& side) {
  Chain c;
  add_residue(c, "GLY", 1,
              {{"N", 0, 0, 0}, {"CA", 1.5f, 0, 0}, {"C", 2.5f, 1, 0}, {"O", 2.5f, 2.2f, 0}});
  std::vector<AtomAt> atoms = {{"N", 4, 0, 0},
                               {"CA", 5.5f, 0, 0},
                               {"C", 6.5f, 1, 0},
                               {"O", 6.5f, 2.2f, 0},
                               {"CB", 5.5f, -1.5f, 0}};
  atoms.insert(atoms.end(), side.begin(), side.end());
  add_residue(c, name, 2, atoms);
  add_residue(c, "ALA", 3,
              {{"N", 8, 3, 1}, {"CA", 9, 4, 1}, {"C", 10, 4, 2}, {"O", 11, 5, 2}, {"CB", 9, 5, 0}});
  return c;
}

// The same chain with two atoms of residue 2 exchanging their positions.
Chain exchanged(const Chain& c, const char* first, const char* second) {
  Chain m = c;
  cafit::Atom* a = nullptr;
  cafit::Atom* b = nullptr;
  for (cafit::Atom& atom : m.atoms_of(m.residues[1])) {
    if (atom.name == first) a = &atom;
    if (atom.name == second) b = &atom;
  }
  std::swap(a->x, b->x);
  std::swap(a->y, b->y);
  std::swap(a->z, b->z);
  return m;
}

TEST(AtomLddt, SymmetricSideChainsSwappedWhenThatKeepsMore) {
  struct Case {
    const char* residue;
    std::vector<AtomAt> side;
    const char* first;
    const char* second;
    bool swapped;  // the names are taken swapped, so the exchange costs nothing
  } cases[] = {
      {"ASP",
       {{"CG", 5.5f, -3, 0}, {"OD1", 4.5f, -4, 0.5f}, {"OD2", 6.8f, -3.5f, -0.5f}},
       "OD1",
       "OD2",
       true},
      {"LEU",
       {{"CG", 5.5f, -3, 0}, {"CD1", 4.5f, -4, 0.5f}, {"CD2", 6.8f, -3.5f, -0.5f}},
       "CD1",
       "CD2",
       true},
      // ASN's OD1 and ND2 differ chemically: never swapped.
      {"ASN",
       {{"CG", 5.5f, -3, 0}, {"OD1", 4.5f, -4, 0.5f}, {"ND2", 6.8f, -3.5f, -0.5f}},
       "OD1",
       "ND2",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.residue);
    const Chain reference = symmetric_chain(c.residue, c.side);
    const Chain model = exchanged(reference, c.first, c.second);
    const auto r = cafit::lddt_atoms(model, reference, same_positions(reference));
    EXPECT_EQ(r.swapped_residues, c.swapped ? 1 : 0);
    if (c.swapped) {
      EXPECT_EQ(r.conserved, r.checked);
    } else {
      EXPECT_LT(r.conserved, r.checked);
    }
  }
  // PHE swaps its two rings' pairs together.
  const Chain phe = symmetric_chain("PHE", {{"CG", 5.5f, -3, 0},
                                            {"CD1", 4.3f, -3.7f, 0},
                                            {"CD2", 6.7f, -3.7f, 0},
                                            {"CE1", 4.3f, -5.1f, 0},
                                            {"CE2", 6.7f, -5.1f, 0},
                                            {"CZ", 5.5f, -5.8f, 0}});
  const Chain flipped = exchanged(exchanged(phe, "CD1", "CD2"), "CE1", "CE2");
  const auto r = cafit::lddt_atoms(flipped, phe, same_positions(phe));
  EXPECT_EQ(r.swapped_residues, 1);
  EXPECT_EQ(r.conserved, r.checked);
}

TEST(AtomLddt, ResiduesAndAtomsItTakes) {
  Chain reference, model;
  random_pair(25, 11, reference, model);
  const auto base = cafit::lddt_atoms(model, reference, same_positions(reference));
  const std::vector<ResidueAt> residues = residues_of(reference);
  auto lddt_of = [&](const std::vector<ResidueAt>& edited) {
    const Chain r = chain_of(edited);
    return cafit::lddt_atoms(model, r, cafit::pairs_by_number(model, r));
  };
  // Hydrogens and later records of an atom's name (alternate locations) change nothing.
  {
    auto edited = residues;
    edited[4].atoms.push_back({"HA", 0, 0, 0});
    edited[4].atoms.push_back({"CA", 40, 40, 40});
    const auto same = lddt_of(edited);
    EXPECT_EQ(same.conserved, base.conserved);
    EXPECT_EQ(same.checked, base.checked);
  }
  // A residue holding an atom its residue type does not have is left out whole, as is a
  // second residue of the number just before it (a microheterogeneity's other residue).
  {
    auto without = residues;
    without.erase(without.begin() + 6);
    const auto expected = lddt_of(without);
    EXPECT_LT(expected.checked, base.checked);
    auto odd = residues;
    odd[6].atoms[0].name = "CX";
    const auto r = lddt_of(odd);
    EXPECT_EQ(r.checked, expected.checked);
    EXPECT_EQ(r.conserved, expected.conserved);
    auto twice = residues;
    twice.insert(twice.begin() + 10, ResidueAt{"SER", residues[9].number, {{"OG", 60, 60, 60}}});
    const auto with_second = lddt_of(twice);
    EXPECT_EQ(with_second.checked, base.checked);
    EXPECT_EQ(with_second.conserved, base.conserved);
  }
  // A modified residue (MSE) is a partner of the distances counted from standard residues
  // numbered after it, but counts none from itself: the plain count with it as no source.
  {
    auto edited = residues;
    edited[3].name = "MSE";
    edited[3].atoms.resize(4);  // N, CA, C, O: every residue type has them first
    const Chain r = chain_of(edited);
    auto model_edited = residues_of(model);
    model_edited[3].name = "MSE";
    auto& kept = model_edited[3].atoms;
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [](const AtomAt& a) {
                                return a.name != "N" && a.name != "CA" && a.name != "C" &&
                                       a.name != "O";
                              }),
               kept.end());
    const Chain m = chain_of(model_edited);
    std::vector<bool> source(r.residues.size(), true);
    source[3] = false;
    const auto got = cafit::lddt_atoms(m, r, same_positions(r));
    const Plain p = plain_lddt(m, r, 0, source);
    EXPECT_EQ(got.checked, p.checked);
    EXPECT_EQ(got.conserved, p.conserved);
    EXPECT_TRUE(std::isnan(got.per_residue[3]));  // not assessed
    // Every residue of the chain counts from itself but MSE, which still counts as partner.
    const Plain all = plain_lddt(m, r, 0, std::vector<bool>(r.residues.size(), true));
    EXPECT_LT(p.checked, all.checked);
  }
}

TEST(AtomLddt, PairsByNumberAndInsertionCode) {
  Chain reference, model;
  add_residue(reference, "ALA", 1, {{"CA", 0, 0, 0}});
  add_residue(reference, "ALA", 2, {{"CA", 3.8f, 0, 0}});
  add_residue(reference, "ALA", 2, {{"CA", 7.6f, 0, 0}}, 'A');
  add_residue(reference, "HOH", 3, {{"O", 9, 9, 9}});
  add_residue(model, "ALA", 2, {{"CA", 3.8f, 0, 0}}, 'A');
  add_residue(model, "ALA", 1, {{"CA", 0, 0, 0}});
  add_residue(model, "HOH", 3, {{"O", 9, 9, 9}});
  const auto pairs = cafit::pairs_by_number(model, reference);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].model_residue, 1);
  EXPECT_EQ(pairs[0].reference_residue, 0);
  EXPECT_EQ(pairs[1].model_residue, 0);
  EXPECT_EQ(pairs[1].reference_residue, 2);
}

// --- stereochemistry --------------------------------------------------------------------

double length(const cafit::Atom& a, const cafit::Atom& b) {
  const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y,
               dz = static_cast<double>(a.z) - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

const cafit::Atom* atom_named(const Chain& c, std::size_t k, const std::string& name) {
  for (const cafit::Atom& a : c.atoms_of(c.residues[k])) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// A parameter text whose bonds and angles are those of `chain` itself (deviation 0.01 A and
// 1 degree, so that 12 deviations pass the chain as it is), and the contact rows of the
// published file.
std::string parameters_of(const Chain& chain) {
  std::string bonds = "Bond Residue Mean StdDev\n";
  std::string angles = "Angle Residue Mean StdDev\n";
  std::vector<std::string> seen;
  for (std::size_t k = 0; k < chain.residues.size(); ++k) {
    const std::string type = chain.residues[k].name.str();
    const int index = cafit::standard_residue_index(chain.residues[k].name);
    if (index < 0 || std::find(seen.begin(), seen.end(), type) != seen.end()) continue;
    seen.push_back(type);
    std::vector<std::pair<std::string, std::string>> list;
    for (std::string_view all : {cafit::main_chain_bonds(), cafit::side_chain_bonds(index)}) {
      std::string text(all);
      std::size_t at = 0;
      while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string bond = text.substr(at, end - at);
        at = end + 1;
        const std::size_t dash = bond.find('-');
        list.emplace_back(bond.substr(0, dash), bond.substr(dash + 1));
      }
    }
    for (const auto& b : list) {
      const cafit::Atom* u = atom_named(chain, k, b.first);
      const cafit::Atom* v = atom_named(chain, k, b.second);
      if (u == nullptr || v == nullptr) continue;
      bonds +=
          b.first + "-" + b.second + " " + type + " " + std::to_string(length(*u, *v)) + " 0.01\n";
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      for (std::size_t j = i + 1; j < list.size(); ++j) {
        std::string ends[2], vertex;
        const auto& p = list[i];
        const auto& q = list[j];
        if (p.first == q.first)
          vertex = p.first, ends[0] = p.second, ends[1] = q.second;
        else if (p.first == q.second)
          vertex = p.first, ends[0] = p.second, ends[1] = q.first;
        else if (p.second == q.first)
          vertex = p.second, ends[0] = p.first, ends[1] = q.second;
        else if (p.second == q.second)
          vertex = p.second, ends[0] = p.first, ends[1] = q.first;
        else
          continue;
        const cafit::Atom* a = atom_named(chain, k, ends[0]);
        const cafit::Atom* b = atom_named(chain, k, vertex);
        const cafit::Atom* c = atom_named(chain, k, ends[1]);
        if (a == nullptr || b == nullptr || c == nullptr) continue;
        const double u[3] = {a->x - b->x, a->y - b->y, a->z - b->z};
        const double w[3] = {c->x - b->x, c->y - b->y, c->z - b->z};
        const double cosine =
            (u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (length(*a, *b) * length(*c, *b));
        angles += ends[0] + "-" + vertex + "-" + ends[1] + " " + type + " " +
                  std::to_string(std::acos(cosine) * 180.0 / 3.141592653589793) + " 1.0\n";
      }
    }
  }
  return bonds + "-\n" + angles + "-\n" +
         "Non-bonded distance Minimum Dist Tolerance\nC-C 3.4 1.5\nC-N 3.25 1.5\nC-S 3.5 1.5\n"
         "C-O 3.22 1.5\nN-N 3.1 1.5\nN-S 3.35 1.5\nN-O 3.07 1.5\nO-S 3.32 1.5\nO-O 3.04 1.5\n"
         "S-S 2.03 1.0\n-\n";
}

// Residues 1-12 of ubiquitin (1UBI, examples/): real geometry, no faults.
Chain ubiquitin_start() {
  const cafit::Structure s = cafit::read_structure(std::string(CAFIT_EXAMPLES) + "/1ubi.pdb");
  Chain c = s.models.at(0).chains.at(0);
  c.residues.resize(12);
  c.atoms.resize(c.residues.back().first_atom + c.residues.back().atom_count);
  return c;
}

void move(Chain& c, std::size_t k, const std::vector<std::string>& names, float dx, float dy,
          float dz) {
  for (cafit::Atom& a : c.atoms_of(c.residues[k])) {
    if (std::find(names.begin(), names.end(), a.name.str()) == names.end()) continue;
    a.x += dx;
    a.y += dy;
    a.z += dz;
  }
}

TEST(Stereochemistry, ParameterTextAndItsFaults) {
  const Chain c = ubiquitin_start();
  const cafit::StereoParameters p = cafit::parse_stereo_parameters("props", parameters_of(c));
  EXPECT_EQ(p.contacts.size(), 10u);
  const auto met =
      static_cast<std::size_t>(cafit::standard_residue_index(cafit::ResidueName("MET")));
  ASSERT_FALSE(p.residues[met].bonds.empty());
  EXPECT_TRUE(p.residues[met].bonds[0].known);
  struct Bad {
    const char* what;
    std::string text;
    const char* place;
  } bad[] = {
      {"a number that is no number", "Bond Residue Mean StdDev\nCA-CB ALA 1.5x 0.02\n-\n",
       "line 2"},
      {"a bond the residue does not have", "Bond Residue Mean StdDev\nCA-OG ALA 1.5 0.02\n-\n",
       "line 2"},
      {"an angle of two atoms", "Bond R M S\n-\nAngle R M S\nN-CA ALA 110 2\n-\n", "line 4"},
      {"a section it does not know", "Torsion Residue Mean StdDev\n-\n", "line 1"},
      {"sections missing", "Bond Residue Mean StdDev\nCA-CB ALA 1.52 0.02\n-\n", "'props'"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    try {
      cafit::parse_stereo_parameters("props", b.text);
      ADD_FAILURE() << "no error";
    } catch (const cafit::Error& e) {
      EXPECT_NE(e.place().find(b.place), std::string::npos) << e.place();
      EXPECT_EQ(e.kind(), cafit::Error::Kind::content);
    }
  }
}

TEST(Stereochemistry, FaultsRemoveSideChainsOrResidues) {
  const Chain clean = ubiquitin_start();
  const cafit::StereoParameters p = cafit::parse_stereo_parameters("props", parameters_of(clean));
  {
    const auto r = cafit::check_stereochemistry(clean, p);
    EXPECT_GT(r.bonds_checked, 80);
    EXPECT_GT(r.angles_checked, 80);
    EXPECT_EQ(r.bonds_failed + r.angles_failed + r.clashes, 0);
    for (const auto f : r.residues) EXPECT_EQ(f, cafit::StereoFault::none);
  }
  struct Case {
    const char* what;
    std::size_t residue;
    std::vector<std::string> atoms;
    float dx, dy, dz;
    cafit::StereoFault fault;
  } cases[] = {
      // Residue 3 is ILE: its CD1 0.5 A out stretches CG1-CD1 (side chain).
      {"a side-chain bond", 2, {"CD1"}, 0.5f, 0, 0, cafit::StereoFault::side_chain},
      // The whole side chain 0.4 A along x stretches CA-CB: a main-chain atom, the residue.
      {"a bond to CA", 2, {"CB", "CG1", "CG2", "CD1"}, 0.4f, 0.3f, 0, cafit::StereoFault::backbone},
      // O moved: C-O and CA-C-O fail.
      {"a main-chain atom", 4, {"O"}, 0.6f, 0, 0, cafit::StereoFault::backbone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chain m = clean;
    move(m, c.residue, c.atoms, c.dx, c.dy, c.dz);
    const auto r = cafit::check_stereochemistry(m, p);
    for (std::size_t k = 0; k < m.residues.size(); ++k) {
      EXPECT_EQ(r.residues[k], k == c.residue ? c.fault : cafit::StereoFault::none)
          << "residue " << k;
    }
    EXPECT_GT(r.bonds_failed + r.angles_failed, 0);
    // The lDDT leaves the removed atoms out of the model.
    cafit::AtomLddtOptions options;
    options.stereo = &p;
    const auto checked = cafit::lddt_atoms(m, clean, same_positions(clean), options);
    const auto plain = cafit::lddt_atoms(m, clean, same_positions(clean));
    EXPECT_EQ(checked.checked, plain.checked);
    EXPECT_LT(checked.conserved, plain.conserved);
    if (c.fault == cafit::StereoFault::backbone) {
      EXPECT_EQ(checked.residue_checked[c.residue], 0);
      EXPECT_EQ(checked.per_residue[c.residue], 0.0);
    }
  }
  // Two residues pushed into each other: each atom of a clash removes its own residue's side
  // chain, or the residue for a main-chain atom; bonded atoms (the peptide bond) never clash.
  {
    Chain m = clean;
    const cafit::Atom* far = atom_named(clean, 0, "SD");    // MET 1's side chain
    const cafit::Atom* near = atom_named(clean, 10, "NZ");  // LYS 11's side chain
    ASSERT_TRUE(far != nullptr && near != nullptr);
    // Move LYS 11's whole residue so that NZ comes 1.2 A from MET 1's SD (N-S 1.85 A).
    const double d = length(*far, *near);
    const auto f = static_cast<float>((d - 1.2) / d);
    move(m, 10, {"N", "CA", "C", "O", "CB", "CG", "CD", "CE", "NZ"}, (far->x - near->x) * f,
         (far->y - near->y) * f, (far->z - near->z) * f);
    const auto r = cafit::check_stereochemistry(m, p);
    EXPECT_GE(r.clashes, 1);
    EXPECT_EQ(r.residues[0], cafit::StereoFault::side_chain);
    EXPECT_NE(r.residues[10], cafit::StereoFault::none);
  }
  {
    Chain m = clean;
    // Residue 2's N 1.2 A from residue 1's C, as a peptide bond may be: no clash (C-N 1.75).
    const cafit::Atom* c1 = atom_named(clean, 0, "C");
    const cafit::Atom* n2 = atom_named(clean, 1, "N");
    const double d = length(*c1, *n2);
    const auto f = static_cast<float>((d - 1.2) / d);
    move(m, 1, {"N"}, (c1->x - n2->x) * f, (c1->y - n2->y) * f, (c1->z - n2->z) * f);
    const auto r = cafit::check_stereochemistry(m, p);
    EXPECT_EQ(r.clashes, 0);
  }
}

// --- QS-score ------------------------------------------------------------------------------

// A chain of GLY residues with CA atoms at the points given, and ALA residues where a CB is
// given too.
Chain points_chain(const std::string& name, const std::vector<std::array<float, 3>>& at) {
  Chain c;
  c.name = name;
  int number = 1;
  for (const auto& p : at) add_residue(c, "GLY", number++, {{"CA", p[0], p[1], p[2]}});
  return c;
}

cafit::ChainMapping identity_mapping(std::size_t chains, std::size_t residues) {
  cafit::ChainMapping m;
  for (std::size_t c = 0; c < chains; ++c) {
    cafit::MappedChain mc;
    mc.model_chain = c;
    mc.reference_chain = c;
    for (std::size_t k = 0; k < residues; ++k) {
      mc.residues.push_back({static_cast<std::int32_t>(k), static_cast<std::int32_t>(k)});
    }
    m.chains.push_back(mc);
  }
  return m;
}

double weight(double d) {
  return d <= 5 ? 1.0 : std::exp(-2 * std::pow((d - 5) / 4.28, 2));
}

TEST(QsScore, SharedAndExtraContacts) {
  // Chain A: residues at x = 0, 30, 60; chain B: at 4, 30 + 8, 200 (y offsets). The reference
  // contacts: A1-B1 (4 A) and A2-B2 (8 A); the model moves B2 to 11 A of A2 (still in
  // contact) and B3 to 9 A of A3 (a contact the reference does not have); A3 is paired with
  // nothing, so that contact is not between mapped residues.
  cafit::StructureModel reference, model;
  reference.chains = {points_chain("A", {{0, 0, 0}, {30, 0, 0}, {60, 0, 0}}),
                      points_chain("B", {{0, 4, 0}, {30, 8, 0}, {200, 0, 0}})};
  model.chains = {points_chain("A", {{0, 0, 0}, {30, 0, 0}, {60, 0, 0}}),
                  points_chain("B", {{0, 4, 0}, {30, 11, 0}, {60, 9, 0}})};
  cafit::ChainMapping mapping = identity_mapping(2, 3);
  mapping.chains[0].residues.pop_back();
  cafit::QsOptions options;
  options.min_chain_residues = 1;
  const auto q = cafit::qs_score(model, reference, mapping, options);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->shared_contacts, 2);
  EXPECT_EQ(q->reference_contacts, 2);
  EXPECT_EQ(q->model_contacts, 3);
  const double shared = weight(4) + weight(8);
  const double score = weight(4) * 1.0 + weight(8) * (1.0 - 3.0 / 12.0);
  EXPECT_NEAR(q->shared, shared, 1e-12);
  EXPECT_NEAR(q->score, score, 1e-12);
  EXPECT_NEAR(q->extra_all, weight(9), 1e-12);
  EXPECT_EQ(q->extra_mapped, 0.0);
  EXPECT_NEAR(q->global, score / (shared + weight(9)), 1e-12);
  EXPECT_NEAR(q->best, score / shared, 1e-12);
}

TEST(QsScore, PointsChainsAndUndefinedScores) {
  cafit::StructureModel reference;
  reference.chains = {points_chain("A", {{0, 0, 0}}), points_chain("B", {{0, 6, 0}})};
  cafit::QsOptions options;
  options.min_chain_residues = 1;
  // A residue other than glycine is its CB: an ALA whose CB is 20 A from its CA.
  cafit::StructureModel model = reference;
  model.chains[1] = Chain{};
  model.chains[1].name = "B";
  add_residue(model.chains[1], "ALA", 1, {{"CA", 0, 6, 0}, {"CB", 0, 26, 0}});
  auto q = cafit::qs_score(model, reference, identity_mapping(2, 1), options);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->model_contacts, 0);
  EXPECT_EQ(q->global, 0.0);
  // ... unless the complex has no CB at all: then every residue is its CA.
  model.chains[1].atoms.pop_back();
  model.chains[1].residues[0].atom_count = 1;
  q = cafit::qs_score(model, reference, identity_mapping(2, 1), options);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->global, 1.0);
  // Fewer than two mapped chains: no score; chains shorter than the minimum are left out.
  EXPECT_FALSE(cafit::qs_score(model, reference, identity_mapping(1, 1), options).has_value());
  EXPECT_FALSE(cafit::qs_score(model, reference, identity_mapping(2, 1)).has_value());
}

// --- oligomeric lDDT -------------------------------------------------------------------------

// Two chains of a random pair, the second moved 10 A along x so that they touch.
void random_dimer(std::uint32_t seed, cafit::StructureModel& reference,
                  cafit::StructureModel& model) {
  for (int c = 0; c < 2; ++c) {
    Chain r, m;
    random_pair(40, seed + static_cast<std::uint32_t>(c), r, m);
    for (auto* chain : {&r, &m}) {
      for (cafit::Atom& a : chain->atoms) a.x += 10.0f * static_cast<float>(c);
      chain->name = c == 0 ? "A" : "B";
    }
    reference.chains.push_back(r);
    model.chains.push_back(m);
  }
}

// Both chains joined into one, the second's residues numbered after the first's.
Chain joined(const cafit::StructureModel& s) {
  std::vector<ResidueAt> all;
  int number = 0;
  for (const Chain& c : s.chains) {
    for (ResidueAt r : residues_of(c)) {
      r.number = ++number;
      all.push_back(r);
    }
  }
  return chain_of(all);
}

TEST(OligoLddt, JoinedChainsPenaltyAndWeights) {
  cafit::StructureModel reference, model;
  random_dimer(21, reference, model);
  cafit::OligoLddtOptions options;
  options.min_chain_residues = 1;
  const cafit::ChainMapping mapping = identity_mapping(2, 40);
  const cafit::ChainGroups groups{{0, 0}, {0, 0}};
  const auto o = cafit::oligo_lddt(model, reference, mapping, groups, options);
  // The complex counts as one chain of both: distances between the chains count.
  const Chain jr = joined(reference), jm = joined(model);
  const auto one = cafit::lddt_atoms(jm, jr, same_positions(jr));
  EXPECT_EQ(o.conserved, one.conserved);
  EXPECT_EQ(o.checked, one.checked);
  EXPECT_DOUBLE_EQ(o.oligo, one.global);
  ASSERT_EQ(o.chains.size(), 2u);
  std::int64_t conserved = 0, checked = 0;
  for (std::size_t c = 0; c < 2; ++c) {
    const auto alone = cafit::lddt_atoms(model.chains[c], reference.chains[c],
                                         same_positions(reference.chains[c]));
    EXPECT_EQ(o.chains[c].conserved, alone.conserved);
    EXPECT_EQ(o.chains[c].checked, alone.checked);
    EXPECT_EQ(o.reference_checked[c], alone.checked);
    conserved += alone.conserved;
    checked += alone.checked;
  }
  EXPECT_GT(o.checked, checked);  // the distances between the chains
  EXPECT_DOUBLE_EQ(o.weighted, static_cast<double>(conserved) / static_cast<double>(checked));
  EXPECT_EQ(o.penalty, 0.0);

  // Chain B of the model mapped to nothing: its group's reference chains' mean count is the
  // penalty; the reference's B is still part of the complex.
  cafit::ChainMapping only_a = mapping;
  only_a.chains.pop_back();
  const auto penalised = cafit::oligo_lddt(model, reference, only_a, groups, options);
  const double mean = static_cast<double>(o.reference_checked[0] + o.reference_checked[1]) / 2.0;
  EXPECT_DOUBLE_EQ(penalised.penalty, mean);
  EXPECT_EQ(penalised.checked, o.checked);
  EXPECT_DOUBLE_EQ(penalised.oligo, static_cast<double>(penalised.conserved) /
                                        (static_cast<double>(penalised.checked) + mean));
  EXPECT_DOUBLE_EQ(penalised.weighted, static_cast<double>(o.chains[0].conserved) /
                                           (static_cast<double>(checked) + mean));
  ASSERT_EQ(penalised.unmapped_model_chains.size(), 1u);
  EXPECT_TRUE(penalised.ungrouped_model_chains.empty());
  // Without a group in the reference the chain adds nothing, and is reported.
  const auto ungrouped =
      cafit::oligo_lddt(model, reference, only_a, cafit::ChainGroups{{0, 1}, {0, 0}}, options);
  EXPECT_EQ(ungrouped.penalty, 0.0);
  EXPECT_EQ(ungrouped.ungrouped_model_chains.size(), 1u);
}

}  // namespace

namespace {

TEST(OligoLddt, SymmetricAtomsDecidedOnAllDistancesOrOnTheChainAlone) {
  // A VAL of chain A whose CG1 and CG2 sit as in the reference for A's own atom P, while
  // chain B of the model lies mirrored: over all distances the swapped names keep more (three
  // atoms of B against one of A), within A the names as given.
  cafit::StructureModel reference, model;
  Chain a, b, mb;
  a.name = "A";
  add_residue(a, "VAL", 1,
              {{"N", 0, 1.5f, 1},
               {"CA", 0, 1, 0.5f},
               {"C", 0, 2.5f, 0},
               {"O", 0, 3.5f, 0.5f},
               {"CB", 0, 0, 0},
               {"CG1", 1, 0, 0},
               {"CG2", -1, 0, 0}});
  add_residue(a, "GLY", 2, {{"CA", 3, 0, 0}});
  b.name = mb.name = "B";
  const float q[3][3] = {{-3, 0.3f, 0}, {-3, -0.3f, 0}, {-3, 0, 0.3f}};
  for (int k = 0; k < 3; ++k) {
    add_residue(b, "GLY", k + 1, {{"CA", q[k][0], q[k][1], q[k][2]}});
    add_residue(mb, "GLY", k + 1, {{"CA", -q[k][0], q[k][1], q[k][2]}});
  }
  reference.chains = {a, b};
  model.chains = {a, mb};
  cafit::OligoLddtOptions options;
  options.min_chain_residues = 1;
  cafit::ChainMapping mapping = identity_mapping(2, 3);
  mapping.chains[0].residues.pop_back();
  const auto o = cafit::oligo_lddt(model, reference, mapping, cafit::ChainGroups{}, options);
  const Chain jr = joined(reference), jm = joined(model);
  const auto all = cafit::lddt_atoms(jm, jr, same_positions(jr));
  const auto alone = cafit::lddt_atoms(a, a, same_positions(a));
  EXPECT_EQ(all.swapped_residues, 1);
  EXPECT_EQ(alone.swapped_residues, 0);
  EXPECT_EQ(o.conserved, all.conserved);
  EXPECT_EQ(o.checked, all.checked);
  ASSERT_EQ(o.chains.size(), 2u);
  EXPECT_EQ(o.chains[0].conserved, alone.conserved);
  EXPECT_EQ(o.chains[0].checked, alone.checked);
  EXPECT_EQ(o.chains[0].conserved, o.chains[0].checked);  // chain A by itself is perfect
}

}  // namespace

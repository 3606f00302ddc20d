// The all-atom local distance difference test (lDDT) of a model chain against a reference
// chain, with the symmetric side-chain names resolved and, as an option, the model's
// stereochemistry checked first.
#ifndef CAFIT_COMPLEX_LDDT_ATOMS_HPP_
#define CAFIT_COMPLEX_LDDT_ATOMS_HPP_

#include <cafit/structure.hpp>
#include <cstdint>
#include <vector>

#include "complex/chain_mapping.hpp"
#include "complex/stereochemistry.hpp"

namespace cafit {

struct AtomLddtOptions {
  float inclusion_radius = 15.0f;        // reference distances up to this long are checked (A)
  std::int32_t sequence_separation = 0;  // pairs of residues numbered further apart than this
  // The model's stereochemistry checked against these parameters first and what fails
  // removed (check_stereochemistry); null: no checks.
  const StereoParameters* stereo = nullptr;
  StereoOptions stereo_options;
};

struct AtomLddtResult {
  // Distances checked, times the four tolerances (0.5, 1, 2, 4 A), and how many the model
  // keeps; global = conserved / checked, 0 when nothing is checked.
  std::int64_t conserved = 0;
  std::int64_t checked = 0;
  double global = 0.0;
  // One per residue of the model chain: conserved / checked over the distances of its
  // reference partner (0 when that has none, or when the checks removed the whole residue),
  // NaN for a residue that is not assessed (no partner that is a standard amino acid).
  std::vector<double> per_residue;
  std::vector<std::int64_t> residue_conserved;
  std::vector<std::int64_t> residue_checked;
  // Model residues whose symmetric atoms were taken with their names swapped.
  std::int64_t swapped_residues = 0;
  StereoReport stereo;  // empty without options.stereo
};

// The lDDT of `model` against `reference`, residue k of the reference paired with the model
// residue `pairs` gives it (the first pair naming it; residues in no pair have no partner).
//
// Distances: every two heavy atoms (scored_atoms) of the reference residues scored_residues
// takes at most inclusion_radius apart, of residues whose numbers n1 > n2 + sequence_separation,
// where the residue numbered n1 is one of the 20 standard amino acids: so each pair of residues
// once, and none within a residue. Each is kept at tolerance t when the distance of the
// same-named atoms of the partner residues differs from it by at most t; a missing atom
// keeps nothing. Per residue, each distance counts at both of its residues.
//
// Symmetric side chains: in each model residue of the types GLU (OE1, OE2), ASP (OD1, OD2),
// VAL (CG1, CG2), LEU (CD1, CD2), PHE and TYR (CD1, CD2 with CE1, CE2) and ARG (NH1, NH2)
// the two names are swapped when that keeps strictly more of the distances of those atoms
// to atoms that are not themselves such atoms (residues further apart than the sequence
// separation). Coordinates are those lddt_reader_value gives and every distance is a
// single-precision square root, so ties fall as in OpenStructure's `lddt`; with residues
// paired by number (pairs_by_number) the counts are those of its all-atom lDDT (`lddt`
// without -c, and with -f for options.stereo).
AtomLddtResult lddt_atoms(const Chain& model, const Chain& reference,
                          const std::vector<ResiduePair>& pairs,
                          const AtomLddtOptions& options = {});

// Residues paired as `lddt` pairs them: each residue of the reference that scored_residues
// takes with the first such residue of the model of the same number and insertion code, in
// reference order.
std::vector<ResiduePair> pairs_by_number(const Chain& model, const Chain& reference);

// The atoms of a reference as the lDDT compares them, and their partners' in the model: the
// common ground of the lDDT of one chain and of a whole complex (oligo_lddt.hpp).
struct LddtAtoms {
  // One entry per reference atom, residue by residue.
  std::vector<float> x, y, z;           // the reference atom
  std::vector<float> mx, my, mz;        // its model partner; NaN where it has none
  std::vector<std::uint32_t> residue;   // its residue
  std::vector<std::uint8_t> ambiguous;  // one of its residue's symmetric atoms
  // One entry per reference residue.
  std::vector<std::int32_t> number;  // the number the sequence separation is counted on
  std::vector<std::uint8_t> source;  // a standard amino acid: its distances count
  std::vector<std::uint32_t> group;  // the chain it belongs to (0 for one chain)
  // A residue whose symmetric atoms may be swapped: its reference atoms concerned and the
  // model positions they would take (x, y, z of each, NaN where the model lacks the atom).
  struct Swap {
    std::uint32_t residue = 0;
    std::vector<std::uint32_t> atoms;
    std::vector<float> swapped;
  };
  std::vector<Swap> swaps;

  // Adds the scored atoms of reference residue `residue` of `chain`, in group `group` and
  // numbered `number`, with their partners in residue `partner` of `model` (none when
  // `model` is null or `partner` is no_partner), those `checks` removed left out (null: none
  // removed).
  static constexpr std::size_t no_partner = static_cast<std::size_t>(-1);
  void add_residue(const Chain& chain, const ChainResidue& residue, std::int32_t number,
                   std::uint32_t group, const Chain* model, std::size_t partner,
                   const StereoReport* checks);
};

struct LddtCounts {
  // Over every counted distance, the symmetric atoms taken as all of them decide.
  std::int64_t conserved = 0;
  std::int64_t checked = 0;
  // Over the distances within each group alone, the symmetric atoms taken as the
  // distances within the group decide (the lDDT of that chain by itself).
  std::vector<std::int64_t> group_conserved;
  std::vector<std::int64_t> group_checked;
  // Per residue, over the distances within its group.
  std::vector<std::int64_t> residue_conserved;
  std::vector<std::int64_t> residue_checked;
  std::int64_t swapped_residues = 0;        // swaps made for the counts over all distances
  std::int64_t group_swapped_residues = 0;  // and for those within groups
};

// Counts the distances of `atoms` as lddt_atoms describes (groups: the highest group + 1).
// The inner loops come in builds for several instruction sets (one pair at a time, SSE2,
// AVX2), each giving the same counts: `build` chooses one (0 .. lddt_build_count() - 1, for
// the tests), -1 the widest this processor runs.
LddtCounts count_lddt(const LddtAtoms& atoms, std::size_t groups, float inclusion_radius,
                      std::int32_t sequence_separation, int build = -1);
int lddt_build_count();
const char* lddt_build_name(int build);

}  // namespace cafit

#endif  // CAFIT_COMPLEX_LDDT_ATOMS_HPP_

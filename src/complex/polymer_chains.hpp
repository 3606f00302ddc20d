// The chains of a complex as the comparison computes with them: residues, atoms in single
// precision, trace and backbone atoms.
#ifndef CAFIT_COMPLEX_POLYMER_CHAINS_HPP_
#define CAFIT_COMPLEX_POLYMER_CHAINS_HPP_

#include <array>
#include <cafit/complex.hpp>
#include <cafit/structure.hpp>
#include <cafit/trace.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cafit {

// The backbone atoms iRMSD and LRMSD are computed on, by name: the protein's four, then the
// sugar-phosphate backbone of a nucleotide.
constexpr std::size_t backbone_slots = 16;
extern const std::array<const char*, backbone_slots> backbone_names;

struct PolymerResidue {
  std::int32_t residue = 0;  // position in Chain::residues
  std::int32_t number = 0;
  std::array<char, 3> name{{' ', ' ', ' '}};  // right-justified, as a Trace holds it
  std::int32_t first_atom = 0;                // atoms [first_atom, first_atom + atom_count)
  std::int32_t atom_count = 0;
  std::int32_t trace_atom = -1;  // CA (protein) or C3' (nucleic acid), -1 for none
  std::int32_t cb_atom = -1;     // CB, CA for glycine: the CAPRI peptide criteria's atom
  std::array<std::int32_t, backbone_slots> backbone;  // atom of each backbone name, -1 for none
};

struct PolymerChain {
  ComplexChain info;
  std::vector<PolymerResidue> residues;
  // The atoms kept (not hydrogen, the first of a name in its residue), residue after residue.
  std::vector<float> x;
  std::vector<float> y;
  std::vector<float> z;
  std::vector<std::int32_t> atom_residue;  // the residue of each atom
  std::array<float, 3> low{{0, 0, 0}};     // the box of the atoms
  std::array<float, 3> high{{0, 0, 0}};
  // The mean of the trace atoms (of all atoms without any), summed in residue order.
  std::array<double, 3> centroid{{0, 0, 0}};

  std::size_t size() const { return residues.size(); }
  std::size_t atom_count() const { return x.size(); }
};

// The chains of the model taken as a complex (ComplexChain says which), in file order, or
// those named, in file order. Throws std::invalid_argument for a name that is no chain of the
// complex (naming those that are) and for two chains of one name that both hold residues taken.
std::vector<PolymerChain> polymer_chains(const StructureModel& model,
                                         const std::vector<std::string>& names, const char* side);

// The chain's trace: one Residue per residue with a trace atom, in order; `positions`
// receives the residue of each (positions in PolymerChain::residues).
Trace chain_trace(const PolymerChain& chain, std::vector<std::int32_t>& positions);

// "A, B, C": the names of the chains, for messages.
std::string chain_names(const std::vector<PolymerChain>& chains);

}  // namespace cafit

#endif  // CAFIT_COMPLEX_POLYMER_CHAINS_HPP_

// Complexes: which model chain is which reference chain, and the scores of the assembly, of
// each mapped chain and of each interface (fnat, iRMSD, LRMSD, DockQ).
#ifndef CAFIT_COMPLEX_HPP_
#define CAFIT_COMPLEX_HPP_

#include <cafit/chain_mapping.hpp>
#include <cafit/error.hpp>
#include <cafit/fit.hpp>
#include <cafit/scores.hpp>
#include <cafit/structure.hpp>
#include <cafit/trace.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cafit {

// What a complex is made of. A chain of the model is taken when its residues from ATOM records
// (mmCIF group_PDB ATOM) include an amino acid or a nucleotide (by name, or by its atoms: N
// and CA, or C3' or P); its kind is the one most of those residues have (protein on a tie),
// and it is traced by its CA atoms (protein) or C3' atoms (nucleic acid). Residues
// from HETATM records (ligands, waters, ions, and modified residues a file writes as HETATM)
// are not part of any chain of the complex, and a chain made of them alone is not a chain of
// the complex.
enum class PolymerKind { protein, nucleic_acid };

// One chain of a complex as the comparison takes it.
struct ComplexChain {
  std::string name;       // Chain::name
  std::size_t chain = 0;  // its position in StructureModel::chains
  PolymerKind kind = PolymerKind::protein;
  // One-letter codes, one per residue taken: the 20 amino acids of a protein chain; A, C, G, U
  // and T (from A, C, G, U and DA, DC, DG, DT, DU) of a nucleic-acid chain; X for any other.
  std::string sequence;
  // The residues taken (from ATOM records, with at least one atom that is not hydrogen), as
  // positions in Chain::residues; sequence[k] is residues[k]'s code.
  std::vector<std::int32_t> residues;
  // The residues with a trace atom (CA of a protein chain, C3' of a nucleic-acid chain): what
  // the assembly and chain scores count.
  std::int32_t trace_length = 0;
};

// How the chain mapping was found.
enum class MappingMethod {
  given,       // every chain fixed by ComplexOptions::mapping
  exhaustive,  // every assignment examined
  heuristic,   // anchored superpositions, optimal assignment, swaps (see compare_complexes)
};
const char* mapping_method_name(MappingMethod method);  // "given", "exhaustive", "heuristic"
const char* polymer_kind_name(PolymerKind kind);        // "protein", "nucleic_acid"

// Which search compare_complexes uses: automatic takes the exhaustive one while the assignments
// are at most max_exhaustive_assignments and the reference has an interface to choose by, the
// heuristic one otherwise; exhaustive examines every assignment, however many there are.
enum class MappingSearch { automatic, exhaustive, heuristic };

// What the mapping search chooses by, among the mappings of the most chains:
//   dockq       the largest sum of DockQ over the reference's interfaces between mapped chains
//               (ComplexComparison::mapping_total), as DockQ chooses;
//   least_rmsd  the least RMSD of the trace atoms of all mapped chains superposed at once
//               (AssemblyScores::rmsd), as OpenStructure ranks its candidate mappings.
enum class MappingObjective { dockq, least_rmsd };
constexpr std::int64_t max_exhaustive_assignments = 40320;  // 8!: a homomer of 8 chains

// Residue pairs from the shapes of two chains, for chains whose sequences differ too much to
// pair: given the trace of a model chain and of a reference chain (the CA or C3' atoms of the
// residues ComplexChain::residues lists that have one, in order; residue numbers and names as
// read), the pairs (positions in those traces, increasing on both sides). None for chains that
// do not align.
using StructuralPairing =
    std::function<std::vector<ResiduePair>(const Trace& model_chain, const Trace& reference_chain)>;

// cafit's own structural pairing: the residue pairs of the alignment of the two chains' trace
// atoms by their shapes alone (the alignment of the largest TM-score, whatever the sequences
// and numbers), when they share a fold: its TM-score normalised by the shorter chain's length
// at least 0.5; none otherwise, and none for chains of fewer than 5 trace atoms.
StructuralPairing shape_pairing();
constexpr double shape_pairing_least_tm_score = 0.5;

struct ComplexOptions {
  // The chains to take of the model and of the reference, by name; empty takes every chain of
  // the complex. A name that is no chain of the complex throws std::invalid_argument naming
  // the chains that are.
  std::vector<std::string> model_chains;
  std::vector<std::string> reference_chains;
  // A model chain and a reference chain of the same kind may map to each other when the global
  // alignment of their sequences (below) has at most this many aligned columns of different
  // codes; gaps do not count, so a fragment matches its whole chain.
  std::int32_t allowed_mismatches = 0;
  // Pair residues by residue number instead of by the sequence alignment (the alignment of the
  // residue numbers, which pairs equal numbers; insertion codes are not compared).
  bool pair_by_number = false;
  // The CAPRI criteria for peptides: contacts within 4 A (not 5 A), interface residues by their
  // CB atoms within 8 A (CA for glycine; not any atom within 10 A).
  bool capri_peptide = false;
  // A mapping given as MODEL:REFERENCE in DockQ's syntax, chain names one character each, or
  // separated by commas where a name is longer:
  //   "AB:BA"    only these chains, model A onto reference B and model B onto reference A;
  //   "AB*:BA*"  these pairs fixed, the other chains searched;
  //   ":WX", "*:WX"  only the reference chains W and X, mapped by the search onto any model
  //              chains ("AB:" and "AB:*" the same for the model).
  // Empty searches every chain. Throws std::invalid_argument for a malformed text, a chain
  // that is not there (naming those that are), a chain named twice, or a fixed pair of chains
  // of different kinds or without a residue in common.
  std::string mapping;
  MappingSearch search = MappingSearch::automatic;
  MappingObjective objective = MappingObjective::dockq;
  // For chains without a candidate by sequence; empty leaves them unmapped.
  StructuralPairing structural_pairing;
  // The scores of each mapped chain in its own superposition (score() on its trace pairs).
  bool chain_scores = true;
  // The QS-score, and the lDDT of the whole complex and of each mapped chain over all its
  // atoms, as OpenStructure computes them (see QsScores and ComplexLddt).
  bool qs_score = true;
  bool complex_lddt = true;
  // The lDDT over all atoms checks the reference's distances up to this long (A) between
  // residues whose numbers (alignment columns in the complex lDDT) differ by more than the
  // separation: OpenStructure's -ir and -ss.
  float lddt_inclusion_radius = 15.0f;
  std::int32_t lddt_sequence_separation = 0;
  // The distance RMSD of the assembly's trace atom pairs (AssemblyScores::distance_rmsd): every
  // two pairs, so its time grows with the square of their number (a second for 30,000 pairs).
  bool distance_rmsd = false;
  // The path of the stereochemical parameter file of the lDDT's authors
  // (`stereo_chemical_props.txt`, installed with OpenStructure in /usr/share/openstructure):
  // when given, each mapped chain's lDDT over all atoms is also computed with the model chain's
  // stereochemistry checked first (ChainScores::checked_atom_lddt). A file that cannot be read
  // or parsed throws cafit::Error naming it (when the reference is prepared: see
  // ComplexReference). Read only where it is used: with chain_scores and complex_lddt.
  std::string stereo_parameters;
};

// The quality classes of DockQ: incorrect below 0.23, acceptable below 0.49, medium below
// 0.80, high from 0.80.
enum class DockqQuality { incorrect, acceptable, medium, high };
DockqQuality dockq_quality(double dockq);
const char* dockq_quality_name(DockqQuality quality);  // "incorrect", ..., "high"

// One interface of the reference: two reference chains with at least one contact (two
// residues with atoms closer than 5 A, 4 A by the CAPRI peptide criteria), both mapped.
// Chains are positions in StructureModel::chains; chain 1 comes before chain 2 in the order of
// ComplexComparison::mapping. All distances are computed in single precision from the
// coordinates as read (squared components added x, y, z), over the atoms that are not
// hydrogen. iRMSD and LRMSD are computed as DockQ computes them: each atom set centred on its
// mean taken in single precision (its points summed in order), the least-squares rotation of the
// centred sets (superpose()), and the root of the mean squared distance of the moved atoms in
// double precision. (The single-precision means move a superposition by up to about 1e-4 A,
// which decides the third decimal of a near-perfect model's RMSD.)
struct InterfaceScores {
  std::size_t reference_chain1 = 0;
  std::size_t reference_chain2 = 0;
  std::size_t model_chain1 = 0;  // mapped onto reference_chain1
  std::size_t model_chain2 = 0;
  // Residue contacts: of the reference (over the whole reference chains), of the model (over
  // its paired residues), in both (over the paired residues), and in the model alone.
  std::int32_t reference_contacts = 0;
  std::int32_t model_contacts = 0;
  std::int32_t shared_contacts = 0;
  std::int32_t nonnative_contacts = 0;
  // fnat = shared / reference contacts; fnonnat = nonnative / model contacts (0 without model
  // contacts); F1 = 2 shared / (shared + nonnative + reference contacts).
  double fnat = 0.0;
  double fnonnat = 0.0;
  double f1 = 0.0;
  // Interface residues: the paired residues of either chain within 10 A of a paired residue of
  // the other in the reference (CB within 8 A by the CAPRI peptide criteria). iRMSD: over the
  // backbone atoms of the interface residues (N, CA, C, O; P, OP1, OP2, O5', C5', C4', O4', C3',
  // O3', C2', O2', C1') that both residues of a pair have. NaN when there are none.
  std::int32_t interface_residues = 0;
  double irmsd = 0.0;
  // The receptor is the reference chain with more residues, on a tie reference_chain2. LRMSD:
  // the model receptor's backbone atoms (of all its paired residues) superposed onto the
  // reference receptor's, the RMSD of the ligand's backbone atoms under that superposition.
  // NaN when either has no backbone atom in common.
  std::size_t receptor = 0;  // reference_chain1 or reference_chain2
  double lrmsd = 0.0;
  // Pairs of paired residues with atoms closer than 2 A in the model.
  std::int32_t clashes = 0;
  // (fnat + 1 / (1 + (iRMSD / 1.5)^2) + 1 / (1 + (LRMSD / 8.5)^2)) / 3, a NaN RMSD adding 0.
  double dockq = 0.0;
  DockqQuality quality = DockqQuality::incorrect;
};

// An lDDT over all atoms: conserved / checked distances (times the four tolerances), 0 when
// nothing is checked.
struct AtomLddt {
  double score = 0.0;
  std::int64_t conserved = 0;
  std::int64_t checked = 0;
};

// What the stereochemical checks found in a model chain: bonds and angles of the standard
// amino acids outside mean +- 12 standard deviations of the parameter file, pairs of atoms
// closer than its non-bonded minimum less the tolerance; and the residues whose side chain
// (a side-chain atom failed) or whole (a main-chain atom failed) the lDDT then leaves out.
struct StereoChecks {
  std::int64_t bonds_checked = 0;
  std::int64_t bonds_failed = 0;
  std::int64_t angles_checked = 0;
  std::int64_t angles_failed = 0;
  std::int64_t clashes = 0;
  std::int32_t side_chains_removed = 0;
  std::int32_t residues_removed = 0;
};

// One mapped chain in its own superposition: the scores of its trace atom pairs.
struct ChainScores {
  std::size_t model_chain = 0;  // positions in StructureModel::chains
  std::size_t reference_chain = 0;
  std::int32_t pairs = 0;  // residue pairs with a trace atom on both sides
  // The RMSD after the least-squares fit of those pairs, and the fit (model onto reference).
  double rmsd = 0.0;
  Fit rmsd_fit;
  // score() of the model chain's trace against the reference chain's: TM-score, MaxSub and GDT
  // normalised by the reference chain's trace length, and the C-alpha lDDT.
  Scores scores;
  // The lDDT over all atoms of the chain pair by itself, residues paired by
  // MappedChain::aligned, as the complex lDDT counts it (OpenStructure's single-chain lDDT);
  // none for chains the complex lDDT leaves out.
  std::optional<AtomLddt> atom_lddt;
  // With ComplexOptions::stereo_parameters, the same chain pair's lDDT with the model chain's
  // stereochemistry checked first and what fails left out (OpenStructure's `lddt -f`, residue
  // numbers for the sequence separation), and what the checks found.
  std::optional<AtomLddt> checked_atom_lddt;
  StereoChecks stereo;
};

// The QS-score of the mapped complex (Bertoni et al., Sci Rep 7:10480, 2017) as OpenStructure
// computes it: residues of different chains within 12 A (CB, CA for glycine) are in contact,
// and a contact of the reference kept between the mapped residues scores by how little its
// distance changed; residues paired by MappedChain::aligned. Chains of fewer than 20 amino
// acids are left out.
struct QsScores {
  double global = 0.0;  // over the contacts of both complexes
  double best = 0.0;    // over the contacts between mapped residues
  std::int64_t shared_contacts = 0;
  std::int64_t model_contacts = 0;
  std::int64_t reference_contacts = 0;
};

// The lDDT of the whole complex (the oligomeric lDDT) as OpenStructure computes it: the mapped
// chains' atoms together, so that distances between chains within 15 A count, symmetric side
// chains resolved, residues paired by MappedChain::aligned, and for each model chain that maps
// to nothing a penalty of the mean checked count of the reference chains of its group (more
// than 95% identical; see compare_complexes).
struct ComplexLddt {
  double oligomeric = 0.0;  // conserved / (checked + penalty)
  // The mapped chains' own conserved counts over every reference chain's own checked count
  // (plus the penalty).
  double weighted = 0.0;
  std::int64_t conserved = 0;
  std::int64_t checked = 0;
  double penalty = 0.0;
};

// All mapped chains superposed at once: the trace atom pairs of every mapped chain, the chains
// in the order of their sequences and coordinates (sequence, then the centroid of the trace
// atoms), so that neither the names nor the file order of the chains change the scores.
struct AssemblyScores {
  std::int32_t pairs = 0;
  // The trace atoms of all model chains taken, mapped or not.
  std::int32_t model_length = 0;
  // The trace atoms of all reference chains taken, mapped or not: the TM-score's L.
  std::int32_t reference_length = 0;
  double rmsd = 0.0;
  Fit rmsd_fit;
  // With ComplexOptions::distance_rmsd: the root mean square, over every two pairs, of the
  // difference of their distances in the model and in the reference (distance_rmsd() of
  // superpose.hpp on the pairs in the order above; NaN for one pair).
  std::optional<double> distance_rmsd;
  // TM-score = (1/L) sum over the pairs of 1 / (1 + (d/d0)^2), d0 from L as tm_score_d0, with
  // its superposition, found by the search score() makes for one chain, over the pairs of all
  // chains at once (seeds from runs of consecutive pairs, re-fits on the pairs within a cut-off,
  // polishing).
  double tm_score = 0.0;
  double d0 = 0.0;
  Fit superposition;
};

struct ComplexComparison {
  std::vector<ComplexChain> model_chains;  // the chains taken, in file order
  std::vector<ComplexChain> reference_chains;
  // The mapped chains: the pairs a given mapping fixes first, in its order, then the others in
  // the reference's file order; residues paired as the options say.
  ChainMapping mapping;
  MappingMethod method = MappingMethod::given;
  std::int64_t assignments_examined = 0;
  // Chains taken that map to nothing (positions in StructureModel::chains).
  std::vector<std::size_t> unmapped_model_chains;
  std::vector<std::size_t> unmapped_reference_chains;
  // The reference's interfaces between mapped chains, chain pairs in the order of the mapping.
  std::vector<InterfaceScores> interfaces;
  // Interfaces of the reference that have a chain the mapping leaves out: not scored.
  std::int32_t interfaces_not_mapped = 0;
  // The mean DockQ of `interfaces`; none without an interface (a reference of one chain).
  std::optional<double> dockq;
  // The sum the mapping maximises: DockQ over the same interfaces, except that of two
  // reference chains with as many residues the receptor is the later in the order of chains by
  // sequence and coordinates (DockQ takes the second in the order of the mapping), so that the
  // search does not depend on file order. Equal to the sum of `interfaces` wherever no two
  // chains of an interface are as long.
  double mapping_total = 0.0;
  // None when nothing maps.
  std::optional<AssemblyScores> assembly;
  // With ComplexOptions::qs_score; none when fewer than two mapped chain pairs are taken.
  std::optional<QsScores> qs;
  // With ComplexOptions::complex_lddt.
  std::optional<ComplexLddt> lddt;
  std::vector<ChainScores>
      chains;  // in the order of the mapping, with ComplexOptions::chain_scores
};

// A reference complex made ready for many comparisons under one set of options (a batch's
// reference): its chains are taken and checked, its interfaces found, the mapping's text read
// and the stereochemical parameter file read once, not again for every model. The options are
// fixed with it. Throws what compare_complexes throws for the reference and the options alone:
// std::invalid_argument for a bad option, a mapping written wrong or naming a reference chain
// that is not there, a reference without a chain taken, two chains of one name, overlapping
// chains; cafit::Error for a parameter file that cannot be read. Cheap to copy (the copies
// share it); safe to use from many threads at once.
class ComplexReference {
 public:
  explicit ComplexReference(StructureModel reference, ComplexOptions options = {});
  const StructureModel& model() const;
  const ComplexOptions& options() const;
  // The reference's chains taken, in file order.
  const std::vector<ComplexChain>& chains() const { return chains_; }

 private:
  struct Data;
  std::shared_ptr<const Data> data_;
  std::vector<ComplexChain> chains_;
  friend ComplexComparison compare_complexes(const StructureModel& model,
                                             const ComplexReference& reference);
};

// Compares a model complex with a reference complex: takes their chains (see PolymerKind),
// maps the model's chains onto the reference's, and scores the assembly, each mapped chain and
// each interface.
//
// Atoms: hydrogen is an atom whose element is written "H" (a blank element or "D" is kept);
// of several atoms of one name in a residue (alternate locations), the first.
//
// Residue pairs: a model chain and a reference chain of the same kind are aligned globally
// (match 5, mismatch 0, a gap of k residues -4 - 0.5 (k - 1), end gaps as any other; of
// equally scoring alignments, the one that, read from its last column back, takes at each
// column the first possible of: a pair, a model residue alone, a reference residue alone).
// They are candidates for each other when the aligned columns of different codes are at most
// allowed_mismatches. Only aligned columns of equal codes pair (all residues, in order, when
// the sequences are equal): MappedChain::residues, what the mapping search, the interfaces,
// DockQ and the assembly and chain scores take, as DockQ pairs residues. Chains that have no
// candidate by sequence on either side pair by structural_pairing where it is given, and do
// not map otherwise.
//
// The QS-score and the lDDTs over all atoms take MappedChain::aligned instead, as OpenStructure
// describes its pairing: the mapped protein chains aligned again, by BLOSUM62 with the gap
// costs of cafit's sequence pairing (a gap of k residues -10 - k; residue names to one-letter
// codes as that pairing reads them, so MSE aligns as M; a gap preferred where the other chain's
// trace atoms are more than 4.2 A apart), every aligned column paired, different residues
// included; chains paired by number or by structural_pairing, and nucleic-acid chains, keep
// their pairs. (OpenStructure aligns with ClustalW, which where sequences differ may place a
// gap elsewhere: in 3P3W chain B against 3O21 chain D, where the model lacks residues 305-309,
// it pairs model S304 with reference A309; cafit pairs S304 with S304.)
// The complex lDDT's penalty groups reference protein chains whose sequences are more than 95%
// identical (identical over aligned columns of that alignment), linked transitively, and puts
// a model chain that maps to nothing in the group of the reference chain it is most identical
// to, above 95%.
//
// The mapping: the most chains that can map (each at most once), and among those mappings
// the one of the largest mapping_total, the sum of DockQ over the reference's interfaces
// between mapped chains (MappingObjective::dockq, the default: DockQ's choice, which its
// reference cases need), or with MappingObjective::least_rmsd the one of the least assembly
// RMSD (OpenStructure's ranking of its candidates; RMSDs within 1e-9 A are equal, and the tie
// rule is then the order below). Every loop, sum and choice of the search runs over the chains in
// an order that depends only on their sequences and coordinates (kind, sequence, then the centroid
// of the trace atoms), never on names or file order: shuffling the names or the order of the chains
// of either file gives the same mapping. Sums within 1e-9 of the largest are equal; among them, the
// one of the smallest assembly RMSD (within 1e-9 A), then the first in that order. (DockQ keeps the
// first of equal sums in file order, so it may print another, equally scoring mapping.) The search
// is exhaustive up to max_exhaustive_assignments (MappingSearch::automatic) where the reference has
// an interface to choose by (for the least RMSD, whether or not it has one). Past that, or without
// one, it is heuristic (without an interface, only its first step: the anchored assignments, of
// which the tie rule takes one): each model chain that can map onto each of the three reference
// chains with the most contacts gives a superposition of that pair, under which all other chains
// are assigned by an optimal assignment (Hungarian method) on the squared distances of their
// centroids (when scoring all those mappings would take more than 20,000 interface scores, only the
// eight of the least such distances are scored); the eight best of those mappings are refined by a
// descent over swaps of two chains' partners (each with its 12 nearest, past 12 chains) and moves
// to chains nothing takes, and then kicked (two random swaps, and for up to 16 chains every other
// time a scramble) and refined again, 32 times a chain up to 16 chains, 8 times past that, from a
// fixed pseudo-random sequence. For the least RMSD the same steps judge each mapping by its RMSD,
// computed from sums of each chain pair's trace atoms gathered once.
//
// Throws std::invalid_argument for a bad option (above), for a complex without any chain
// taken, for two chains of one name that both hold residues taken, for a chain whose ATOM
// residues' numbers start again (one number and insertion code on two residues apart: two
// chains under one name), and for a reference with two chains that overlap (half the trace
// atoms of the smaller within 1 A of the other's).
// Safe to call from many threads at once; computes under the library's floating-point mode.
ComplexComparison compare_complexes(const StructureModel& model, const StructureModel& reference,
                                    const ComplexOptions& options = {});
// The same against a prepared reference, under its options: the bits of
// compare_complexes(model, reference.model(), reference.options()).
ComplexComparison compare_complexes(const StructureModel& model, const ComplexReference& reference);

// The chains of a complex as compare_complexes takes them (every chain, or those named).
std::vector<ComplexChain> complex_chains(const StructureModel& model,
                                         const std::vector<std::string>& names = {});

// A complex as every door reads it: the model `model` numbers of the structure file (its
// first without), whole, as read_structure reads it (and refuses it: cafit::Error, a model
// the file does not hold among them); no chains for a file without a model, which
// compare_complexes refuses.
StructureModel read_complex(const std::string& path, std::optional<std::int32_t> model = {});
// The same for bytes in memory or a reader of the caller's; `name` stands for the file.
StructureModel read_complex(const std::string& name, std::string_view bytes,
                            std::optional<std::int32_t> model = {});
StructureModel read_complex(const std::string& name, ByteReader& reader,
                            std::optional<std::int32_t> model = {});

// A refusal of compare_complexes (its std::invalid_argument) as every door reports it: the
// cafit::Error (Kind::content) whose place is "cannot compare 'MODEL' with 'REFERENCE' as
// complexes" and whose reason is the refusal's text without its "cafit: ".
Error complex_error(const std::invalid_argument& refusal, std::string_view model_name,
                    std::string_view reference_name);

// Chain names as the doors take them in one text: "A,B,C"; "" is the blank chain alone.
std::vector<std::string> split_chain_names(std::string_view text);

// The mapping as DockQ prints it, model chains then reference chains: "BAC:ABC"; names joined
// by commas where one is longer than one character.
std::string mapping_text(const ComplexComparison& comparison);

}  // namespace cafit

#endif  // CAFIT_COMPLEX_HPP_

// A comparison, its scores or a stopped run as one JSON object: what `cafit --json` prints.
#ifndef CAFIT_JSON_HPP_
#define CAFIT_JSON_HPP_

#include <cafit/compare.hpp>
#include <cafit/complex.hpp>
#include <cafit/error.hpp>
#include <cafit/scores.hpp>
#include <cafit/structure.hpp>
#include <cafit/trace.hpp>
#include <string>
#include <string_view>

namespace cafit {

// One line: a JSON object and a line feed. Every number in full precision, in the shortest
// form that reads back as the same double; NaN (the distance RMSD of a single pair, a
// per-residue lDDT without a partner) as null. Members, in this order:
//   length1, length2, common        the report's counts
//   rmsd, distance_rmsd             rmsd_double and distance_rmsd_double
//   translation                     [t0, t1, t2] of the fit
//   rotation                        [[row 0], [row 1], [row 2]]: p moves to rotation p + t
//   alignment                       with sequence pairing: {score, aligned, identical,
//                                   identity, sequence1, sequence2}
//   scores                          with `scores` only (see scores.hpp):
//     normalise_length, d0, tm_score, maxsub, gdt_ts, gdt_ha,
//     gdt_p                         [P_0.5, P_1, P_2, P_4, P_8]
//     lddt, lddt_conserved, lddt_checked,
//     lddt_per_residue              one per residue of the model, null where it has none
//     superposition                 {"rotation": ..., "translation": ...} of the TM-score
//     maxsub_superposition          the same for MaxSub
//     gdt_superpositions            [five of them, in the order of gdt_p]
//     gdt_ha_superposition, gdt_ts_superposition   (see scores.hpp)
//   differing_names, numbering_hint  see below
// With no residue in common: length1, length2, common (0), then rmsd, distance_rmsd,
// translation and rotation as null, and "message": "There is no common residues in the
// input structures" (the text the report prints). Both forms end with differing_names and
// numbering_hint (below).
std::string format_json(const Comparison& comparison);
std::string format_json(const Comparison& comparison, const Scores& scores);

// One input of a comparison as the JSON object names it.
struct JsonInput {
  std::string name;                     // the file as named
  const Trace* trace = nullptr;         // the trace compared (required)
  const TraceOrigin* origin = nullptr;  // where its residues were read; null where not known
                                        // (and where origin->known is false)
};

// The object of format_json(comparison[, *scores]) with, after all of its members:
//   differing_names                 Comparison::differing_names
//   numbering_hint                  numbering_hint(comparison).text, null when not suspect
//   inputs                          [structure 1, structure 2], each {"name", "model": the
//                                   model number read, "chains": the chain ids its residues
//                                   come from, in order}; model and chains null where the
//                                   origin is not known
//   pairs                           one object per pair, in pair order:
//     residue1, residue2            {"chain", "number", "icode", "name"} of each side: the
//                                   chain id ("" blank, null where not known), the number,
//                                   the insertion code ("" for none) and the residue name
//                                   without blanks
//     displacement                  [dx, dy, dz]: residue 2's atom minus residue 1's atom
//                                   moved by the fit, in double precision
//     distance                      its length, as pair_distances_after gives it
//     with scores: lddt             lddt_per_residue of residue 1 (null where it has none)
//                  distances        {"tm", "maxsub", "gdt_ha", "gdt_ts"}: the distance after
//                                   each score's superposition (superposition_of)
// The traces must be those compared (std::invalid_argument otherwise).
std::string format_json(const Comparison& comparison, const Scores* scores, const JsonInput& model,
                        const JsonInput& reference);

// A complex comparison as one JSON object and a line feed: what `cafit --complex --json`
// prints. Numbers as above; chains by their names (Chain::name, "" for the blank chain),
// residues by their number and insertion code as one text ("52", "52A"). Members, in order:
//   inputs                     [model, reference], each {"name", "model": the model number,
//                              "chains": the names of the chains taken}
//   model_chains, reference_chains   the chains taken, in file order: {"name", "chain" (its
//                              position in the model's chains), "kind" ("protein" or
//                              "nucleic_acid"), "residues", "trace_length", "sequence"}
//   mapping_text               mapping_text()
//   method                     "given", "exhaustive" or "heuristic"; mappings_examined
//   mapping                    one object per mapped chain in the mapping's order: {"model",
//                              "reference", "pairs": [[model residue, reference residue], ...]
//                              (MappedChain::residues), "aligned": the same of
//                              MappedChain::aligned}
//   unmapped_model_chains, unmapped_reference_chains   names
//   assembly                   null when nothing maps, else {"pairs", "model_length",
//                              "reference_length", "rmsd", "distance_rmsd", "rmsd_fit",
//                              "tm_score", "d0", "superposition"}; a fit is {"rotation",
//                              "translation"}, p moving to rotation p + translation
//   chains                     per mapped chain: {"model", "reference", "pairs", "rmsd",
//                              "rmsd_fit", "normalise_length", "d0", "tm_score",
//                              "superposition", "maxsub", "gdt_ts", "gdt_ha", "gdt_p", "lddt",
//                              "lddt_conserved", "lddt_checked", "atom_lddt",
//                              "checked_atom_lddt" (each {"score", "conserved", "checked"} or
//                              null), "stereo" (null without the checks)}
//   interfaces                 per interface: {"reference": [chain 1, chain 2], "model": [...],
//                              "receptor", "reference_contacts", "model_contacts",
//                              "shared_contacts", "nonnative_contacts", "interface_residues",
//                              "clashes", "fnat", "fnonnat", "f1", "irmsd", "lrmsd", "dockq",
//                              "quality"}
//   interfaces_not_mapped, dockq (null without interfaces), quality (its class, or null),
//   mapping_total
//   qs                         {"global", "best", "shared_contacts", "model_contacts",
//                              "reference_contacts"} or null
//   lddt                       {"oligomeric", "weighted", "conserved", "checked", "penalty"}
//                              or null
//   message                    only when no chain maps: no_chain_mapped_message
// The structure models must be those compared (std::invalid_argument otherwise).
std::string format_json(const ComplexComparison& comparison, const StructureModel& model,
                        const StructureModel& reference, std::string_view model_name,
                        std::string_view reference_name);

// A stopped run: {"error": {"place": ..., "reason": ...}} and a line feed, the two lines of
// cafit's diagnostic without their "cafit: " and "cafit: error: " prefixes. Bytes that are
// not UTF-8 (in a file name) stand for the characters U+0080 to U+00FF.
std::string format_json(const Error& error);

}  // namespace cafit

#endif  // CAFIT_JSON_HPP_

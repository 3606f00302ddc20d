// A comparison, its scores or a stopped run as one JSON object: what `cafit --json` prints.
#include <cafit/json.hpp>
#include <cafit/numbering.hpp>
#include <cafit/report.hpp>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "text/json_text.hpp"

namespace cafit {

namespace {

// [[row 0],[row 1],[row 2]]
void append_rotation(std::string& out, const Fit& fit) {
  // The outer brackets are written here, and append_json_numbers writes each row as an array of
  // its own. As in every list in these functions, the comma goes before an element that is not the
  // first, so none trails.
  out += '[';
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) out += ',';
    append_json_numbers(out, fit.rotation[i].data(), 3);
  }
  out += ']';
}

// A complete object, unlike append_comparison, so it can stand as a member's value or as an array
// element. The rotation comes before the translation here, the reverse of their order at the top
// level.
void append_fit(std::string& out, const Fit& fit) {
  out += '{';
  append_json_key(out, "rotation", true);
  append_rotation(out, fit);
  append_json_key(out, "translation");
  append_json_numbers(out, fit.translation.data(), 3);
  out += '}';
}

// With sequence pairing, the alignment the pairs come from.
void append_alignment(std::string& out, const Comparison& c) {
  // Without an alignment not even the key is written, so a consumer must treat "alignment" as
  // optional rather than expect null.
  if (!c.alignment) return;
  const SequenceAlignment& a = *c.alignment;
  // The key is not marked as the first, so this must follow another member of the object that is
  // still open.
  append_json_key(out, "alignment");
  out += '{';
  append_json_key(out, "score", true);
  append_json_number(out, std::int64_t{a.score});
  append_json_key(out, "aligned");
  append_json_number(out, std::int64_t{a.aligned});
  append_json_key(out, "identical");
  append_json_number(out, std::int64_t{a.identical});
  append_json_key(out, "identity");
  append_json_number(out, a.identity());
  append_json_key(out, "sequence1");
  append_json_string(out, a.sequence1);
  append_json_key(out, "sequence2");
  append_json_string(out, a.sequence2);
  out += '}';
}

// The members up to the rotation (and the alignment), without the closing brace.
void append_comparison(std::string& out, const Comparison& c) {
  // The object is left open for the caller to add members, and each format_json that calls this
  // ends it with "}\n".
  out += '{';
  append_json_key(out, "length1", true);
  append_json_number(out, std::int64_t{c.length1});
  append_json_key(out, "length2");
  append_json_number(out, std::int64_t{c.length2});
  append_json_key(out, "common");
  append_json_number(out, std::int64_t{c.common()});
  // Without pairs there is no fit to give: the four members stay in place as null, so the keys are
  // the same either way, and a message says why.
  if (c.pairs.empty()) {
    for (const char* name : {"rmsd", "distance_rmsd", "translation", "rotation"}) {
      append_json_key(out, name);
      out += "null";
    }
    append_json_key(out, "message");
    append_json_string(out, report_fields(c).message);
    // An alignment may exist although it gave no pairs, so it is written on this path too.
    append_alignment(out, c);
    return;
  }
  append_json_key(out, "rmsd");
  append_json_number(out, c.rmsd_double);
  append_json_key(out, "distance_rmsd");
  append_json_number(out, c.distance_rmsd_double);
  append_json_key(out, "translation");
  append_json_numbers(out, c.fit.translation.data(), 3);
  append_json_key(out, "rotation");
  append_rotation(out, c.fit);
  append_alignment(out, c);
}

// The scores nest in an object of their own, which is closed here. Callers write it only when the
// comparison has pairs; otherwise the "scores" key is absent, not null.
void append_scores(std::string& out, const Scores& s) {
  append_json_key(out, "scores");
  out += '{';
  append_json_key(out, "normalise_length", true);
  append_json_number(out, std::int64_t{s.normalise_length});
  append_json_key(out, "d0");
  append_json_number(out, s.d0);
  append_json_key(out, "tm_score");
  append_json_number(out, s.tm_score);
  append_json_key(out, "maxsub");
  append_json_number(out, s.maxsub);
  append_json_key(out, "gdt_ts");
  append_json_number(out, s.gdt_ts);
  append_json_key(out, "gdt_ha");
  append_json_number(out, s.gdt_ha);
  append_json_key(out, "gdt_p");
  append_json_numbers(out, s.gdt_p.data(), s.gdt_p.size());
  append_json_key(out, "lddt");
  append_json_number(out, s.lddt);
  append_json_key(out, "lddt_conserved");
  append_json_number(out, s.lddt_conserved);
  append_json_key(out, "lddt_checked");
  append_json_number(out, s.lddt_checked);
  append_json_key(out, "lddt_per_residue");
  // One number per residue of structure 1, paired or not, in trace order: append_pairs looks up
  // the same list by index1.
  append_json_numbers(out, s.lddt_per_residue.data(), s.lddt_per_residue.size());
  append_json_key(out, "superposition");
  append_fit(out, s.superposition);
  append_json_key(out, "maxsub_superposition");
  append_fit(out, s.maxsub_superposition);
  append_json_key(out, "gdt_superpositions");
  out += '[';
  // An array without names, so an element is known by its place alone: the order is that of
  // Scores, and changing it there changes the output.
  for (std::size_t k = 0; k < s.gdt_superpositions.size(); ++k) {
    if (k > 0) out += ',';
    append_fit(out, s.gdt_superpositions[k]);
  }
  out += ']';
  append_json_key(out, "gdt_ha_superposition");
  append_fit(out, s.gdt_ha_superposition);
  append_json_key(out, "gdt_ts_superposition");
  append_fit(out, s.gdt_ts_superposition);
  out += '}';
}

// Both members are written in every case, and the hint is null when nothing is suspect. It adds to
// the object append_comparison left open, so it must run after that and before the closing brace.
void append_numbering(std::string& out, const Comparison& c) {
  append_json_key(out, "differing_names");
  append_json_number(out, std::int64_t{c.differing_names});
  append_json_key(out, "numbering_hint");
  const NumberingHint hint = numbering_hint(c);
  if (hint.suspect) {
    append_json_string(out, hint.text);
  } else {
    out += "null";
  }
}

// A text without the blanks around it: a residue name of the trace's three columns.
std::string_view without_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // " MG" gives "MG", and a name of blanks alone gives an empty view, since each loop tests for
  // empty before it looks at an end. The result points into the caller's text and must not outlive
  // it.
  return text;
}

// Whether the origin names the chain of every residue of the input's trace.
bool chains_known(const JsonInput& input) {
  // The size test is what allows chains[k] to be read for any residue k of the trace. The trace
  // itself is used unchecked when the origin is known, so format_json rejects a null one before
  // coming here.
  return input.origin != nullptr && input.origin->known &&
         input.origin->chains.size() == input.trace->size();
}

// Writes its own separating comma, told by the flag, unlike the overload for whole structures
// further down, whose caller writes it.
void append_input(std::string& out, const JsonInput& input, bool first) {
  if (!first) out += ',';
  out += '{';
  append_json_key(out, "name", true);
  append_json_string(out, input.name);
  append_json_key(out, "model");
  // The model asks less than the chains do: an origin that is known but whose chain list does not
  // match the trace still gives its model number, with "chains" null.
  if (input.origin != nullptr && input.origin->known) {
    append_json_number(out, std::int64_t{input.origin->model});
  } else {
    out += "null";
  }
  append_json_key(out, "chains");
  if (!chains_known(input)) {
    out += "null";
    // The object is closed on this early path as well; the cast to void lets the append stand in
    // the return of a void function.
    return void(out += '}');
  }
  // The chain ids in the order their residues come, each once.
  std::vector<std::string_view> seen;
  // Chains A, A, B, A give ["A","B"]. The search is linear over the ids seen, which are few beside
  // the residues, and the views point into the origin's own strings, so nothing is copied.
  for (const std::string& chain : input.origin->chains) {
    bool met = false;
    for (const std::string_view s : seen) met = met || s == chain;
    if (!met) seen.push_back(chain);
  }
  out += '[';
  for (std::size_t k = 0; k < seen.size(); ++k) {
    if (k > 0) out += ',';
    append_json_string(out, seen[k]);
  }
  out += "]}";
}

// The index is a place in the trace, not a residue number, and is not checked here: it must come
// from a comparison of this very trace.
void append_residue(std::string& out, const JsonInput& input, std::int32_t index) {
  const auto k = static_cast<std::size_t>(index);
  const Residue& r = (*input.trace)[k];
  out += '{';
  append_json_key(out, "chain", true);
  if (chains_known(input)) {
    append_json_string(out, input.origin->chains[k]);
  } else {
    out += "null";
  }
  append_json_key(out, "number");
  append_json_number(out, std::int64_t{r.number});
  append_json_key(out, "icode");
  // A blank code becomes an empty string rather than null or " ". Otherwise the view covers the
  // single character inside the residue, which has no terminator, hence the explicit length of 1.
  append_json_string(
      out, r.insertion_code == ' ' ? std::string_view() : std::string_view(&r.insertion_code, 1));
  append_json_key(out, "name");
  append_json_string(out, without_blanks(r.name_view()));
  out += '}';
}

// This order is used twice in append_pairs, to compute the distances and to name them, so one
// array keeps each key with its own values. It is also the order of the keys in "distances".
constexpr ScoreSuperposition named_superpositions[] = {
    ScoreSuperposition::tm, ScoreSuperposition::maxsub, ScoreSuperposition::gdt_ha,
    ScoreSuperposition::gdt_ts};

// Scores may be null, which leaves out "lddt" and "distances" from each pair. With no pairs the
// member is still written, as an empty array.
void append_pairs(std::string& out, const Comparison& c, const Scores* scores,
                  const JsonInput& model, const JsonInput& reference) {
  const Trace& a = *model.trace;
  const Trace& b = *reference.trace;
  // All distances are computed once before the loop, in the order of c.pairs, so that distance[k]
  // belongs to pair k.
  const std::vector<double> distance = pair_distances_after(c.fit, a, b, c.pairs);
  std::vector<std::vector<double>> after;
  if (scores != nullptr) {
    for (const ScoreSuperposition which : named_superpositions) {
      // after[s][k] is the distance of pair k under named_superpositions[s]: one inner list for
      // each superposition, not for each pair.
      after.push_back(pair_distances_after(superposition_of(*scores, which), a, b, c.pairs));
    }
  }
  append_json_key(out, "pairs");
  out += '[';
  for (std::size_t k = 0; k < c.pairs.size(); ++k) {
    const Pair& p = c.pairs[k];
    if (k > 0) out += ',';
    out += '{';
    append_json_key(out, "residue1", true);
    append_residue(out, model, p.index1);
    append_json_key(out, "residue2");
    append_residue(out, reference, p.index2);
    // The displacement as the distance is formed: the moved atom by apply(), in double.
    const Residue& r1 = a[static_cast<std::size_t>(p.index1)];
    // index1 counts in the model's trace and index2 in the reference's; swapping the two would
    // read the wrong residue or run past the shorter trace.
    const Residue& r2 = b[static_cast<std::size_t>(p.index2)];
    const std::array<double, 3> moved = apply(
        c.fit, {{static_cast<double>(r1.x), static_cast<double>(r1.y), static_cast<double>(r1.z)}});
    // Reference minus moved model, so the vector points from the moved atom to its partner: a
    // reference x of 3.5 and a moved x of 1.0 give 2.5.
    const double d[3] = {static_cast<double>(r2.x) - moved[0], static_cast<double>(r2.y) - moved[1],
                         static_cast<double>(r2.z) - moved[2]};
    append_json_key(out, "displacement");
    append_json_numbers(out, d, 3);
    append_json_key(out, "distance");
    append_json_number(out, distance[k]);
    if (scores != nullptr) {
      append_json_key(out, "lddt");
      // at() throws std::out_of_range for scores with too few residues, where a plain index would
      // read past the end. The list goes by the model's residue, not by the pair number k.
      append_json_number(out, scores->lddt_per_residue.at(static_cast<std::size_t>(p.index1)));
      append_json_key(out, "distances");
      out += '{';
      for (std::size_t s = 0; s < after.size(); ++s) {
        // The third argument marks the first key of the object, which takes no comma before it.
        append_json_key(out, score_superposition_word(named_superpositions[s]), s == 0);
        append_json_number(out, after[s][k]);
      }
      out += '}';
    }
    out += '}';
  }
  out += ']';
}

}  // namespace

// The pieces must run in this order: append_comparison opens the object, and what follows adds
// members until the brace here closes it.
std::string format_json(const Comparison& comparison) {
  std::string out;
  append_comparison(out, comparison);
  append_numbering(out, comparison);
  out += "}\n";
  return out;
}

std::string format_json(const Comparison& comparison, const Scores& scores) {
  std::string out;
  // An estimate to save regrowth, not a limit: 300 residues reserve 2048 + 24 * 300 = 9248 bytes,
  // and a longer text still fits.
  out.reserve(2048 + 24 * scores.lddt_per_residue.size());
  append_comparison(out, comparison);
  if (!comparison.pairs.empty()) append_scores(out, scores);
  append_numbering(out, comparison);
  out += "}\n";
  return out;
}

std::string format_json(const Comparison& comparison, const Scores* scores, const JsonInput& model,
                        const JsonInput& reference) {
  // Pair indexes are used on these traces without further checks, so a null trace or one of
  // another length is refused before any text is built. Equal lengths do not prove that the traces
  // are the ones compared; that remains up to the caller.
  if (model.trace == nullptr || reference.trace == nullptr ||
      model.trace->size() != static_cast<std::size_t>(comparison.length1) ||
      reference.trace->size() != static_cast<std::size_t>(comparison.length2)) {
    throw std::invalid_argument("cafit: the comparison is not one of these traces");
  }
  // Without pairs the scores are dropped as in the overload above. Done first, so that the
  // estimate below and append_pairs see the same choice.
  if (scores != nullptr && comparison.pairs.empty()) scores = nullptr;
  std::string out;
  // 100 pairs reserve 2048 + 40000 bytes with scores and 2048 + 20000 without, as each pair then
  // carries fewer members.
  out.reserve(2048 + (scores != nullptr ? 400 : 200) * comparison.pairs.size());
  append_comparison(out, comparison);
  if (scores != nullptr) append_scores(out, *scores);
  append_numbering(out, comparison);
  append_json_key(out, "inputs");
  out += '[';
  append_input(out, model, true);
  append_input(out, reference, false);
  out += ']';
  append_pairs(out, comparison, scores, model, reference);
  out += "}\n";
  return out;
}

// The error sits in an object under the single key "error", so a consumer can tell a stopped run
// from a result by that key; two braces close the two levels.
std::string format_json(const Error& error) {
  std::string out = "{";
  append_json_key(out, "error", true);
  out += '{';
  append_json_key(out, "place", true);
  append_json_string(out, error.where());
  append_json_key(out, "reason");
  append_json_string(out, error.reason());
  out += "}}\n";
  return out;
}

namespace {

// Writes the value only when it is absent. For a present one it writes nothing, so the caller must
// follow with the object itself, or the key is left without a value.
void append_null_or(std::string& out, bool present) {
  if (!present) out += "null";
}

// With this and the overload below, a 32-bit integer would convert equally well to double or to
// std::int64_t and the call would be ambiguous, so callers widen such values first.
void append_member(std::string& out, std::string_view name, double value) {
  append_json_key(out, name);
  append_json_number(out, value);
}

void append_member(std::string& out, std::string_view name, std::int64_t value) {
  append_json_key(out, name);
  append_json_number(out, value);
}

// Turns a chain index into its name and throws when the index is outside this structure, the sign
// of a comparison made from others. The reference points into m.
const std::string& chain_at(const StructureModel& m, std::size_t k) {
  if (k >= m.chains.size()) {
    throw std::invalid_argument("cafit: a complex comparison written with other structures");
  }
  return m.chains[k].name;
}

std::string residue_id(const Chain& chain, std::int32_t position) {
  // The position is an index into the chain's residues, not the number in the file. Negative
  // values are tested apart, before the cast to an unsigned type.
  if (position < 0 || static_cast<std::size_t>(position) >= chain.residues.size()) {
    throw std::invalid_argument("cafit: a complex comparison written with other structures");
  }
  const ChainResidue& r = chain.residues[static_cast<std::size_t>(position)];
  std::string id = std::to_string(r.number);
  // Number 52 with code A gives "52A", with a blank code "52"; a string is needed because a number
  // alone could not hold the code.
  if (r.icode != ' ') id += r.icode;
  return id;
}

void append_complex_chains(std::string& out, std::string_view key,
                           const std::vector<ComplexChain>& chains) {
  append_json_key(out, key);
  out += '[';
  for (std::size_t k = 0; k < chains.size(); ++k) {
    const ComplexChain& c = chains[k];
    if (k > 0) out += ',';
    out += '{';
    append_json_key(out, "name", true);
    append_json_string(out, c.name);
    // Sizes are cast rather than put in braces as the 32-bit values are: braces refuse the
    // narrowing from std::size_t to std::int64_t.
    append_member(out, "chain", static_cast<std::int64_t>(c.chain));
    append_json_key(out, "kind");
    append_json_string(out, polymer_kind_name(c.kind));
    append_member(out, "residues", static_cast<std::int64_t>(c.residues.size()));
    append_member(out, "trace_length", std::int64_t{c.trace_length});
    append_json_key(out, "sequence");
    append_json_string(out, c.sequence);
    out += '}';
  }
  out += ']';
}

// Takes chain indexes and writes names, through chain_at, so an index outside the model throws. No
// chains give an empty array, not null.
void append_names(std::string& out, std::string_view key, const StructureModel& m,
                  const std::vector<std::size_t>& chains) {
  append_json_key(out, key);
  out += '[';
  for (std::size_t k = 0; k < chains.size(); ++k) {
    if (k > 0) out += ',';
    append_json_string(out, chain_at(m, chains[k]));
  }
  out += ']';
}

void append_residue_pairs(std::string& out, const Chain& model, const Chain& reference,
                          const std::vector<ResiduePair>& pairs) {
  // Writes the value alone, the caller having written the key. Each pair is an array with the
  // model's residue first, as in [["52","54"],["52A","55"]].
  out += '[';
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (k > 0) out += ',';
    out += '[';
    append_json_string(out, residue_id(model, pairs[k].model_residue));
    out += ',';
    append_json_string(out, residue_id(reference, pairs[k].reference_residue));
    out += ']';
  }
  out += ']';
}

void append_atom_lddt(std::string& out, std::string_view key, const std::optional<AtomLddt>& l) {
  append_json_key(out, key);
  // The pattern for an optional object: null here when absent and then return, else the braces
  // that follow supply the value.
  append_null_or(out, l.has_value());
  if (!l) return;
  out += '{';
  append_json_key(out, "score", true);
  append_json_number(out, l->score);
  append_member(out, "conserved", l->conserved);
  append_member(out, "checked", l->checked);
  out += '}';
}

void append_chain_scores(std::string& out, const ChainScores& c, const StructureModel& model,
                         const StructureModel& reference) {
  out += '{';
  append_json_key(out, "model", true);
  append_json_string(out, chain_at(model, c.model_chain));
  append_json_key(out, "reference");
  append_json_string(out, chain_at(reference, c.reference_chain));
  append_member(out, "pairs", std::int64_t{c.pairs});
  append_member(out, "rmsd", c.rmsd);
  append_json_key(out, "rmsd_fit");
  append_fit(out, c.rmsd_fit);
  // These members go straight into the chain's object, not under a "scores" key as append_scores
  // does, and they are a selection: the MaxSub and GDT superpositions and the values per residue
  // are left out.
  const Scores& s = c.scores;
  append_member(out, "normalise_length", std::int64_t{s.normalise_length});
  append_member(out, "d0", s.d0);
  append_member(out, "tm_score", s.tm_score);
  append_json_key(out, "superposition");
  append_fit(out, s.superposition);
  append_member(out, "maxsub", s.maxsub);
  append_member(out, "gdt_ts", s.gdt_ts);
  append_member(out, "gdt_ha", s.gdt_ha);
  append_json_key(out, "gdt_p");
  append_json_numbers(out, s.gdt_p.data(), s.gdt_p.size());
  append_member(out, "lddt", s.lddt);
  append_member(out, "lddt_conserved", s.lddt_conserved);
  append_member(out, "lddt_checked", s.lddt_checked);
  append_atom_lddt(out, "atom_lddt", c.atom_lddt);
  append_atom_lddt(out, "checked_atom_lddt", c.checked_atom_lddt);
  append_json_key(out, "stereo");
  // Presence is taken from checked_atom_lddt, since the stereo counts are no optional of their
  // own: without that score they are written as null instead of as counts.
  append_null_or(out, c.checked_atom_lddt.has_value());
  if (c.checked_atom_lddt) {
    const StereoChecks& t = c.stereo;
    out += '{';
    append_json_key(out, "bonds_checked", true);
    append_json_number(out, t.bonds_checked);
    append_member(out, "bonds_failed", t.bonds_failed);
    append_member(out, "angles_checked", t.angles_checked);
    append_member(out, "angles_failed", t.angles_failed);
    append_member(out, "clashes", t.clashes);
    append_member(out, "side_chains_removed", std::int64_t{t.side_chains_removed});
    append_member(out, "residues_removed", std::int64_t{t.residues_removed});
    out += '}';
  }
  out += '}';
}

// The reference's chains come first here, the other way round from the chain scores, so the keys
// and not the order tell the sides apart.
void append_interface(std::string& out, const InterfaceScores& f, const StructureModel& model,
                      const StructureModel& reference) {
  out += '{';
  append_json_key(out, "reference", true);
  out += '[';
  append_json_string(out, chain_at(reference, f.reference_chain1));
  out += ',';
  append_json_string(out, chain_at(reference, f.reference_chain2));
  out += ']';
  append_json_key(out, "model");
  out += '[';
  append_json_string(out, chain_at(model, f.model_chain1));
  out += ',';
  append_json_string(out, chain_at(model, f.model_chain2));
  out += ']';
  append_json_key(out, "receptor");
  // The receptor is an index among the reference's chains and must be looked up there; the same
  // index in the model may be another chain.
  append_json_string(out, chain_at(reference, f.receptor));
  append_member(out, "reference_contacts", std::int64_t{f.reference_contacts});
  append_member(out, "model_contacts", std::int64_t{f.model_contacts});
  append_member(out, "shared_contacts", std::int64_t{f.shared_contacts});
  append_member(out, "nonnative_contacts", std::int64_t{f.nonnative_contacts});
  append_member(out, "interface_residues", std::int64_t{f.interface_residues});
  append_member(out, "clashes", std::int64_t{f.clashes});
  append_member(out, "fnat", f.fnat);
  append_member(out, "fnonnat", f.fnonnat);
  append_member(out, "f1", f.f1);
  append_member(out, "irmsd", f.irmsd);
  append_member(out, "lrmsd", f.lrmsd);
  append_member(out, "dockq", f.dockq);
  append_json_key(out, "quality");
  append_json_string(out, dockq_quality_name(f.quality));
  out += '}';
}

// The number comes from the structure model, but the names from the ComplexChain list, so "chains"
// shows the chains in that list and not necessarily all that the model holds.
void append_input(std::string& out, std::string_view name, const StructureModel& m,
                  const std::vector<ComplexChain>& chains) {
  out += '{';
  append_json_key(out, "name", true);
  append_json_string(out, name);
  append_member(out, "model", std::int64_t{m.number});
  append_json_key(out, "chains");
  out += '[';
  for (std::size_t k = 0; k < chains.size(); ++k) {
    if (k > 0) out += ',';
    append_json_string(out, chains[k].name);
  }
  out += "]}";
}

}  // namespace

std::string format_json(const ComplexComparison& c, const StructureModel& model,
                        const StructureModel& reference, std::string_view model_name,
                        std::string_view reference_name) {
  std::string out;
  std::size_t pairs = 0;
  // Counts both lists of every mapped chain, as both are written out below. 500 entries in all
  // reserve 4096 + 24 * 500 = 16096 bytes.
  for (const MappedChain& m : c.mapping.chains) pairs += m.residues.size() + m.aligned.size();
  out.reserve(4096 + 24 * pairs);
  out += '{';
  append_json_key(out, "inputs", true);
  out += '[';
  append_input(out, model_name, model, c.model_chains);
  out += ',';
  append_input(out, reference_name, reference, c.reference_chains);
  out += ']';
  append_complex_chains(out, "model_chains", c.model_chains);
  append_complex_chains(out, "reference_chains", c.reference_chains);
  append_json_key(out, "mapping_text");
  // The whole mapping as one text, besides the "mapping" array below, which gives it chain by
  // chain with its residues.
  append_json_string(out, mapping_text(c));
  append_json_key(out, "method");
  append_json_string(out, mapping_method_name(c.method));
  append_member(out, "mappings_examined", c.assignments_examined);
  append_json_key(out, "mapping");
  out += '[';
  for (std::size_t k = 0; k < c.mapping.chains.size(); ++k) {
    const MappedChain& m = c.mapping.chains[k];
    // Called for the check alone: each throws on an index outside its structure, where the plain
    // indexing just below would be undefined. The text so far is local, so a throw hands nothing
    // partial to the caller.
    chain_at(model, m.model_chain);
    chain_at(reference, m.reference_chain);
    const Chain& cm = model.chains[m.model_chain];
    const Chain& cr = reference.chains[m.reference_chain];
    if (k > 0) out += ',';
    out += '{';
    append_json_key(out, "model", true);
    append_json_string(out, cm.name);
    append_json_key(out, "reference");
    append_json_string(out, cr.name);
    append_json_key(out, "pairs");
    // "pairs" and "aligned" are two separate lists with the same form; either may be empty and is
    // then written as [].
    append_residue_pairs(out, cm, cr, m.residues);
    append_json_key(out, "aligned");
    append_residue_pairs(out, cm, cr, m.aligned);
    out += '}';
  }
  out += ']';
  // Each list is looked up in its own structure: the indexes of model chains mean nothing in the
  // reference.
  append_names(out, "unmapped_model_chains", model, c.unmapped_model_chains);
  append_names(out, "unmapped_reference_chains", reference, c.unmapped_reference_chains);
  append_json_key(out, "assembly");
  // The key is there in every case, with null when the comparison has no assembly scores.
  append_null_or(out, c.assembly.has_value());
  if (c.assembly) {
    const AssemblyScores& a = *c.assembly;
    out += '{';
    append_json_key(out, "pairs", true);
    append_json_number(out, std::int64_t{a.pairs});
    append_member(out, "model_length", std::int64_t{a.model_length});
    append_member(out, "reference_length", std::int64_t{a.reference_length});
    append_member(out, "rmsd", a.rmsd);
    append_json_key(out, "distance_rmsd");
    // The value is optional inside an assembly that is present; a missing one is passed as NaN,
    // which leaves its spelling to append_json_number.
    append_json_number(out, a.distance_rmsd.value_or(std::numeric_limits<double>::quiet_NaN()));
    append_json_key(out, "rmsd_fit");
    append_fit(out, a.rmsd_fit);
    append_member(out, "tm_score", a.tm_score);
    append_member(out, "d0", a.d0);
    append_json_key(out, "superposition");
    append_fit(out, a.superposition);
    out += '}';
  }
  append_json_key(out, "chains");
  out += '[';
  // One object for each entry of c.chains, in its order. An entry names its chains itself, so a
  // consumer need not match it to "mapping" by place.
  for (std::size_t k = 0; k < c.chains.size(); ++k) {
    if (k > 0) out += ',';
    append_chain_scores(out, c.chains[k], model, reference);
  }
  out += ']';
  append_json_key(out, "interfaces");
  out += '[';
  for (std::size_t k = 0; k < c.interfaces.size(); ++k) {
    if (k > 0) out += ',';
    append_interface(out, c.interfaces[k], model, reference);
  }
  out += ']';
  append_member(out, "interfaces_not_mapped", std::int64_t{c.interfaces_not_mapped});
  append_json_key(out, "dockq");
  // Absent is passed as NaN here as well, while the quality below tests the optional, because a
  // class cannot be drawn from a missing score.
  append_json_number(out, c.dockq.value_or(std::numeric_limits<double>::quiet_NaN()));
  append_json_key(out, "quality");
  if (c.dockq) {
    append_json_string(out, dockq_quality_name(dockq_quality(*c.dockq)));
  } else {
    out += "null";
  }
  append_member(out, "mapping_total", c.mapping_total);
  append_json_key(out, "qs");
  // Same pattern as the assembly: the key, then null or an object, never both.
  append_null_or(out, c.qs.has_value());
  if (c.qs) {
    out += '{';
    append_json_key(out, "global", true);
    append_json_number(out, c.qs->global);
    append_member(out, "best", c.qs->best);
    append_member(out, "shared_contacts", c.qs->shared_contacts);
    append_member(out, "model_contacts", c.qs->model_contacts);
    append_member(out, "reference_contacts", c.qs->reference_contacts);
    out += '}';
  }
  append_json_key(out, "lddt");
  append_null_or(out, c.lddt.has_value());
  if (c.lddt) {
    out += '{';
    append_json_key(out, "oligomeric", true);
    append_json_number(out, c.lddt->oligomeric);
    append_member(out, "weighted", c.lddt->weighted);
    append_member(out, "conserved", c.lddt->conserved);
    append_member(out, "checked", c.lddt->checked);
    append_member(out, "penalty", c.lddt->penalty);
    out += '}';
  }
  // Written last and only when no chain was mapped, so the presence of "message" tells an empty
  // result from one with scores.
  if (c.mapping.chains.empty()) {
    append_json_key(out, "message");
    append_json_string(out, no_chain_mapped_message);
  }
  out += "}\n";
  return out;
}

}  // namespace cafit

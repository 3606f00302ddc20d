// A comparison, its scores or a stopped run as one JSON object: what `cafit --json` prints.
#include <cafit/json.hpp>
#include <cafit/report.hpp>
#include <cstdint>

#include "text/json_text.hpp"

namespace cafit {

namespace {

// [[row 0],[row 1],[row 2]]
void append_rotation(std::string& out, const Fit& fit) {
  out += '[';
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) out += ',';
    append_json_numbers(out, fit.rotation[i].data(), 3);
  }
  out += ']';
}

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
  if (!c.alignment) return;
  const SequenceAlignment& a = *c.alignment;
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

// One TM-score of a structural alignment: {"tm_score", "length", "d0", "superposition"}.
void append_aligned_score(std::string& out, const char* name, const AlignedScore& s) {
  append_json_key(out, name);
  out += '{';
  append_json_key(out, "tm_score", true);
  append_json_number(out, s.tm_score);
  append_json_key(out, "length");
  append_json_number(out, s.length);
  append_json_key(out, "d0");
  append_json_number(out, s.d0);
  append_json_key(out, "superposition");
  append_fit(out, s.fit);
  out += '}';
}

// With structure pairing, the alignment the pairs come from.
void append_structure_alignment(std::string& out, const Comparison& c) {
  if (!c.structure_alignment) return;
  const StructureAlignment& a = *c.structure_alignment;
  append_json_key(out, "structure_alignment");
  out += '{';
  append_json_key(out, "aligned_length", true);
  append_json_number(out, std::int64_t{a.aligned_length});
  append_json_key(out, "rmsd");
  append_json_number(out, a.rmsd);
  append_json_key(out, "sequence_identity");
  append_json_number(out, a.sequence_identity);
  append_json_key(out, "pairs");
  out += '[';
  for (std::size_t k = 0; k < a.first.size(); ++k) {
    if (k > 0) out += ',';
    out += '[';
    append_json_number(out, std::int64_t{a.first[k]});
    out += ',';
    append_json_number(out, std::int64_t{a.second[k]});
    out += ']';
  }
  out += ']';
  append_json_key(out, "distances");
  append_json_numbers(out, a.distance.data(), a.distance.size());
  append_json_key(out, "superposition");
  append_fit(out, a.superposition);
  append_json_key(out, "rmsd_superposition");
  append_fit(out, a.rmsd_fit);
  append_aligned_score(out, "by_structure2", a.by_second);
  append_aligned_score(out, "by_structure1", a.by_first);
  if (a.has_average) append_aligned_score(out, "by_average", a.by_average);
  if (a.has_length) append_aligned_score(out, "by_length", a.by_length);
  if (a.has_d0) append_aligned_score(out, "by_d0", a.by_d0);
  append_json_key(out, "sequence1");
  append_json_string(out, a.sequence1);
  append_json_key(out, "markers");
  append_json_string(out, a.markers);
  append_json_key(out, "sequence2");
  append_json_string(out, a.sequence2);
  out += '}';
}

// The members up to the rotation (and the alignment), without the closing brace.
void append_comparison(std::string& out, const Comparison& c) {
  out += '{';
  append_json_key(out, "length1", true);
  append_json_number(out, std::int64_t{c.length1});
  append_json_key(out, "length2");
  append_json_number(out, std::int64_t{c.length2});
  append_json_key(out, "common");
  append_json_number(out, std::int64_t{c.common()});
  if (c.pairs.empty()) {
    for (const char* name : {"rmsd", "distance_rmsd", "translation", "rotation"}) {
      append_json_key(out, name);
      out += "null";
    }
    append_json_key(out, "message");
    append_json_string(out, report_fields(c).message);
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
  append_structure_alignment(out, c);
}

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
  append_json_numbers(out, s.lddt_per_residue.data(), s.lddt_per_residue.size());
  append_json_key(out, "superposition");
  append_fit(out, s.superposition);
  append_json_key(out, "maxsub_superposition");
  append_fit(out, s.maxsub_superposition);
  append_json_key(out, "gdt_superpositions");
  out += '[';
  for (std::size_t k = 0; k < s.gdt_superpositions.size(); ++k) {
    if (k > 0) out += ',';
    append_fit(out, s.gdt_superpositions[k]);
  }
  out += "]}";
}

}  // namespace

std::string format_json(const Comparison& comparison) {
  std::string out;
  append_comparison(out, comparison);
  out += "}\n";
  return out;
}

std::string format_json(const Comparison& comparison, const Scores& scores) {
  std::string out;
  out.reserve(2048 + 24 * scores.lddt_per_residue.size());
  append_comparison(out, comparison);
  if (!comparison.pairs.empty()) append_scores(out, scores);
  out += "}\n";
  return out;
}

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

}  // namespace cafit

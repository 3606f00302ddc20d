// The table of models compared with one reference: its header, its statuses and its cells.
#include <cafit/numbering.hpp>
#include <cafit/report.hpp>
#include <cafit/table.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "text/field_write.hpp"
#include "text/fp_mode.hpp"

namespace cafit {

// Two layouts share the leading model columns: with complex set, scores and alignment have no
// effect. The order here must match the order in which the append functions below write their
// cells; those functions start after the model columns, which the row must already hold.
std::string TableColumns::header() const {
  std::string h = "model\t";
  if (model_number) h += "model_number\t";
  if (complex) {
    return h +
           "model_chains\treference_chains\tmapped\tmapping\tinterfaces\tdockq\tclass\t"
           "qs_score\tqs_best\toligo_lddt\tweighted_lddt\ttm_score\trmsd\tpairs\tstatus\t"
           "message\n";
  }
  h += "length\treference_length\tcommon\trmsd\tdrmsd\t";
  if (scores) h += "tm_score\tmaxsub\tgdt_ts\tgdt_ha\tlddt\t";
  if (alignment) h += "aligned\tidentity\talignment1\talignment2\t";
  return h + "status\tmessage\tnumbering_hint\n";
}

// The error case leaves the switch for the last return, which also answers a value outside the
// enumeration. With no default label, a compiler can warn when a new status has no case.
std::string_view status_word(RowStatus status) {
  switch (status) {
    case RowStatus::ok:
      return "ok";
    case RowStatus::no_common_residues:
      return "no-common-residues";
    case RowStatus::no_c_alpha:
      return "no-c-alpha";
    case RowStatus::no_chain_mapped:
      return "no-chain-mapped";
    case RowStatus::error:
      break;
  }
  return "error";
}

// Replaces characters one for one, so "a\r\nb" gets two blanks. No closing tab is added: the
// caller ends the cell.
void append_cell(std::string& row, std::string_view text) {
  for (const char c : text) row += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
}

void append_failed_cells(std::string& row, const TableColumns& columns, RowStatus status,
                         std::string_view message) {
  // One tab for each empty cell, so that the status lands under its own heading.
  row.append(static_cast<std::size_t>(columns.number_cells()), '\t');
  row += status_word(status);
  row += '\t';
  append_cell(row, message);
  // Only the layout for single chains has a numbering_hint column after the message; the extra tab
  // leaves that cell empty.
  row += columns.complex ? "\n" : "\t\n";
}

namespace {

// A cell of `decimals` decimals, halves to even or away from zero; empty without a value.
void append_number_cell(std::string& row, const std::optional<double>& value, int decimals,
                        bool halves_to_even = false) {
  if (value) {
    OutLine line;
    // The two roundings differ only on exact ties: 0.0625 to three decimals gives 0.062 to even
    // and 0.063 away from zero.
    if (halves_to_even) {
      put_fixed_even(line, *value, 20, decimals);
    } else {
      put_fixed(line, *value, 20, decimals);
    }
    // The number stands right-aligned in 20 characters: 0.500 has 15 blanks before it, which are
    // skipped.
    int from = 0;
    while (from < line.length && line.text[from] == ' ') ++from;
    row.append(line.text + from, static_cast<std::size_t>(line.length - from));
  }
  // Written without a value too, or the later cells would shift one column left.
  row += '\t';
}

void append_count_cell(std::string& row, std::int64_t value) {
  row += std::to_string(value);
  row += '\t';
}

}  // namespace

RowStatus append_complex_cells(std::string& row, const TableColumns& columns,
                               const ComplexComparison& c) {
  const FpModeGuard fp_mode;
  // Tested before any cell is appended, because append_failed_cells fills the whole rest of the
  // row itself.
  if (c.mapping.chains.empty()) {
    append_failed_cells(row, columns, RowStatus::no_chain_mapped, no_chain_mapped_message);
    return RowStatus::no_chain_mapped;
  }
  append_count_cell(row, static_cast<std::int64_t>(c.model_chains.size()));
  append_count_cell(row, static_cast<std::int64_t>(c.reference_chains.size()));
  append_count_cell(row, static_cast<std::int64_t>(c.mapping.chains.size()));
  append_cell(row, mapping_text(c));
  row += '\t';
  append_count_cell(row, static_cast<std::int64_t>(c.interfaces.size()));
  append_number_cell(row, c.dockq, 3, true);
  // The class is taken from the unrounded score, not from the three decimals printed beside it.
  if (c.dockq) row += dockq_quality_name(dockq_quality(*c.dockq));
  row += '\t';
  // Picks one member of the scores by pointer to member, or gives no value, hence an empty cell,
  // where the scores are absent.
  const auto qs = [&](double QsScores::*m) {
    return c.qs ? std::optional<double>((*c.qs).*m) : std::nullopt;
  };
  const auto lddt = [&](double ComplexLddt::*m) {
    return c.lddt ? std::optional<double>((*c.lddt).*m) : std::nullopt;
  };
  append_number_cell(row, qs(&QsScores::global), 4);
  append_number_cell(row, qs(&QsScores::best), 4);
  append_number_cell(row, lddt(&ComplexLddt::oligomeric), 4);
  append_number_cell(row, lddt(&ComplexLddt::weighted), 4);
  const std::optional<AssemblyScores>& a = c.assembly;
  append_number_cell(row, a ? std::optional<double>(a->tm_score) : std::nullopt, 4);
  append_number_cell(row, a ? std::optional<double>(a->rmsd) : std::nullopt, 3);
  // Without an assembly the count reads 0, while the two cells before it stay empty.
  append_count_cell(row, a ? a->pairs : 0);
  row += status_word(RowStatus::ok);
  row += "\t\n";
  return RowStatus::ok;
}

RowStatus append_compared_cells(std::string& row, const TableColumns& columns, const Comparison& c,
                                const Scores* scores) {
  // Built before the test for pairs because the failed row takes its message from here.
  const ReportFields f = report_fields(c);
  if (c.pairs.empty()) {
    append_failed_cells(row, columns, RowStatus::no_common_residues, f.message);
    return RowStatus::no_common_residues;
  }
  for (const std::string* field : {&f.length1, &f.length2, &f.common, &f.rmsd, &f.distance_rmsd}) {
    row += *field;
    row += '\t';
  }
  // The pointer is read only when the score columns are asked for; it must not be null then.
  if (columns.scores) {
    // Four decimals, as TMscore prints its scores.
    for (const double v :
         {scores->tm_score, scores->maxsub, scores->gdt_ts, scores->gdt_ha, scores->lddt}) {
      const std::string text = format_decimal(v, 7, 4);
      // Copies from the first character that is not a blank, dropping the padding to width 7.
      row.append(text, text.find_first_not_of(' '));
      row += '\t';
    }
  }
  if (columns.alignment && c.alignment) {
    const SequenceAlignment& a = *c.alignment;
    row += std::to_string(a.aligned);
    row += '\t';
    row += format_decimal(a.identity(), 5, 3);  // as the report prints it
    row += '\t';
    row += a.sequence1;
    row += '\t';
    row += a.sequence2;
    row += '\t';
  }
  row += status_word(RowStatus::ok);
  // The first tab ends the status, the second an empty message; the hint follows as the last cell.
  row += "\t\t";
  append_cell(row, numbering_hint(c).text);
  row += '\n';
  return RowStatus::ok;
}

// The name goes in unchanged; a tab or line break in it becomes a blank only once append_cell
// writes the message.
std::string no_c_alpha_message(std::string_view name) {
  return "no C-alpha atom in '" + std::string(name) + "'";
}

std::string no_c_alpha_message(std::string_view name, std::int32_t model_number) {
  return "no C-alpha atom in model " + std::to_string(model_number) + " of '" + std::string(name) +
         "'";
}

}  // namespace cafit

// The texts of a comparison: the eleven-line report, its fields, and the displacement file.
#include <cafit/report.hpp>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "pairing/alignment.hpp"
#include "text/field_write.hpp"
#include "text/files.hpp"
#include "text/fp_mode.hpp"
#include "text/messages.hpp"

namespace cafit {

namespace {

// Printed as it stands, grammar included: scripts and the users' own parsers of the
// report match these texts, so they stay word for word what cafit has always printed.
constexpr std::string_view no_common_message =
    "There is no common residues in the input structures";
// The blank after the equals sign belongs to the label, and the 8-column number follows directly:
// 1.234 prints as "residues=     1.234" less one blank, that is "= " and then "   1.234".
constexpr std::string_view rmsd_label = "RMSD of the common residues= ";
// "Distant", not "Distance": the label every existing parser of the report looks for.
constexpr std::string_view distance_rmsd_label = "Distant RMSD of the common residues= ";

// Every part has a set width, so the columns stay put: the 12-character label, the name in columns
// 13-22, "  Length= " in 23-32 and the count in 33-36.
void structure_line(std::string& out, std::string_view label, std::string_view name,
                    std::int32_t count) {
  // (label,A10,'  Length= ',I4)
  OutLine line;
  put_literal(line, label);
  put_chars(line, name, 10);
  put_literal(line, "  Length= ");
  put_int(line, count, 4);
  append_line(out, line);
}

// The width of 4 is also the one in int_field; change both together, or the report and
// report_fields disagree.
void literal_and_int_line(std::string& out, std::string_view label, std::int32_t value) {
  OutLine line;
  put_literal(line, label);
  put_int(line, value, 4);
  append_line(out, line);
}

// Width 8 with 3 decimals is repeated in fixed_field, which gives report_fields the same number as
// text; the two must stay equal.
void literal_and_fixed_line(std::string& out, std::string_view label, float value) {
  OutLine line;
  put_literal(line, label);
  put_fixed(line, value, 8, 3);
  append_line(out, line);
}

// The three fields touch, with nothing but their own padding between them. A value that fills its
// 8 columns, such as -100.000, runs into its neighbour, so a reader has to cut the line by columns
// and not at blanks.
void three_fixed_line(std::string& out, double a, double b, double c) {
  // (3F8.3)
  OutLine line;
  put_fixed(line, a, 8, 3);
  put_fixed(line, b, 8, 3);
  put_fixed(line, c, 8, 3);
  append_line(out, line);
}

// A field's text without the blanks that justify it.
std::string unpadded(const OutLine& line) {
  // Stops at the first character that isn't a blank: "  42" has length 4, from ends at 2, and "42"
  // is returned. A line of blanks only gives an empty string, since from then equals the length.
  int from = 0;
  while (from < line.length && line.text[from] == ' ') ++from;
  return std::string(line.text + from, static_cast<std::size_t>(line.length - from));
}

// Goes through the same put_int as the report's lines and strips the padding afterwards, so the
// field can't drift from the printed text.
std::string int_field(std::int32_t value) {
  OutLine line;
  put_int(line, value, 4);
  return unpadded(line);
}

std::string fixed_field(double value) {
  OutLine line;
  put_fixed(line, value, 8, 3);
  return unpadded(line);
}

// Ends with a TER line even when the list is empty; format_displacement_file is what keeps a
// comparison without pairs from getting here.
void append_displacement_lines(std::string& out, const std::vector<Displacement>& displacements) {
  // A record is 6+5+6+3+6+1+3+24+1+8 = 63 columns, 64 bytes with its newline. The extra 1 leaves
  // room for the TER line.
  out.reserve(out.size() + 64 * (displacements.size() + 1));
  for (const Displacement& d : displacements) {
    // ('ATOM  ',i5,'  CA  ',A3,I6,A1,3X,3F8.3,'#',F8.3): the insertion code in column 27,
    // where a PDB record has it (a blank for none).
    OutLine line;
    put_literal(line, "ATOM  ");
    put_int(line, d.number, 5);
    put_literal(line, "  CA  ");
    // The view is built with an explicit length of 3, so the name needs three characters but no
    // terminating null.
    put_chars(line, std::string_view(d.name.data(), 3), 3);
    put_int(line, d.number, 6);
    // A view of the single character inside d itself, valid because d outlives the call.
    put_chars(line, std::string_view(&d.insertion_code, 1), 1);
    put_blanks(line, 3);
    put_fixed(line, d.dx, 8, 3);
    put_fixed(line, d.dy, 8, 3);
    put_fixed(line, d.dz, 8, 3);
    put_literal(line, "#");
    put_fixed(line, d.length, 8, 3);
    append_line(out, line);
  }
  OutLine ter;
  put_literal(ter, "TER");
  append_line(out, ter);
}

// With sequence pairing, after the report: an empty line, the alignment's numbers, and the
// alignment in three lines of one character a column: the model's codes, the markers, the
// reference's codes.
void append_alignment_lines(std::string& out, const Comparison& c) {
  // Dereferenced without a test: the caller must have checked that the alignment is present, as
  // format_report does.
  const SequenceAlignment& alignment = *c.alignment;
  append_empty_message_line(out);
  OutLine line;
  put_literal(line, "Sequence alignment score=");
  put_int(line, alignment.score, 6);
  put_literal(line, "  aligned=");
  put_int(line, alignment.aligned, 4);
  put_literal(line, "  identical=");
  put_int(line, alignment.identical, 4);
  put_literal(line, "  identity=");
  put_fixed(line, alignment.identity(), 6, 3);
  append_line(out, line);
  const std::string& s1 = alignment.sequence1;
  const std::string& s2 = alignment.sequence2;
  // Has one character for each column of sequence1, so the marks line up with the codes above and
  // below.
  const std::string markers = alignment_markers(c);
  out.reserve(out.size() + 3 * (s1.size() + 1));
  // These three go straight to the output without an OutLine, unbroken at whatever length the
  // alignment has.
  for (const std::string* text : {&s1, static_cast<const std::string*>(&markers), &s2}) {
    out += *text;
    out += '\n';
  }
}

}  // namespace

std::string format_report(const Comparison& c, std::string_view model_name,
                          std::string_view reference_name) {
  // Declared before any number is formatted and held until the function returns, so it covers the
  // helpers called below too.
  const FpModeGuard fp_mode;
  std::string out;
  // Without pairs there is no fit to print: the message replaces the whole report, structure lines
  // and alignment included.
  if (c.pairs.empty()) {
    append_message_line(out, no_common_message);
    return out;
  }
  // Enough for the eleven fixed-width lines, which come to about 300 bytes; the alignment reserves
  // its own room.
  out.reserve(320);
  append_report_lines(out,
                      ReportNumbers{c.length1, c.length2, c.common(), c.rmsd_printed,
                                    c.distance_rmsd_printed, c.fit},
                      model_name, reference_name);
  if (c.alignment) append_alignment_lines(out, c);
  return out;
}

// Shared by format_report and format_complex_report, which is why it takes plain numbers and not a
// Comparison. The eleven lines are an empty one, two structures, the common count, two RMSDs, an
// empty one, the translation and three rotation rows. It appends, so text already in out is kept.
void append_report_lines(std::string& out, const ReportNumbers& n, std::string_view model_name,
                         std::string_view reference_name) {
  const FpModeGuard fp_mode;
  append_empty_message_line(out);
  structure_line(out, "Structure1: ", model_name, n.length1);
  structure_line(out, "Structure2: ", reference_name, n.length2);
  literal_and_int_line(out, "Number of residues in common= ", n.common);
  literal_and_fixed_line(out, rmsd_label, n.rmsd);
  literal_and_fixed_line(out, distance_rmsd_label, n.distance_rmsd);
  append_empty_message_line(out);
  const Fit& fit = n.fit;
  three_fixed_line(out, fit.translation[0], fit.translation[1], fit.translation[2]);
  for (const auto& row : fit.rotation) three_fixed_line(out, row[0], row[1], row[2]);
}

// Gives '|' for a pair whose letters same_residue accepts, '.' for a pair of other letters, and a
// blank for a gap or for an aligned column that isn't in c.pairs. With "AC-D" over "AGTD" and
// pairs (0,0), (1,1), (2,3), the result is "|. |" if C and G count as different. Without an
// alignment it is empty.
std::string alignment_markers(const Comparison& c) {
  if (!c.alignment) return std::string();
  const std::string& s1 = c.alignment->sequence1;
  const std::string& s2 = c.alignment->sequence2;
  const std::vector<Pair>& pairs = c.pairs;
  std::string markers(s1.size(), ' ');
  // The pairs are aligned columns in column order: walk both together.
  std::int32_t i = 0;
  // i and j count the residues passed so far in each sequence, gaps left out, so index1 and index2
  // have to be zero-based positions in the ungapped sequences.
  std::int32_t j = 0;
  // Moves on only when its pair is found. A pair out of column order would never match and would
  // leave all later columns blank.
  std::size_t next = 0;
  // Bounded by both lengths; should they differ, the columns past the shorter one keep their
  // blanks.
  for (std::size_t k = 0; k < s1.size() && k < s2.size(); ++k) {
    const bool both = s1[k] != '-' && s2[k] != '-';
    if (both && next < pairs.size() && pairs[next].index1 == i && pairs[next].index2 == j) {
      markers[k] = same_residue(s1[k], s2[k]) ? '|' : '.';
      ++next;
    }
    // Advanced after the comparison, so that above i and j are still the indices of the residues
    // in column k. In the example, column 2 is a gap in the first sequence: only j moves, and
    // column 3 is compared as (2,3).
    if (s1[k] != '-') ++i;
    if (s2[k] != '-') ++j;
  }
  return markers;
}

// The numbers of format_report as separate unpadded texts, made with the same widths and decimals.
ReportFields report_fields(const Comparison& c) {
  const FpModeGuard fp_mode;
  ReportFields f;
  f.length1 = int_field(c.length1);
  f.length2 = int_field(c.length2);
  f.common = int_field(c.common());
  // The lengths and the common count, "0" here, are already filled in; the RMSDs and the
  // transformation keep their default state beside the message.
  if (c.pairs.empty()) {
    f.message = no_common_message;
    return f;
  }
  // Widening a float to double is exact, so the value rounded here is the one the report's line
  // prints.
  f.rmsd = fixed_field(static_cast<double>(c.rmsd_printed));
  f.distance_rmsd = fixed_field(static_cast<double>(c.distance_rmsd_printed));
  for (int i = 0; i < 3; ++i) {
    f.translation[i] = fixed_field(c.fit.translation[i]);
    for (int j = 0; j < 3; ++j) f.rotation[i][j] = fixed_field(c.fit.rotation[i][j]);
  }
  return f;
}

// Each label is padded to 10 characters, which puts the first value of every score line in columns
// 11-18. A new label needs the same padding.
std::string format_scores(const Scores& s) {
  const FpModeGuard fp_mode;
  std::string out;
  out.reserve(400);
  append_empty_message_line(out);
  OutLine tm;
  put_literal(tm, "TM-score= ");
  put_fixed(tm, s.tm_score, 8, 4);
  put_literal(tm, "  d0=");
  put_fixed(tm, s.d0, 8, 3);
  put_literal(tm, "  L= ");
  put_int(tm, s.normalise_length, 4);
  append_line(out, tm);
  OutLine maxsub;
  put_literal(maxsub, "MaxSub=   ");
  put_fixed(maxsub, s.maxsub, 8, 4);
  append_line(out, maxsub);
  OutLine gdt;
  put_literal(gdt, "GDT_TS=   ");
  put_fixed(gdt, s.gdt_ts, 8, 4);
  put_literal(gdt, "  GDT_HA= ");
  put_fixed(gdt, s.gdt_ha, 8, 4);
  append_line(out, gdt);
  OutLine p;
  put_literal(p, "GDT P_c=  ");
  // One 8-column field for each cutoff, in the order stored; 0.5 prints as "  0.5000".
  for (const double v : s.gdt_p) put_fixed(p, v, 8, 4);
  append_line(out, p);
  OutLine lddt;
  put_literal(lddt, "lDDT=     ");
  put_fixed(lddt, s.lddt, 8, 4);
  append_line(out, lddt);
  append_empty_message_line(out);
  // Same layout as the end of the report: the translation first, then the rotation by rows.
  const Fit& fit = s.superposition;
  three_fixed_line(out, fit.translation[0], fit.translation[1], fit.translation[2]);
  for (const auto& row : fit.rotation) three_fixed_line(out, row[0], row[1], row[2]);
  return out;
}

// Keeps the padding, unlike fixed_field: 1.5 with width 8 and 3 decimals gives "   1.500".
// Arguments out of range throw before anything is formatted.
std::string format_decimal(double value, int width, int decimals) {
  if (width < 1 || width > 64 || decimals < 0 || decimals > 9) {
    throw std::invalid_argument("cafit: format_decimal wants a width of 1-64 and 0-9 decimals");
  }
  const FpModeGuard fp_mode;
  OutLine line;
  put_fixed(line, value, width, decimals);
  return std::string(line.text, static_cast<std::size_t>(line.length));
}

std::string format_displacement_file(const Comparison& comparison) {
  std::string out;
  // An empty text, without even the TER line, tells that there was no fit.
  if (comparison.pairs.empty()) return out;
  const FpModeGuard fp_mode;
  append_displacement_lines(out, comparison.displacements);
  return out;
}

void write_displacement_file(const std::string& path, const Comparison& comparison) {
  if (comparison.pairs.empty()) return;  // no fit, no listing: cafit writes no file then
  OutputFile file(path);
  file.write(format_displacement_file(comparison));
  file.close();
}

namespace {

// A value of the complex's block: Fw.d, or "-" right-justified where there is none.
void put_value(OutLine& line, const std::optional<double>& value, int width, int decimals,
               bool halves_to_even = false) {
  if (value) {
    if (halves_to_even) {
      // A tie goes to the even last digit: 0.0625, exactly representable in binary, becomes 0.062
      // at three decimals.
      put_fixed_even(line, *value, width, decimals);
    } else {
      put_fixed(line, *value, width, decimals);
    }
  } else {
    // The dash lands in the field's last column, seven blanks and "-" for a width of 8, so the
    // fields after it don't shift.
    put_blanks(line, width - 1);
    put_literal(line, "-");
  }
}

// A text left-justified in `width` columns (longer ones whole).
void put_left(OutLine& line, std::string_view text, int width) {
  put_literal(line, text);
  // The count turns negative for a text longer than the width; put_blanks must then add nothing.
  put_blanks(line, width - static_cast<int>(text.size()));
}

// Looks for the entry whose chain number is position, which needn't be its index in the vector. An
// unknown position gives an empty name.
std::string chain_name(const std::vector<ComplexChain>& chains, std::size_t position) {
  for (const ComplexChain& c : chains) {
    if (c.chain == position) return c.name;
  }
  return std::string();
}

// Chain names as a mapping writes them: joined, or separated by commas where one is not one
// character long.
std::string joined_names(const std::vector<std::string>& names) {
  // One name that isn't a single character puts commas between all of them: A and B give "AB", A
  // and B1 give "A,B1". An empty name counts as such too.
  bool short_names = true;
  for (const std::string& n : names) short_names = short_names && n.size() == 1;
  std::string out;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (!short_names && k > 0) out += ',';
    out += names[k];
  }
  return out;
}

// Names can be of any length, so they are added to out directly and not to the OutLine. They have
// to be the last thing on the line, as the newline follows.
void append_with_names(std::string& out, const OutLine& line, std::string_view names) {
  out.append(line.text, static_cast<std::size_t>(line.length));
  out += names;
  out += '\n';
}

// The unmapped part appears only when there are such chains; otherwise the line ends after the
// mapped count.
void chain_count_line(std::string& out, std::string_view label, std::size_t taken,
                      std::size_t mapped, const std::vector<std::string>& unmapped) {
  OutLine line;
  put_literal(line, label);
  put_int(line, static_cast<std::int64_t>(taken), 4);
  put_literal(line, "  mapped= ");
  put_int(line, static_cast<std::int64_t>(mapped), 4);
  if (unmapped.empty()) {
    append_line(out, line);
    return;
  }
  put_literal(line, "  unmapped= ");
  append_with_names(out, line, joined_names(unmapped));
}

// Carries absence over to the score, so that put_value prints "-" for a chain without this result.
std::optional<double> lddt_value(const std::optional<AtomLddt>& lddt) {
  if (!lddt) return std::nullopt;
  return lddt->score;
}

}  // namespace

// Builds the text in blocks: the assembly's eleven lines or a message, the chain mapping and
// search, the assembly scores, a row for each chain, a row for each interface, and the totals.
// Only the first block is replaced when no assembly exists; the others are still written, with "-"
// for missing values.
std::string format_complex_report(const ComplexComparison& c, std::string_view model_name,
                                  std::string_view reference_name) {
  const FpModeGuard fp_mode;
  std::string out;
  const std::optional<AssemblyScores>& a = c.assembly;
  if (a) {
    // ReportNumbers holds plain floats with no way to say "none", so a missing distance RMSD is
    // passed as NaN.
    append_report_lines(
        out,
        ReportNumbers{
            a->model_length, a->reference_length, a->pairs, static_cast<float>(a->rmsd),
            static_cast<float>(a->distance_rmsd.value_or(std::numeric_limits<double>::quiet_NaN())),
            a->rmsd_fit},
        model_name, reference_name);
  } else {
    append_message_line(out, no_chain_mapped_message);
  }
  auto model_name_of = [&](std::size_t k) { return chain_name(c.model_chains, k); };
  auto reference_name_of = [&](std::size_t k) { return chain_name(c.reference_chains, k); };

  append_empty_message_line(out);
  out += "Chain mapping= ";
  out += mapping_text(c);
  out += '\n';
  std::vector<std::string> unmapped;
  for (const std::size_t k : c.unmapped_model_chains) unmapped.push_back(model_name_of(k));
  // Both count lines take their mapped number from the same mapping, so it is equal on the model's
  // and the reference's line.
  chain_count_line(out, "Model chains= ", c.model_chains.size(), c.mapping.chains.size(), unmapped);
  // The vector is reused; without the clear, the model's names would show up on the reference's
  // line.
  unmapped.clear();
  for (const std::size_t k : c.unmapped_reference_chains) unmapped.push_back(reference_name_of(k));
  chain_count_line(out, "Reference chains= ", c.reference_chains.size(), c.mapping.chains.size(),
                   unmapped);
  OutLine search;
  put_literal(search, "Mapping search= ");
  put_left(search, mapping_method_name(c.method), 10);
  put_literal(search, "  examined= ");
  put_int(search, c.assignments_examined, 10);
  append_line(out, search);
  // Summed over all reference chains, mapped or not, so L can be printed even when there is no
  // assembly.
  std::int64_t reference_length = 0;
  for (const ComplexChain& k : c.reference_chains) reference_length += k.trace_length;
  OutLine assembly;
  put_literal(assembly, "Assembly TM-score=");
  put_value(assembly, a ? std::optional<double>(a->tm_score) : std::nullopt, 8, 4);
  put_literal(assembly, "  d0=");
  put_value(assembly, a ? std::optional<double>(a->d0) : std::nullopt, 8, 3);
  put_literal(assembly, "  L=");
  put_int(assembly, reference_length, 6);
  put_literal(assembly, "  RMSD=");
  put_value(assembly, a ? std::optional<double>(a->rmsd) : std::nullopt, 8, 3);
  put_literal(assembly, "  pairs=");
  // The pair count falls back to 0, not to "-" as the scores on this line do.
  put_int(assembly, a ? a->pairs : 0, 6);
  append_line(out, assembly);

  append_empty_message_line(out);
  // The headings are spaced by hand to end where the fields below end: 6 for "Chain ", then 6, 8,
  // 10, 8, 8, 8, 11 and 14 columns and two blanks. A changed width needs the same change here.
  out +=
      "Chains pairs    RMSD  TM-score  GDT_TS  GDT_HA    lDDT  atom lDDT  checked lDDT  "
      "model:reference\n";
  for (const ChainScores& s : c.chains) {
    OutLine line;
    put_literal(line, "Chain ");
    put_int(line, s.pairs, 6);
    put_fixed(line, s.rmsd, 8, 3);
    put_fixed(line, s.scores.tm_score, 10, 4);
    put_fixed(line, s.scores.gdt_ts, 8, 4);
    put_fixed(line, s.scores.gdt_ha, 8, 4);
    put_fixed(line, s.scores.lddt, 8, 4);
    put_value(line, lddt_value(s.atom_lddt), 11, 4);
    put_value(line, lddt_value(s.checked_atom_lddt), 14, 4);
    put_blanks(line, 2);
    append_with_names(out, line,
                      model_name_of(s.model_chain) + ":" + reference_name_of(s.reference_chain));
  }

  append_empty_message_line(out);
  // Spaced to the rows below: 10 columns for "Interface ", 7 for DockQ, five of 8, 8 for the
  // clashes, then two blanks and 11 for the class.
  out +=
      "Interfaces  DockQ   iRMSD   LRMSD    fnat fnonnat      F1 clashes  class      "
      "model:reference\n";
  for (const InterfaceScores& f : c.interfaces) {
    OutLine line;
    put_literal(line, "Interface ");
    // As DockQ prints them: halves to even.
    put_fixed_even(line, f.dockq, 7, 3);
    // The order has to follow the headings, since nothing in the row itself names the values.
    for (const double v : {f.irmsd, f.lrmsd, f.fnat, f.fnonnat, f.f1}) {
      put_fixed_even(line, v, 8, 3);
    }
    put_int(line, f.clashes, 8);
    put_blanks(line, 2);
    put_left(line, dockq_quality_name(f.quality), 11);
    // Each side decides on commas by itself: A and B against C and D1 give "AB:C,D1".
    append_with_names(out, line,
                      joined_names({model_name_of(f.model_chain1), model_name_of(f.model_chain2)}) +
                          ":" +
                          joined_names({reference_name_of(f.reference_chain1),
                                        reference_name_of(f.reference_chain2)}));
  }

  append_empty_message_line(out);
  OutLine total;
  put_literal(total, "DockQ=");
  put_value(total, c.dockq, 8, 3, true);
  put_literal(total, "  class= ");
  // The class is taken from the unrounded score, so close to a class limit it can differ from what
  // the printed three decimals suggest.
  put_left(total, c.dockq ? dockq_quality_name(dockq_quality(*c.dockq)) : "-", 10);
  put_literal(total, "  interfaces=");
  put_int(total, static_cast<std::int64_t>(c.interfaces.size()), 5);
  put_literal(total, "  not mapped=");
  put_int(total, c.interfaces_not_mapped, 5);
  append_line(out, total);
  // Two scores of four decimals on one line, "-" for those not computed.
  auto score_line = [&out](std::string_view label, std::string_view label2, bool present,
                           double value, double value2) {
    OutLine line;
    put_literal(line, label);
    put_value(line, present ? std::optional<double>(value) : std::nullopt, 8, 4);
    put_literal(line, label2);
    put_value(line, present ? std::optional<double>(value2) : std::nullopt, 8, 4);
    append_line(out, line);
  };
  // The arguments are evaluated even when the result is absent, hence the tests before each
  // access. The 0.0 passed then is not printed, because present is false and both fields show "-".
  score_line("QS-score=", "  best=", c.qs.has_value(), c.qs ? c.qs->global : 0.0,
             c.qs ? c.qs->best : 0.0);
  score_line("Oligomeric lDDT=", "  weighted=", c.lddt.has_value(),
             c.lddt ? c.lddt->oligomeric : 0.0, c.lddt ? c.lddt->weighted : 0.0);
  return out;
}

}  // namespace cafit

// The texts cafit writes for a comparison: the report, its fields, and the displacement file.
#ifndef CAFIT_REPORT_HPP_
#define CAFIT_REPORT_HPP_

#include <array>
#include <cafit/compare.hpp>
#include <cafit/complex.hpp>
#include <cafit/scores.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace cafit {

// What `cafit MODEL REFERENCE` prints on standard output: the eleven-line report, or the
// no-common-residues message. The names are the two files' as given (the report shows their
// first 10 characters as structure 1 and structure 2). A comparison with an alignment
// (sequence pairing) and pairs adds the alignment after the report: an empty line, "Sequence
// alignment score=", the score (6 columns), "  aligned=", "  identical=" (4 columns each),
// "  identity=" (6.3), then the model's codes, alignment_markers() and the reference's codes,
// one character a column.
std::string format_report(const Comparison& comparison, std::string_view model_name,
                          std::string_view reference_name);

// The numbers of the eleven report lines: what format_report prints of a comparison that
// pairs anything, for pairs of the caller's (the trace atoms of a whole complex).
struct ReportNumbers {
  std::int32_t length1 = 0;
  std::int32_t length2 = 0;
  std::int32_t common = 0;
  float rmsd = 0.0f;  // as printed: the single-precision value nearest the RMSD
  float distance_rmsd = 0.0f;
  Fit fit;
};
// Appends the eleven lines for them, as format_report writes them for a comparison.
void append_report_lines(std::string& out, const ReportNumbers& numbers,
                         std::string_view model_name, std::string_view reference_name);

// What `cafit --complex MODEL REFERENCE` prints on standard output. First the report of the
// assembly: the eleven lines for the trace atom pairs of all mapped chains superposed at once
// (the chains' trace atoms taken on each side as lengths, the assembly's pairs, RMSD and
// distance RMSD, and its least-squares fit; ComplexOptions::distance_rmsd must have been set),
// or, when no chain maps, the message line " No chain of the model maps onto a chain of the
// reference". Then the complex's block, every line in a fixed layout (F and I fields as the
// report's, but DockQ's values, those of the interfaces and their mean, rounded as DockQ prints
// them: exact halves to the even digit; a missing value as "-" right-justified in its field),
// names of chains as DockQ writes a mapping (each one character, else separated by commas):
//   (empty line)
//   Chain mapping= AB:BA                   the mapping as mapping_text() writes it
//   Model chains=    2  mapped=    2       I4, I4; then "  unmapped= NAMES" when any is
//   Reference chains=    2  mapped=    2   I4, I4; the same
//   Mapping search= exhaustive  examined=         2    A10 (given, exhaustive, heuristic), I10
//   Assembly TM-score=  0.9123  d0=   9.123  L=   602  RMSD=   1.234  pairs=   601
//                                          F8.4, F8.3, I6, F8.3, I6
//   (empty line)
//   Chains pairs    RMSD  TM-score  GDT_TS  GDT_HA    lDDT  atom lDDT  checked lDDT model:reference
//   Chain      373   1.234    0.9123  0.9335  0.8000  0.8123     0.8000             -  A:B
//                                          one line per mapped chain in the mapping's order:
//                                          I6, F8.3, F10.4, F8.4, F8.4, F8.4, F11.4, F14.4, two
//                                          blanks and the chains; lDDT the C-alpha lDDT, atom
//                                          lDDT over all atoms, checked lDDT with the
//                                          stereochemical checks
//   (empty line)
//   Interfaces  DockQ   iRMSD   LRMSD    fnat fnonnat      F1 clashes  class      model:reference
//   Interface   0.994   0.111   0.222   0.983   0.012   0.985       0  high       AB:BA
//                                          one line per interface: F7.3, five F8.3, I8, two
//                                          blanks, the class (A11, left-justified), the model's
//                                          two chains and the reference's
//   (empty line)
//   DockQ=   0.994  class= high        interfaces=    1  not mapped=    0
//                                          F8.3, A10, I5, I5: the mean DockQ of the interfaces
//                                          and its class, the interfaces scored and those of
//                                          the reference left out by the mapping
//   QS-score=  0.3579  best=  0.3581       F8.4, F8.4
//   Oligomeric lDDT=  0.7517  weighted=  0.7916        F8.4, F8.4
std::string format_complex_report(const ComplexComparison& comparison, std::string_view model_name,
                                  std::string_view reference_name);

// The message format_complex_report prints instead of the report when no chain maps.
constexpr std::string_view no_chain_mapped_message =
    "No chain of the model maps onto a chain of the reference";

// The line between the two sequences of the alignment, one character a column of
// comparison.alignment: '|' a pair of the same residue, '.' a pair of different ones, a blank
// for a column that gives no pair (a gap, or with identical_only two different residues).
// Empty without an alignment.
std::string alignment_markers(const Comparison& comparison);

// What `cafit --scores` prints after the report: an empty line, then
//   TM-score=   0.9170  d0=   3.080  L=   76
//   MaxSub=     0.9201
//   GDT_TS=     0.9441  GDT_HA=   0.8257
//   GDT P_c=    0.5000  0.8947  0.9474  0.9605  0.9737
//   lDDT=       0.8766
// (scores in F8.4 fields from column 11, d0 in F8.3, L in I4; P_c for c = 0.5, 1, 2, 4, 8 A),
// an empty line, and the TM-score's superposition as report lines 8-11 give the fit: the
// translation, then the rotation row by row, each line three F8.3 fields.
std::string format_scores(const Scores& scores);

// The numbers of the report exactly as it prints them, without the blanks that pad their
// columns: "76", "3.067", "NaN", "********". With no residue in common the report prints
// only `message`: common is then "0" and the texts after it are empty.
struct ReportFields {
  std::string length1;                                 // report line 2
  std::string length2;                                 // line 3
  std::string common;                                  // line 4
  std::string rmsd;                                    // line 5
  std::string distance_rmsd;                           // line 6
  std::array<std::string, 3> translation;              // line 8
  std::array<std::array<std::string, 3>, 3> rotation;  // lines 9-11, row by row
  // "There is no common residues in the input structures" when nothing pairs, else empty.
  std::string message;
};
ReportFields report_fields(const Comparison& comparison);

// A number as the report and the displacement file print their decimal fields: rounded to
// `decimals` places from its exact binary value (halves away from zero) and right-justified in
// `width` columns; "NaN", "+Inf", "-Inf", or `width` asterisks when it does not fit.
// width 1-64, decimals 0-9 (std::invalid_argument otherwise).
std::string format_decimal(double value, int width = 8, int decimals = 3);

// The bytes of the displacement file (`cafit MODEL REFERENCE -o FILE`): one line per residue
// of the model, then "TER". Empty when nothing pairs (cafit writes no file then).
std::string format_displacement_file(const Comparison& comparison);

// Writes the displacement file at `path` as cafit does, whole or not at all (see write_file
// in cafit/files.hpp): a missing file or a regular file of this user's with no other name is
// written beside it and renamed over it when whole; anything else is opened in place
// (read-write, else read-only, else write-only; a missing one created with mode 0666 under
// the umask) and a regular file emptied only when its first line is written. With no
// residue in common there is no listing and nothing is opened. Throws cafit::Error, after
// which no descriptor stays open and no new file is left.
void write_displacement_file(const std::string& path, const Comparison& comparison);

}  // namespace cafit

#endif  // CAFIT_REPORT_HPP_

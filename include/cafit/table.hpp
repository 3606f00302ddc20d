// The table of models compared with one reference: what cafit-batch writes and the page offers.
#ifndef CAFIT_TABLE_HPP_
#define CAFIT_TABLE_HPP_

#include <cafit/compare.hpp>
#include <cafit/complex.hpp>
#include <cafit/scores.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace cafit {

// A table is a header line and one row a model, each a line of cells with a tab between them.
// Its columns: model, then model_number for the models of a file, length, reference_length,
// common, rmsd, drmsd, then with scores tm_score, maxsub, gdt_ts, gdt_ha, lddt, then with
// sequence pairing aligned, identity, alignment1, alignment2, then status, message and
// numbering_hint (numbering_hint(comparison).text, empty where it is not raised).
//
// The table of complexes (`complex`, cafit-batch --complex) has other columns: model, then
// model_number for the models of a file, then
//   model_chains, reference_chains, mapped    the chains taken of each and the chains mapped
//   mapping                                   mapping_text(), DockQ's syntax ("AB:BA")
//   interfaces                                the reference's interfaces scored
//   dockq, class                              their mean DockQ (3 decimals, halves to even as
//                                             DockQ prints it) and its class; empty without
//                                             an interface
//   qs_score, qs_best                         the QS-score, global and best (4 decimals)
//   oligo_lddt, weighted_lddt                 the oligomeric and weighted lDDT (4 decimals)
//   tm_score, rmsd, pairs                     of the assembly: TM-score (4 decimals), RMSD (3)
//                                             and the trace atom pairs
// then status and message (no numbering_hint). A value not computed is an empty cell.
struct TableColumns {
  bool model_number = false;
  bool scores = false;
  bool alignment = false;
  bool complex = false;  // the columns of complexes; scores and alignment do not count then

  // The names of the columns, a tab after each but the last, then a line feed.
  std::string header() const;
  // The cells between the model's own (model, model_number) and status.
  int number_cells() const { return complex ? 14 : 5 + (scores ? 5 : 0) + (alignment ? 4 : 0); }
};

// What became of a row's model: the status column says "ok", "no-common-residues",
// "no-c-alpha", "no-chain-mapped" (a complex of which no chain maps) or "error".
enum class RowStatus { ok, no_common_residues, no_c_alpha, error, no_chain_mapped };
std::string_view status_word(RowStatus status);

// Appends the cells of a model compared with the reference, after the model's own cells
// (which the caller writes, a tab after each): the report's numbers as it prints them
// (lengths, common, RMSD, distance RMSD), with columns.scores those of `scores` in 4 decimals,
// with columns.alignment the aligned columns, the identity in 3 decimals and both aligned
// sequences, then "ok", an empty message, the numbering hint and the line feed. A comparison
// without pairs gets the cells of append_failed_cells instead, status no_common_residues and the
// report's message. `scores` may be null without columns.scores. Returns the row's status.
RowStatus append_compared_cells(std::string& row, const TableColumns& columns,
                                const Comparison& comparison, const Scores* scores = nullptr);

// Appends the cells of a complex compared with the reference (columns.complex), after the
// model's own: the columns above, then "ok", an empty message and the line feed. A complex of
// which no chain maps gets the cells of append_failed_cells instead, status no_chain_mapped and
// no_chain_mapped_message. Returns the row's status.
RowStatus append_complex_cells(std::string& row, const TableColumns& columns,
                               const ComplexComparison& comparison);

// Appends the cells of a model that could not be compared: every number cell empty, the
// status, the message (as append_cell writes it), an empty numbering hint (none in the table
// of complexes) and the line feed.
void append_failed_cells(std::string& row, const TableColumns& columns, RowStatus status,
                         std::string_view message);

// Appends a text as one cell: a tab, carriage return or line feed in it as a blank.
void append_cell(std::string& row, std::string_view text);

// The message of a model without any C-alpha atom: "no C-alpha atom in 'NAME'", and for model
// N of a file of models "no C-alpha atom in model N of 'NAME'".
std::string no_c_alpha_message(std::string_view name);
std::string no_c_alpha_message(std::string_view name, std::int32_t model_number);

}  // namespace cafit

#endif  // CAFIT_TABLE_HPP_

// The rows of the batch table: one model compared with the reference, as cafit would.
#ifndef CAFIT_BATCH_TABLE_HPP_
#define CAFIT_BATCH_TABLE_HPP_

#include <cafit/compare.hpp>
#include <cafit/trace.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "model_source.hpp"
#include "ordered_pool.hpp"

namespace cafit::batch {

// The columns of a table: model, model_number with --models, length, reference_length,
// common, rmsd, drmsd, then with --scores tm_score, maxsub, gdt_ts, gdt_ha, lddt, then with
// sequence pairing aligned, identity, alignment1, alignment2, then status and message. A
// shard's table has a first column "row" before these.
struct TableLayout {
  bool models = false;
  bool alignment = false;
  bool scores = false;
  std::string header() const;
  // The columns between model (and model_number) and status.
  int number_columns() const { return 5 + (scores ? 5 : 0) + (alignment ? 4 : 0); }
};
extern const char* const shard_column;

// Every header a batch writes (without "row"), for the merge to know them.
std::vector<std::string> known_headers();

// The message of a row whose model holds no C-alpha atom: "no C-alpha atom in 'NAME'".
std::string no_c_alpha_message(std::string_view name);

// The row of `model` (with its position first when `with_position`): "cafit MODEL
// REFERENCE" read, paired as `options` say, fitted and reported, and with -o the displacement
// file written (or, for a failed row, one left there by an earlier run removed). A model
// without any C-alpha atom gets the status "no-c-alpha".
Result compare_model(const Model& model, const Reference& reference, const CompareOptions& options,
                     const TableLayout& layout, bool with_position);

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_TABLE_HPP_

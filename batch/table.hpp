// The rows of the batch table: one model compared with the reference, as cafit would.
#ifndef CAFIT_BATCH_TABLE_HPP_
#define CAFIT_BATCH_TABLE_HPP_

#include <cafit/compare.hpp>
#include <cafit/trace.hpp>
#include <string>
#include <string_view>

#include "model_source.hpp"
#include "ordered_pool.hpp"

namespace cafit::batch {

// The header line; with --models, the one with the column model_number; a shard's table has
// a first column "row" before these.
extern const char* const table_header;
extern const char* const models_table_header;
extern const char* const shard_column;

// The message of a row whose model holds no C-alpha atom: "no C-alpha atom in 'NAME'".
std::string no_c_alpha_message(std::string_view name);

// The row of `model` (with its position first when `with_position`): "cafit MODEL
// REFERENCE" read, paired, fitted and reported, and with -o the displacement file written
// (or, for a failed row, one left there by an earlier run removed). A model without any
// C-alpha atom gets the status "no-c-alpha".
Result compare_model(const Model& model, const Reference& reference, bool with_position);

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_TABLE_HPP_

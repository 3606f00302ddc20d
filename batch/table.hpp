// The rows of the batch table: one model compared with the reference, as cafit would.
#ifndef CAFIT_BATCH_TABLE_HPP_
#define CAFIT_BATCH_TABLE_HPP_

#include <cafit/trace.hpp>
#include <string>
#include <string_view>

#include "model_source.hpp"
#include "ordered_pool.hpp"

namespace cafit::batch {

// The header line; a shard's table has a first column "row" before these.
extern const char* const table_header;
extern const char* const shard_column;

// A name as cafit opens it: its first 500 characters, trailing blanks dropped.
std::string name_as_opened(std::string_view name);

// The row of `model` (with its position first when `with_position`): "cafit MODEL
// REFERENCE" read, paired, fitted and reported, and with -o the displacement file written.
Result compare_model(const Model& model, const Trace& reference, bool with_position);

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_TABLE_HPP_

// The rows of the batch table: one model compared with the reference, as cafit would.
#ifndef CAFIT_BATCH_TABLE_HPP_
#define CAFIT_BATCH_TABLE_HPP_

#include <cafit/compare.hpp>
#include <cafit/complex.hpp>
#include <cafit/table.hpp>
#include <string>
#include <vector>

#include "model_source.hpp"
#include "ordered_pool.hpp"

namespace cafit::batch {

// A shard's table has a first column "row", the position in the whole list, before the
// library's columns.
extern const char* const shard_column;

// Every header a batch writes (without "row"), for the merge to know them.
std::vector<std::string> known_headers();

// The row of `model` (with its position first when `with_position`): "cafit MODEL
// REFERENCE" read (its chain and model as the entry says), paired as `options` say, fitted
// and reported, with -o the displacement file written and with --superposed the model file
// moved onto the reference (or, for a failed row, files of those names left by an earlier
// run removed). A model without any C-alpha atom gets the status "no-c-alpha".
Result compare_model(const ModelEntry& model, const Reference& reference,
                     const CompareOptions& options, const TableColumns& columns,
                     bool with_position);

// The row of a complex (cafit-batch --complex): the model file read whole (its chosen model),
// or with --models the model the entry holds, compared with the prepared reference under its
// options, with --superposed the model file moved by the assembly's fit (or, for a failed
// row, a file of that name left by an earlier run removed). A model of which no chain maps
// gets the status "no-chain-mapped"; one the comparison refuses (no chain of protein or
// nucleic acid, a chain named that is not there) "error" and the reason.
Result compare_complex_model(const ModelEntry& model, const ComplexReference& reference,
                             const TableColumns& columns, bool with_position);

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_TABLE_HPP_

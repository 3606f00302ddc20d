// Shard tables joined back into the table of one run over the whole list.
#ifndef CAFIT_BATCH_MERGE_HPP_
#define CAFIT_BATCH_MERGE_HPP_

#include <string>
#include <vector>

#include "output.hpp"

namespace cafit::batch {

// Writes the table that one run over the whole list gives, from the tables of its shards
// 1/N..N/N (any order, one file each); returns 0 when every row is ok, else 1. Throws
// StartError when the files are not the N shards of one list: an unreadable file, a line
// that is no row, a row missing, twice or out of order. A shard cut short is found by the
// row it lacks, unless all it lacks are the list's last rows: then the shard's exit status
// (neither 0 nor 1) is what tells.
int merge_tables(const std::vector<std::string>& paths, TableOutput& out);

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_MERGE_HPP_

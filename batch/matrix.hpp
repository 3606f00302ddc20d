// The all-against-all matrix of the structures a batch names: one run, a shard's blocks, or
// the shards' blocks joined.
#ifndef CAFIT_BATCH_MATRIX_HPP_
#define CAFIT_BATCH_MATRIX_HPP_

#include <functional>

#include "options.hpp"

namespace cafit::batch {

// Compares every pair of the structures named by the operands and lists and writes, for
// every matrix of the run's kinds, PREFIX.KIND.tsv and PREFIX.KIND.npy, then
// PREFIX.labels.txt (and with --cluster PREFIX.clusters.tsv): the RMSD and the distance RMSD
// (PREFIX.rmsd.*, PREFIX.drmsd.*, float32), and with --pair structure also the TM-scores
// normalised by the row's structure and by the column's (PREFIX.tm_row.*, PREFIX.tm_column.*),
// and those asked for by --tm-average and --tm-length (PREFIX.tm_average.*,
// PREFIX.tm_length.*), float64. With --shard K/N it computes the shard's blocks instead and
// writes PREFIX.K-of-N.block. Returns the exit status: 0 when every cell holds a number, 1
// when a structure could not be read or a pair has no residue in common (those cells are
// empty, NaN in the .npy files). Throws StartError when the matrix cannot be made or written,
// or does not fit in memory. Returns early, leaving every file as it was, once `stopped` says
// so.
int run_matrix(const Options& options, const std::function<bool()>& stopped);

// The files one run writes, from the block files of shards 1/N..N/N (the operands), with the
// status and messages of one run. Throws StartError when the files are not the N blocks of
// one matrix.
int merge_matrix(const Options& options, const std::function<bool()>& stopped);

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_MATRIX_HPP_

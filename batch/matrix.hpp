// The all-against-all matrix of the structures a batch names, as TSV and NumPy files.
#ifndef CAFIT_BATCH_MATRIX_HPP_
#define CAFIT_BATCH_MATRIX_HPP_

#include <string>
#include <vector>

#include "options.hpp"

namespace cafit::batch {

// Compares every pair of the structures named by the operands and lists and writes
// PREFIX.rmsd.tsv, PREFIX.drmsd.tsv, PREFIX.rmsd.npy and PREFIX.drmsd.npy. Returns the exit
// status: 0 when every cell holds a number, 1 when a structure could not be read or a pair
// has no residue in common (those cells are empty, NaN in the .npy files). Throws StartError
// when the matrix cannot be made or written.
int run_matrix(const Options& options);

// The bytes of a NumPy .npy file (format 1.0) of a rows x columns matrix of little-endian
// float32 values, row by row.
std::string npy_float32(const std::vector<float>& values, std::size_t rows, std::size_t columns);

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_MATRIX_HPP_

// The all-against-all matrix of the structures a batch names, as TSV and NumPy files.
#ifndef CAFIT_BATCH_MATRIX_HPP_
#define CAFIT_BATCH_MATRIX_HPP_

#include <string>
#include <vector>

#include "options.hpp"

namespace cafit::batch {

// Compares every pair of the structures named by the operands and lists and writes
// PREFIX.rmsd.tsv, PREFIX.drmsd.tsv, PREFIX.rmsd.npy and PREFIX.drmsd.npy; with --pair
// structure also the TM-scores normalised by the row's structure and by the column's
// (PREFIX.tm_row.*, PREFIX.tm_column.*), and those asked for by --tm-average and --tm-length
// (PREFIX.tm_average.*, PREFIX.tm_length.*). Returns the exit
// status: 0 when every cell holds a number, 1 when a structure could not be read or a pair
// has no residue in common (those cells are empty, NaN in the .npy files). Throws StartError
// when the matrix cannot be made or written.
int run_matrix(const Options& options);

// The bytes of a NumPy .npy file (format 1.0) of a rows x columns matrix of little-endian
// float32 values, row by row.
std::string npy_float32(const std::vector<float>& values, std::size_t rows, std::size_t columns);
// The same of float64 values.
std::string npy_float64(const std::vector<double>& values, std::size_t rows, std::size_t columns);

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_MATRIX_HPP_

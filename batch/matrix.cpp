// The all-against-all matrix of the structures a batch names, as TSV and NumPy files.
#include "matrix.hpp"

#include <pthread.h>

#include <algorithm>
#include <cafit/cafit.hpp>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "cell_text.hpp"
#include "model_source.hpp"
#include "output.hpp"
#include "table.hpp"

namespace cafit::batch {

namespace {

// A cell as the report prints its number, blanks dropped ("3.067", "NaN"); empty for a pair
// without a residue in common.
void append_cell(std::string& row, float value, bool known) {
  if (known) append_decimal3(row, value);
}

// The TSV matrices of the RMSD and of the distance RMSD, row by row (a header row of the names
// first), both made in one pass over the rows.
void tsv(const std::vector<std::string>& names, const std::vector<float>& rmsd,
         const std::vector<float>& distance_rmsd, const std::vector<bool>& known, unsigned threads,
         std::vector<std::string>& rmsd_rows, std::vector<std::string>& distance_rows) {
  const std::size_t n = names.size();
  rmsd_rows.assign(n + 1, std::string());
  for (const std::string& name : names) {
    rmsd_rows[0] += '\t';
    rmsd_rows[0] += name;
  }
  rmsd_rows[0] += '\n';
  distance_rows = rmsd_rows;
  run_on_threads(n, threads, [&](std::size_t i) {
    for (const auto& [values, rows] :
         {std::pair{&rmsd, &rmsd_rows}, std::pair{&distance_rmsd, &distance_rows}}) {
      std::string& row = (*rows)[i + 1];
      row.reserve(names[i].size() + 9 * n);
      row += names[i];
      for (std::size_t j = 0; j < n; ++j) {
        row += '\t';
        append_cell(row, (*values)[i * n + j], known[i * n + j]);
      }
      row += '\n';
    }
  });
}

// Writes the parts one after another, whole or not at all (a failure leaves what was there):
// the TSV rows, or one .npy string of 4 n^2 bytes, written where it stands.
void write_whole(const std::string& path, const std::vector<std::string_view>& parts) {
  try {
    write_file(path, parts);
  } catch (const Error& e) {
    throw StartError("cannot write '" + path + "': " + e.reason());
  }
}

// SIGINT and SIGTERM held back while the files are written: a batch stopped then ends once
// the four are whole, not between them.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &before_);
  }
  ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

std::vector<std::string_view> views(const std::vector<std::string>& rows) {
  return std::vector<std::string_view>(rows.begin(), rows.end());
}

}  // namespace

std::string npy_float32(const std::vector<float>& values, std::size_t rows, std::size_t columns) {
  std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" +
                       std::to_string(rows) + ", " + std::to_string(columns) + "), }";
  // The magic, version, header length and header together a multiple of 64 bytes, the
  // header ending in a line feed.
  const std::size_t start = 10;
  while ((start + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  std::string out = "\x93NUMPY";
  out += '\x01';
  out += '\x00';
  out += static_cast<char>(header.size() & 0xff);
  out += static_cast<char>(header.size() >> 8);
  out += header;
  const std::size_t at = out.size();
  out.resize(at + 4 * values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    std::uint32_t bits;
    std::memcpy(&bits, &values[k], 4);
    for (int b = 0; b < 4; ++b)
      out[at + 4 * k + static_cast<std::size_t>(b)] = static_cast<char>(bits >> (8 * b));
  }
  return out;
}

int run_matrix(const Options& options) {
  // Every structure the operands and lists name, in order; with --models every model of
  // each, read as the source goes.
  ModelSource source(options.operands, options);
  std::vector<std::string> names;
  std::vector<Trace> traces;
  std::vector<std::string> errors;
  ModelEntry model;
  while (source.next(model)) {
    if (!model.of_file) {
      names.push_back(model.name);
    } else if (model.failure.empty()) {
      names.push_back(model.name + " model " + std::to_string(model.number));
    } else {
      names.push_back(model.name);
    }
    traces.push_back(std::move(model.trace));
    errors.push_back(model.failure);
  }
  if (names.empty()) throw StartError("--matrix wants the structures to compare", true);
  const unsigned threads = options.jobs > 0 ? options.jobs : available_processors();

  const std::size_t n = names.size();
  run_on_threads(n, threads, [&](std::size_t k) {
    if (!errors[k].empty()) return;
    try {
      if (!options.models) traces[k] = read_trace(names[k]);
      if (traces[k].empty()) errors[k] = no_c_alpha_message(names[k]);
    } catch (const Error& e) {
      errors[k] = e.brief();
    } catch (const std::exception& e) {
      errors[k] = e.what();
    }
  });
  // The matrix of the structures that could be read, placed back among all.
  std::vector<std::size_t> read;
  std::vector<Trace> usable;
  for (std::size_t k = 0; k < n; ++k) {
    if (!errors[k].empty()) continue;
    read.push_back(k);
    usable.push_back(std::move(traces[k]));
  }
  const PairwiseMatrix m = compare_all(usable, compare_options(options), threads);
  std::vector<float> rmsd(n * n, std::nanf(""));
  std::vector<float> distance_rmsd(n * n, std::nanf(""));
  std::vector<bool> known(n * n, false);
  long holes = 0;
  for (std::size_t a = 0; a < read.size(); ++a) {
    for (std::size_t b = 0; b < read.size(); ++b) {
      const std::size_t cell = read[a] * n + read[b];
      const std::size_t from = m.cell(a, b);
      known[cell] = m.common[from] > 0;
      if (!known[cell]) {
        ++holes;
        continue;
      }
      rmsd[cell] = m.rmsd_printed(from);
      distance_rmsd[cell] = m.distance_rmsd_printed(from);
    }
  }
  const std::string& prefix = options.matrix;
  std::vector<std::string> rmsd_rows;
  std::vector<std::string> distance_rows;
  tsv(names, rmsd, distance_rmsd, known, threads, rmsd_rows, distance_rows);
  {
    const StopSignalsHeld held;
    write_whole(prefix + ".rmsd.tsv", views(rmsd_rows));
    write_whole(prefix + ".drmsd.tsv", views(distance_rows));
    write_whole(prefix + ".rmsd.npy", {npy_float32(rmsd, n, n)});
    write_whole(prefix + ".drmsd.npy", {npy_float32(distance_rmsd, n, n)});
  }

  int status = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (errors[k].empty()) continue;
    std::fprintf(stderr, "cafit-batch: '%s' left out of the matrix: %s\n", names[k].c_str(),
                 errors[k].c_str());
    status = 1;
  }
  if (holes > 0) {
    std::fprintf(stderr,
                 "cafit-batch: %ld pairs of structures have no residue in common (empty cells)\n",
                 holes / 2);
    status = 1;
  }
  return status;
}

}  // namespace cafit::batch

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
#include <utility>

#include "cell_text.hpp"
#include "model_source.hpp"
#include "output.hpp"
#include "table.hpp"

namespace cafit::batch {

namespace {

// One matrix the door writes: a value a cell, as PREFIX.NAME.tsv and PREFIX.NAME.npy. The
// distances are the report's single-precision numbers, written in its 3 decimals and as
// float32; the TM-scores are the library's doubles, written in the report's 5 decimals and as
// float64, every bit kept.
struct Plane {
  std::string name;
  std::vector<float> single;
  std::vector<double> score;
};

void append_value(std::string& row, const Plane& p, std::size_t cell) {
  if (p.score.empty()) {
    append_decimal3(row, p.single[cell]);
    return;
  }
  const std::string text = format_decimal(p.score[cell], 16, 5);
  row.append(text, text.find_first_not_of(' '));
}

// The TSV matrices, row by row (a header row of the names first), all made in one pass over
// the rows; a cell not known (a pair without a residue in common) is empty.
std::vector<std::vector<std::string>> tsv(const std::vector<std::string>& names,
                                          const std::vector<Plane>& planes,
                                          const std::vector<bool>& known, unsigned threads) {
  const std::size_t n = names.size();
  std::vector<std::string> first(n + 1, std::string());
  for (const std::string& name : names) {
    first[0] += '\t';
    first[0] += name;
  }
  first[0] += '\n';
  std::vector<std::vector<std::string>> out(planes.size(), first);
  run_on_threads(n, threads, [&](std::size_t i) {
    for (std::size_t p = 0; p < planes.size(); ++p) {
      std::string& row = out[p][i + 1];
      row.reserve(names[i].size() + 9 * n);
      row += names[i];
      for (std::size_t j = 0; j < n; ++j) {
        row += '\t';
        if (known[i * n + j]) append_value(row, planes[p], i * n + j);
      }
      row += '\n';
    }
  });
  return out;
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
// the files are whole, not between them.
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

namespace {

// The bytes of a .npy file of little-endian values of T (float or double, as `descr` names it).
template <typename T, typename Bits>
std::string npy_of(const std::vector<T>& values, const char* descr, std::size_t rows,
                   std::size_t columns) {
  std::string header = std::string("{'descr': '") + descr +
                       "', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
                       std::to_string(columns) + "), }";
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
  constexpr std::size_t size = sizeof(T);
  out.resize(at + size * values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    Bits bits;
    std::memcpy(&bits, &values[k], size);
    for (std::size_t b = 0; b < size; ++b)
      out[at + size * k + b] = static_cast<char>(bits >> (8 * b));
  }
  return out;
}

}  // namespace

std::string npy_float32(const std::vector<float>& values, std::size_t rows, std::size_t columns) {
  return npy_of<float, std::uint32_t>(values, "<f4", rows, columns);
}

std::string npy_float64(const std::vector<double>& values, std::size_t rows, std::size_t columns) {
  return npy_of<double, std::uint64_t>(values, "<f8", rows, columns);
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
  std::vector<Plane> planes = {{"rmsd", {}, {}}, {"drmsd", {}, {}}};
  // With --pair structure, the TM-score matrices after the distances.
  const std::pair<const char*, const std::vector<double>*> scores[] = {
      {"tm_row", &m.tm_by_row},
      {"tm_column", &m.tm_by_column},
      {"tm_average", &m.tm_by_average},
      {"tm_length", &m.tm_by_length}};
  for (const auto& [name, values] : scores) {
    if (!values->empty()) planes.push_back({name, {}, std::vector<double>(n * n, std::nan(""))});
  }
  planes[0].single.assign(n * n, std::nanf(""));
  planes[1].single.assign(n * n, std::nanf(""));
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
      planes[0].single[cell] = m.rmsd_printed(from);
      planes[1].single[cell] = m.distance_rmsd_printed(from);
      std::size_t p = 2;
      for (const auto& [name, values] : scores) {
        if (!values->empty()) planes[p++].score[cell] = (*values)[from];
      }
    }
  }
  const std::string& prefix = options.matrix;
  const std::vector<std::vector<std::string>> rows = tsv(names, planes, known, threads);
  {
    const StopSignalsHeld held;
    for (std::size_t p = 0; p < planes.size(); ++p)
      write_whole(prefix + "." + planes[p].name + ".tsv", views(rows[p]));
    for (const Plane& plane : planes) {
      write_whole(
          prefix + "." + plane.name + ".npy",
          {plane.score.empty() ? npy_float32(plane.single, n, n) : npy_float64(plane.score, n, n)});
    }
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

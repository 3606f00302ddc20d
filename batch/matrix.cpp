// The all-against-all matrix of the structures a batch names: one run, a shard's blocks, or
// the shards' blocks joined.
#include "matrix.hpp"

#include <pthread.h>

#include <algorithm>
#include <cafit/cafit.hpp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cell_store.hpp"
#include "clusters.hpp"
#include "matrix_blocks.hpp"
#include "matrix_writer.hpp"
#include "memory.hpp"
#include "model_source.hpp"
#include "table.hpp"

namespace cafit::batch {

namespace {

// SIGINT and SIGTERM held back while the files are put under their names: a batch stopped
// then ends once they all are, not between them.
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

unsigned threads_of(const Options& options) {
  return options.jobs > 0 ? options.jobs : available_processors();
}

// The structures of the matrix in order: their names as the files' headers show them, and
// with --models their traces (read as the list is); a structure whose reading failed has
// its reason.
struct Structures {
  std::vector<std::string> names;
  std::vector<Trace> traces;
  std::vector<std::string> errors;

  std::size_t size() const { return names.size(); }
};

Structures list_structures(const Options& options) {
  // A shard of a matrix is a set of blocks, not a share of the list: every structure is named.
  Options all = options;
  all.shard = Shard{};
  ModelSource source(all.operands, all);
  Structures s;
  ModelEntry model;
  while (source.next(model)) {
    if (!model.of_file) {
      s.names.push_back(model.name);
    } else if (model.failure.empty()) {
      s.names.push_back(model.name + " model " + std::to_string(model.number));
    } else {
      s.names.push_back(model.name);
    }
    s.traces.push_back(std::move(model.trace));
    s.errors.push_back(model.failure);
  }
  if (s.names.empty()) throw StartError("--matrix wants the structures to compare", true);
  return s;
}

// Reads the structures `wanted` says on threads (with --models they are read already), and
// finds those without a C-alpha atom. False when `stopped` said so first.
bool read_structures(const Options& options, Structures& s, const std::vector<bool>& wanted,
                     const std::function<bool()>& stopped) {
  if (options.models) {
    for (std::size_t k = 0; k < s.size(); ++k) {
      if (wanted[k] && s.errors[k].empty() && s.traces[k].empty()) {
        s.errors[k] = no_c_alpha_message(s.names[k]);
      }
    }
    return !stopped();
  }
  return run_on_threads(
      s.size(), threads_of(options),
      [&](std::size_t k) {
        if (!wanted[k] || !s.errors[k].empty()) return;
        try {
          s.traces[k] = read_trace(s.names[k]);
          if (s.traces[k].empty()) s.errors[k] = no_c_alpha_message(s.names[k]);
        } catch (const Error& e) {
          s.errors[k] = e.brief();
        } catch (const std::exception& e) {
          s.errors[k] = e.what();
        }
      },
      [&](std::size_t) { return !stopped(); });
}

// Stops with a clear message, before any work, a matrix that will not fit in memory: its
// cells and the work beside them used, the threads' stacks and heaps also reserved.
void check_memory(std::uint64_t cells, std::uint64_t work, std::size_t structures, unsigned threads,
                  const char* what) {
  const MemoryRooms rooms = memory_rooms();
  const std::uint64_t used = cells + work;
  const std::uint64_t stacks = std::uint64_t{threads} * thread_reserve_bytes();
  const bool used_fits = !rooms.used.known || used <= rooms.used.bytes;
  const bool reserved_fits = !rooms.reserved.known || used + stacks <= rooms.reserved.bytes;
  if (used_fits && reserved_fits) return;
  const MemoryRoom& room = used_fits ? rooms.reserved : rooms.used;
  std::string parts = bytes_text(cells) + " for its cells, " + bytes_text(work) +
                      " for the structures and the files' text";
  if (!reserved_fits) {
    parts += ", " + bytes_text(stacks) + " for the stacks and heaps of " + std::to_string(threads) +
             " threads";
  }
  throw StartError(std::string(what) + " of " + std::to_string(structures) +
                   " structures does not fit in memory: it needs " +
                   bytes_text(used + (reserved_fits ? 0 : stacks)) + " (" + parts + "), and " +
                   bytes_text(room.bytes) + " are free (" + room.bound + ")");
}

// What the matrix files' writing holds beyond the cells: the text waiting to be written and
// the threads' blocks in hand (16 rows at least).
std::uint64_t writing_bytes(std::size_t structures, unsigned threads) {
  const std::uint64_t row_text = std::uint64_t{structures} * 9 + 4096;
  return (std::uint64_t{16} << 20) +
         2 * std::uint64_t{threads} * std::max<std::uint64_t>(16 * row_text, 256 << 10);
}

// Names on standard error the structures left out and the pairs without a residue in
// common; returns the status they make: 0 or 1.
int report_holes(const std::vector<std::string>& names, const std::vector<std::string>& errors,
                 std::uint64_t empty) {
  int status = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (errors[k].empty()) continue;
    std::fprintf(stderr, "cafit-batch: '%s' left out of the matrix: %s\n", names[k].c_str(),
                 errors[k].c_str());
    status = 1;
  }
  if (empty > 0) {
    std::fprintf(stderr,
                 "cafit-batch: %llu pairs of structures have no residue in common (empty cells)\n",
                 static_cast<unsigned long long>(empty));
    status = 1;
  }
  return status;
}

WholeFile open_file(const std::string& path) {
  try {
    return WholeFile(path);
  } catch (const Error& e) {
    throw StartError("cannot write '" + path + "': " + e.reason());
  }
}

void put_text(WholeFile& file, const std::string& path, const std::string& text, bool commit) {
  try {
    if (commit) {
      file.commit();
    } else {
      file.write(text);
      file.finish();
    }
  } catch (const Error& e) {
    throw StartError("cannot write '" + path + "': " + e.reason());
  }
}

std::string labels_text(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    out += name;
    out += '\n';
  }
  return out;
}

// The kind --cluster cuts: the TM-score where the run has one (by the row's structure, its
// mirror beside it), else the RMSD.
std::size_t cluster_kind(const std::vector<MatrixKind>& kinds) {
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    if (kinds[k].wide()) return k;
  }
  return 0;
}

// The files of a whole matrix: the kinds' TSV and .npy files written as `fill` makes rows
// final (it tells the writer), then the labels and the clusters; all put under their names
// together. Returns the status, or -1 when `stopped` said so first (nothing is changed).
int write_whole_matrix(const Options& options, CellStore& cells,
                       const std::vector<std::string>& names,
                       const std::vector<std::string>& errors,
                       const std::function<bool(MatrixWriter&)>& fill,
                       const std::function<bool()>& stopped) {
  const std::string& prefix = options.matrix;
  MatrixWriter writer(prefix, cells, names);
  const std::string labels_path = prefix + ".labels.txt";
  WholeFile labels = open_file(labels_path);
  const std::string clusters_path = prefix + ".clusters.tsv";
  std::unique_ptr<WholeFile> clusters;
  if (options.cluster) clusters = std::make_unique<WholeFile>(open_file(clusters_path));
  if (!fill(writer) || stopped()) return -1;
  if (!writer.finish(threads_of(options), stopped)) return -1;
  put_text(labels, labels_path, labels_text(names), false);
  std::vector<bool> left_out(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) left_out[k] = !errors[k].empty();
  if (clusters) {
    const Clusters c =
        cut_into_clusters(cells, cluster_kind(cells.kinds()), options.cluster_threshold,
                          options.cluster_score_threshold, left_out, threads_of(options));
    put_text(*clusters, clusters_path, clusters_table(c, names), false);
  }
  {
    const StopSignalsHeld held;
    writer.commit();
    put_text(labels, labels_path, "", true);
    if (clusters) put_text(*clusters, clusters_path, "", true);
  }
  return report_holes(names, errors, empty_pairs(cells, left_out));
}

// The whole matrix in one run.
int one_run(const Options& options, Structures& s, const std::function<bool()>& stopped) {
  const std::size_t n = s.size();
  if (!read_structures(options, s, std::vector<bool>(n, true), stopped)) return -1;
  // The matrix of the structures that could be read, placed back among all.
  std::vector<std::size_t> place;
  std::vector<Trace> usable;
  for (std::size_t k = 0; k < n; ++k) {
    if (!s.errors[k].empty()) continue;
    place.push_back(k);
    usable.push_back(std::move(s.traces[k]));
  }
  std::vector<Trace>().swap(s.traces);
  const CompareOptions pairing = compare_options(options);
  const std::vector<MatrixKind>& kinds = matrix_kinds(options);
  const unsigned threads = threads_of(options);
  check_memory(CellStore::bytes(CellStore::Shape::triangle, n, n, kinds),
               compare_all_work_bytes(usable, pairing) + writing_bytes(n, threads), n, threads,
               "the matrix");
  CellStore cells(CellStore::Shape::triangle, n, n, kinds);
  for (std::size_t k = 0; k < n; ++k) {
    if (!s.errors[k].empty()) cells.leave_out_row(k);
  }
  const auto fill = [&](MatrixWriter& writer) {
    // Row k of the files is final once every structure's row before it is computed: the
    // rows left out are final from the start.
    const auto final_rows = [&](std::size_t done) { return done < place.size() ? place[done] : n; };
    writer.rows_final(final_rows(0));
    return compare_all_into(
        usable,
        [&](const MatrixCells& run) {
          cells.put(run, place.data(), place.data());
          writer.help();
        },
        pairing, threads,
        [&](std::size_t done) {
          writer.rows_final(final_rows(done));
          return !writer.failed() && !stopped();
        });
  };
  return write_whole_matrix(
      options, cells, s.names, s.errors,
      [&](MatrixWriter& writer) { return fill(writer) || writer.failed(); }, stopped);
}

// The blocks of shard K/N, computed block by block, each written out as it is done.
int shard_run(const Options& options, Structures& s, const std::function<bool()>& stopped) {
  const std::size_t n = s.size();
  const BlockPlan plan = block_plan(n, options.shard.count);
  const std::vector<Block> blocks = plan.blocks_of(options.shard.index);
  // Only the structures of the blocks' runs are read and kept.
  std::vector<bool> wanted(n, false);
  std::vector<bool> run_wanted(plan.runs, false);
  for (const Block& b : blocks) run_wanted[b.p] = run_wanted[b.q] = true;
  for (std::size_t p = 0; p < plan.runs; ++p) {
    for (std::size_t k = plan.begin(p); k < plan.end(p); ++k) wanted[k] = run_wanted[p];
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (!wanted[k]) s.traces[k] = Trace{};
  }
  if (!read_structures(options, s, wanted, stopped)) return -1;
  // Each run's traces that could be read, and their places in the run.
  std::vector<std::vector<Trace>> traces(plan.runs);
  std::vector<std::vector<std::size_t>> place(plan.runs);
  for (std::size_t p = 0; p < plan.runs; ++p) {
    if (!run_wanted[p]) continue;
    for (std::size_t k = plan.begin(p); k < plan.end(p); ++k) {
      if (!s.errors[k].empty()) continue;
      place[p].push_back(k - plan.begin(p));
      traces[p].push_back(std::move(s.traces[k]));
    }
  }
  std::vector<Trace>().swap(s.traces);
  const CompareOptions pairing = compare_options(options);
  const std::vector<MatrixKind>& kinds = matrix_kinds(options);
  std::uint64_t largest = 0;
  std::uint64_t work = 0;
  for (const Block& b : blocks) {
    largest = std::max(
        largest,
        CellStore::bytes(b.p == b.q ? CellStore::Shape::triangle : CellStore::Shape::rectangle,
                         plan.end(b.p) - plan.begin(b.p), plan.end(b.q) - plan.begin(b.q), kinds));
    work = std::max<std::uint64_t>(
        work, b.p == b.q ? compare_all_work_bytes(traces[b.p], pairing)
                         : compare_across_work_bytes(traces[b.p], traces[b.q], pairing));
  }
  check_memory(largest, work + (std::uint64_t{2} << 20), n, threads_of(options),
               "a block of the matrix");

  BlockHeader header;
  header.structures = n;
  header.shard = options.shard.index;
  header.shards = options.shard.count;
  header.pairing = options.pair;
  for (const MatrixKind& kind : kinds) header.kinds.push_back(kind.name);
  header.names = s.names;
  for (std::size_t k = 0; k < n; ++k) {
    if (wanted[k]) header.read.emplace_back(k, s.errors[k]);
  }
  header.blocks = blocks;
  const std::string path = options.matrix + "." + std::to_string(options.shard.index) + "-of-" +
                           std::to_string(options.shard.count) + ".block";
  BlockFileWriter out(path, header);
  std::uint64_t empty = 0;
  for (const Block& b : blocks) {
    const std::size_t r0 = plan.begin(b.p);
    const std::size_t c0 = plan.begin(b.q);
    CellStore cells(b.p == b.q ? CellStore::Shape::triangle : CellStore::Shape::rectangle,
                    plan.end(b.p) - r0, plan.end(b.q) - c0, kinds);
    for (std::size_t a = 0; a < cells.rows(); ++a) {
      if (!s.errors[r0 + a].empty()) cells.leave_out_row(a);
    }
    for (std::size_t c = 0; b.p != b.q && c < cells.columns(); ++c) {
      if (!s.errors[c0 + c].empty()) cells.leave_out_column(c);
    }
    const auto row_at = place[b.p].data();
    const auto column_at = place[b.q].data();
    const RowHook hook = [&](std::size_t) { return !stopped(); };
    const bool whole =
        b.p == b.q
            ? compare_all_into(
                  traces[b.p], [&](const MatrixCells& run) { cells.put(run, row_at, row_at); },
                  pairing, threads_of(options), hook)
            : compare_across_into(
                  traces[b.p], traces[b.q],
                  [&](const MatrixCells& run) { cells.put(run, row_at, column_at); }, pairing,
                  threads_of(options), hook);
    if (!whole || stopped()) return -1;
    out.add(cells);
    // The pairs of the block's structures read that have no residue in common.
    for (std::size_t a = 0; a < cells.rows(); ++a) {
      if (!s.errors[r0 + a].empty()) continue;
      for (std::size_t c = b.p == b.q ? a + 1 : 0; c < cells.columns(); ++c) {
        if (s.errors[c0 + c].empty() && cells.empty(a, c)) ++empty;
      }
    }
  }
  out.finish();
  {
    const StopSignalsHeld held;
    out.commit();
  }
  std::vector<std::string> names;
  std::vector<std::string> errors;
  for (std::size_t k = 0; k < n; ++k) {
    if (!wanted[k]) continue;
    names.push_back(s.names[k]);
    errors.push_back(s.errors[k]);
  }
  return report_holes(names, errors, empty);
}

}  // namespace

namespace {

// The memory the system refused after all, once the check before had passed (another
// process took it meanwhile, or the system promises what it does not have).
StartError refused_memory(std::size_t structures) {
  return StartError("the matrix of " + std::to_string(structures) +
                    " structures does not fit in memory: the system refused more while it "
                    "was made");
}

}  // namespace

int run_matrix(const Options& options, const std::function<bool()>& stopped) {
  Structures s = list_structures(options);
  try {
    const int status =
        options.shard.count > 0 ? shard_run(options, s, stopped) : one_run(options, s, stopped);
    return status < 0 ? 2 : status;
  } catch (const std::bad_alloc&) {
    throw refused_memory(s.size());
  }
}

int merge_matrix(const Options& options, const std::function<bool()>& stopped) {
  if (options.operands.empty())
    throw StartError("--merge wants the block files of the shards", true);
  std::vector<std::unique_ptr<BlockFileReader>> files;
  for (const std::string& path : options.operands) {
    files.push_back(std::make_unique<BlockFileReader>(path));
  }
  // The blocks must be the N shards of one list, pairing and kinds, each once.
  const BlockHeader& first = files.front()->header();
  const long shards = first.shards;
  std::vector<const std::string*> by_shard(static_cast<std::size_t>(shards), nullptr);
  for (std::size_t f = 0; f < files.size(); ++f) {
    const BlockHeader& h = files[f]->header();
    const std::string& path = options.operands[f];
    if (h.shards != shards || h.structures != first.structures || h.pairing != first.pairing ||
        h.kinds != first.kinds || h.names != first.names) {
      throw StartError("'" + path + "' is a block of another matrix than '" +
                       options.operands.front() + "'");
    }
    const std::string*& seen = by_shard[static_cast<std::size_t>(h.shard - 1)];
    if (seen != nullptr) {
      throw StartError("'" + path + "' and '" + *seen + "' are both shard " +
                       std::to_string(h.shard) + "/" + std::to_string(shards));
    }
    seen = &path;
  }
  for (long k = 1; k <= shards; ++k) {
    if (by_shard[static_cast<std::size_t>(k - 1)] == nullptr) {
      throw StartError("shard " + std::to_string(k) + "/" + std::to_string(shards) +
                       " of the matrix is missing");
    }
  }
  const std::size_t n = first.structures;
  const BlockPlan plan = block_plan(n, shards);
  std::vector<std::vector<Block>> planned(static_cast<std::size_t>(shards));
  for (const auto& [block, k] : plan.blocks())
    planned[static_cast<std::size_t>(k - 1)].push_back(block);
  // What the shards found of each structure: each read by one shard at least, all of them
  // agreeing.
  std::vector<std::string> errors(n);
  std::vector<const std::string*> found(n, nullptr);
  for (std::size_t f = 0; f < files.size(); ++f) {
    const BlockHeader& h = files[f]->header();
    const std::string& path = options.operands[f];
    if (h.blocks != planned[static_cast<std::size_t>(h.shard - 1)]) {
      throw StartError("'" + path + "' does not hold the blocks of shard " +
                       std::to_string(h.shard) + "/" + std::to_string(shards));
    }
    for (const auto& [k, why] : h.read) {
      if (found[k] != nullptr && errors[k] != why) {
        throw StartError("'" + path + "' and '" + *found[k] + "' disagree on '" + first.names[k] +
                         "': the structure changed between the shards' runs");
      }
      found[k] = &path;
      errors[k] = why;
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (found[k] == nullptr) {
      throw StartError("no block reads '" + first.names[k] + "'");
    }
  }
  Options as_run = options;
  as_run.pair = first.pairing;
  CompareOptions pairing;
  // The scores the shards were asked for, by the matrices their blocks name (the length a
  // score is normalised by is in its cells).
  const auto holds = [&](const char* kind) {
    return std::find(first.kinds.begin(), first.kinds.end(), kind) != first.kinds.end();
  };
  as_run.structure_scores.by_average = holds("tm_average");
  as_run.structure_scores.by_length = holds("tm_length") ? 1.0 : 0.0;
  if (!set_pairing(first.pairing, pairing)) {
    throw StartError("'" + options.operands.front() + "' was made with --pair " + first.pairing +
                     ", which this cafit-batch does not know");
  }
  const std::vector<MatrixKind>& kinds = matrix_kinds(as_run);
  std::vector<std::string> kind_names;
  for (const MatrixKind& kind : kinds) kind_names.push_back(kind.name);
  if (kind_names != first.kinds) {
    throw StartError("'" + options.operands.front() +
                     "' holds other matrices than this cafit-batch writes");
  }
  const unsigned threads = threads_of(options);
  check_memory(CellStore::bytes(CellStore::Shape::triangle, n, n, kinds), writing_bytes(n, threads),
               n, threads, "the matrix");
  CellStore cells(CellStore::Shape::triangle, n, n, kinds);
  const auto fill = [&](MatrixWriter&) {
    std::vector<std::string> failures(files.size());
    const bool done = run_on_threads(
        files.size(), threads,
        [&](std::size_t f) {
          try {
            files[f]->read_cells(plan, cells);
          } catch (const StartError& e) {
            failures[f] = e.what();
          }
        },
        [&](std::size_t) { return !stopped(); });
    for (const std::string& failure : failures) {
      if (!failure.empty()) throw StartError(failure);
    }
    return done;
  };
  try {
    const int status = write_whole_matrix(as_run, cells, first.names, errors, fill, stopped);
    return status < 0 ? 2 : status;
  } catch (const std::bad_alloc&) {
    throw refused_memory(n);
  }
}

}  // namespace cafit::batch

// The models of a batch in order: the command line's, then those of the list, one at a time.
#ifndef CAFIT_BATCH_MODEL_SOURCE_HPP_
#define CAFIT_BATCH_MODEL_SOURCE_HPP_

#include <atomic>
#include <cafit/models.hpp>
#include <cafit/scores.hpp>
#include <cafit/structure.hpp>
#include <cafit/trace.hpp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "line_reader.hpp"
#include "options.hpp"

namespace cafit::batch {

// One entry of the batch's list, a row of its table: a model file to read, or with --models
// one model of a file, read (cafit::Model is what the library's ModelReader hands out).
struct ModelEntry {
  long position = 0;              // in the whole list, from 1
  std::string name;               // as given
  std::string displacement_path;  // empty without -o
  std::string superposed_path;    // empty without --superposed
  // What is read of the file (--chain, --model; the source's, which outlives the row), and
  // the superposition the file is moved by (--superposed-by; the fit without it).
  const ReadOptions* read = nullptr;
  std::optional<ScoreSuperposition> superposed_by;
  // With --models, the source reads the files: a row is one model of its file, read, or
  // the reason the file's models end.
  bool of_file = false;
  std::int32_t number = 0;
  Trace trace;
  StructureModel structure;  // with --complex --models: the model read whole, not its trace
  std::string failure;
};

// Reads the lists as it goes, so lists of any length cost the memory of one line (and, with
// -o, the set of displacement file names given out so far).
class ModelSource {
 public:
  // Throws StartError for a list that cannot be opened or a command-line name that cannot
  // stand in the table.
  ModelSource(std::vector<std::string> command_line, const Options& options);
  ModelSource(const ModelSource&) = delete;
  ModelSource& operator=(const ModelSource&) = delete;

  // The next model of this shard; false after the last. Throws StartError for a name in a
  // list that cannot stand in the table, or a list that cannot be read.
  bool next(ModelEntry& model);

  ~ModelSource();

  // Models of this shard in the whole batch, once known (-1 before): at once without lists
  // or with lists in regular files only (read ahead once and checked), else at the end.
  long total() const { return total_.load(std::memory_order_relaxed); }

  // Positions in the whole list read so far, this shard's or not.
  long positions() const { return position_; }

 private:
  struct List {
    std::string name;
    LineReader reader;
    bool regular = false;
    long line = 0;
  };

  bool next_name(std::string& name);
  bool next_of_file(ModelEntry& model);
  bool list_name(List& list, std::string& name);
  void count_ahead();
  // The paths of a row's files: its displacement file and its superposed structure.
  void set_paths(ModelEntry& model, const std::string& name, long position,
                 const std::string& suffix);
  void place_of_file(ModelEntry& model);
  // The next model of a file read whole for its chosen chain (--models with --chain).
  bool next_of_structure(ModelEntry& model);

  std::vector<std::string> command_line_;
  std::size_t next_arg_ = 0;
  std::vector<std::unique_ptr<List>> lists_;
  std::size_t next_list_ = 0;
  std::string out_dir_;
  std::string superposed_dir_;
  ReadOptions read_;
  std::optional<ScoreSuperposition> superposed_by_;
  Shard shard_;
  long position_ = 0;
  std::atomic<long> total_{-1};
  std::unordered_set<std::string> stems_;
  // --models: the file whose models are being handed out.
  bool models_ = false;
  bool whole_ = false;  // --complex: every model of a file read whole
  std::string file_;
  std::unique_ptr<ModelReader> reader_;
  // --models with --chain: the file's chain in every model, handed out a model at a time.
  std::unique_ptr<Structure> structure_;
  std::size_t next_model_ = 0;
};

// The reason a model name cannot stand in a row of the table (a tab or a line feed), or
// nullptr.
const char* unfit_name(const std::string& name);

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_MODEL_SOURCE_HPP_

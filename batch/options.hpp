// The command line of cafit-batch: options, operands and the messages for a bad one.
#ifndef CAFIT_BATCH_OPTIONS_HPP_
#define CAFIT_BATCH_OPTIONS_HPP_

#include <cafit/compare.hpp>
#include <cafit/complex.hpp>
#include <cafit/scores.hpp>
#include <cafit/structure.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cafit::batch {

// Why the batch cannot start. `show_usage` adds the one-line usage after the message.
class StartError : public std::runtime_error {
 public:
  explicit StartError(const std::string& message, bool show_usage = false)
      : std::runtime_error(message), show_usage_(show_usage) {}
  bool show_usage() const noexcept { return show_usage_; }

 private:
  bool show_usage_;
};

// This shard of a list cut into `count` shards: positions p (from 1) with p % count ==
// index % count. count 0 means no sharding.
struct Shard {
  long index = 0;
  long count = 0;
  bool takes(long position) const { return count == 0 || position % count == index % count; }
};

struct Options {
  bool help = false;     // -h, --help; or
  bool version = false;  // --version, whichever comes first
  bool merge = false;    // --merge: the operands are shard tables to join
  std::string matrix;    // --matrix: the prefix of the matrix files
  bool cluster = false;  // --cluster T: the matrix cut into clusters at T
  float cluster_threshold = 0.0f;
  double cluster_score_threshold = 0.0;  // the same decimal, to the nearest double
  bool models = false;                   // --models: every model of each file, a row each
  std::string pair = "number";           // --pair: number, sequence, identical or structure
  bool pair_given = false;               // --pair given (complexes pair by sequence without it)
  StructureAlignmentOptions structure_scores;  // --tm-average, --tm-length, --tm-d0
  bool scores = false;                         // --scores: the model-quality scores as columns
  std::string out_dir;                         // -o: keep the displacement files here
  ReadOptions model_read;                      // --chain, --model: what is read of each model file
  ReadOptions reference_read;                  // --reference-chain, --reference-model
  std::string superposed_dir;                  // --superposed: each model moved onto the reference
  std::optional<ScoreSuperposition> superposed_by;  // --superposed-by: by that score's
  unsigned jobs = 0;                  // -j: threads; 0 for one per available processor
  std::vector<std::string> lists;     // -l, each one: files of model names, "-" standard input
  Shard shard;                        // --shard K/N
  std::vector<std::string> operands;  // REFERENCE MODEL..., or the shard tables
  // --complex: models and reference as complexes; with it --chains, --reference-chains,
  // --mapping, --allowed-mismatches, --capri-peptide, --mapping-by, --stereo-parameters and
  // --pair number|sequence|identical|structure set these (see complex_options()).
  bool complex = false;
  ComplexOptions complex_asked;
  std::string first_complex_option;  // the first of them given, for a batch without --complex
};

// Parses the arguments after the command name: options may stand anywhere among the
// operands, and "--" ends them (what follows is an operand even when it begins with "-").
// Throws StartError.
Options parse_options(int argc, const char* const* argv);

// The comparison's options as --pair asks for them.
CompareOptions compare_options(const Options& options);

// The options of a comparison of complexes as the command line asks for them (--pair number
// pairs by residue number, structure pairs chains of other sequences by their shapes).
ComplexOptions complex_options(const Options& options);

extern const char* const usage_line;
extern const char* const usage_text;

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_OPTIONS_HPP_

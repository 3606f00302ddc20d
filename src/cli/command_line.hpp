// The command line: argument texts, the usage text and the walk into file names.
#ifndef CAFIT_CLI_COMMAND_LINE_HPP_
#define CAFIT_CLI_COMMAND_LINE_HPP_

#include <cafit/compare.hpp>
#include <cafit/complex.hpp>
#include <cafit/scores.hpp>
#include <cafit/structure.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cafit {

// Every argument is a text of 500 characters (a longer one is cut, a shorter one filled with
// blanks), and the names fill a table of 100. Both stay: a name is opened by its first 500
// characters without trailing blanks, so `cafit "a.pdb  " b.pdb` opens a.pdb, and scripts
// that pass names that way rely on it. Only the first two names are ever used; later ones
// are counted, not kept, past the 100th.
constexpr int argument_length = 500;
constexpr int max_file_names = 100;

// What the command line asks for.
struct RunRequest {
  char pdb[max_file_names][argument_length];  // file names, entries 1 and 2 are the structures
  int32_t names = 0;                          // entries filled (names past 100 are not kept)
  bool output_request = false;
  char output_name[argument_length];
  // --pair number (the default), sequence or identical; a later --pair replaces an earlier.
  CompareOptions compare_options;
  bool scores = false;  // --scores: the model-quality scores after the report
  bool json = false;    // --json: one JSON object instead of the report
  // --chain1, --model1, --chain2, --model2: what is read of each structure (entry 0 for
  // structure 1). Values are taken whole, every byte: "" is the blank chain.
  ReadOptions read_options[2];
  // --superposed FILE: structure 1 whole, moved onto structure 2, written to FILE (every byte
  // of the argument); --superposed-by: by that score's superposition instead of the fit.
  std::optional<std::string> superposed_name;
  std::optional<ScoreSuperposition> superposed_by;

  // Whether --pair was given, and --pair structure (which only a complex takes).
  bool pair_given = false;
  bool pair_by_shape = false;
  // --complex and the options only it takes.
  struct ComplexRequest {
    bool on = false;
    std::vector<std::string> chains[2];  // --chains1, --chains2: names separated by commas
    std::string mapping;                 // --mapping MODEL:REFERENCE
    std::int32_t allowed_mismatches = 0;
    bool capri_peptide = false;
    MappingObjective objective = MappingObjective::dockq;  // --mapping-by dockq|rmsd
    std::string stereo_parameters;                         // --stereo-parameters FILE
    std::string first_option;  // the first of those options given, for a run without --complex
  } complex;

  // Whether the scores are computed: asked for, or needed for the superposition.
  bool needs_scores() const { return scores || superposed_by.has_value(); }
};

enum class Start { usage, count_message, print_help, print_version, run };

// The arguments after the command name.
struct Arguments {
  int count;
  const char* const* values;  // values[0] is the first argument
};

// Argument p (from 1) as a 500-character text; past the last argument, 500 blanks.
void argument_text(const Arguments& args, int p, char* text);

// Decides between the usage text, the full help, the version, the count message and a run,
// and walks the arguments into `request`. A blank first argument, "?" or "-h" asks for the
// usage text, as only the first can. Anywhere else: `-o`, `--pair`, `--chain1`, `--chain2`,
// `--model1`, `--model2`, `--superposed` and `--superposed-by` take the argument after
// them, whatever it is; `--scores`, `--json`, `--help` and `--version` are options; after
// `--` every argument is a file name; any other argument that begins with "-" and is more
// than "-" is an unknown option. The whole command line is walked before anything is
// decided, so that `request.json` is known when it throws. --help or --version (the first of
// them) wins over everything but the usage text; then fewer than two arguments give the count
// message, as do fewer than two once the options but -o (with their values) and `--` are
// left out (options never count as file names); then an unknown option, an option without
// its value or with a value it does not take (--pair other than number, sequence or
// identical, a model that is no whole number, --superposed-by other than tm, maxsub,
// gdt_ha or gdt_ts), or --superposed-by without --superposed, throws cafit::Error, the first
// of them. With --complex, `--chains1`, `--chains2`, `--mapping`, `--allowed-mismatches`,
// `--mapping-by` and `--stereo-parameters` take the argument after them and
// `--capri-peptide` is an option; each of them without --complex, and with --complex -o,
// --scores, --chain1, --chain2 or --superposed-by other than tm, is refused the same way
// (--pair then takes number, sequence, identical or structure).
Start read_command_line(const Arguments& args, RunRequest& request);

// The usage text, as message lines.
void append_usage(std::string& out);

// What --help prints: every option, what is read, what is printed, the exit status.
void append_help(std::string& out);

// What --version prints: "cafit 1.2.0" and a line feed.
void append_version(std::string& out);

// The option of cafit that `word` (an argument that is no option) most likely meant, with
// its dashes ("--scores" for "--score", "--version" for "-v"), or empty when none is near.
std::string nearest_option(std::string_view word);

}  // namespace cafit

#endif  // CAFIT_CLI_COMMAND_LINE_HPP_

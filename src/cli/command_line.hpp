// The command line: argument texts, the usage text and the walk into file names.
#ifndef CAFIT_CLI_COMMAND_LINE_HPP_
#define CAFIT_CLI_COMMAND_LINE_HPP_

#include <cafit/compare.hpp>
#include <cstdint>
#include <string>
#include <string_view>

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
};

enum class Start { usage, count_message, run };

// The arguments after the command name.
struct Arguments {
  int count;
  const char* const* values;  // values[0] is the first argument
};

// Argument p (from 1) as a 500-character text; past the last argument, 500 blanks.
void argument_text(const Arguments& args, int p, char* text);

// Decides between the usage text, the count message and a run; for a run, walks the
// arguments into `request`. `-o` and `--pair` take the argument after them, wherever they
// stand; a `--pair` without a value or with another value than number, sequence or identical
// throws cafit::Error.
Start read_command_line(const Arguments& args, RunRequest& request);

// The usage text, as message lines.
void append_usage(std::string& out);

}  // namespace cafit

#endif  // CAFIT_CLI_COMMAND_LINE_HPP_

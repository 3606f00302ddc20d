// The command line: argument texts, the usage text and the walk into file names.
#ifndef CAFIT_CLI_COMMAND_LINE_HPP_
#define CAFIT_CLI_COMMAND_LINE_HPP_

#include <cstdint>
#include <string>
#include <string_view>

namespace cafit {

constexpr int argument_length = 500;
constexpr int max_file_names = 100;

// What the command line asks for.
struct RunRequest {
  char pdb[max_file_names][argument_length];  // file names, entries 1 and 2 are the structures
  int32_t names = 0;                          // entries filled (names past 100 are not kept)
  bool output_request = false;
  char output_name[argument_length];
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
// arguments into `request`.
Start read_command_line(const Arguments& args, RunRequest& request);

// The usage text, as message lines.
void append_usage(std::string& out);

}  // namespace cafit

#endif  // CAFIT_CLI_COMMAND_LINE_HPP_

// The command line: argument texts, the usage text and the walk into file names.
#include "run/command_line.hpp"

#include <cstring>

#include "text/files.hpp"
#include "text/text.hpp"

namespace cafit {

namespace {

// Sorts the arguments into a run request or a reason not to run. Each argument is first copied
// into a fixed-size text of argument_length characters, and all comparisons and stored names use
// that form, not C strings. The walk over the arguments separates the output name from the
// structure names.
bool argument_is(const char* text, std::string_view literal) {
  return texts_equal(std::string_view(text, argument_length), literal);
}

}  // namespace

// Positions count from 1, and one outside the list gives all blanks, so callers may ask for an
// argument that is not there. An argument longer than the text contributes only its first
// argument_length bytes.
void argument_text(const Arguments& args, int p, char* text) {
  if (p < 1 || p > args.count) {
    std::memset(text, ' ', argument_length);
    return;
  }
  const char* value = args.values[p - 1];
  set_text(text, argument_length, std::string_view(value, strnlen(value, argument_length)));
}

// Help is recognised only as the first argument. For "a b -o c" the loop stores a and b as names
// and c as the output name. A later -o replaces an earlier one, and a final -o with nothing after
// it leaves the output name blank. The name count is added to whatever the request already holds.
Start read_command_line(const Arguments& args, RunRequest& request) {
  char text[argument_length];
  argument_text(args, 1, text);
  if (argument_is(text, " ") || argument_is(text, "?") || argument_is(text, "-h")) {
    return Start::usage;
  }
  const int count = args.count;
  if (count < 2) return Start::count_message;
  int p = 0;
  do {
    ++p;
    argument_text(args, p, text);
    if (argument_is(text, "-o")) {
      request.output_request = true;
      ++p;
      argument_text(args, p, request.output_name);
    } else {
      if (request.names < max_file_names) {
        std::memcpy(request.pdb[request.names], text, argument_length);
      }
      // Names past the table's end are counted but not kept; no step uses them.
      if (request.names < INT32_MAX) ++request.names;
    }
  } while (p < count);
  return Start::run;
}

void print_usage() {
  empty_message_line();
  message_line("To calculate RMSD of 'pdb1' and 'pdb2':");
  message_line("   >CAFIT pdb1 pdb2");
  empty_message_line();
  message_line("To output transferred 'pdb1_tr'");
  message_line("   >CAFIT pdb1 pdb2 -o pdb1_tr");
  empty_message_line();
  message_line("Note:");
  message_line("   1. Input structure much be in PDB format");
  message_line("   2. Only C-alpha RMSD is reported");
  empty_message_line();
}

}  // namespace cafit

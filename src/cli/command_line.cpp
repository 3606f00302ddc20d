// The command line: argument texts, the usage text and the walk into file names.
#include "cli/command_line.hpp"

#include <cafit/error.hpp>
#include <cstring>

#include "text/messages.hpp"
#include "text/text.hpp"

namespace cafit {

namespace {

bool argument_is(const char* text, std::string_view literal) {
  return texts_equal(std::string_view(text, argument_length), literal);
}

// The value after --pair: how the residues are paired. Like every argument it is a text of
// blanks after its characters, so the word is taken without its trailing blanks.
void read_pairing(const char* value, CompareOptions& options) {
  const std::string reason = "--pair takes " + std::string(pairing_words);
  if (argument_is(value, " "))
    throw Error(Error::Kind::content, "no value for --pair", reason, "", 0);
  const std::string_view text = trim_trailing_blanks(std::string_view(value, argument_length));
  if (!set_pairing(text, options)) {
    throw Error(Error::Kind::content, "bad value '" + std::string(text) + "' for --pair", reason,
                "", 0);
  }
}

}  // namespace

void argument_text(const Arguments& args, int p, char* text) {
  if (p < 1 || p > args.count) {
    std::memset(text, ' ', argument_length);
    return;
  }
  const char* value = args.values[p - 1];
  set_text(text, argument_length, std::string_view(value, strnlen(value, argument_length)));
}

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
    } else if (argument_is(text, "--pair")) {
      ++p;
      argument_text(args, p, text);
      read_pairing(text, request.compare_options);
    } else if (argument_is(text, "--scores")) {
      request.scores = true;
    } else if (argument_is(text, "--json")) {
      request.json = true;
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

// Word for word what cafit has always printed, "much be" and the upper-case name included:
// wrappers and their tests compare this text, so it is not to be corrected.
void append_usage(std::string& out) {
  append_empty_message_line(out);
  append_message_line(out, "To calculate RMSD of 'pdb1' and 'pdb2':");
  append_message_line(out, "   >CAFIT pdb1 pdb2");
  append_empty_message_line(out);
  append_message_line(out, "To output transferred 'pdb1_tr'");
  append_message_line(out, "   >CAFIT pdb1 pdb2 -o pdb1_tr");
  append_empty_message_line(out);
  append_message_line(out, "Note:");
  append_message_line(out, "   1. Input structure much be in PDB format");
  append_message_line(out, "   2. Only C-alpha RMSD is reported");
  append_empty_message_line(out);
}

}  // namespace cafit

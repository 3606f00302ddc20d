// One comparison from the command line to the last line written.
#include "cli/run_flow.hpp"

#include <cafit/compare.hpp>
#include <cafit/error.hpp>
#include <cafit/json.hpp>
#include <cafit/read.hpp>
#include <cafit/report.hpp>
#include <cafit/scores.hpp>
#include <string>
#include <string_view>

#include "input/read_source.hpp"
#include "text/files.hpp"
#include "text/messages.hpp"
#include "text/text.hpp"

namespace cafit {

namespace {

// Entry k of pdb as a file-name text; an entry that no argument filled names no file.
std::string_view pdb_entry(const RunRequest& request, int k) {
  if (request.names < k) return std::string_view();
  return std::string_view(request.pdb[k - 1], argument_length);
}

// A name text as a file is opened under it: without its trailing blanks.
std::string file_name(std::string_view text) {
  return std::string(trim_trailing_blanks(text));
}

// read_trace of the file, in the blocks that suit a process reading two files and ending.
Trace read_structure_file(const std::string& path) {
  InputFile file(path);
  return read_trace(file, InputBuffer::single_run_capacity);
}

// The run with --json: the same steps, the displacement file written before anything is
// printed, and one JSON object on standard output whatever happens: the comparison (with
// its scores), or the stopped run's place and reason before the failure is passed on.
void run_json(const RunRequest& request, OutputFile& out) {
  std::string text;
  try {
    const Trace trace1 = read_structure_file(file_name(pdb_entry(request, 1)));
    const Trace trace2 = read_structure_file(file_name(pdb_entry(request, 2)));
    const Comparison comparison = compare(trace1, trace2, request.compare_options);
    if (request.scores && !comparison.pairs.empty()) {
      text = format_json(comparison, score(trace1, trace2, comparison));
    } else {
      text = format_json(comparison);
    }
    if (request.output_request && !comparison.pairs.empty()) {
      write_displacement_file(file_name(std::string_view(request.output_name, argument_length)),
                              comparison);
    }
  } catch (const Error& stop) {
    out.write(format_json(stop));
    throw;
  }
  out.write(text);
}

}  // namespace

void run_driver(const Arguments& args, OutputFile& out) {
  // The run's stores: zero-filled at the start, kept to the end.
  RunRequest request{};
  std::string text;
  Start start = Start::run;
  try {
    start = read_command_line(args, request);
  } catch (const Error& refusal) {
    // With --json anywhere, a wrong command line is an error object too.
    if (request.json) out.write(format_json(refusal));
    throw;
  }
  switch (start) {
    case Start::usage:
      append_usage(text);
      out.write(text);
      return;
    case Start::count_message:
      append_message_line(text, "Error, please enter two PDB files");
      out.write(text);
      return;
    case Start::print_help:
      append_help(text);
      out.write(text);
      return;
    case Start::print_version:
      append_version(text);
      out.write(text);
      return;
    case Start::run:
      break;
  }
  if (request.json) {
    run_json(request, out);
    return;
  }
  // Structure 1's file is closed before structure 2's is opened.
  const Trace trace1 = read_structure_file(file_name(pdb_entry(request, 1)));
  const Trace trace2 = read_structure_file(file_name(pdb_entry(request, 2)));
  const Comparison comparison = compare(trace1, trace2, request.compare_options);
  // The report, or the no-common-residues message that ends the run.
  out.write(format_report(comparison, pdb_entry(request, 1), pdb_entry(request, 2)));
  if (comparison.pairs.empty()) return;
  if (request.scores) out.write(format_scores(score(trace1, trace2, comparison)));
  if (request.output_request) {
    write_displacement_file(file_name(std::string_view(request.output_name, argument_length)),
                            comparison);
  }
}

}  // namespace cafit

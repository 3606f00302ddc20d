// One comparison from the command line to the last line written.
#include "cli/run_flow.hpp"

#include <cafit/compare.hpp>
#include <cafit/error.hpp>
#include <cafit/json.hpp>
#include <cafit/read.hpp>
#include <cafit/report.hpp>
#include <cafit/scores.hpp>
#include <cafit/structure.hpp>
#include <cafit/write_structure.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "cli/complex_run.hpp"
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

// read_trace of the file, in the blocks that suit a process reading two files and ending;
// with a chosen chain or model, what read_trace(path, options) reads.
Trace read_structure_file(const std::string& path, const ReadOptions& options) {
  if (options.chain || options.model) return read_trace(path, options);
  InputFile file(path);
  return read_trace(file, InputBuffer::single_run_capacity);
}

// What a run reads and computes: both traces, the comparison and, when needed, the scores.
struct RunResult {
  Trace trace1;
  Trace trace2;
  TraceOrigin origin1;  // with --json only
  TraceOrigin origin2;
  Comparison comparison;
  std::optional<Scores> scores;
};

// Structure 1's file is closed before structure 2's is opened.
RunResult compute(const RunRequest& request) {
  RunResult r;
  const std::string name1 = file_name(pdb_entry(request, 1));
  const std::string name2 = file_name(pdb_entry(request, 2));
  if (request.json) {
    r.trace1 = read_trace(name1, request.read_options[0], r.origin1);
    r.trace2 = read_trace(name2, request.read_options[1], r.origin2);
  } else {
    r.trace1 = read_structure_file(name1, request.read_options[0]);
    r.trace2 = read_structure_file(name2, request.read_options[1]);
  }
  r.comparison = compare(r.trace1, r.trace2, request.compare_options);
  if (request.needs_scores() && !r.comparison.pairs.empty()) {
    r.scores = score(r.trace1, r.trace2, r.comparison);
  }
  return r;
}

// The files the run writes once it has compared: the displacement file, then the superposed
// structure, each only where something pairs.
void write_files(const RunRequest& request, const RunResult& r) {
  if (r.comparison.pairs.empty()) return;
  if (request.output_request) {
    write_displacement_file(file_name(std::string_view(request.output_name, argument_length)),
                            r.comparison);
  }
  if (request.superposed_name) {
    const Fit& fit = request.superposed_by ? superposition_of(*r.scores, *request.superposed_by)
                                           : r.comparison.fit;
    write_superposed(file_name(pdb_entry(request, 1)), fit, *request.superposed_name);
  }
}

// The run with --json: the same steps, the files written before anything is printed, and
// one JSON object on standard output whatever happens: the comparison (with its scores), or
// the stopped run's place and reason before the failure is passed on.
void run_json(const RunRequest& request, OutputFile& out) {
  std::string text;
  try {
    const RunResult r = compute(request);
    const JsonInput input1{file_name(pdb_entry(request, 1)), &r.trace1, &r.origin1};
    const JsonInput input2{file_name(pdb_entry(request, 2)), &r.trace2, &r.origin2};
    text = format_json(r.comparison, request.scores && r.scores ? &*r.scores : nullptr, input1,
                       input2);
    write_files(request, r);
  } catch (const Error& stop) {
    out.write(format_json(stop));
    throw;
  }
  out.write(text);
}

}  // namespace

void run_driver(const Arguments& args, OutputFile& out) {
  // The run's stores, kept to the end. The name tables (50 KB) are not cleared: only the
  // entries the command line fills are ever read, and clearing them cost a sixth of a small
  // pair's instructions and a dozen fresh stack pages.
  RunRequest request;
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
  if (request.complex.on) {
    run_complex(request, pdb_entry(request, 1), pdb_entry(request, 2), out);
    return;
  }
  if (request.json) {
    run_json(request, out);
    return;
  }
  const RunResult r = compute(request);
  // The report, or the no-common-residues message that ends the run.
  out.write(format_report(r.comparison, pdb_entry(request, 1), pdb_entry(request, 2)));
  if (r.comparison.pairs.empty()) return;
  if (request.scores) out.write(format_scores(*r.scores));
  write_files(request, r);
}

}  // namespace cafit

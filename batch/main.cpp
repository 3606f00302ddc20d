// cafit-batch: many models compared with one reference in one process, one TSV table out.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cafit/cafit.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "matrix.hpp"
#include "merge.hpp"
#include "model_source.hpp"
#include "options.hpp"
#include "ordered_pool.hpp"
#include "output.hpp"
#include "table.hpp"

namespace cafit::batch {
namespace {

[[noreturn]] void bad_usage(const std::string& message) {
  throw StartError(message, true);
}

// The signal that asked the batch to stop (SIGINT or SIGTERM), 0 while none has.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop_signal(int signo) {
  stop_signal = signo;
  // A second one ends the batch at once.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGINT, &dfl, nullptr);
  sigaction(SIGTERM, &dfl, nullptr);
}

// SIGINT and SIGTERM, unless they were ignored when the batch started (nohup, a background
// job of a script), set stop_signal instead of ending the process.
void catch_stop_signals() {
  for (const int signo : {SIGINT, SIGTERM}) {
    struct sigaction old {};
    if (sigaction(signo, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(signo, &sa, nullptr);
  }
}

// Ends the process by `signo` with its default action, as a shell expects of a program
// stopped by it: status 128 + signo.
[[noreturn]] void end_by_signal(int signo) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::signal(signo, SIG_DFL);
  std::raise(signo);
  std::_Exit(128 + signo);
}

// mkdir -p: DIR and its missing parents; then DIR must be a directory we may write in.
void make_out_dir(const std::string& dir) {
  int error = 0;
  for (std::size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    const std::string part = dir.substr(0, end);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) error = errno;
    if (end == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    if (error == 0) error = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    error = ENOTDIR;
  } else if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    error = errno;
  } else {
    error = 0;
  }
  if (error != 0)
    throw StartError("cannot write to output directory '" + dir + "': " + std::strerror(error));
}

// The reference: the file's trace (its chosen chain and model), or with --models its first
// model's.
Trace read_reference(const std::string& name, bool models, const ReadOptions& read) {
  Trace reference;
  try {
    if (read.chain || read.model) {
      reference = read_trace(name, read);
    } else if (models) {
      ModelReader reader(name);
      cafit::Model first;
      if (reader.next(first)) reference = std::move(first.trace);
    } else {
      reference = read_trace(name);
    }
  } catch (const Error& e) {
    std::string why = e.reason();
    if (e.kind() == Error::Kind::content) why = e.where() + ": " + why;
    throw StartError("cannot read reference '" + name + "': " + why);
  }
  // Nothing could pair with it: every row would fail, and not for the models' sake.
  if (reference.empty()) throw StartError("cannot use reference: " + no_c_alpha_message(name));
  return reference;
}

// With --models: traces of models this thread has compared, whose memory a run it reads
// next takes again. So a trace's memory is made and freed by one thread, and no heap grows or
// is handed back to the system run by run (a run of freed traces would be: it is larger than
// the allocator keeps free).
std::vector<Trace>& spare_traces() {
  static thread_local std::vector<Trace> spare;
  return spare;
}

// The reference of complexes: the file read whole (its chosen model, or its first), prepared
// once under the batch's options.
ComplexReference read_complex_reference(const std::string& name, const Options& options) {
  try {
    return ComplexReference(read_complex(name, options.reference_read.model),
                            complex_options(options));
  } catch (const Error& e) {
    std::string why = e.reason();
    if (e.kind() == Error::Kind::content) why = e.where() + ": " + why;
    throw StartError("cannot read reference '" + name + "': " + why);
  } catch (const std::invalid_argument& e) {
    throw StartError("cannot use reference '" + name + "': " + complex_error(e, "", name).reason());
  }
}

// What --complex does not take, and what only it takes.
void check_complex_options(const Options& options) {
  if (!options.complex) {
    if (!options.first_complex_option.empty())
      bad_usage(options.first_complex_option + " is an option of --complex");
    return;
  }
  const StructureAlignmentOptions& tm = options.structure_scores;
  if (tm.by_average || tm.by_length > 0.0 || tm.d0 > 0.0)
    bad_usage("--complex takes no --tm-average, --tm-length or --tm-d0");
  if (!options.out_dir.empty() || options.scores || options.model_read.chain ||
      options.reference_read.chain) {
    bad_usage(
        "--complex takes no -o, --scores, --chain or --reference-chain (--chains and "
        "--reference-chains choose the chains of complexes)");
  }
  if (options.superposed_by && *options.superposed_by != ScoreSuperposition::tm)
    bad_usage("with --complex, --superposed-by takes tm (the assembly's TM-score)");
}

int run_batch(const Options& options, TableOutput& out) {
  if (options.operands.empty()) bad_usage("no reference given");
  const std::string& reference_name = options.operands.front();
  std::vector<std::string> models(options.operands.begin() + 1, options.operands.end());
  if (models.empty() && options.lists.empty()) bad_usage("no model given");

  if (options.models && options.model_read.model)
    bad_usage("--model chooses one model of each file, --models takes every model");
  if (options.models && !options.superposed_dir.empty())
    bad_usage("--superposed writes whole files, one fit each: not with --models");
  if (options.superposed_by && options.superposed_dir.empty())
    bad_usage("--superposed-by chooses the superposition of the files --superposed writes");

  check_complex_options(options);
  // Its internal distances computed once for every model; a complex's chains, interfaces and
  // options once.
  std::optional<Reference> reference;
  std::optional<ComplexReference> complex_reference;
  if (options.complex) {
    complex_reference.emplace(read_complex_reference(reference_name, options));
  } else {
    reference.emplace(read_reference(reference_name, options.models, options.reference_read));
  }
  ModelSource source(std::move(models), options);
  if (!options.out_dir.empty()) make_out_dir(options.out_dir);
  if (!options.superposed_dir.empty()) make_out_dir(options.superposed_dir);

  // The first model is taken here, so an empty list stops the batch before any output.
  ModelEntry first;
  bool first_pending = source.next(first);
  if (!first_pending && source.positions() == 0)
    throw StartError(options.lists.size() == 1 ? "no model given in '" + options.lists[0] + "'"
                                               : std::string("no model given in the lists"));

  const bool with_position = options.shard.count > 0;
  const CompareOptions pairing = compare_options(options);
  TableColumns columns{options.models, options.scores && !options.complex,
                       pairing.pairing == Pairing::sequence && !options.complex, options.complex};
  columns.structure = pairing.pairing == Pairing::structure && !options.complex;
  columns.tm_average = columns.structure && pairing.structure_scores.by_average;
  columns.tm_length = columns.structure && pairing.structure_scores.by_length > 0.0;
  columns.tm_d0 = columns.structure && pairing.structure_scores.d0 > 0.0;
  const std::string header = columns.header();
  out.append(with_position ? shard_column + header : header);

  const unsigned threads = options.jobs > 0 ? options.jobs : available_processors();
  // A job is a run of models. Named models are read by the threads that compare them: one
  // model a job, some 64 names ahead of the threads, read 64 to a hold of the list's lock,
  // the jobs taken one by one.
  // With --models the rows come from one file read as the batch goes, a few microseconds a
  // model, about as long as comparing it: a job is a run of 64 of its models, read when no
  // run waits, which the thread that read it compares while another reads the next run. A
  // run of models holds their traces, so the window is shorter then.
  const std::size_t run_length = options.models ? 64 : 1;
  const std::size_t window = options.models
                                 ? std::clamp<std::size_t>(8 * std::size_t{threads}, 16, 256)
                                 : std::clamp<std::size_t>(128 * std::size_t{threads}, 256, 16384);
  using Run = std::vector<ModelEntry>;
  std::exception_ptr pending_failure;
  OrderedPool<Run> pool(
      threads, window,
      [&](Run& run) {
        // A source that fails (a bad line in a list) after some models of a run have been
        // taken fails at the next fetch: the rows before it stand.
        if (pending_failure) std::rethrow_exception(std::exchange(pending_failure, nullptr));
        run.resize(run_length);
        std::size_t got = 0;
        if (first_pending) {
          run[got++] = std::move(first);
          first_pending = false;
        }
        std::vector<Trace>& spare = spare_traces();
        try {
          for (; got < run_length; ++got) {
            // A model is read into the memory of a trace this thread compared before.
            if (options.models && !spare.empty()) {
              run[got].trace = std::move(spare.back());
              spare.pop_back();
            }
            if (!source.next(run[got])) break;
          }
        } catch (...) {
          if (got == 0) throw;
          pending_failure = std::current_exception();
        }
        run.resize(got);
        return got > 0;
      },
      [&](Run& run) {
        const auto compare_one = [&](const ModelEntry& model) {
          return complex_reference
                     ? compare_complex_model(model, *complex_reference, columns, with_position)
                     : compare_model(model, *reference, pairing, columns, with_position);
        };
        if (!options.models) return compare_one(run[0]);
        Result all;
        all.rows = run.size();
        for (const ModelEntry& model : run) {
          Result r = compare_one(model);
          all.text += r.text;
          if (!r.ok) {
            all.ok = false;
            ++all.failed_rows;
          }
        }
        // Each trace's memory is kept for a run this thread reads next; the run itself,
        // which would stay in the window until its place is used again, goes.
        std::vector<Trace>& spare = spare_traces();
        for (ModelEntry& model : run)
          if (spare.size() < run_length) spare.push_back(std::move(model.trace));
        Run().swap(run);
        return all;
      },
      [&](const Result& result) { out.append(result.text); }, options.models ? 1 : 64,
      options.models ? 1 : 64);
  // Stopped by SIGINT or SIGTERM, the batch takes no model more, finishes those it is
  // comparing and writes the table up to them: every displacement file written has its row.
  catch_stop_signals();
  try {
    pool.run(
        [&] {
          if (stop_signal != 0) pool.stop();
          out.progress(pool.done(), source.total());
        },
        std::chrono::milliseconds(100));
  } catch (const StartError&) {
    // A bad line in a streamed list: the rows before it stand.
    out.flush();
    throw;
  }
  if (stop_signal != 0) {
    // The rows there are, then the end the signal asked for (whatever standard output
    // does: a thread may wait in a list that is never to end).
    try {
      out.end_progress(pool.done(), source.total());
      out.flush();
    } catch (const OutputError&) {
    }
    end_by_signal(stop_signal);
  }
  out.end_progress(pool.done(), source.total());
  out.flush();
  return pool.failed() > 0 ? 1 : 0;
}

int main_batch(int argc, const char* const* argv) {
  try {
    const Options options = parse_options(argc - 1, argv + 1);
    if (options.help || options.version) {
      if (options.help) {
        std::fputs(usage_text, stdout);
      } else {
        std::printf("cafit-batch %s\n", version);
      }
      return std::fflush(stdout) == 0 ? 0 : 2;
    }
    TableOutput out(STDOUT_FILENO, !options.merge && isatty(STDERR_FILENO) != 0);
    if (options.cluster && options.matrix.empty()) bad_usage("--cluster cuts a --matrix");
    if (options.merge && !options.matrix.empty()) {
      if (!options.lists.empty() || !options.out_dir.empty() || options.shard.count > 0 ||
          options.models || options.scores || options.pair != "number" ||
          options.model_read.chain || options.model_read.model || options.reference_read.chain ||
          options.reference_read.model || !options.superposed_dir.empty() ||
          options.superposed_by || options.complex || !options.first_complex_option.empty())
        bad_usage("--merge --matrix takes no other option but -j and --cluster");
      catch_stop_signals();
      const int status = merge_matrix(options, [] { return stop_signal != 0; });
      if (stop_signal != 0) end_by_signal(stop_signal);
      return status;
    }
    if (options.merge) {
      if (!options.lists.empty() || !options.out_dir.empty() || options.shard.count > 0 ||
          options.jobs > 0 || !options.matrix.empty() || !options.superposed_dir.empty())
        bad_usage("--merge takes no other option");
      if (options.operands.empty()) bad_usage("--merge wants the tables of the shards");
      const int status = merge_tables(options.operands, out);
      out.flush();
      return status;
    }
    if (!options.matrix.empty()) {
      if (!options.out_dir.empty() || options.scores) bad_usage("--matrix takes no -o or --scores");
      if (options.complex) bad_usage("--matrix compares traces, not complexes");
      if (!options.first_complex_option.empty())
        bad_usage(options.first_complex_option + " is an option of --complex");
      // A score with a given d0 is normalised by the reference's length: a matrix would need
      // each pair aligned in both orders for it.
      if (options.structure_scores.d0 > 0.0) bad_usage("--matrix takes no --tm-d0");
      if (options.model_read.chain || options.model_read.model || options.reference_read.chain ||
          options.reference_read.model || !options.superposed_dir.empty() || options.superposed_by)
        bad_usage(
            "--matrix takes no --chain, --model, --reference-chain, --reference-model or "
            "--superposed");
      if (options.cluster && options.shard.count > 0)
        bad_usage("--cluster cuts the whole matrix: give it to --merge, not to a shard");
      // Stopped by SIGINT or SIGTERM, the matrix ends at once, every file as it was.
      catch_stop_signals();
      const int status = run_matrix(options, [] { return stop_signal != 0; });
      if (stop_signal != 0) end_by_signal(stop_signal);
      return status;
    }
    return run_batch(options, out);
  } catch (const StartError& e) {
    std::fprintf(stderr, "cafit-batch: %s\n", e.what());
    if (e.show_usage()) std::fprintf(stderr, "%s\n", usage_line);
    return 2;
  } catch (const OutputError& e) {
    // The table's reader has gone away (`cafit-batch ... | head`): the batch ends quietly,
    // as any program writing to a closed pipe does, by SIGPIPE.
    if (e.error_number() == EPIPE) end_by_signal(SIGPIPE);
    std::fprintf(stderr, "cafit-batch: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cafit-batch: %s\n", e.what());
    return 2;
  }
}

}  // namespace
}  // namespace cafit::batch

int main(int argc, char** argv) {
  // A closed pipe is a write error to report, not a signal to die of.
  std::signal(SIGPIPE, SIG_IGN);
  return cafit::batch::main_batch(argc, argv);
}

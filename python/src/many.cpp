// Many models compared with one reference on the library's threads: compare_many().
#include <cafit/cafit.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding.hpp"
#include "errors.hpp"
#include "names.hpp"
#include "options.hpp"
#include "waiting.hpp"

namespace cafit_python {

namespace {

// The work of one compare_many call: the library's compare_many, run by a thread of its own
// while the caller waits. The job holds the models and the prepared reference, so that the
// caller can return at once on Ctrl-C and leave the library's threads to end after the models
// in hand.
struct ManyJob {
  std::vector<Source> sources;
  std::vector<cafit::ModelInput> inputs;  // the sources as the library takes them
  // The traces of the models taken of Structures or of files with a chain or model chosen,
  // made on the job's thread before the comparisons (their inputs point here), and what
  // went wrong with any of them.
  std::vector<cafit::Trace> taken;
  std::vector<std::optional<cafit::Error>> taken_errors;
  std::optional<cafit::Reference> reference;
  std::string reference_name;
  cafit::ManyOptions options;
  unsigned threads = 0;
  std::vector<cafit::ModelOutcome> outcomes;
  Progress progress;
};

// Whether a model's trace is taken before the library's comparisons: the library reads
// only whole files by cafit's rule on its threads.
bool taken_first(const Source& s) {
  return s.structure != nullptr || (s.trace == nullptr && chooses(s.options));
}

template <typename Hook>
void run_many(ManyJob& job, Hook&& go_on) {
  try {
    for (std::size_t k = 0; k < job.sources.size(); ++k) {
      if (!taken_first(job.sources[k])) continue;
      if (!go_on()) return job.progress.finish();
      try {
        trace_of(job.sources[k], job.taken[k]);
      } catch (const cafit::Error& e) {
        job.taken_errors[k] = e;
      }
    }
    cafit::compare_many(job.inputs, *job.reference, job.outcomes, job.options, job.threads,
                        [&go_on](std::size_t) { return go_on(); });
    job.progress.finish();
  } catch (...) {
    job.progress.finish(std::current_exception());
  }
}

// A model's result as Python gets it: its Comparison, or the exception object of what went
// wrong with it (its file, no C-alpha atom, with scores nothing in common), under the GIL.
py::object result_of(cafit::ModelOutcome& outcome, std::size_t k, const std::string& name,
                     const ManyJob& job) {
  if (job.taken_errors[k]) return error_object(*job.taken_errors[k]);
  if (outcome.error) return error_object(*outcome.error);
  if (outcome.comparison.length1 == 0) return error_object(no_c_alpha_error(name));
  if (job.options.scores && outcome.comparison.pairs.empty()) {
    return error_object(nothing_to_score_error(name, job.reference_name));
  }
  NamedComparison c{std::move(outcome.comparison), name, job.reference_name, nullptr};
  if (outcome.scores) c.scores = std::make_shared<cafit::Scores>(std::move(*outcome.scores));
  return py::cast(std::move(c));
}

py::list compare_many(py::handle models, py::handle reference, py::handle threads, py::handle pair,
                      py::handle gap_open, py::handle gap_extend, py::handle scores, py::handle d0,
                      py::handle normalise_length, py::handle model_chain, py::handle model_model,
                      py::handle reference_chain, py::handle reference_model) {
  auto job = std::make_shared<ManyJob>();
  job->sources = sources_of(models, "models",
                            read_options(model_chain, model_model, "model_chain", "model_model"));
  const Source ref_source = source_of(
      reference,
      read_options(reference_chain, reference_model, "reference_chain", "reference_model"));
  job->options.compare = compare_options(pair, gap_open, gap_extend);
  job->options.scores = score_options(scores, d0, normalise_length);
  job->threads = threads_asked(threads);
  job->inputs.resize(job->sources.size());
  job->taken.resize(job->sources.size());
  job->taken_errors.resize(job->sources.size());
  for (std::size_t k = 0; k < job->sources.size(); ++k) {
    const Source& s = job->sources[k];
    if (taken_first(s)) {
      job->inputs[k].trace = &job->taken[k];
    } else {
      job->inputs[k].trace = s.trace != nullptr ? &s.trace->trace : nullptr;
      job->inputs[k].path = s.path;
    }
  }
  {
    py::gil_scoped_release release;
    // The reference is read and prepared once; a reference that cannot be read or compared
    // stops the call.
    cafit::Trace read;
    const cafit::Trace& trace = trace_of(ref_source, read);
    job->reference_name = name_of(ref_source);
    check_has_atoms(trace, job->reference_name);
    // The Reference holds a trace of its own: a Trace or Model given is copied, one read moved.
    if (ref_source.trace != nullptr) {
      job->reference.emplace(trace);
    } else {
      job->reference.emplace(std::move(read));
    }
  }
  run_while_waiting(job, [](ManyJob& j, auto&& go_on) { run_many(j, go_on); });

  const std::size_t n = job->sources.size();
  py::list results(n);
  for (std::size_t i = 0; i < n; ++i) {
    results[i] = result_of(job->outcomes[i], i, name_of(job->sources[i]), *job);
  }
  return results;
}

}  // namespace

void add_many(py::module_& m) {
  m.def(
      "compare_many", &compare_many, py::arg("models"), py::arg("reference"),
      py::arg("threads") = py::none(), py::kw_only(), pair_arg(), gap_open_arg(), gap_extend_arg(),
      scores_arg(), d0_arg(), normalise_length_arg(), none_arg("model_chain"),
      none_arg("model_model"), none_arg("reference_chain"), none_arg("reference_model"),
      R"doc(compare_many(models, reference, threads=None, *, pair='number', gap_open=-10, gap_extend=-1, scores=False, d0=None, normalise_length=None, model_chain=None, model_model=None, reference_chain=None, reference_model=None) -> list

Compares every model (path, Trace, Model or Structure) with the reference, as
compare(model, reference, pair=..., scores=...), on a pool of threads (threads=None: one per
processor) without holding the GIL; with scores=True each Comparison carries its scores,
computed on the threads too. model_chain and model_model choose the chain and model of
every model's file or Structure, reference_chain and reference_model the reference's, as
compare() takes them; the traces of Structures, and of files with a chain or model chosen,
are taken on one thread before the comparisons start. A model whose chain or model is not
there gets the error in its place. Returns a list in the order of the models: a Comparison, or for a model that
failed its exception object (a cafit.Error, such as "no C-alpha atom in 'NAME'", or with
scores=True "no residue in common") in its place.
Raises for the reference (one that cannot be read or has no C-alpha atom), for a bad argument
before any work starts (TypeError for models given as one str, bytes or os.PathLike, or
holding something that is neither a path, a Trace nor a Model; ValueError for a path with a
NUL character), for a lack of memory, and KeyboardInterrupt on Ctrl-C, which stops the work
within a fraction of a second.)doc");
}

}  // namespace cafit_python

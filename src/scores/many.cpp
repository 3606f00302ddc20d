// Many models compared with one prepared reference, and scored, on threads.
#include <cafit/many.hpp>
#include <cafit/read.hpp>
#include <utility>

#include "text/parallel.hpp"

namespace cafit {

namespace {

// A model given as a trace is used in place, while one given by path is read here first. A read
// that fails with Error is recorded in this outcome alone and leaves its comparison as it was.
void compare_one(const ModelInput& model, const Reference& reference, const ManyOptions& options,
                 ModelOutcome& out) {
  // Declared at function level because trace may point to it until scoring is done.
  Trace read;
  const Trace* trace = model.trace;
  if (trace == nullptr) {
    try {
      read = read_trace(model.path);
    } catch (const Error& e) {
      out.error = e;
      return;
    }
    trace = &read;
  }
  out.comparison = compare(*trace, reference, options.compare);
  if (options.scores && !out.comparison.pairs.empty()) {
    out.scores = score(*trace, reference, out.comparison, *options.scores);
  }
}

}  // namespace

bool compare_many(const std::vector<ModelInput>& models, const Reference& reference,
                  std::vector<ModelOutcome>& outcomes, const ManyOptions& options, unsigned threads,
                  const RowHook& hook) {
  // Options compare() refuses are refused before any work.
  (void)compare(Trace{}, Trace{}, options.compare);
  // Clearing before resizing drops earlier results. The full size is set before the threads start,
  // so each task writes its own element and nothing reallocates.
  outcomes.clear();
  outcomes.resize(models.size());
  if (threads == 0) threads = available_processors();
  return run_in_parallel(
      models.size(), threads,
      [&](std::size_t k) { compare_one(models[k], reference, options, outcomes[k]); }, hook);
}

}  // namespace cafit

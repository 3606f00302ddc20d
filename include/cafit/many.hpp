// Many models compared with one prepared reference, and scored, on threads.
#ifndef CAFIT_MANY_HPP_
#define CAFIT_MANY_HPP_

#include <cafit/compare.hpp>
#include <cafit/error.hpp>
#include <cafit/processors.hpp>
#include <cafit/scores.hpp>
#include <cafit/trace.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace cafit {

// One model of compare_many: a trace of the caller's (which must outlive the call), or when
// `trace` is null the structure file at `path`, read as read_trace reads it, on the threads.
struct ModelInput {
  const Trace* trace = nullptr;
  std::string path;
};

// What compare_many asks of every model.
struct ManyOptions {
  CompareOptions compare;
  // With a value, each comparison that pairs anything is scored too, as score() scores it.
  std::optional<ScoreOptions> scores;
};

// What became of one model.
struct ModelOutcome {
  // The model's file could not be read: the reason, and nothing else is set.
  std::optional<Error> error;
  // compare(model, reference, options.compare); a model without any C-alpha atom pairs
  // nothing (length1 0).
  Comparison comparison;
  // With options.scores, when the comparison pairs anything.
  std::optional<Scores> scores;
};

// Compares every model with the reference, and scores it when options.scores asks, into
// outcomes[k] for models[k] (outcomes is resized to models.size() first), on `threads`
// threads (0: one per processor available; one thread starts no other), the models handed
// out in order as threads become free. Each outcome has the bits the same calls give one by
// one, whatever the number of threads. The hook, if any, is called as RowHook says, `done`
// counting models: outcomes[0 .. done - 1] are final and the hook may read them (or move them
// away, to write rows in order as they come). Returns false when the hook stopped the work
// (outcomes not reached stay empty). Throws std::invalid_argument before any work for options
// compare() refuses, and rethrows, once every thread has ended, what score() throws for a
// model (a coordinate that is not finite) and std::bad_alloc. Safe to call from many threads at
// once.
bool compare_many(const std::vector<ModelInput>& models, const Reference& reference,
                  std::vector<ModelOutcome>& outcomes, const ManyOptions& options = {},
                  unsigned threads = 0, const RowHook& hook = {});

}  // namespace cafit

#endif  // CAFIT_MANY_HPP_

// The all-against-all comparison with its memory bound for the distances given.
#ifndef CAFIT_COMPARE_PAIRWISE_HPP_
#define CAFIT_COMPARE_PAIRWISE_HPP_

#include <cafit/matrix.hpp>
#include <cstddef>
#include <vector>

namespace cafit {

// The intra-structure distances of all traces are computed once when they take at most
// this many bytes; past it each pair computes them again (the same values, more slowly).
constexpr std::size_t default_distance_budget = std::size_t{512} << 20;

// How compare_all computes; the matrix is the same to the bit whichever way.
struct PairwiseWay {
  std::size_t distance_budget = default_distance_budget;
  bool vector_builds = true;  // the processor's vector builds where it has them
};

// compare_all and its sink forms computed the given way (the tests take every way).
PairwiseMatrix compare_all(const std::vector<Trace>& traces, const CompareOptions& options,
                           unsigned threads, const PairwiseWay& way, const RowHook& hook = {});
bool compare_all_into(const std::vector<Trace>& traces, const MatrixSink& sink,
                      const CompareOptions& options, unsigned threads, const PairwiseWay& way,
                      const RowHook& hook = {});
bool compare_across_into(const std::vector<Trace>& rows, const std::vector<Trace>& columns,
                         const MatrixSink& sink, const CompareOptions& options, unsigned threads,
                         const PairwiseWay& way, const RowHook& hook = {});

}  // namespace cafit

#endif  // CAFIT_COMPARE_PAIRWISE_HPP_

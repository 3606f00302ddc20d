// The superposition search's tuning constants, each with the reason for its value.
#ifndef CAFIT_SCORES_SEARCH_PARAMETERS_HPP_
#define CAFIT_SCORES_SEARCH_PARAMETERS_HPP_

#include <cstddef>

// Chosen on the test corpus (tests/scores/) unless said otherwise: more seeds or steps found
// no better value there, fewer lost some.
namespace cafit::search_tuning {

// --- Sets of pairs within a cut-off.
// A fit needs three points to fix a rotation.
constexpr std::size_t min_set = 3;
// A set too small is widened this much at a time: the step by which a cut-off set gains a
// few pairs on real structures.
constexpr double cut_widening = 0.5;
// Past this (A), no cut-off set means anything: the three nearest pairs are taken.
constexpr double widest_cut = 64.0;

// --- Chains: re-fits on the pairs within a cut-off until the set repeats.
// Chains settle in 3 to 8 re-fits; 20 bounds the few that cycle.
constexpr int chain_steps = 20;

// --- The floor: the TM-score search of Zhang and Skolnick (Proteins 57:702, 2004), whose
// every candidate this search tries too. Its rules, not tuning: fragment lengths n, n/2, ...
// down to floor_shortest; every start; the seed's set of pairs closer than s - floor_offset,
// then re-fits on those closer than s + floor_offset, with s = d0 clamped to
// [floor_scale_low, floor_scale_high], floor_steps times at most. (Six lengths at most, as
// the method is sometimes described, fall short of TMscore's own values: 318 of 362 pairs
// within 1 A for 3P3W A onto C against its 319.)
constexpr int floor_shortest = 4;
constexpr double floor_scale_low = 4.5;
constexpr double floor_scale_high = 8.0;
constexpr double floor_offset = 1.0;
constexpr int floor_steps = 20;

// --- Seeds: fits of fragments (runs of consecutive pairs).
// Evenly spread starts per fragment length: 16 finds the corpus's best values.
constexpr int starts_per_length = 16;
// ... when exploring: every start below about 400 pairs.
constexpr int explore_starts = 400;
// No fragment shorter than n / shortest_fraction, except when exploring: shorter fragments
// fit only locally, which matters for structures that share little.
constexpr int shortest_fraction = 32;
// No fragment shorter than this: four points are the fewest a fragment's fit stands on.
constexpr int shortest_fragment = 4;
// Fragment lengths the exploration adds (up to n / 2): short ones, for pairs that share
// only short pieces.
constexpr int explore_lengths[] = {4, 5, 6, 8, 12};
// A seed whose superposition moves x by less than this (A, root mean square) from the
// previous seed's is skipped: it would refine to the same sets.
constexpr double seed_spacing = 0.5;
// A seed's chain for an aim runs when its value is within this fraction of n of the aim's
// best: seeds further below did not reach a best on the corpus.
constexpr double seed_margin = 0.4;

// --- Exploration: everything again, wider, for pairs that share little.
// Explore when the best TM-score is below this: below it, structures are rarely similar
// and the best superposition is easy to miss.
constexpr double explore_below = 0.5;
// ... and re-fit every seed on the pairs within this (A) too: a cut-off between MaxSub's
// and the widest GDT one, that keeps a loosely similar core together.
constexpr double explore_cut = 5.0;

// --- Trimming: fits of all pairs less the worst placed ones.
// Drop 1/48 of the pairs at a time: fine enough to find each step where a worse part leaves.
constexpr std::size_t trim_fraction = 48;
// Down to 1/8 of the pairs: below, trimming finds what the seeds find.
constexpr std::size_t trim_floor = 4;

// --- Polishing each aim's best.
// Re-weighted fits (TM-score's majorisation, MaxSub's weights): they rise for a few steps.
constexpr int reweight_steps = 30;
// Rounds of bringing one more pair within a GDT cut-off, each on the round before's best.
constexpr int squeeze_rounds = 20;
// Pairs outside tried per round (the nearest that could join), of the nearest
// squeeze_screen_factor times as many screened.
constexpr int squeeze_tries = 6;
constexpr int squeeze_screen_factor = 8;
// Lawson's re-weighted fits towards the least largest distance: ten steps reach the pair or
// show that it will not come.
constexpr int lawson_steps = 10;
// MaxSub's support and one nearest pair more: the nearest three are tried per round.
constexpr int maxsub_tries = 3;
// Rounds of growing MaxSub's support, and fits with growing penalties in each.
constexpr int maxsub_rounds = 6;
constexpr int penalty_steps = 8;
// A support pair at 99.9% of 3.5 A or further is about to leave: its penalty grows, by this
// factor each fit.
constexpr double support_edge = 0.999;
constexpr double penalty_growth = 2.0;
// MaxSub with a barrier: at most this many steps; the barrier's weight starts at mu_start,
// falls by mu_fall when no step helps, and ends below mu_end, where it no longer moves the fit.
constexpr int barrier_steps = 60;
constexpr double mu_start = 1e-3;
constexpr double mu_fall = 0.1;
constexpr double mu_end = 1e-7;
// The pulls towards the current position that shorten a barrier step, weakest first (times
// the mean weight of the support).
constexpr double pulls[] = {0.0, 0.5, 2.0, 8.0, 32.0, 128.0};

}  // namespace cafit::search_tuning

#endif  // CAFIT_SCORES_SEARCH_PARAMETERS_HPP_

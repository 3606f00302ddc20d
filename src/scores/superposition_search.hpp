// The search for the superpositions that give the best TM-score, MaxSub and GDT values.
#ifndef CAFIT_SCORES_SUPERPOSITION_SEARCH_HPP_
#define CAFIT_SCORES_SUPERPOSITION_SEARCH_HPP_

#include <cafit/fit.hpp>
#include <cstdint>

#include "scores/aim.hpp"

namespace cafit {

// The best superposition found for each aim, with the value it gives before the division by
// the normalising length: sums of per-pair terms for the TM-score and MaxSub, counts of pairs
// for the GDT cut-offs.
struct SearchResult {
  PerAim<double> value;
  PerAim<Fit> fit;
  std::int64_t candidates = 0;  // the superpositions evaluated
};

// Searches superpositions of x onto y (n >= 1 points, point after point) for the largest
// value of each aim, with d_k the distance of pair k after the superposition (point k of x
// moved as cafit::apply moves it, minus point k of y, squared components added x, y, z):
//   TM-score sum: over all k of d0^2 / (d0^2 + d_k^2);
//   MaxSub sum:   over k with d_k^2 < 3.5^2 of 3.5^2 / (3.5^2 + d_k^2);
//   GDT count c:  the number of k with d_k^2 <= c^2, for each of gdt_cutoffs;
// each sum in four interleaved parts (terms with the same k mod 4, in order) joined as
// (s0 + s1) + (s2 + s3). Every superposition tried is the least-squares solution for some
// weighted pairs, found by quaternion_fit (or by u3b with its own atan2, cos and sin where
// that declines) with basic arithmetic only, and the search is a fixed sequence of steps, so
// the result is the same on every run and every machine. Runs in the caller's floating-point
// mode.
SearchResult search_superpositions(const double* x, const double* y, int n, double d0);

}  // namespace cafit

#endif  // CAFIT_SCORES_SUPERPOSITION_SEARCH_HPP_
